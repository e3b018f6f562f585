#include "platform/shell_link.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/data_folder.h"

namespace kestrel {

namespace {

// A shortcut file is a few hundred bytes; anything much larger (a program in the send-to folder)
// is not read whole just to learn that it is no shortcut.
constexpr off_t kMaxShortcutSize = 1 << 20;

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything but a folder counts as a file, as the shell's existence test takes it.
bool IsFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Any directory entry, a dangling symbolic link included: a name that is taken.
bool NameTaken(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsProgram(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string FileNameOf(const std::string& path) {
    std::string trimmed = WithoutTrailingSlashes(path);
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The name up to its last "." that comes after every "/"; unchanged without one. Dots inside
// double-byte characters do not count (none exist in CP932, but the walk keeps that true).
std::string WithoutExtension(const std::string& name) {
    size_t lastDelimiter = std::string::npos;
    for (size_t i = 0; i < name.size(); i += CharLengthAt(name, i))
        if (name[i] == '.' || name[i] == '/') lastDelimiter = i;
    if (lastDelimiter == std::string::npos || name[lastDelimiter] != '.') return name;
    return name.substr(0, lastDelimiter);
}

// The folder that user-dirs.dirs assigns to `key` (last assignment wins), or empty. The file is
// shell syntax written by xdg-user-dirs-update: KEY="$HOME/name" or KEY="/absolute/path".
std::string UserDir(const std::string& key) {
    std::string configHome = XdgBaseFolder("XDG_CONFIG_HOME", "/.config");
    std::string text;
    if (configHome.empty() || !ReadWholeFile(configHome + "/user-dirs.dirs", text)) return {};
    std::string found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
            continue;
        line.remove_prefix(key.size() + 1);
        std::string value;
        if (!line.empty() && line.front() == '"') {
            bool closed = false;
            for (size_t i = 1; i < line.size(); ++i) {
                char c = line[i];
                if (c == '\\' && i + 1 < line.size() &&
                    std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
                    value += line[++i];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) continue;
        } else {
            size_t blank = line.find_first_of(" \t\r#");
            value = std::string(line.substr(0, blank));
        }
        std::string folder;
        for (const char* homeWord : {"$HOME", "${HOME}"}) {
            std::string_view word(homeWord);
            if (value.starts_with(word) &&
                (value.size() == word.size() || value[word.size()] == '/')) {
                std::string home = HomeFolder();
                if (!home.empty()) folder = home + value.substr(word.size());
            }
        }
        if (folder.empty() && value.starts_with('/')) folder = value;
        if (!folder.empty()) found = WithoutTrailingSlashes(folder);
    }
    return found;
}

// ---- the Desktop Entry format

// The string escapes of a value: "\\", "\n", "\t", "\r".
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Undoes the string escapes; other backslash pairs stay for the Exec quoting to read.
std::string UnescapeValue(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[i + 1]) {
            case 's':
                out += ' ';
                ++i;
                break;
            case 'n':
                out += '\n';
                ++i;
                break;
            case 't':
                out += '\t';
                ++i;
                break;
            case 'r':
                out += '\r';
                ++i;
                break;
            case '\\':
                out += '\\';
                ++i;
                break;
            default:
                out += '\\';
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group (the first of each name); false without the group.
bool ReadDesktopEntry(std::string_view text, std::map<std::string, std::string>& keys) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    bool inGroup = false, found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]" && !found;
            found = found || inGroup;
            continue;
        }
        size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        keys.emplace(std::string(key), std::string(value));
    }
    return found;
}

// file:// URLs carry the path's bytes percent-encoded, so any name survives, whatever its code.
std::string FileUrl(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a file URL; empty for other schemes and other hosts.
std::string LocalPathOfUrl(std::string_view url) {
    if (url.size() < 7 || LowerText(url.substr(0, 7)) != "file://") return {};
    url.remove_prefix(7);
    size_t slash = url.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view host = url.substr(0, slash);
    if (!host.empty() && LowerText(host) != "localhost") return {};
    url.remove_prefix(slash);
    url = url.substr(0, url.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        int high = 0, low = 0;
        if (url[i] == '%' && i + 2 < url.size() && (high = HexValue(url[i + 1])) >= 0 &&
            (low = HexValue(url[i + 2])) >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

std::string FindOnPath(const std::string& name) {
    const char* variable = std::getenv("PATH");
    std::string_view dirs = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty()) continue;  // the working folder is no place to look for programs
        std::string candidate = std::string(dir) + "/" + name;
        if (IsProgram(candidate)) return candidate;
    }
    return {};
}

std::string ShortcutText(const std::string& target, const std::string& name) {
    std::string text = "[Desktop Entry]\n";
    if (IsProgram(target)) {
        text += "Type=Application\n";
        text += "Name=" + EscapeValue(ToUtf8(name)) + "\n";
        text += "Exec=" + QuoteExecArgument(ToUtf8(target)) + "\n";
        // The icon theme's icon of the program's own name, as installed programs name theirs.
        text += "Icon=" + EscapeValue(ToUtf8(WithoutExtension(FileNameOf(target)))) + "\n";
        text += "Terminal=false\n";
    } else {
        text += "Type=Link\n";
        text += "Name=" + EscapeValue(ToUtf8(name)) + "\n";
        text += "URL=" + FileUrl(target) + "\n";
        if (IsFolder(target)) text += "Icon=folder\n";
    }
    return text;
}

// The common worker of the create operations.
std::string ShellLinkCreate(std::string target, const std::string& folder,
                            const std::string& linkName, bool overwrite) {
    std::string name = TShellLink::FileMogChk(linkName);
    if (target.empty()) return {};
    const bool isFolder = IsFolder(target);
    if (!isFolder && !IsFile(target)) return {};
    if (target.front() != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return {};
        target = std::string(cwd) + "/" + target;
        std::free(cwd);
    }
    if (name.empty()) name = WithoutExtension(FileNameOf(target));
    if (!isFolder) name = WithoutExtension(name);
    // Unlike the shell, no folder is no folder: an empty one would put the shortcut in "/".
    const std::string base = TShellLink::PathToSetKugiriMog(folder);
    if (base.empty()) return {};
    const std::string extension(TShellLink::kLinkExtension);
    std::string stem = name;
    std::string link = base + stem + extension;
    if (!overwrite) {
        for (int n = 1; NameTaken(link); ++n) {
            stem = name + "(" + std::to_string(n) + ")";
            link = base + stem + extension;
        }
    }
    if (!WriteFileAtomically(link, ShortcutText(target, stem))) return {};
    // Desktops launch only launchers marked executable.
    if (chmod(link.c_str(), 0755) != 0) return {};
    return link;
}

}  // namespace

std::string QuoteExecArgument(std::string_view utf8) {
    std::string quoted = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // "%" starts a field code even inside quotes
        quoted += c;
    }
    quoted += '"';
    // The string escapes are undone before the quoting, so they go on last.
    return EscapeValue(quoted);
}

bool ExecProgram(std::string_view fileValue, std::string& program) {
    const std::string line = UnescapeValue(fileValue);
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    std::string raw;
    if (line[i] == '"') {
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < line.size() &&
                std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                raw += line[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                raw += c;
            }
        }
        if (!closed) return false;
    } else {
        raw = line.substr(i, line.find(' ', i) - i);
    }
    program.clear();
    for (size_t k = 0; k < raw.size(); ++k) {
        program += raw[k];
        if (raw[k] == '%' && k + 1 < raw.size() && raw[k + 1] == '%') ++k;
    }
    return !program.empty();
}

std::string TShellLink::GetPath(int csidl) const {
    switch (csidl) {
        case CSIDL_DESKTOP: {
            std::string dir = UserDir("XDG_DESKTOP_DIR");
            if (!dir.empty()) return dir;
            std::string home = HomeFolder();
            return home.empty() ? std::string() : home + "/Desktop";
        }
        case CSIDL_PERSONAL: {
            std::string dir = UserDir("XDG_DOCUMENTS_DIR");
            return dir.empty() ? HomeFolder() : dir;
        }
        case CSIDL_SENDTO: {
            std::string data = XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
            return data.empty() ? data : WithoutTrailingSlashes(data) + "/kestrel/sendto";
        }
        case CSIDL_PROGRAMS:
        case CSIDL_STARTMENU: {
            std::string data = XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
            return data.empty() ? data : WithoutTrailingSlashes(data) + "/applications";
        }
        case CSIDL_PROGRAM_FILES: {
            const char* value = std::getenv("KESTREL_PROGRAM_FILES");
            return WithoutTrailingSlashes(value && value[0] == '/' ? value : "/opt");
        }
        default:
            return {};
    }
}

std::string TShellLink::CreateLink(const std::string& target, int csidl,
                                   const std::string& linkName, bool overwrite) const {
    const std::string folder = GetPath(csidl);
    // The shell's special folders always exist; here the desktop may not have been made yet.
    if (!folder.empty() && !IsFolder(folder)) MakeDirectories(folder);
    return ShellLinkCreate(target, folder, linkName, overwrite);
}

std::string TShellLink::CreateLink2(const std::string& target, const std::string& folder,
                                    const std::string& linkName, bool overwrite) const {
    return ShellLinkCreate(target, folder, linkName, overwrite);
}

void TShellLink::DeleteLink(int csidl, const std::string& target,
                            const std::string& linkName) const {
    const std::string folder = GetPath(csidl);
    if (folder.empty()) return;
    const std::string base = WithoutTrailingSlashes(folder) + "/";
    const std::string extension(kLinkExtension);
    std::vector<std::string> candidates;
    if (!target.empty())
        candidates.push_back(base + WithoutExtension(FileNameOf(target)) + extension);
    // A target given as a path never names a file inside the folder.
    if (!target.empty() && target.find('/') == std::string::npos)
        candidates.push_back(base + target + extension);
    if (!linkName.empty()) candidates.push_back(base + linkName + extension);
    for (const std::string& candidate : candidates)
        if (!IsFolder(candidate) && unlink(candidate.c_str()) == 0) return;
}

int TShellLink::GetLinkToPath(const std::string& file, std::string& target) const {
    target = file;
    struct stat st;
    std::string text;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kLinkUnreadable;
    if (st.st_size > kMaxShortcutSize) return kLinkNotAShortcut;
    if (!ReadWholeFile(file, text)) return kLinkUnreadable;
    std::map<std::string, std::string> keys;
    if (!ReadDesktopEntry(text, keys)) return kLinkNotAShortcut;
    std::string path;
    const auto type = keys.find("Type");
    if (type == keys.end()) return kLinkNotAShortcut;
    if (type->second == "Application") {
        const auto exec = keys.find("Exec");
        std::string program;
        if (exec == keys.end() || !ExecProgram(exec->second, program)) return kLinkNotAShortcut;
        path = FromUtf8(program);
        if (path.find('/') == std::string::npos) path = FindOnPath(path);
    } else if (type->second == "Link") {
        const auto url = keys.find("URL");
        if (url == keys.end()) return kLinkNotAShortcut;
        path = LocalPathOfUrl(UnescapeValue(url->second));
    } else {
        return kLinkNotAShortcut;
    }
    if (IsFile(path) || IsFolder(path)) target = path;
    return kLinkResolved;
}

std::string TShellLink::FileMogChk(std::string name) {
    static constexpr std::pair<const char*, const char*> kReplacements[] = {
        {"/", "／"}, {"\"", "”"}, {":", "："},  {"*", "＊"}, {"<", "＜"},
        {">", "＞"}, {"?", "？"}, {"\\", "￥"}, {"|", "｜"},
    };
    for (const auto& [from, to] : kReplacements)
        name = MogChange(std::move(name), from, FromUtf8(to));
    return name;
}

std::string TShellLink::MogChange(std::string text, std::string_view from, std::string_view to) {
    size_t last = std::string::npos;
    while (true) {
        size_t pos = text.find(from);
        if (pos == std::string::npos || pos == last) break;
        // The second byte of a double-byte character may equal the searched one ("ソ" ends in
        // 0x5C in CP932); it is part of that character, and the replacing stops there.
        if (ByteKindAt(text, pos) != ByteKind::Single) break;
        text.replace(pos, from.size(), to);
        last = pos;
    }
    return text;
}

std::string TShellLink::PathToSetKugiriMog(const std::string& path) {
    if (path.empty() || IsFile(path)) return path;
    // "/" is never the second byte of a double-byte character, so the last byte decides.
    return path.back() == '/' ? path : path + "/";
}

}  // namespace kestrel
