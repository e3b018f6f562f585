// The stand-in for the system image list and the shell's icon and type-name lookups. Icons come
// from the desktop's icon theme by MIME type (the freedesktop MIME database), a ".desktop" file
// brings its own; each distinct icon is one entry of our own image table, whose index the
// records carry, so 100,000 rows of a few types hold a few icons. Small and large views draw the
// same entry at their sizes. Type names are the MIME comments in the default locale's language.
// Main thread only: the theme lookups and QIcon are not thread-safe.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrel {

// Overlay indices as the records carry them.
enum IconOverlay : int32_t { kOverlayNone = -1, kOverlayShared = 0, kOverlayLink = 1 };

class IconTable {
  public:
    // The index of the icon made for `key`, made by `make` the first time the key is met.
    template <class Make>
    int32_t IndexOf(const QString& key, Make&& make) {
        auto found = byKey_.constFind(key);
        if (found != byKey_.constEnd()) return *found;
        icons_.push_back(make());
        const int32_t index = static_cast<int32_t>(icons_.size() - 1);
        byKey_.insert(key, index);
        return index;
    }
    // The icon with its overlay drawn in (made once per pair); an empty icon for a bad index.
    QIcon Icon(int32_t index, int32_t overlay) const;
    size_t Count() const { return icons_.size(); }

  private:
    std::vector<QIcon> icons_;
    QHash<QString, int32_t> byKey_;
    mutable QHash<int64_t, QIcon> overlaid_;
};

class ShellIcons {
  public:
    ShellIcons();
    ShellIcons(const ShellIcons&) = delete;  // the records hold indices into its table
    ShellIcons& operator=(const ShellIcons&) = delete;

    IconTable& Images() { return images_; }
    const IconTable& Images() const { return images_; }

    // The icon index of a native path (never -1 here: the generic icons stand in); each leaves
    // LastOverlay and LastTypeName for the caller to copy. With useCache (files and drives) an
    // ordinary file shares the icon and type name of the first file of its extension.
    int32_t GetIconCached(const std::string& nativePath, bool useCache);
    // The file itself: its content decides its type, a ".desktop" file shows its own icon, links
    // and shared folders carry their overlay.
    int32_t GetShellIcon(const std::string& nativePath);
    // By name and kind only; a path that is not there gets the generic icon of its extension and
    // no type name.
    int32_t GetSysIcon(const std::string& nativePath);
    // The icon of a drive row.
    int32_t GetDriveIcon();

    int32_t LastOverlay = kOverlayNone;
    std::string LastTypeName;  // program code page

    // How many lookups reached the file system and the MIME database (cache hits do not).
    uint64_t ShellLookups() const { return shellLookups_; }

  private:
    struct Cached {
        int32_t index;
        std::string typeName;
    };
    int32_t FolderIcon();
    int32_t MimeIcon(const QString& mimeName);
    int32_t DesktopEntryIcon(const std::string& nativePath);
    bool IsSharedFolder(const std::string& nativePath);

    IconTable images_;
    // The extension in lower case with its dot -> the first lookup's icon and type name. Grows for
    // the program's life, one entry per extension met; never saved.
    std::unordered_map<std::string, Cached> IconCache;
    std::vector<std::string> sharedFolders_;
    int64_t sharesStamp_ = -1;
    uint64_t shellLookups_ = 0;
};

// The lower-case extension of the path's last component, with its dot ("" when none).
std::string LowerExtension(const std::string& path);

}  // namespace kestrel
