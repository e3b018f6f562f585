/*
 * Turns a path into an index in a table of icons, leaving the overlay and type name in two
 * members. GetIconCached answers ordinary extensions from a map and sends the rest to
 * GetShellIcon, which examines the file and hands a path it cannot find to GetSysIcon. The lookups
 * end in the image table, where a string key makes each icon once; IconTable::Icon later turns
 * index and overlay into the picture to draw. A lookup overwrites LastOverlay and LastTypeName, so
 * they must be copied before the next one.
 */
#include "desktop/icons.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <array>

#include "platform/atomic_file.h"
#include "platform/codepage.h"

namespace kestrel {

namespace {

// Files with one of these extensions (or none) are looked up one by one: each may show an icon
// of its own. ".desktop" is this desktop's shortcut; the others stay for files copied over.
constexpr std::array<const char*, 6> kPerFileIconExtensions = {".ico", ".exe", ".lnk",
                                                               ".scr", ".pif", ".desktop"};

// Where Samba keeps the folders users share; other sharing leaves no trace a program can read.
const char* const kUserSharesFolder = "/var/lib/samba/usershares";

QString Native(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// Type names leave Qt as UTF-8 and are then converted to the program's code page, the form
// LastTypeName holds.
std::string TypeText(const QString& comment) {
    const QByteArray utf8 = comment.toUtf8();
    return FromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// A page or a folder drawn by hand, for a theme that has neither.
QIcon DrawnIcon(bool folder) {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(90, 90, 90), size / 16.0));
        // Shapes are laid out on a 16-unit grid: at size 48 a unit is 3 pixels, so the page is 30
        // wide and 42 high.
        const double u = size / 16.0;
        if (folder) {
            painter.setBrush(QColor(240, 200, 90));
            painter.drawRect(QRectF(1 * u, 4 * u, 14 * u, 10 * u));
            painter.drawRect(QRectF(1 * u, 2.5 * u, 6 * u, 1.5 * u));
        } else {
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(3 * u, 1 * u, 10 * u, 14 * u));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Tries the exact name, then the generic one, then the theme's plain folder or text icon, and
// draws one last, so the result is not null even without a theme.
QIcon ThemeIcon(const QString& name, const QString& generic, bool folder) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && !generic.isEmpty()) icon = QIcon::fromTheme(generic);
    if (icon.isNull()) icon = QIcon::fromTheme(folder ? "folder" : "text-x-generic");
    if (icon.isNull()) icon = DrawnIcon(folder);
    return icon;
}

// The emblem in the lower left corner: the theme's, else an arrow drawn by hand.
void DrawOverlay(QPainter& painter, int size, int32_t overlay) {
    // Half the icon but at least 8 pixels: 8 at size 16, 16 at 32, 24 at 48.
    const int side = std::max(8, size / 2);
    const QRect corner(0, size - side, side, side);
    const QIcon emblem =
        QIcon::fromTheme(overlay == kOverlayLink ? "emblem-symbolic-link" : "emblem-shared");
    if (!emblem.isNull()) {
        emblem.paint(&painter, corner);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // by one to stay inside the corner.
    painter.drawRect(corner.adjusted(0, 0, -1, -1));
    painter.setPen(QPen(overlay == kOverlayLink ? QColor(0, 0, 160) : QColor(0, 120, 0), 1.5));
    painter.drawLine(corner.left() + 2, corner.bottom() - 2, corner.right() - 2, corner.top() + 2);
    painter.drawLine(corner.right() - 2, corner.top() + 2, corner.right() - side / 2,
                     corner.top() + 2);
    painter.drawLine(corner.right() - 2, corner.top() + 2, corner.right() - 2,
                     corner.top() + side / 2);
}

// Expects the form LowerExtension returns, lower case with the dot; ".ICO" would not match.
bool IsPerFileExtension(const std::string& extension) {
    return std::find(kPerFileIconExtensions.begin(), kPerFileIconExtensions.end(), extension) !=
           kPerFileIconExtensions.end();
}

const QMimeDatabase& Mimes() {
    static const QMimeDatabase database;
    return database;
}

}  // namespace

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" has no extension, while
    // "/a/.profile" yields ".profile".
    if (dot == std::string::npos || dot < start) return {};
    return LowerText(std::string_view(path).substr(dot));
}

QIcon IconTable::Icon(int32_t index, int32_t overlay) const {
    if (index < 0 || static_cast<size_t>(index) >= icons_.size()) return {};
    const QIcon& base = icons_[static_cast<size_t>(index)];
    // Only overlays 0 and 1 may reach the key below; -1 would set every bit of it and make all
    // icons share one entry.
    if (overlay != kOverlayLink && overlay != kOverlayShared) return base;
    // The overlay takes the two low bits: index 5 gives 20 when shared and 21 for a link.
    const int64_t key = (int64_t{index} << 2) | overlay;
    auto found = overlaid_.constFind(key);
    if (found != overlaid_.constEnd()) return *found;
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap = base.pixmap(size, size);
        if (pixmap.isNull()) continue;
        // QIcon may return a pixmap smaller than asked; it is brought to full size so that the
        // emblem's corner lies within it.
        pixmap = pixmap.scaled(size, size);
        QPainter painter(&pixmap);
        DrawOverlay(painter, size, overlay);
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    overlaid_.insert(key, icon);
    return icon;
}

ShellIcons::ShellIcons() {
    // Without a desktop session (or under one whose theme lacks MIME icons) the icons come from
    // the theme every desktop installs.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor")
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

int32_t ShellIcons::FolderIcon() {
    // MimeIcon uses the same key for folders, so both routes lead to one table entry.
    return images_.IndexOf(QStringLiteral("inode/directory"), [] {
        return ThemeIcon(QStringLiteral("folder"), QString(), /*folder=*/true);
    });
}

int32_t ShellIcons::GetDriveIcon() {
    // The key has no slash, so no MIME name can collide with it.
    return images_.IndexOf(QStringLiteral("drive"), [] {
        return ThemeIcon(QStringLiteral("drive-harddisk"), QStringLiteral("folder"), true);
    });
}

int32_t ShellIcons::MimeIcon(const QString& mimeName) {
    return images_.IndexOf(mimeName, [&] {
        const QMimeType type = Mimes().mimeTypeForName(mimeName);
        if (mimeName == QStringLiteral("inode/directory"))
            return ThemeIcon(QStringLiteral("folder"), QString(), true);
        return ThemeIcon(type.iconName(), type.genericIconName(), false);
    });
}

// Returns -1 when the file names no usable icon, and GetShellIcon then goes on to the MIME type's
// icon.
int32_t ShellIcons::DesktopEntryIcon(const std::string& nativePath) {
    std::string content;
    if (!ReadWholeFile(nativePath, content, 256 * 1024)) return -1;
    // The Icon key of the [Desktop Entry] group: a theme name or an absolute file.
    bool inEntry = false;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Each group header switches this on or off, so an Icon key in a "[Desktop Action ...]"
        // group is passed over.
        if (!line.empty() && line.front() == '[') inEntry = line == "[Desktop Entry]";
        // The match includes the equals sign, so a localized "Icon[de]=" line is not taken.
        if (inEntry && line.substr(0, 5) == "Icon=") {
            const QString name =
                QString::fromUtf8(line.data() + 5, static_cast<qsizetype>(line.size() - 5));
            // A QIcon made from a missing file is still not null, so the file's existence has to
            // be tested separately.
            if (name.startsWith('/') && !QFile::exists(name)) return -1;
            const QIcon icon = name.startsWith('/') ? QIcon(name) : QIcon::fromTheme(name);
            if (icon.isNull()) return -1;
            // The prefix keeps these names apart from the other keys: "Icon=drive" must not fetch
            // the drive row's icon. The icon is resolved before this call, so a failed one never
            // enters the table.
            return images_.IndexOf(QStringLiteral("desktop-entry:") + name, [&] { return icon; });
        }
        start = end + 1;
    }
    return -1;
}

bool ShellIcons::IsSharedFolder(const std::string& nativePath) {
    // Re-read the shares only when their folder changed.
    struct stat info;
    // A missing folder gives -1, which is also the initial stamp, so without user shares nothing
    // is opened. If the folder disappears later, the stamp changes back and the list is emptied.
    const int64_t stamp = stat(kUserSharesFolder, &info) == 0 ? int64_t{info.st_mtime} : -1;
    if (stamp != sharesStamp_) {
        sharesStamp_ = stamp;
        sharedFolders_.clear();
        if (DIR* dir = opendir(kUserSharesFolder)) {
            while (dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                std::string content;
                if (!ReadWholeFile(std::string(kUserSharesFolder) + "/" + entry->d_name, content,
                                   64 * 1024))
                    continue;
                for (const QString& line : QString::fromUtf8(content).split('\n'))
                    if (line.startsWith(QStringLiteral("path=")))
                        sharedFolders_.push_back(line.mid(5).trimmed().toStdString());
            }
            closedir(dir);
        }
    }
    return std::find(sharedFolders_.begin(), sharedFolders_.end(), nativePath) !=
           sharedFolders_.end();
}

int32_t ShellIcons::GetIconCached(const std::string& nativePath, bool useCache) {
    if (!useCache) return GetShellIcon(nativePath);
    const std::string extension = LowerExtension(nativePath);
    if (extension.empty() || IsPerFileExtension(extension)) return GetShellIcon(nativePath);
    auto found = IconCache.find(extension);
    if (found != IconCache.end()) {
        // A hit touches no file, so both outputs are set here in place of the lookup that would
        // have set them.
        LastOverlay = kOverlayNone;
        LastTypeName = found->second.typeName;
        return found->second.index;
    }
    const int32_t index = GetShellIcon(nativePath);
    // LastTypeName still belongs to the lookup just above; another lookup in between would store
    // the wrong name.
    if (index != -1) IconCache.emplace(extension, Cached{index, LastTypeName});
    return index;
}

int32_t ShellIcons::GetShellIcon(const std::string& nativePath) {
    LastOverlay = kOverlayNone;
    LastTypeName.clear();
    struct stat own, target;
    // lstat looks at the link itself, so a dangling link stays here and keeps its link overlay.
    // The count is raised after this check because GetSysIcon raises it too, and one request must
    // count once.
    if (nativePath.empty() || lstat(nativePath.c_str(), &own) != 0) return GetSysIcon(nativePath);
    ++shellLookups_;
    // When this is false, target holds nothing, so each later use of it is guarded by resolves.
    const bool resolves = stat(nativePath.c_str(), &target) == 0;
    const bool folder = resolves && S_ISDIR(target.st_mode);
    const QString path = Native(nativePath);
    const QMimeType type = Mimes().mimeTypeForFile(path);
    LastTypeName = TypeText(type.comment());
    // There is one overlay per row, and a link to a shared folder shows as a link.
    if (S_ISLNK(own.st_mode))
        LastOverlay = kOverlayLink;
    else if (folder && IsSharedFolder(nativePath))
        LastOverlay = kOverlayShared;
    if (folder) return FolderIcon();
    if (LowerExtension(nativePath) == ".desktop" && resolves && S_ISREG(target.st_mode)) {
        LastOverlay = kOverlayLink;  // a shortcut
        const int32_t own = DesktopEntryIcon(nativePath);
        if (own >= 0) return own;
    }
    return MimeIcon(type.name());
}

int32_t ShellIcons::GetSysIcon(const std::string& nativePath) {
    LastOverlay = kOverlayNone;
    LastTypeName.clear();
    ++shellLookups_;
    struct stat own, target;
    // The own record is filled only when this is true, so the link tests below stay behind it.
    const bool found = !nativePath.empty() && lstat(nativePath.c_str(), &own) == 0;
    const bool folder = found && stat(nativePath.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    if (folder) {
        LastTypeName =
            TypeText(Mimes().mimeTypeForName(QStringLiteral("inode/directory")).comment());
        if (S_ISLNK(own.st_mode)) LastOverlay = kOverlayLink;
        return FolderIcon();
    }
    // By name only: the generic icon of the extension, also for a path that is not there.
    const QMimeType type =
        Mimes().mimeTypeForFile(Native(nativePath), QMimeDatabase::MatchExtension);
    // A path that is not there still gets an icon, but its type name stays empty.
    if (found) {
        LastTypeName = TypeText(type.comment());
        if (S_ISLNK(own.st_mode)) LastOverlay = kOverlayLink;
    }
    return MimeIcon(type.name());
}

}  // namespace kestrel
