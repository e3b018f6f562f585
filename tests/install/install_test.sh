#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and uses the installed copy as a new user would:
# the installed files are in place and valid, and the installed kestrel-find keeps its list in the
# XDG data folder (XDG_DATA_HOME, else ~/.local/share), never beside the program. Then CPack's
# .deb: the same files, and the Debian packages the window needs as its dependencies. Every
# place that shows a version shows the project's.
# Arguments: the build folder, the source folder, the project's version.
set -euo pipefail
build=$1
source=$2
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "install test: $*" >&2
    exit 1
}

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
id=jp.ostra.Kestrel
for file in usr/bin/kestrel usr/bin/kestrel-find "usr/share/applications/$id.desktop" \
    usr/share/icons/hicolor/scalable/apps/kestrel.svg "usr/share/metainfo/$id.metainfo.xml"; do
    [[ -f $root/$file ]] || fail "missing $file"
done
[[ -x $root/usr/bin/kestrel && -x $root/usr/bin/kestrel-find ]] || fail "programs not executable"
if [[ -d $source/Help ]]; then
    [[ -d $root/usr/share/kestrel/Help ]] || fail "help pages not installed"
    [[ -x $root/usr/bin/lantern ]] || fail "lantern not installed beside the help pages"
fi
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "metainfo invalid"
grep -q '^Categories=Utility;FileTools;$' "$root/usr/share/applications/$id.desktop" ||
    fail "desktop entry categories"
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/kestrel.svg" || fail "icon is no SVG"
grep -q '^Icon=kestrel$' "$root/usr/share/applications/$id.desktop" || fail "desktop entry icon"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "metainfo does not name version $version"

# Without a display: --version answers, and a start names only what an installed user has.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home0"
    XDG_DATA_HOME="$work/xdg0")
programs=(kestrel)
[[ -x $root/usr/bin/lantern ]] && programs+=(lantern)
for program in "${programs[@]}"; do
    answer=$("${nodisplay[@]}" "$root/usr/bin/$program" --version) ||
        fail "$program --version failed"
    [[ $answer == "$program $version" ]] || fail "$program --version says: $answer"
done
if message=$("${nodisplay[@]}" "$root/usr/bin/kestrel" 2>&1); then
    fail "a start without a display succeeded"
fi
[[ $message == *"kestrel-find --update"* ]] || fail "no-display message lacks kestrel-find: $message"
[[ $message != *scripts/* ]] || fail "no-display message names the source tree: $message"
# The manual pages, with the project's version, and the completion of kestrel-find.
findVersion=$("$root/usr/bin/kestrel-find" --version) || fail "kestrel-find --version failed"
[[ $findVersion == "kestrel-find $version" ]] || fail "kestrel-find --version says: $findVersion"
for page in kestrel kestrel-find lantern; do
    man=$root/usr/share/man/man1/$page.1.gz
    [[ -f $man ]] || fail "manual page $page(1) missing"
    zcat "$man" | grep -q "Kestrel $version" || fail "$page(1) lacks the version"
    zcat "$man" | man -l -Tutf8 - >/dev/null 2>"$work/man.log" || fail "$page(1): $(cat "$work/man.log")"
    [[ ! -s $work/man.log ]] || fail "$page(1): $(cat "$work/man.log")"
done
zcat "$root/usr/share/man/man1/kestrel-find.1.gz" | grep -qF -- '\-\-regex' ||
    fail "kestrel-find(1) lacks --regex"
completion=$root/usr/share/bash-completion/completions/kestrel-find
[[ -f $completion ]] || fail "bash completion missing"
words=$(bash -c "source '$completion'; COMP_WORDS=(kestrel-find --ve); COMP_CWORD=1; _kestrel_find; echo \"\${COMPREPLY[*]}\"")
[[ $words == --version ]] || fail "completion of --ve: $words"

# A fixture tree stands for the disk: the drive table in the data folder points at it.
tree=$work/tree
mkdir -p "$tree/docs" "$tree/photos"
echo report >"$tree/docs/quarterly report.txt"
echo photo >"$tree/photos/holiday.jpg"
find=$root/usr/bin/kestrel-find

# $1: the data folder the installed copy must use; the rest: the environment to run in.
check_data_folder() {
    local data=$1
    shift
    mkdir -p "$data"
    printf '[drives]\nC=%s\n' "$tree" >"$data/drives.ini"
    env "$@" "$find" --update >"$work/update.log" 2>&1 ||
        fail "installed kestrel-find --update failed: $(cat "$work/update.log")"
    for list in sach.txt sachinfo1.txt sachfile.txt sachinfo2.txt folderdat.txt filedat.txt; do
        [[ -f $data/$list ]] || fail "$list did not land in $data"
    done
    [[ ! -e $root/usr/bin/data ]] || fail "the installed copy wrote beside the program"
    local hits
    hits=$(env "$@" "$find" report) || fail "installed kestrel-find found nothing"
    [[ $hits == "$tree/docs/quarterly report.txt" ]] || fail "unexpected hits: $hits"
    hits=$(env "$@" "$find" --count jpg) || fail "installed kestrel-find --count found nothing"
    [[ $hits == 1 ]] || fail "unexpected count: $hits"
}

check_data_folder "$work/xdg/kestrel/data" HOME="$work/home" XDG_DATA_HOME="$work/xdg"
check_data_folder "$work/home2/.local/share/kestrel/data" -u XDG_DATA_HOME HOME="$work/home2"
# A data folder that cannot be made is named in the message.
touch "$work/blocked"
if message=$(env HOME="$work/home3" XDG_DATA_HOME="$work/blocked" "$find" --update 2>&1); then
    fail "an update without a data folder succeeded"
fi
[[ $message == *"$work/blocked/kestrel/data"* ]] || fail "message does not name the folder: $message"
# The Debian package holds the same files and depends on what the window needs at run time.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
deb=$work/package/kestrel_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") made: $(ls "$work/package")"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail ".deb version is not $version"
grep -Fq "kestrel_${version}_amd64.deb" "$source/README.md" || fail "README names another .deb"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6network6 qt6-qpa-plugins qt6-translations-l10n \
    fonts-ipafont-gothic; do
    [[ $depends == *"$package"* ]] || fail ".deb does not depend on $package: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/kestrel ./usr/bin/kestrel-find "./usr/share/applications/$id.desktop" \
    ./usr/share/icons/hicolor/scalable/apps/kestrel.svg "./usr/share/metainfo/$id.metainfo.xml"; do
    grep -Fxq "$file" <<<"$contents" || fail ".deb lacks $file"
done
for file in ./usr/share/man/man1/kestrel-find.1.gz ./usr/share/doc/kestrel/copyright \
    ./usr/share/doc/kestrel/changelog.gz ./usr/share/bash-completion/completions/kestrel-find; do
    grep -Fxq "$file" <<<"$contents" || fail ".deb lacks $file"
done
# No error and no warning of Debian's package checker.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
    fail "lintian: $(cat "$work/lintian.log")"
fi
echo "install test: passed"
