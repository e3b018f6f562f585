#include "platform/drives.h"

#include "platform/codepage.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/atomic_file.h"

namespace kestrel {
namespace {

constexpr char kFirstLetter = 'C';
constexpr char kLastLetter = 'Z';

// Kernel-internal and container-plumbing file systems: nothing a user keeps files on, and
// walking them would fill the list with /proc-like noise. Read-only package images (squashfs,
// snap mounts) are left out too: they repeat files the package manager already owns.
constexpr std::string_view kPseudoFileSystems[] = {
    "autofs",      "binfmt_misc", "bpf",           "cgroup",    "cgroup2",
    "configfs",    "cpuset",      "debugfs",       "devfs",     "devpts",
    "devtmpfs",    "efivarfs",    "fusectl",       "hugetlbfs", "mqueue",
    "nfsd",        "nsfs",        "overlay",       "aufs",      "pipefs",
    "proc",        "pstore",      "ramfs",         "rootfs",    "rpc_pipefs",
    "securityfs",  "selinuxfs",   "smackfs",       "sockfs",    "squashfs",
    "sysfs",       "tmpfs",       "tracefs",       "usbfs",     "fuse.gvfsd-fuse",
    "fuse.portal", "fuse.lxcfs",  "fuse.snapfuse", "binder",    "ipathfs",
};

bool IsPseudoFileSystem(std::string_view type) {
    return std::find(std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems), type) !=
           std::end(kPseudoFileSystems);
}

char UpperLetter(char letter) {
    return (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
}

bool IsDriveLetter(char letter) {
    letter = UpperLetter(letter);
    return letter >= kFirstLetter && letter <= kLastLetter;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

// Absolute directory without trailing slashes ("/" stays "/"); empty when not absolute.
std::string NormalizeDirectory(std::string_view directory) {
    if (directory.empty() || directory.front() != '/') return {};
    while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
    return std::string(directory);
}

// The drives.ini reader. A duplicated letter keeps its first value, as the mount table keeps
// the first of a duplicated mount point.
std::vector<Drive> ParseDrivesIni(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Drive> drives;
    bool inDrives = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            inDrives = close != std::string_view::npos &&
                       EqualsIgnoringCase(Trim(line.substr(1, close - 1)), "drives");
            continue;
        }
        if (!inDrives) continue;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, equals));
        if (key.size() != 1 || !IsDriveLetter(key.front())) continue;
        // Kept as written when it is no absolute path: the table refuses it by name.
        std::string_view value = Trim(line.substr(equals + 1));
        std::string directory = NormalizeDirectory(value);
        if (directory.empty()) directory = value;
        char letter = UpperLetter(key.front());
        bool known = std::any_of(drives.begin(), drives.end(),
                                 [letter](const Drive& drive) { return drive.letter == letter; });
        if (!known) drives.push_back({letter, std::move(directory)});
    }
    return drives;
}

// Mount points escape blank, tab, newline and backslash as three octal digits.
std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        if (pos > start) fields.push_back(line.substr(start, pos - start));
    }
    return fields;
}

// A file bind-mounted into a container (/etc/hosts) is a mount point but no folder.
bool IsMissingOrDirectory(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return true;
    return S_ISDIR(info.st_mode);
}

}  // namespace

DriveTable::DriveTable(std::vector<Drive> drives) {
    for (Drive& drive : drives) drive.letter = UpperLetter(drive.letter);
    auto usable = [](const Drive& drive) {
        return !drive.directory.empty() && drive.directory.front() == '/' &&
               drive.directory.find('\0') == std::string::npos;
    };
    for (const Drive& drive : drives)
        if (!usable(drive)) refused_.push_back({drive.letter, drive.directory});
    std::erase_if(drives, [&](const Drive& drive) { return !usable(drive); });
    std::stable_sort(
        refused_.begin(), refused_.end(),
        [](const RefusedDrive& a, const RefusedDrive& b) { return a.letter < b.letter; });
    std::stable_sort(drives.begin(), drives.end(),
                     [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    auto duplicates = std::unique(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        return a.letter == b.letter;
    });
    drives.erase(duplicates, drives.end());
    drives_ = std::move(drives);
}

std::string DrivesIniPath(const std::string& dataRoot) {
    std::string path = dataRoot;
    if (path.empty() || path.back() != '/') path += '/';
    return path + "data/drives.ini";
}

DriveTable DriveTable::Load(const std::string& dataRoot) {
    const std::string iniPath = DrivesIniPath(dataRoot);
    struct stat info;
    if (stat(iniPath.c_str(), &info) != 0) return FromMountTable();
    // An existing but unreadable or empty file gives an empty table rather than the real disks:
    // whoever wrote it meant to choose the drives.
    std::string text;
    if (!ReadWholeFile(iniPath, text)) return DriveTable();
    return DriveTable(ParseDrivesIni(text));
}

DriveTable DriveTable::FromMountTable(const std::string& mountsFile) {
    std::vector<Drive> drives = {{kFirstLetter, "/"}};
    std::string text;
    if (!ReadWholeFile(mountsFile, text)) return DriveTable(std::move(drives));
    std::vector<std::string> seen = {"/"};
    char next = kFirstLetter + 1;
    std::string_view rest = text;
    while (!rest.empty() && next <= kLastLetter) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::vector<std::string_view> fields = SplitFields(line);
        if (fields.size() < 3 || IsPseudoFileSystem(fields[2])) continue;
        std::string mountPoint = NormalizeDirectory(UnescapeMountField(fields[1]));
        if (mountPoint.empty()) continue;
        if (std::find(seen.begin(), seen.end(), mountPoint) != seen.end()) continue;
        if (!IsMissingOrDirectory(mountPoint)) continue;
        seen.push_back(mountPoint);
        drives.push_back({next++, std::move(mountPoint)});
    }
    return DriveTable(std::move(drives));
}

const Drive* DriveTable::Find(char letter) const {
    letter = UpperLetter(letter);
    for (const Drive& drive : drives_) {
        if (drive.letter == letter) return &drive;
    }
    return nullptr;
}

// The drive's directory and the names below it with "/" for "\", escapes kept; false when the
// path has no drive of the table.
bool DriveTable::SplitNative(std::string_view programPath, std::string& directory,
                             std::string& names) const {
    if (programPath.size() < 2 || programPath[1] != ':') return false;
    if (programPath.size() > 2 && programPath[2] != '\\') return false;
    const Drive* drive = Find(programPath[0]);
    if (!drive) return false;
    directory = drive->directory;
    names.clear();
    std::string_view rest = programPath.substr(2);
    if (rest.empty() || rest == "\\") return true;
    names.reserve(rest.size());
    // Only a "\" that is a character of its own separates: in CP932 it is also a trail byte.
    for (size_t pos = 0; pos < rest.size();) {
        size_t length = std::max<size_t>(CharLengthAt(rest, pos), 1);
        if (length == 1 && rest[pos] == '\\')
            names.push_back('/');
        else
            names.append(rest.substr(pos, length));
        pos += length;
    }
    if (directory == "/") directory.clear();
    return true;
}

std::string DriveTable::ToNative(std::string_view programPath) const {
    std::string directory, names;
    if (!SplitNative(programPath, directory, names)) return {};
    // The escapes of the names hold no "\" or "/", so they are turned back after the separators.
    return names.empty() ? directory : directory + ToNativeName(names);
}

std::string DriveTable::ToDisplay(std::string_view programPath) const {
    std::string directory, names;
    if (!SplitNative(programPath, directory, names)) return ToDisplayUtf8(programPath);
    return names.empty() ? ToUtf8(directory) : ToUtf8(directory) + ToDisplayUtf8(names);
}

// A drive's own directory comes back as "C:\" (the form of a drive row), anything below it as
// "C:\a\b", each name as the lists keep it (a "\" or ":" inside a name becomes its escape).
std::optional<std::string> DriveTable::ToProgram(std::string_view nativePath) const {
    if (nativePath.empty() || nativePath.front() != '/') return std::nullopt;
    while (nativePath.size() > 1 && nativePath.back() == '/') nativePath.remove_suffix(1);
    const Drive* best = nullptr;
    for (const Drive& drive : drives_) {
        const std::string& directory = drive.directory;
        bool under =
            directory == "/" ||
            (nativePath.substr(0, directory.size()) == directory &&
             (nativePath.size() == directory.size() || nativePath[directory.size()] == '/'));
        if (under && (!best || directory.size() > best->directory.size())) best = &drive;
    }
    if (!best) return std::nullopt;
    std::string_view rest =
        best->directory == "/" ? nativePath : nativePath.substr(best->directory.size());
    std::string program = {best->letter, ':'};
    if (rest.empty() || rest == "/") return program + "\\";
    // rest starts with "/": each piece after a "/" is one native name.
    for (size_t start = 1; start <= rest.size();) {
        size_t end = std::min(rest.find('/', start), rest.size());
        program += '\\';
        program += ToListName(rest.substr(start, end - start));
        start = end + 1;
    }
    return program;
}

void GetDriveList(const DriveTable& table, std::vector<std::string>& list) {
    list.clear();
    for (const Drive& drive : table.Drives()) list.push_back({drive.letter, ':'});
}

}  // namespace kestrel
