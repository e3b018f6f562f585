// The desktop's applications (XDG .desktop files) and their command lines: which applications
// take a MIME type, and how an Exec line or a typed command becomes a program and its arguments
// without a shell. Reads $XDG_DATA_HOME, $XDG_DATA_DIRS and $XDG_CONFIG_HOME afresh each call.
// Any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel {

struct DesktopApplication {
    QString id;    // "org.example.Viewer.desktop"
    QString name;  // Name[ja], else Name
    QString exec;  // the Exec value, string escapes undone
    QString icon;
    QString file;           // the .desktop file
    bool terminal = false;  // Terminal=true: runs in a terminal window
};

// The applications that declare the MIME type or one it inherits from, the user's default first,
// each once (an id found in an earlier data folder hides later ones). Hidden entries are left out.
QList<DesktopApplication> ApplicationsFor(const QString& mimeType);

// One .desktop file; false when it is not an application entry with an Exec line.
bool ReadDesktopApplication(const QString& file, DesktopApplication& application);

// A desktop entry that came from somewhere other than the desktop's application folders (a listed
// file, a send-to entry): what it is, and whether its command may run without asking. Trusted is
// an entry whose real file lies in one of the system's application folders (each folder of
// $XDG_DATA_DIRS with "applications"); or one owned by the user or root and writable by no one
// else, in a folder that is owned and closed the same way, which is executable or lies directly
// in one of `ownFolders`. Judged on the file that was read (its links resolved first, then opened
// once), so a file swapped afterwards is never the one judged.
struct ListedEntry {
    bool isApplication = false;  // Type=Application, hidden or not
    bool runnable = false;       // an application with a command: `application` holds it
    bool trusted = false;
    DesktopApplication application;
};
ListedEntry ReadListedEntry(const QByteArray& nativePath, const QList<QByteArray>& ownFolders = {});

// Splits a command line into words as an Exec value is split: blanks separate, double quotes
// group, and inside them a backslash escapes '"', '`', '$' and '\'. False on an open quote.
bool SplitCommandLine(const QString& text, QStringList& words);

// The program and arguments of an Exec value for the files (native bytes, put in as they are):
// %f/%u take the first file, %F/%U all of them, %c the name, %k the .desktop file, %% a percent;
// other codes go. A line without a file code gets the files appended, so a typed command also
// receives them.
bool ExpandExec(const DesktopApplication& application, const QList<QByteArray>& nativePaths,
                QByteArray& program, QList<QByteArray>& arguments);

}  // namespace kestrel
