// TShellLink: shortcuts as freedesktop ".desktop" files and the shell's special folders as XDG
// user folders. Paths are native ("/home/me/Desktop"), byte strings in the active code page;
// callers holding program paths ("C:\...") convert them first. Stateless; any single thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// Special-folder numbers, as the shell numbers them.
constexpr int CSIDL_DESKTOP = 0x0000;        // XDG_DESKTOP_DIR, else $HOME/Desktop
constexpr int CSIDL_PROGRAMS = 0x0002;       // $XDG_DATA_HOME/applications
constexpr int CSIDL_PERSONAL = 0x0005;       // XDG_DOCUMENTS_DIR, else $HOME
constexpr int CSIDL_SENDTO = 0x0009;         // $XDG_DATA_HOME/kestrel/sendto (ours: no standard)
constexpr int CSIDL_STARTMENU = 0x000B;      // $XDG_DATA_HOME/applications
constexpr int CSIDL_PROGRAM_FILES = 0x0026;  // $KESTREL_PROGRAM_FILES, else /opt

// Result codes of GetLinkToPath; callers treat any non-zero code as "cannot be resolved".
constexpr int kLinkResolved = 0;
constexpr int kLinkUnreadable = 1;    // the file cannot be read
constexpr int kLinkNotAShortcut = 2;  // no [Desktop Entry] of type Application or Link

class TShellLink {
  public:
    static constexpr std::string_view kLinkExtension = ".desktop";

    // The folder without a trailing "/"; empty for folders this system does not know. Read
    // afresh from the environment ($HOME, $XDG_CONFIG_HOME, $XDG_DATA_HOME) at every call.
    std::string GetPath(int csidl) const;

    // Writes a shortcut to target (an existing file or folder) into the folder and returns its
    // full path, empty on failure. linkName empty: named after the target's file name. When a
    // shortcut of that name exists, overwrite replaces it, else "name(1)", "name(2)", ... is used.
    // CreateLink creates its special folder when missing; CreateLink2 writes into existing ones.
    std::string CreateLink(const std::string& target, int csidl, const std::string& linkName,
                           bool overwrite) const;
    std::string CreateLink2(const std::string& target, const std::string& folder,
                            const std::string& linkName, bool overwrite) const;

    // Deletes the first that exists of: the shortcut named after target's file name, the one
    // named target itself (a bare name only), the one named linkName. Failures are silent.
    void DeleteLink(int csidl, const std::string& target, const std::string& linkName) const;

    // target := the file or folder the shortcut file points to when that exists, else file.
    // An application's program named without a folder is looked up on $PATH.
    int GetLinkToPath(const std::string& file, std::string& target) const;

    // A shortcut name made safe for a file name: "/", the double quote, ":", "*", "<", ">", "?",
    // "\" and "|" become their full-width forms (MogChange, in that order).
    static std::string FileMogChk(std::string name);
    // Replaces each occurrence of the single-byte `from`, stopping at the first one that is the
    // trail byte of a double-byte character.
    static std::string MogChange(std::string text, std::string_view from, std::string_view to);
    // path with a trailing "/", unless it names an existing file; empty stays empty.
    static std::string PathToSetKugiriMog(const std::string& path);
};

// One argument of an Exec line as it is written in the file: quoted, with the quoting and the
// string escapes of the Desktop Entry format ("a b" -> "\"a b\"", "\\" -> "\"\\\\\\\\\"").
std::string QuoteExecArgument(std::string_view utf8);
// The first argument of an Exec value as read from the file (escapes and quoting undone);
// false when the quoting is broken.
bool ExecProgram(std::string_view fileValue, std::string& program);

}  // namespace kestrel
