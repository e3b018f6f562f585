// The companions Satchel, Skiff and Plover: the companions' data files (INI rules, encodings,
// damaged and huge files), registration through the files when the companion does not run, and
// by message to a small stand-in companion (this test program run as "Satchel" or "Skiff") when
// it does; the binder menu, the launch buttons and the merge into Plover.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QProcess>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <functional>

#include "app/binder_dialog.h"
#include "app/main_window.h"
#include "controls/my_list_view.h"
#include "desktop/companion.h"
#include "desktop/companion_files.h"
#include "index/list_files.h"
#include "index/search_list.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using kestrel::testing::Child;
using namespace kestrel;

namespace {

// ---- the stand-in companion, in a child process: answers a binder-list request with its list
// and reports every registration on stdout as hex.
int ServeMain(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    // The child needs an event loop for its endpoint but no windows, so a core application is
    // enough.
    QCoreApplication app(argc, argv);
    const QString className = QString::fromUtf8(argv[2]);
    // The class name given by the parent decides the encoding: TOstraSkiff speaks UTF-16, any
    // other name gets plain bytes.
    const bool utf16 = className == QStringLiteral("TOstraSkiff");
    CompanionEndpoint endpoint(className);
    // The answer is sent before the line is printed. A test that has read the "4 ..." line
    // therefore knows that SendCompanionMessage has already returned in the child.
    endpoint.OnMessage = [&](const CompanionMessage& message) -> int32_t {
        // Code 4 serves both as the request for the binder list and as its answer. Without a
        // sender class there is nobody to answer, but the message is still reported below.
        if (message.code == 4 && !message.senderClass.isEmpty()) {
            // The two lists differ on purpose. The UTF-16 one carries "=1,2" after a title, an
            // empty line and a line "=x" without a title, and the dialog must still offer just 仕事
            // and 写真.
            const QByteArray list =
                utf16 ? MakeOstraPayloadUtf16(QStringLiteral("仕事=1,2\r\n\r\n=x\r\n写真=3"))
                      : MakeOstraPayload(QByteArray("仕事\r\n写真\r\n"));
            SendCompanionMessage(message.senderClass, className, 4, list);
        }
        // One report is the decimal code, a space and the payload in hex, so line breaks inside a
        // payload cannot split the line. A bare "Ostra" under code 4 is printed as "4 4f73747261".
        const QByteArray line =
            QByteArray::number(message.code) + ' ' + message.payload.toHex() + '\n';
        std::fwrite(line.constData(), 1, line.size(), stdout);
        // Stdout is a pipe here and thus fully buffered; without the flush the parent would sit in
        // ReadLine until its timeout.
        std::fflush(stdout);
        return 1;
    };
    // Leaving before "ready" is printed makes the parent's first ReadLine come back empty, so
    // Ready() is false.
    if (!endpoint.Listen()) return 2;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

// The stand-in runs from a copy named as the companion's executable, so that the window learns
// a path whose file name is the companion's.
class StandIn {
  public:
    // The folder must exist and must not hold a file of that name yet: QFile::copy neither creates
    // folders nor overwrites.
    StandIn(const QString& folder, const QString& exeName, const QString& className) {
        path_ = folder + QLatin1Char('/') + exeName;
        QFile::copy(QCoreApplication::applicationFilePath(), path_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only stdout is read as the child's report. Its error output goes straight to the test's
        // own, where it can be seen and cannot be taken for an answer.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(path_, {QStringLiteral("--serve"), className});
        // "ready" is printed only after Listen() has succeeded, so once this is true the companion
        // can be reached by message.
        ready_ = process_.waitForStarted() && ReadLine() == "ready";
    }
    // The child's event loop has no way to quit by itself, hence the kill. Waiting afterwards
    // makes sure the process has ended before the test goes on to check or delete anything.
    ~StandIn() {
        process_.kill();
        process_.waitForFinished();
    }
    bool Ready() const { return ready_; }
    const QString& Path() const { return path_; }
    // Returns the next line without its line end, or an empty array when the child ends or stays
    // silent. The timeout counts anew for each wait. The wait does not run the test's own event
    // loop, so window timers stand still meanwhile.
    QByteArray ReadLine(int timeoutMs = 10000) {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(timeoutMs)) return {};
        return process_.readLine().trimmed();
    }

  private:
    QString path_;
    QProcess process_;
    bool ready_ = false;
};

// Encodes as little-endian UTF-16 without a byte order mark: 仕 (U+4ED5) becomes the bytes D5 4E.
// Characters beyond 16 bits come out as their two surrogates, since QChar is one code unit.
QByteArray Utf16(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// A file that cannot be opened gives a marker text, so that a comparison tells it apart from an
// empty file.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders and replaces any earlier content. A failing QVERIFY marks the test as
// failed but returns only from this helper, not from its caller.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Identifies the file behind a path, 0 if there is none. A file replaced by a new one changes its
// inode, while one overwritten in place keeps it.
ino_t Inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Picks the binder (typing it, as the person would) and answers questions.
class BinderDialogs : public Dialogs {
  public:
    QString binder;
    bool yes = true;
    bool accept = true;
    // Each binder dialog adds two entries to seen, its title and then its offered binders joined
    // by commas. A size of 2 thus means one dialog.
    QStringList messages, questions, seen;
    std::function<void()> whileOpen;  // runs while a binder dialog is open
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    bool AskYesNo(QWidget*, const QString& title, const QString& text) override {
        questions << title + QLatin1Char('|') + text;
        return yes;
    }
    int ExecDialog(QDialog& dialog) override {
        auto* binderDialog = qobject_cast<TBinderAddDlg*>(&dialog);
        // Any other dialog is refused and leaves no trace in seen.
        if (!binderDialog) return QDialog::Rejected;
        seen << dialog.windowTitle();
        // The binder dialog is told apart by its mode, and each mode has its own combo box, found
        // by object name.
        auto* combo = binderDialog->findChild<QComboBox*>(
            binderDialog->DialogMode() == TBinderAddDlg::Mode::Satchel ? "ComboBox1"
                                                                       : "SkiffComboBox");
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        seen << items.join(QLatin1Char(','));
        // Typed through the input method, as Japanese text is.
        QInputMethodEvent typed;
        typed.setCommitString(binder);
        QApplication::sendEvent(combo->lineEdit(), &typed);
        // A disabled OK button cannot be pressed by a person either, so the dialog counts as
        // cancelled even when accept is true.
        if (!binderDialog->findChild<QPushButton*>("OKBtn")->isEnabled()) return QDialog::Rejected;
        // Runs inside the window's own call that opened the dialog. Events handled in here reach
        // the window while it still waits for that dialog's result.
        if (whileOpen) whileOpen();
        return accept ? QDialog::Accepted : QDialog::Rejected;
    }
};

}  // namespace

// One object serves all test functions, so what must not leak from one to the next is renewed in
// init. Windows are locals of the test functions and are gone before cleanup deletes their folder.
class CompanionsTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testing::TempDir> dir_;
    BinderDialogs dialogs_;
    QString root_;  // the fixture drive C

    // Drive C with docs/a.txt, docs/b.txt and the folder photos; the list names them.
    std::unique_ptr<TOstraSearcher> MakeWindow(bool listen = false) {
        // The window reads its list from the application folder, so the real files, the list and
        // the saved drive mapping have to be written before it is made. Calling this again in one
        // test writes them anew into the same folder.
        root_ = QString::fromStdString(dir_->Path()) + QStringLiteral("/c");
        testing::WriteFile(root_.toStdString() + "/docs/a.txt", "a");
        testing::WriteFile(root_.toStdString() + "/docs/b.txt", "b");
        testing::MakeDir(root_.toStdString() + "/photos");
        SearchList list;
        const EntryInfo folder{PackTimeText("2026/01/01 00:00"), PackTimeText("2026/01/01 00:00"),
                               0x20, 0};
        const EntryInfo file{PackTimeText("2026/01/01 00:00"), PackTimeText("2026/01/01 00:00"),
                             0x10, 1};
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", folder);
        list.AppendFolder("C:\\photos", folder);
        // The number is the parent folder's position in the list: C: is 0, docs is 1 and photos is
        // 2, so both files land in docs. Appending another folder ahead of docs would shift it.
        list.AppendFile(1, "a.txt", file);
        list.AppendFile(1, "b.txt", file);
        RebuildDriveCounts(list);
        // Maps drive C to the fixture folder, so that C:\docs\a.txt in the list stands for
        // <temp>/c/docs/a.txt on disk. Native() gives that second form.
        testing::SaveAppFolder(dir_->Path() + "/", list, {{'C', root_.toStdString()}});
        MainWindowOptions options = testing::WindowOptions(dir_->Path());
        // Only a listening window can receive a companion's binder list. The tests that work on
        // the files alone leave this off.
        options.listenForCompanions = listen;
        auto window = std::make_unique<TOstraSearcher>(options);
        window->LoadSearchList();
        return window;
    }
    // Lists the rows for the query and selects those named.
    static void Select(TOstraSearcher& window, const QString& query, const QStringList& names) {
        // Ticked before typing, so that the search already covers folders when the query arrives.
        Child<QCheckBox>(window, "CheckBox1")->setChecked(true);  // folders too
        // The keys are added to whatever the field already holds, so a second call on the same
        // window would search for both queries run together.
        QTest::keyClicks(Child<QLineEdit>(window, "Edit1"), query);
        // Records() is filled by a search that runs on after the typing; reading rows before it is
        // idle could miss some.
        QTRY_VERIFY_WITH_TIMEOUT(window.Flags().SearchIdle.load(), 10000);
        auto* view = Child<TMyListView>(window, "ListView1");
        for (int row = 0; row < static_cast<int>(window.Records().size()); ++row) {
            const std::string& path = window.Records()[row]->FullPath();
            // Takes the part after the last backslash, "a.txt" from "C:\docs\a.txt". Without a
            // backslash rfind gives npos, npos + 1 wraps to 0, and the whole path is used.
            const QString name = QString::fromStdString(path.substr(path.rfind('\\') + 1));
            // Called for unnamed rows too, which clears a selection they may have had.
            view->SelectRow(row, names.contains(name));
        }
    }
    QString Native(const char* relative) const { return root_ + QLatin1Char('/') + relative; }

  private slots:
    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        // Drops the recorded dialogs and the answers that the previous test had set.
        dialogs_ = BinderDialogs();
        SetDialogsForTesting(&dialogs_);
        // Gives each test its own meeting place for companions. It has to be set before a StandIn
        // starts, because the child inherits the environment at its start and must look in the
        // same folder.
        qputenv("KESTREL_COMPANION_DIR",
                QFile::encodeName(QString::fromStdString(dir_->Path() + "/meet")));
        qputenv("KESTREL_PROGRAM_FILES", QByteArray::fromStdString(dir_->Path() + "/programs"));
    }
    void cleanup() {
        SetDialogsForTesting(nullptr);
        dir_.reset();
    }

    void iniRules_data();
    void iniRules();
    void utf16FilesReadAndWriteBack();
    void satchelFilesNewBinder();
    void satchelFilesTwiceAndRoots();
    void missingTitlesFile();
    void skiffFilesRewrittenAlsoOnNo();
    void damagedOrHugeFilesAreNeverWrittenHalf();
    void binderMenuShowsOnlyFoundCompanions();
    void runningSatchelGetsTheSelection();
    void runningSkiffGetsTheSelectionInUtf16();
    void launchButtonsAndMerge();
    void oneBinderDialogAtATime();
};

// ---- the files

void CompanionsTest::iniRules_data() {
    // The value is no column: iniRules writes "v" throughout, so the line ending in "=v" in the
    // last column is the one SetKey produced.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("new section appended") << QStringList{"[a]", "x=1"} << "b"
                                          << "k" << QStringList{"[a]", "x=1", "[b]", "k=v"};
    QTest::newRow("key replaced") << QStringList{"[a]", "k=old", "[b]"} << "a"
                                  << "k" << QStringList{"[a]", "k=v", "[b]"};
    // The new line goes behind x=1, the last line of [a], and not to the end of the file, where it
    // would belong to [b].
    QTest::newRow("key inserted before the next section")
        << QStringList{"[a]", "x=1", "[b]", "y=2"} << "a"
        << "k" << QStringList{"[a]", "x=1", "k=v", "[b]", "y=2"};
    QTest::newRow("key appended to the last section") << QStringList{"[a]", "x=1"} << "a"
                                                      << "k" << QStringList{"[a]", "x=1", "k=v"};
    QTest::newRow("same key in another section untouched")
        << QStringList{"[b]", "k=1", "[a]"} << "a"
        << "k" << QStringList{"[b]", "k=1", "[a]", "k=v"};
    // "[junk" has no closing bracket and still ends [a]. The k=1 below it is therefore not a key
    // of [a], and k=v is inserted above "[junk" instead of replacing it.
    QTest::newRow("a line starting with [ ends the section")
        << QStringList{"[a]", "[junk", "k=1"} << "a"
        << "k" << QStringList{"[a]", "k=v", "[junk", "k=1"};
    QTest::newRow("key without = is a key") << QStringList{"[a]", "k"} << "a"
                                            << "k" << QStringList{"[a]", "k=v"};
}

void CompanionsTest::iniRules() {
    QFETCH(QStringList, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QStringList, after);
    IniLines<QString> text{before};
    text.SetKey(section, key, QStringLiteral("v"));
    QCOMPARE(text.lines, after);
    QVERIFY(text.HasKey(section, key));
    // The same rules must hold for byte lines, as in Satchel's files, and for text lines, as in
    // Skiff's; the results are compared as text.
    IniLines<QByteArray> bytes;
    for (const QString& line : before) bytes.lines << line.toUtf8();
    bytes.SetKey(section.toUtf8(), key.toUtf8(), "v");
    QStringList back;
    for (const QByteArray& line : bytes.lines) back << QString::fromUtf8(line);
    QCOMPARE(back, after);
}

void CompanionsTest::utf16FilesReadAndWriteBack() {
    const QString path = QString::fromStdString(dir_->Path()) + "/f.inu";
    QStringList lines;
    // Empty lines dropped, a trailing odd byte ignored, no break after the last line.
    WriteBytes(path, Utf16(QStringLiteral("[仕事]\r\n\r\n/home/me=0")) + "\x41");
    QCOMPARE(ReadUtf16Lines(path, lines), CompanionFile::Loaded);
    QCOMPARE(lines, (QStringList{"[仕事]", "/home/me=0"}));
    QVERIFY(WriteUtf16Lines(path, lines));
    QCOMPARE(ReadBytes(path), Utf16(QStringLiteral("[仕事]\r\n/home/me=0")));
    // A title file shorter than 3 bytes is empty.
    WriteBytes(path, "ab");
    // The two bytes would make one UTF-16 unit and so one line; as a title file they give no
    // lines, and the result is still Loaded, not Missing.
    QCOMPARE(ReadUtf16Lines(path, lines, /*titleFile=*/true), CompanionFile::Loaded);
    QVERIFY(lines.isEmpty());
    // Bytes of another encoding come back unchanged, unpaired surrogates and all.
    const QByteArray utf8 = QByteArray("[\xe4\xbb\x95]\r\n\xff\xd8\xff\xdf=0\r\n");
    WriteBytes(path, utf8);
    QCOMPARE(ReadUtf16Lines(path, lines), CompanionFile::Loaded);
    QVERIFY(WriteUtf16Lines(path, lines));
    QStringList again;
    ReadUtf16Lines(path, again);
    // Lines are compared rather than bytes, because the 15 bytes written are seven units and an
    // odd last byte, which reading drops.
    QCOMPARE(again, lines);
    QCOMPARE(ReadUtf16Lines(path + "-none", lines), CompanionFile::Missing);
    // Neither a temporary file from the writes nor a file for the failed read may be left.
    QCOMPARE(testing::FolderNames(dir_->Path()), (std::vector<std::string>{"f.inu"}));
}

// ---- registration through the files

void CompanionsTest::satchelFilesNewBinder() {
    auto window = MakeWindow();
    const QString satchel = QString::fromStdString(dir_->Path()) + "/sat/Satchel";
    const QString data = QString::fromStdString(dir_->Path()) + "/sat/data/";
    // The file only has to exist under the right name. It is not run here, and an empty one does
    // as well in the tests below.
    WriteBytes(satchel, "#!/bin/sh\n");
    WriteBytes(data + "titlelist.txt", "写真\r\n仕事\r\n");
    WriteBytes(data + "folderlist.ini", "[写真]\r\n/pics=0\r\n");
    window->ForTesting().settings.SatchelPath = satchel.toStdString();
    Select(*window, "txt", {"a.txt", "b.txt"});
    dialogs_.binder = QStringLiteral("新規");
    window->SendBinderMenuClick();
    // The offered binders are sorted, 仕事 before 写真, while the title file keeps its own order and
    // gets the new binder at its end.
    QCOMPARE(dialogs_.seen, (QStringList{"Satchel へのフォルダ登録", "仕事,写真"}));
    QCOMPARE(dialogs_.questions,
             QStringList{"作成確認|'新規' の名前で新しいバインダーを作成しますか？"});
    QCOMPARE(ReadBytes(data + "titlelist.txt"), QByteArray("写真\r\n仕事\r\n新規\r\n"));
    // Both files lie in docs, so the binder gets a single folder key. The files themselves go to
    // selectlist.ini, in a section named after the binder and the folder's last name.
    QCOMPARE(ReadBytes(data + "folderlist.ini"),
             ("[写真]\r\n/pics=0\r\n[新規]\r\n" + Native("docs") + "=0\r\n").toUtf8());
    // This file did not exist before the click. A missing selection list counts as empty, whereas
    // a missing title list stops the registration, as missingTitlesFile shows.
    QCOMPARE(ReadBytes(data + "selectlist.ini"), QByteArray("[新規-docs]\r\na.txt=\r\nb.txt=\r\n"));
    QCOMPARE(dialogs_.messages, QStringList());
}

void CompanionsTest::satchelFilesTwiceAndRoots() {
    auto window = MakeWindow();
    const QString satchel = QString::fromStdString(dir_->Path()) + "/sat/Satchel";
    const QString data = QString::fromStdString(dir_->Path()) + "/sat/data/";
    WriteBytes(satchel, "");
    WriteBytes(data + "titlelist.txt", "仕事\r\n");
    window->ForTesting().settings.SatchelPath = satchel.toStdString();
    Select(*window, "txt", {"a.txt"});
    dialogs_.binder = QStringLiteral("仕事");
    window->SendBinderMenuClick();
    window->SendBinderMenuClick();           // the same folder again: still one key
    QCOMPARE(dialogs_.questions.size(), 1);  // only before the binder had a section
    QCOMPARE(ReadBytes(data + "folderlist.ini"),
             ("[仕事]\r\n" + Native("docs") + "=0\r\n").toUtf8());
    QCOMPARE(ReadBytes(data + "selectlist.ini"), QByteArray("[仕事-docs]\r\na.txt=\r\n"));
    // The binder was already in the title list, so answering Yes added its section but no second
    // title.
    QCOMPARE(ReadBytes(data + "titlelist.txt"), QByteArray("仕事\r\n"));

    // A file in the root of a drive: the section names the root itself.
    QList<BinderItem<QByteArray>> items{{"/", "vmlinuz"}};
    IniLines<QByteArray> folders, selections;
    // Called directly, because the fixture's files all lie below a folder. "/" has no last name to
    // put after the binder, which is why the section becomes [b-/].
    RegisterInBinder(folders, selections, QByteArray("b"), items);
    QCOMPARE(selections.lines, (QList<QByteArray>{"[b-/]", "vmlinuz="}));
    QCOMPARE(folders.lines, (QList<QByteArray>{"[b]", "/=0"}));

    // A renamed executable is not Satchel: no registration, and no menu item.
    QFile::rename(satchel, satchel + "-old");
    window->ForTesting().settings.SatchelPath = (satchel + "-old").toStdString();
    dialogs_.seen.clear();
    window->SendBinderMenuClick();
    QVERIFY(dialogs_.seen.isEmpty());
}

void CompanionsTest::missingTitlesFile() {
    auto window = MakeWindow();
    const QString satchel = QString::fromStdString(dir_->Path()) + "/sat/Satchel";
    WriteBytes(satchel, "");
    window->ForTesting().settings.SatchelPath = satchel.toStdString();
    Select(*window, "txt", {"a.txt"});
    window->SendBinderMenuClick();
    // The message comes before any dialog, and its path shows that the data folder is looked for
    // beside the executable.
    QCOMPARE(dialogs_.messages, QStringList{QString::fromStdString(dir_->Path()) +
                                            "/sat/data/titlelist.txt\nファイルが見つかりません！"});
    QVERIFY(dialogs_.seen.isEmpty());
}

void CompanionsTest::skiffFilesRewrittenAlsoOnNo() {
    auto window = MakeWindow();
    const QString skiff = QString::fromStdString(dir_->Path()) + "/skiff/Skiff";
    WriteBytes(skiff, "");
    window->ForTesting().settings.SkiffPath = skiff.toStdString();
    // The user's folder: named after the account the test runs as.
    QProcess whoami;
    whoami.start(QStringLiteral("id"), {QStringLiteral("-un")});
    whoami.waitForFinished();
    const QString data = QString::fromStdString(dir_->Path()) + "/skiff/data/" +
                         QString::fromLocal8Bit(whoami.readAllStandardOutput().trimmed()) + "/";
    const QByteArray folders = Utf16(QStringLiteral("[旅行]\r\n/trip=0"));
    const QByteArray selections = Utf16(QStringLiteral("[旅行-trip]\r\nmap.png="));
    // The text after "=" belongs to Skiff: the dialog leaves it out, and the rewritten title file
    // must still carry it.
    WriteBytes(data + "titlelist.utx", Utf16(QStringLiteral("旅行=1,2\r\n仕事=3")));
    WriteBytes(data + "folderlist.inu", folders);
    WriteBytes(data + "selectlist.inu", selections);
    const ino_t before = Inode(data + "folderlist.inu");
    Select(*window, "txt", {"a.txt"});
    dialogs_.binder = QStringLiteral("新規");
    dialogs_.yes = false;
    window->SkiffMenuClick();
    // Unlike Satchel's list, this one is offered in the order of the file.
    QCOMPARE(dialogs_.seen, (QStringList{"Skiff へのフォルダ登録", "旅行,仕事"}));
    QCOMPARE(dialogs_.questions.size(), 1);
    // Answered No: both files written again, unchanged.
    QCOMPARE(ReadBytes(data + "folderlist.inu"), folders);
    QCOMPARE(ReadBytes(data + "selectlist.inu"), selections);
    // Equal bytes alone cannot show that anything was written. The new inode does, as the write
    // puts a new file in the old one's place.
    QVERIFY(Inode(data + "folderlist.inu") != before);
    // Yes: the binder is added.
    dialogs_.yes = true;
    // The selection made earlier still stands, so only the answer differs from the first click.
    window->SkiffMenuClick();
    QCOMPARE(ReadBytes(data + "titlelist.utx"),
             Utf16(QStringLiteral("旅行=1,2\r\n仕事=3\r\n新規")));
    // Lines are joined by breaks with none after the last, unlike Satchel's files, which end with
    // one.
    QCOMPARE(ReadBytes(data + "folderlist.inu"),
             Utf16(QStringLiteral("[旅行]\r\n/trip=0\r\n[新規]\r\n") + Native("docs") + "=0"));
    QCOMPARE(ReadBytes(data + "selectlist.inu"),
             Utf16(QStringLiteral("[旅行-trip]\r\nmap.png=\r\n[新規-docs]\r\na.txt=")));
}

void CompanionsTest::damagedOrHugeFilesAreNeverWrittenHalf() {
    auto window = MakeWindow();
    const QString satchel = QString::fromStdString(dir_->Path()) + "/sat/Satchel";
    const QString data = QString::fromStdString(dir_->Path()) + "/sat/data/";
    WriteBytes(satchel, "");
    window->ForTesting().settings.SatchelPath = satchel.toStdString();
    Select(*window, "txt", {"a.txt"});
    dialogs_.binder = QStringLiteral("仕事");
    // Damaged: no line ends, zero bytes, another encoding. What can be read is offered and
    // written back as it was, with the registration added.
    const QByteArray head("\xff\xfe[\0x\0]\0", 8);
    // The explicit length of 8 in head keeps its zero bytes; taken as a plain C string it would
    // end at the first of them.
    const QByteArray damaged = head + "\n[仕事]\n/x=0";
    WriteBytes(data + "titlelist.txt", QByteArray("仕事\n\n\xff\xfe\x00garbage", 16));
    WriteBytes(data + "folderlist.ini", damaged);
    window->SendBinderMenuClick();
    QCOMPARE(dialogs_.questions.size(), 0);  // the section was found
    // Single \n breaks are accepted when reading and become \r\n when written. The unreadable
    // first line returns byte for byte, and the new key joins the existing section.
    QCOMPARE(ReadBytes(data + "folderlist.ini"),
             head + "\r\n[仕事]\r\n/x=0\r\n" + Native("docs").toUtf8() + "=0\r\n");
    // Huge: neither loaded nor touched; the person is told.
    QFile huge(data + "selectlist.ini");
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // One byte above the limit is the smallest size that must be refused. Resizing reaches it
    // without writing the content.
    QVERIFY(huge.resize(kMaxCompanionFile + 1));
    huge.close();
    const QByteArray foldersBefore = ReadBytes(data + "folderlist.ini");
    dialogs_.messages.clear();
    window->SendBinderMenuClick();
    QCOMPARE(dialogs_.messages.size(), 1);
    QVERIFY(dialogs_.messages.front().contains(QStringLiteral("selectlist.ini")));
    QCOMPARE(QFileInfo(data + "selectlist.ini").size(), kMaxCompanionFile + 1);
    // The refusal covers the whole registration: folderlist.ini could be read, yet it is not
    // written when its partner cannot be loaded.
    QCOMPARE(ReadBytes(data + "folderlist.ini"), foldersBefore);
    // No temporary file is left anywhere.
    QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// ---- menus, messages, buttons, merge

void CompanionsTest::binderMenuShowsOnlyFoundCompanions() {
    auto window = MakeWindow();
    Select(*window, "txt", {"a.txt"});
    // Visibility is worked out when the menu opens, so this has to be called again after each
    // change before the actions are checked.
    window->PopupMenu1Popup();
    QVERIFY(!Child<QAction>(*window, "SendBinderMenu")->isVisible());
    QVERIFY(!Child<QAction>(*window, "SkiffMenu")->isVisible());
    // With neither companion found the submenu itself is disabled, and its status tip tells the
    // person why.
    QVERIFY(!Child<QMenu>(*window, "N18")->menuAction()->isEnabled());
    QCOMPARE(Child<QMenu>(*window, "N18")->menuAction()->statusTip(),
             QStringLiteral("初期では、各アプリの起動状態が必要"));
    const QString satchel = QString::fromStdString(dir_->Path()) + "/sat/Satchel";
    WriteBytes(satchel, "");
    window->ForTesting().settings.SatchelPath = satchel.toStdString();
    window->PopupMenu1Popup();
    QVERIFY(Child<QAction>(*window, "SendBinderMenu")->isVisible());
    QVERIFY(!Child<QAction>(*window, "SkiffMenu")->isVisible());
    window->Tool1Click();
    QVERIFY(Child<QAction>(*window, "Satchel1")->isEnabled());
    // A row whose file is gone offers no binder.
    QFile::remove(Native("docs/a.txt"));
    window->PopupMenu1Popup();
    QVERIFY(!Child<QAction>(*window, "SendBinderMenu")->isVisible());
}

void CompanionsTest::runningSatchelGetsTheSelection() {
    auto window = MakeWindow(/*listen=*/true);
    testing::MakeDir(dir_->Path() + "/sat");
    StandIn satchel(QString::fromStdString(dir_->Path()) + "/sat", "Satchel",
                    QStringLiteral("TOstraSatchel"));
    QVERIFY(satchel.Ready());
    Select(*window, "txt", {"a.txt", "b.txt"});
    window->PopupMenu1Popup();
    QVERIFY(Child<QAction>(*window, "SendBinderMenu")->isVisible());  // running, path unknown
    dialogs_.binder = QStringLiteral("写真");
    // With the companion running, the click only sends the request. The dialog has to wait for the
    // list that comes back.
    window->SendBinderMenuClick();
    QCOMPARE(satchel.ReadLine(), QByteArray("4 ") + QByteArray("Ostra").toHex());
    // Satchel's answer starts Timer1, which opens the dialog and sends the registration.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_.seen.size(), 2, 5000);
    QCOMPARE(dialogs_.seen, (QStringList{"Satchel へのフォルダ登録", "仕事,写真"}));
    // The registration is "Ostra", the binder, the separator @\@ and then the paths in their
    // native form, each file followed by \r\n.
    const QByteArray expected = "Ostra" + QByteArray("写真@\\@") + Native("docs/a.txt").toUtf8() +
                                "\r\n" + Native("docs/b.txt").toUtf8() + "\r\n";
    QCOMPARE(satchel.ReadLine(), "5 " + expected.toHex());
    // The running companion told where it lives.
    QCOMPARE(QString::fromStdString(window->CurrentSettings().SatchelPath), satchel.Path());
    QCOMPARE(Child<QAction>(*window, "SendBinderMenu")->statusTip(),
             QStringLiteral("選択したフォルダを登録する > [ ") + satchel.Path() + " ]");
}

void CompanionsTest::runningSkiffGetsTheSelectionInUtf16() {
    auto window = MakeWindow(/*listen=*/true);
    testing::MakeDir(dir_->Path() + "/skiff");
    StandIn skiff(QString::fromStdString(dir_->Path()) + "/skiff", "Skiff",
                  QStringLiteral("TOstraSkiff"));
    QVERIFY(skiff.Ready());
    // "o" occurs in docs and photos but in neither file name, so folders are registered this time.
    Select(*window, "o", {"docs", "photos"});
    dialogs_.binder = QStringLiteral("仕事");
    window->SkiffMenuClick();
    // The request to Skiff is UTF-16 already, twice as long as Satchel's for the same five
    // letters.
    QCOMPARE(skiff.ReadLine(), "4 " + Utf16(QStringLiteral("Ostra")).toHex());
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_.seen.size(), 2, 5000);
    QCOMPARE(dialogs_.seen, (QStringList{"Skiff へのフォルダ登録", "仕事,写真"}));
    // Here the paths are only separated by \r\n, with no break after the last one.
    const QString expected =
        QStringLiteral("Ostra仕事@\\@") + Native("docs") + "\r\n" + Native("photos");
    QCOMPARE(skiff.ReadLine(), "5 " + Utf16(expected).toHex());
    QCOMPARE(QString::fromStdString(window->CurrentSettings().SkiffPath), skiff.Path());
}

void CompanionsTest::launchButtonsAndMerge() {
    // No Plover folder: the merge is impossible and says why.
    {
        // This window has to be gone and a new one made after the Plover folder exists, since the
        // checks look at the state a fresh window starts with.
        auto window = MakeWindow();
        QVERIFY(!Child<QAction>(*window, "N10")->isEnabled());
        QCOMPARE(Child<QAction>(*window, "N10")->statusTip(), QStringLiteral("Ploverなし"));
    }
    // Lies under the folder that init named in KESTREL_PROGRAM_FILES, which is where the window
    // finds Plover.
    const QString plover = QString::fromStdString(dir_->Path()) + "/programs/Ostra/Plover";
    QDir().mkpath(plover + "/data");
    QDir().mkpath(plover + "/Help");
    testing::WriteFile(dir_->Path() + "/data/searchdata.ini", "[set]\n");
    testing::WriteFile(dir_->Path() + "/Help/Kestrel.htm", "<html>new</html>");
    WriteBytes(plover + "/data/sach.txt", "Plover's own list");
    WriteBytes(plover + "/Help/Kestrel.htm", "<html>old</html>");
    auto window = MakeWindow();
    QVERIFY(Child<QAction>(*window, "N10")->isEnabled());
    window->N10Click();
    // The program is copied under the name it runs as, here that of the test executable.
    const QString program =
        plover + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(QFileInfo(program).isExecutable());
    QCOMPARE(ReadBytes(program), ReadBytes(QCoreApplication::applicationFilePath()));
    // Data and help are merged by different rules: a data file that Plover already has is kept and
    // only a missing one is copied, while the help page is replaced by the newer text.
    QCOMPARE(ReadBytes(plover + "/data/sach.txt"), QByteArray("Plover's own list"));
    QCOMPARE(ReadBytes(plover + "/data/searchdata.ini"), QByteArray("[set]\n"));
    QCOMPARE(ReadBytes(plover + "/Help/Kestrel.htm"), QByteArray("<html>new</html>"));
    QCOMPARE(dialogs_.messages.size(), 1);
    QVERIFY(
        dialogs_.messages.front().startsWith(QStringLiteral("Ploverとの統合が終わりました。\n")));
    QVERIFY(!Child<QAction>(*window, "N10")->isVisible());
    // Merged once, the next start cannot merge again.
    auto again = MakeWindow();
    QVERIFY(!Child<QAction>(*again, "N10")->isEnabled());
    QCOMPARE(Child<QAction>(*again, "N10")->statusTip(), QStringLiteral("外部実行"));

    // The launch buttons: enabled when the program is there and not running.
    const QString satchel = QString::fromStdString(dir_->Path()) + "/sat/Satchel";
    WriteBytes(satchel, "");
    window->ForTesting().settings.SatchelPath = satchel.toStdString();
    window->show();
    QTest::qWait(100);  // the window's start (FormShow) closes the criteria panel
    // The path is known by now, yet the button stays disabled while the criteria panel is closed.
    QVERIFY(!Child<QToolButton>(*window, "SpeedButton9")->isEnabled());
    Child<QToolButton>(*window, "SpeedButton2")->click();  // the criteria panel
    // The button may follow some time after the click has returned, so it is polled for up to 3
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(Child<QToolButton>(*window, "SpeedButton9")->isEnabled(), 3000);
    // Only Satchel was given a path, so the other launch button stays disabled.
    QVERIFY(!Child<QToolButton>(*window, "SpeedButton8")->isEnabled());
    // Running, it needs no launch.
    StandIn running(QString::fromStdString(dir_->Path()) + "/sat", "Satchel2",
                    QStringLiteral("TOstraSatchel"));
    // The copy is called Satchel2 because the empty file Satchel already takes that name in the
    // folder. The window recognises a running companion by its class, so the file name does not
    // matter here.
    QVERIFY(running.Ready());
    QTRY_VERIFY_WITH_TIMEOUT(!Child<QToolButton>(*window, "SpeedButton9")->isEnabled(), 3000);
}

// A peer that listens as a companion can send binder lists as fast as it likes: while one binder
// dialog is open, no other opens over it.
void CompanionsTest::oneBinderDialogAtATime() {
    auto window = MakeWindow(/*listen=*/true);
    // This endpoint lives in the test process and has no handler; it only makes Satchel count as
    // running, and the lists are sent by sendList.
    CompanionEndpoint satchel(QStringLiteral("TOstraSatchel"));
    QVERIFY(satchel.Listen());
    Select(*window, "txt", {"a.txt"});
    auto* timer1 = Child<QTimer>(*window, "Timer1");
    const auto sendList = [] {
        bool delivered = false;
        SendCompanionMessage(QStringLiteral("TOstraSearcher"), QStringLiteral("TOstraSatchel"), 4,
                             MakeOstraPayload("仕事\r\n写真"), 5000, &delivered);
        return delivered;
    };
    // The first is the number of dialogs open at this moment, the second its highest value, the
    // third counts all openings.
    int open = 0, mostOpen = 0, opened = 0;
    dialogs_.binder = QStringLiteral("仕事");
    // Cancelling keeps registrations out of the test; only the openings matter.
    dialogs_.accept = false;
    dialogs_.whileOpen = [&] {
        ++opened;
        mostOpen = std::max(mostOpen, ++open);
        // Only the first dialog sends more lists. The one opened at the end of the test runs this
        // function as well and must just be counted.
        if (opened == 1) {
            for (int i = 0; i < 9; ++i) {
                QVERIFY(sendList());
                // An active timer shows that the list has arrived. Waiting for it to stop before
                // sending the next gives nine separate chances to open a second dialog, where nine
                // lists at once could share one timer run.
                QVERIFY(timer1->isActive());
                // Timer1 has run once it stops itself.
                QTRY_VERIFY_WITH_TIMEOUT(!timer1->isActive(), 5000);
            }
        }
        --open;
    };
    QVERIFY(sendList());
    QTRY_VERIFY_WITH_TIMEOUT(opened >= 1, 5000);
    // Lets a late timer run finish first, so that a dialog it might open is still counted below.
    QTRY_VERIFY_WITH_TIMEOUT(!timer1->isActive(), 5000);
    QCOMPARE(mostOpen, 1);
    // The nine lists are dropped and not saved up: closing the dialog brings no further one.
    QCOMPARE(opened, 1);
    // Closed, the next list opens the dialog again.
    QVERIFY(sendList());
    QTRY_COMPARE_WITH_TIMEOUT(opened, 2, 5000);
}

int main(int argc, char** argv) {
    // Decided before any application object exists, as ServeMain creates its own and a process may
    // have only one. Three arguments are required because ServeMain reads the class name from
    // argv[2].
    if (argc >= 3 && std::strcmp(argv[1], "--serve") == 0) return ServeMain(argc, argv);
    QApplication app(argc, argv);
    CompanionsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "companions_test.moc"
