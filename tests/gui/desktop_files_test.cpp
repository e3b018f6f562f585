// File URIs on the clipboard and command lines of desktop entries: tables of cases.

#include <QFile>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "desktop/applications.h"
#include "desktop/file_clipboard.h"
#include "desktop/launcher.h"

using namespace kestrel;

// Table-driven checks of the conversions between native file names and the texts a desktop
// exchanges: URI lists, opener URLs, typed commands and the Exec lines of desktop entries. Names
// travel as QByteArray, so bytes that are no valid UTF-8 survive, and the results are compared
// byte for byte. No window or fixture folder is involved and no program is started.
class DesktopFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void urisKeepEveryByte() {
        // The names hold what a URI must escape: blank, quote, line break, percent sign and
        // non-ASCII bytes. The list has to come back unchanged from the plain URI list and from
        // the mime data.
        const QList<QByteArray> paths = {"/a b/c.txt",
                                         "/q\"uote/$HOME",
                                         "/new\nline",
                                         "/-rf",
                                         QByteArray("/bad\xff\xfe name", 11),
                                         "/日本/語%.txt"};
        QCOMPARE(FileUri("/a b/%"), QByteArray("file:///a%20b/%25"));
        QCOMPARE(PathsFromUriList(UriList(paths)), paths);
        std::unique_ptr<QMimeData> data(FileMimeData(paths));
        QCOMPARE(FilesInMimeData(data.get()), paths);
        QVERIFY(data->data("x-special/gnome-copied-files").startsWith("copy\nfile:///a%20b/"));
        // Other schemes, comments and host names other than this one are not files here.
        QCOMPARE(
            PathsFromUriList("# comment\r\nhttp://x/y\r\nfile://localhost/z\r\nfile://other/w\r\n"),
            QList<QByteArray>{"/z"});
    }

    // The URL handed to the desktop's opener names the same bytes; one made from a QString would
    // name U+FFFD twice, another file.
    void fileUrlsOfNamesThatAreNotUtf8() {
        const QByteArray bad(
            "/dir/invalid-utf8-\xff\xfe"
            ".txt");
        QCOMPARE(NativeFileUrl(bad).toEncoded(), QByteArray("file:///dir/invalid-utf8-%FF%FE.txt"));
        QCOMPARE(NativeFileUrl("/a b/100%.txt").toEncoded(),
                 QByteArray("file:///a%20b/100%25.txt"));
        QCOMPARE(QFile::encodeName(NativeFileUrl("/a b/日本.txt").toLocalFile()),
                 QByteArray("/a b/日本.txt"));
    }

    // Double quotes group words, and a backslash inside them escapes a quote, a dollar sign or
    // another backslash. Single quotes, $HOME and backquotes stay plain text. An unclosed double
    // quote makes the split return false; the word list is then not compared.
    void commandLinesSplitWithoutAShell() {
        struct Case {
            QString text;
            QStringList words;
            bool ok;
        };
        const Case cases[] = {
            {"tool -x", {"tool", "-x"}, true},
            {"\"my tool\" \"a \\\"b\\\" \\$c \\\\ d\"", {"my tool", "a \"b\" $c \\ d"}, true},
            {"tool 'single' $HOME `x`", {"tool", "'single'", "$HOME", "`x`"}, true},
            {"tool \"open", {}, false},
        };
        for (const Case& c : cases) {
            QStringList words;
            QCOMPARE(SplitCommandLine(c.text, words), c.ok);
            if (c.ok) QCOMPARE(words, c.words);
        }
    }

    void execLinesTakeTheFilesAsWholeArguments() {
        struct Case {
            QString exec;
            QList<QByteArray> expected;  // program first
        };
        // The last name is not valid UTF-8: its bytes go through untouched.
        const QByteArray bad(
            "/bad\xff\xfe"
            ".txt");
        const QList<QByteArray> files = {"/a b/-rf", "/x\ny", bad};
        // %f takes the first file, %F and %U take all three, and a line without a file code gets
        // them appended. %c, %k and %i come from the entry, %i as two arguments, --icon and pic;
        // %% becomes one percent sign and %d vanishes. A name with blanks stays inside its
        // argument, as in --file=/a b/-rf.
        const Case cases[] = {
            {"viewer %f", {"viewer", "/a b/-rf"}},
            {"viewer --files %F --end", {"viewer", "--files", "/a b/-rf", "/x\ny", bad, "--end"}},
            {"viewer %U", {"viewer", "/a b/-rf", "/x\ny", bad}},
            {"viewer", {"viewer", "/a b/-rf", "/x\ny", bad}},
            {"viewer --name=%c %k 100%% %d",
             {"viewer", "--name=Name", "/apps/v.desktop", "100%", "/a b/-rf", "/x\ny", bad}},
            {"viewer %i %f", {"viewer", "--icon", "pic", "/a b/-rf"}},
            {"viewer --file=%f", {"viewer", "--file=/a b/-rf"}},
        };
        for (const Case& c : cases) {
            DesktopApplication application;
            application.exec = c.exec;
            application.name = "Name";
            application.icon = "pic";
            application.file = "/apps/v.desktop";
            QByteArray program;
            QList<QByteArray> arguments;
            QVERIFY(ExpandExec(application, files, program, arguments));
            QCOMPARE(QList<QByteArray>{program} + arguments, c.expected);
        }
    }
};

QTEST_MAIN(DesktopFilesTest)
#include "desktop_files_test.moc"
