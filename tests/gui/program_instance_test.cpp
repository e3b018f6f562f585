// The real program, started as a user or a session starts it, on the offscreen platform over a
// temporary data folder: one window per data folder (a second start hands its command line over
// and ends), the signals that end a window save what it holds, and kestrel-find --update keeps
// off a folder that a window has. The test process plays Plover: it asks for updates and hears
// when they are done.

#include <signal.h>
#include <sys/types.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>
#include <string>

#include "app/companion_channel.h"
#include "desktop/companion.h"
#include "index/list_files.h"
#include "test_support.h"

using namespace kestrel;

namespace {

// What a program started by the test may reach: the test's companion folder and data home, and
// no real display.
QProcessEnvironment ProgramEnvironment(const std::string& companions, const std::string& xdgData) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("KESTREL_COMPANION_DIR", QString::fromStdString(companions));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(xdgData));
    return environment;
}

struct Ended {
    int status = -1;  // the exit status, or -1 when it did not end in time or crashed
    QString out, err;
};

// A program that runs while the test goes on; killed at the end of the test if still there.
class Program {
  public:
    Program(const QString& path, const QStringList& arguments,
            const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.start(path, arguments);
        process_.waitForStarted();
    }
    ~Program() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }
    Program(const Program&) = delete;  // owns a process
    Program& operator=(const Program&) = delete;

    qint64 Pid() const { return process_.processId(); }
    bool Running() const { return process_.state() == QProcess::Running; }
    void Signal(int number) const { ::kill(static_cast<pid_t>(Pid()), number); }
    // Waits (a minute at most) for the end, serving the test's own endpoints meanwhile.
    Ended Finish() {
        QElapsedTimer clock;
        clock.start();
        while (process_.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            process_.waitForFinished(20);
            QCoreApplication::processEvents();
        }
        Ended ended;
        if (process_.state() != QProcess::NotRunning) return ended;
        ended.out = QString::fromUtf8(process_.readAllStandardOutput());
        ended.err = err_ + QString::fromUtf8(process_.readAllStandardError());
        if (process_.exitStatus() == QProcess::NormalExit) ended.status = process_.exitCode();
        return ended;
    }
    // Reads standard error until it holds `text` (true) or the program has ended.
    bool WaitForErr(const QString& text) {
        QElapsedTimer clock;
        clock.start();
        while (!err_.contains(text) && clock.elapsed() < 60000) {
            if (!process_.waitForReadyRead(20) && process_.state() == QProcess::NotRunning) break;
            err_ += QString::fromUtf8(process_.readAllStandardError());
        }
        return err_.contains(text);
    }

  private:
    QProcess process_;
    QString err_;
};

}  // namespace

class ProgramInstanceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDir> dir_;
    std::unique_ptr<testing::ScopedEnv> companionDir_;
    std::unique_ptr<CompanionEndpoint> plover_;
    QList<uint32_t> ploverCodes_;
    std::string dataRoot_;  // of the copies the test made last

    std::string Companions() const { return dir_->Path() + "/companions"; }
    std::string XdgData() const { return dir_->Path() + "/xdg"; }
    QProcessEnvironment Environment() const { return ProgramEnvironment(Companions(), XdgData()); }
    std::string Drive() const { return dir_->Path() + "/c"; }

    // A copy of the program in `folder` (under the test's folder); a portable one has data/
    // beside it, an installed one keeps its data in the test's XDG data home.
    QString Copy(const std::string& folder, bool portable) const {
        const std::string appDir = dir_->Path() + "/" + folder + "/";
        testing::MakeDir(portable ? appDir + "data" : appDir);
        const QString program = QString::fromStdString(appDir + "kestrel");
        if (!QFile::exists(program)) {
            QFile::copy(QStringLiteral(KESTREL_PATH), program);
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return program;
    }

    // The data root of the copies: drive C is the test's folder "c", with an old file listed.
    void MakeDataFolder(const std::string& dataRoot) {
        dataRoot_ = dataRoot;
        testing::WriteFile(Drive() + "/old/old.txt", "x");
        testing::WriteDrivesIni(dataRoot, {{'C', Drive()}});
        const Ended update = Find({"--update"});
        QCOMPARE(update.status, 0);
        QCOMPARE(Count("old"), 1);
    }
    // Files that only an update after this lists.
    void AddNewFiles() const {
        for (int i = 0; i < 12; ++i)
            testing::WriteFile(Drive() + "/new/fresh" + std::to_string(i) + ".txt", "x");
    }

    Ended Find(const QStringList& arguments) const {
        Program find(QStringLiteral(KESTREL_FIND_PATH),
                     QStringList{"--appdir", QString::fromStdString(dataRoot_)} + arguments,
                     Environment());
        return find.Finish();
    }
    // How many entries named like `term` kestrel-find sees in the saved list; -1 on an error.
    int Count(const QString& term) const {
        const Ended ended = Find({"--count", term});
        bool number = false;
        const int count = ended.out.trimmed().toInt(&number);
        return (ended.status == 0 || ended.status == 1) && number ? count : -1;
    }

    // Waits until the program listens as the window of the data folder, for companions and for
    // later starts; false when it ended or never did.
    bool WaitForWindow(const Program& program) const {
        const QString folderClass = HandOverClassName(dataRoot_);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && program.Running()) {
            if (Windows().contains(program.Pid()) &&
                FindWindowsByClass(folderClass).contains(program.Pid()))
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    static QList<qint64> Windows() { return FindWindowsByClass(QStringLiteral("TOstraSearcher")); }

    // Asks the window for an update as Plover's schedule does and waits until it is done.
    bool UpdateAsPlover() {
        ploverCodes_.clear();
        bool delivered = false;
        SendCompanionMessage(QStringLiteral("TOstraSearcher"), QStringLiteral("TOstraPlover"), 1,
                             MakeOstraPayload(QByteArray()), 10000, &delivered);
        if (!delivered) return false;
        return WaitForUpdateDone();
    }
    bool WaitForUpdateDone() {
        QElapsedTimer clock;
        clock.start();
        while (!ploverCodes_.contains(0u) && clock.elapsed() < 60000) QTest::qWait(20);
        return ploverCodes_.contains(0u);
    }

  private slots:
    // ---- one window per data folder

    void secondStartHandsOverToTheWindow_data() {
        QTest::addColumn<bool>("portable");
        QTest::newRow("portable copy") << true;
        QTest::newRow("two installed copies, one data folder") << false;
    }
    void secondStartHandsOverToTheWindow() {
        QFETCH(bool, portable);
        // The installed window runs from elsewhere; Plover's copy shares its data folder.
        const QString first = Copy(portable ? "Ostra/Plover" : "bin", portable);
        const QString plover = Copy("Ostra/Plover", portable);
        MakeDataFolder(portable ? dir_->Path() + "/Ostra/Plover/" : XdgData() + "/kestrel/");
        Program window(first, {}, Environment());
        QVERIFY(WaitForWindow(window));

        // A plain start brings the window to the front and ends, opening nothing.
        Program plain(plover, {}, Environment());
        const Ended plainEnd = plain.Finish();
        QVERIFY2(plainEnd.status == 0, qPrintable(plainEnd.err));
        QVERIFY(window.Running());
        QCOMPARE(Windows(), QList<qint64>{window.Pid()});

        // Plover's "-search" updates in the window that runs.
        AddNewFiles();
        ploverCodes_.clear();
        Program search(plover, {"-search"}, Environment());
        const Ended searchEnd = search.Finish();
        QVERIFY2(searchEnd.status == 0, qPrintable(searchEnd.err));
        QVERIFY(WaitForUpdateDone());
        QVERIFY(window.Running());
        QCOMPARE(Windows(), QList<qint64>{window.Pid()});

        // Its list is the one that ends on disk: nobody wrote over it.
        window.Signal(SIGTERM);
        QCOMPARE(window.Finish().status, 128 + SIGTERM);
        QCOMPARE(Count("fresh"), 12);
        QCOMPARE(Count("old"), 1);
    }

    void windowsOfOtherDataFoldersRunSideBySide() {
        const QString one = Copy("one", /*portable=*/true);
        const QString two = Copy("two", /*portable=*/true);
        MakeDataFolder(dir_->Path() + "/one/");
        Program first(one, {}, Environment());
        QVERIFY(WaitForWindow(first));
        MakeDataFolder(dir_->Path() + "/two/");
        Program second(two, {}, Environment());
        QVERIFY(WaitForWindow(second));
        QVERIFY(first.Running());
        for (const Program* program : {&first, &second}) program->Signal(SIGTERM);
        QCOMPARE(first.Finish().status, 128 + SIGTERM);
        QCOMPARE(second.Finish().status, 128 + SIGTERM);
    }

    void windowThatDoesNotAnswerKeepsTheFolder() {
        const QString program = Copy("app", /*portable=*/true);
        MakeDataFolder(dir_->Path() + "/app/");
        Program window(program, {}, Environment());
        QVERIFY(WaitForWindow(window));
        window.Signal(SIGSTOP);
        Program second(program, {}, Environment());
        const Ended ended = second.Finish();
        window.Signal(SIGCONT);
        QCOMPARE(ended.status, 1);
        QVERIFY2(ended.err.contains(QStringLiteral("応答しません")), qPrintable(ended.err));
        QVERIFY2(ended.err.contains(QDir::cleanPath(QString::fromStdString(dataRoot_ + "data"))),
                 qPrintable(ended.err));
        QVERIFY(window.Running());
        QCOMPARE(Windows(), QList<qint64>{window.Pid()});
    }

    // ---- the ends that do not come from the window

    void signalsEndTheWindowAsItsCloseDoes_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGHUP") << int{SIGHUP};
        QTest::newRow("SIGINT") << int{SIGINT};
    }
    void signalsEndTheWindowAsItsCloseDoes() {
        QFETCH(int, signal);
        const QString program = Copy("app", /*portable=*/true);
        MakeDataFolder(dir_->Path() + "/app/");
        Program window(program, {}, Environment());
        QVERIFY(WaitForWindow(window));
        AddNewFiles();
        QVERIFY(UpdateAsPlover());
        window.Signal(signal);
        const Ended ended = window.Finish();
        QVERIFY2(ended.status == 128 + signal, qPrintable(ended.err));
        // The close saved the update and the settings.
        QCOMPARE(Count("fresh"), 12);
        QCOMPARE(Count("old"), 1);
        QVERIFY(QFile::exists(QString::fromStdString(dataRoot_ + "data/searchdata.ini")));
        QCOMPARE(Windows(), QList<qint64>{});
    }

    void killRightAfterACompletedUpdateKeepsIt() {
        // Told to Plover as done, the update must already be on disk.
        const QString program = Copy("app", /*portable=*/true);
        MakeDataFolder(dir_->Path() + "/app/");
        Program window(program, {}, Environment());
        QVERIFY(WaitForWindow(window));
        AddNewFiles();
        QVERIFY(UpdateAsPlover());
        window.Signal(SIGKILL);
        QCOMPARE(window.Finish().status, -1);  // crashed, as kill -9 ends it
        QCOMPARE(Count("fresh"), 12);
        QCOMPARE(Count("old"), 1);
    }

    // ---- kestrel-find --update and a window's folder

    void updateKeepsOffTheFolderOfAWindow() {
        const QString program = Copy("app", /*portable=*/true);
        MakeDataFolder(dir_->Path() + "/app/");
        Program window(program, {}, Environment());
        QVERIFY(WaitForWindow(window));
        AddNewFiles();
        const Ended refused = Find({"--update"});
        QCOMPARE(refused.status, 2);
        const QString folder = QDir::cleanPath(QString::fromStdString(dataRoot_ + "data"));
        QVERIFY2(refused.err.contains(QStringLiteral("データフォルダ「") + folder +
                                      QStringLiteral("」")),
                 qPrintable(refused.err));
        QCOMPARE(Count("fresh"), 0);

        // Told to wait, it updates once the window has closed.
        Program waiting(QStringLiteral(KESTREL_FIND_PATH),
                        {"--appdir", QString::fromStdString(dataRoot_), "--update", "--wait"},
                        Environment());
        QVERIFY(waiting.WaitForErr(QStringLiteral("待っています")));
        QVERIFY(waiting.Running());
        window.Signal(SIGTERM);
        QCOMPARE(window.Finish().status, 128 + SIGTERM);
        const Ended waited = waiting.Finish();
        QVERIFY2(waited.status == 0, qPrintable(waited.err));
        QCOMPARE(Count("fresh"), 12);
    }

    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        companionDir_ = std::make_unique<testing::ScopedEnv>("KESTREL_COMPANION_DIR", Companions());
        plover_ = std::make_unique<CompanionEndpoint>(QStringLiteral("TOstraPlover"));
        ploverCodes_.clear();
        plover_->OnMessage = [this](const CompanionMessage& message) {
            ploverCodes_ << message.code;
            return 1;
        };
        QVERIFY(plover_->Listen());
    }
    void cleanup() {
        plover_.reset();
        companionDir_.reset();
        dir_.reset();
    }
};

QTEST_MAIN(ProgramInstanceTest)
#include "program_instance_test.moc"
