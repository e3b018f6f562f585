// Every command that changes the search list, or might, in every state of the window: idle,
// while a search runs, while a normal update fills the live list and while an update builds a
// list of its own (update-and-search mode). Driven as a user drives the window: the context
// menu, the Del key, the Tool menu, double clicks. While a build fills the live list nothing
// changes it but the build, and the window says why a command did nothing.

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_builder.h"
#include "index/list_files.h"
#include "index/list_journal.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

// Says yes to every question and accepts every dialog; the progress dialog runs its work.
class YesDialogs : public testing::RecordingDialogs {
  public:
    YesDialogs() { answer = true; }
    int ExecDialog(QDialog& dialog) override {
        if (qobject_cast<TMsgCanselDlg*>(&dialog)) return dialog.exec();
        return QDialog::Accepted;
    }
};

// Holds the walk at the drive's root until released: the build stays running, and it has read
// nothing of the drive yet.
std::atomic<bool> gHold{false};
std::atomic<bool> gHeld{false};
std::string gHoldPath;  // set while no walk runs

void HoldAtRoot(const std::string& nativePath, uint64_t&, uint64_t&) {
    if (nativePath != gHoldPath) return;
    gHeld = true;
    while (gHold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

struct WalkHold {
    explicit WalkHold(const std::string& root) {
        gHoldPath = root;
        gHeld = false;
        gHold = true;
        SetWalkIdentityForTesting(&HoldAtRoot);
    }
    void Release() { gHold = false; }
    ~WalkHold() {
        Release();  // a failed check must not leave a builder waiting for ever
    }
};

const EntryInfo kInfo = testing::FixtureEntry(kAttrArchive, 1);

enum class Command {
    DeleteInMenu,   // 削除 in the context menu, on a hit whose file is there
    DeleteKey,      // the Del key, likewise
    DeleteMissing,  // the Del key on a hit whose file is gone: its entry leaves the list
    CleanUp,        // 検索リストの掃除 in the Tool menu
    DeleteBrowsed,  // the Del key in a browsed folder: trashed, the list waits for a clean-up
    RemovePickup,   // the Del key in the pickup list: only the pickup list changes
    OpenMissing,    // a double click on a hit whose file is gone
};

enum class State { Idle, Searching, FillingLiveList, BuildingOwnList };

QStringList FileNames(const SearchList& list) {
    QStringList names;
    for (size_t i = 0; i < list.FileCount(); ++i) names << QString::fromUtf8(list.FileName(i));
    names.sort();
    return names;
}

// The runs of the drive table add up to the files of the list.
size_t CountedFiles(const SearchList& list) {
    size_t counted = 0;
    for (const std::string& line : list.FileDriveCounts)
        counted += std::stoul(line.substr(line.find('=') + 1));
    return counted;
}

}  // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(State)

class ListCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::WindowFixture> dir_;
    std::unique_ptr<testing::ScopedEnv> home_, config_;
    YesDialogs dialogs_;

    std::string C(const std::string& relative) const { return dir_->OnDrive('C', relative); }
    QString QC(const std::string& relative) const { return QString::fromStdString(C(relative)); }

    // C:\docs holds note1.txt .. note3.txt on disk; the list knows them and gone.txt, which is
    // not there any more.
    void MakeFixture() {
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_, testing::Copy::Installed);
        home_ = std::make_unique<testing::ScopedEnv>("HOME", *dir_ / "home");
        config_ = std::make_unique<testing::ScopedEnv>("XDG_CONFIG_HOME", *dir_ / "config");
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", kInfo);
        for (const char* name : {"gone.txt", "note1.txt", "note2.txt", "note3.txt"}) {
            if (std::string_view(name) != "gone.txt") testing::WriteFile(C("docs/") + name, name);
            list.AppendFile(1, name, kInfo);
        }
        RebuildDriveCounts(list);
        dir_->SaveList(list);
        testing::WriteFile(dir_->Data("hitkeep.txt"), C("docs/note1.txt") + "\n");
    }

    // The file names on drive C: as an update finds them.
    QStringList FilesOnDisk() const {
        QStringList names;
        for (const std::string& name : testing::FolderNames(C("docs")))
            names << QString::fromStdString(name);
        return names;
    }

    static QAbstractItemView* View(TOstraSearcher& window) {
        return Child<TMyListView>(window, "ListView1")->CurrentView();
    }

    static QRect RowRect(TOstraSearcher& window, const QString& name) {
        const int row = static_cast<int>(testing::Names(window).indexOf(name));
        const QModelIndex index = window.Model()->index(row, 0);
        View(window)->scrollTo(index);
        return View(window)->visualRect(index);
    }

    static void PressKey(TOstraSearcher& window, Qt::Key key) {
        View(window)->setFocus();
        QTest::keyClick(View(window), key);
    }

    // Clicks the item of the menu opened at the list (the context menu) or from the menu bar;
    // a disabled item takes no click, and the menu is closed either way.
    static void ClickMenuItem(QMenu* menu, QAction* item) {
        QVERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(item).center());
        menu->hide();
    }

    static void WaitForBuilder(TOstraSearcher& window) {
        QTRY_VERIFY_WITH_TIMEOUT(
            window.Flags().BuilderIdle.load() && Child<QFrame>(window, "Panel3")->isHidden(),
            20000);
    }

  private slots:
    void init() { dialogs_ = YesDialogs(); }
    void cleanup() {
        SetWalkIdentityForTesting(nullptr);
        config_.reset();
        home_.reset();
        dir_.reset();
    }

    void noCommandChangesTheListWhileABuildFillsIt_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<State>("state");
        // The names the command takes out of the live list, and whether note1.txt goes to the
        // trash.
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<bool>("trashed");
        const std::pair<Command, const char*> commands[] = {
            {Command::DeleteInMenu, "削除 in the menu"},
            {Command::DeleteKey, "Del key"},
            {Command::DeleteMissing, "Del on a missing hit"},
            {Command::CleanUp, "clean-up"},
            {Command::DeleteBrowsed, "Del in a browsed folder"},
            {Command::RemovePickup, "Del in the pickup list"},
            {Command::OpenMissing, "double click on a missing hit"}};
        const std::pair<State, const char*> states[] = {
            {State::Idle, "idle"},
            {State::Searching, "search running"},
            {State::FillingLiveList, "normal update"},
            {State::BuildingOwnList, "update-and-search"}};
        for (const auto& [state, stateName] : states) {
            for (const auto& [command, commandName] : commands) {
                QStringList removed;
                bool trashed = false;
                // While a search runs, hits are not deleted (their rows are still coming); while
                // a build fills the live list, nothing but the build changes it.
                const bool hitsMayChange = state == State::Idle || state == State::BuildingOwnList;
                const bool noBuild = state == State::Idle || state == State::Searching;
                switch (command) {
                    case Command::DeleteInMenu:
                    case Command::DeleteKey:
                        if (hitsMayChange) removed = QStringList{"note1.txt"};
                        trashed = hitsMayChange;
                        break;
                    case Command::DeleteMissing:
                        if (hitsMayChange) removed = QStringList{"gone.txt"};
                        break;
                    case Command::CleanUp:
                        // It reads the whole live list while it pumps events: not while any
                        // build runs, whose end would replace the list under it.
                        if (noBuild) removed = QStringList{"gone.txt"};
                        break;
                    case Command::DeleteBrowsed:
                        trashed = true;
                        break;
                    case Command::RemovePickup:
                    case Command::OpenMissing:
                        break;
                }
                QTest::addRow("%s, %s", commandName, stateName)
                    << command << state << removed << trashed;
            }
        }
    }
    void noCommandChangesTheListWhileABuildFillsIt() {
        QFETCH(Command, command);
        QFETCH(State, state);
        QFETCH(QStringList, removed);
        QFETCH(bool, trashed);
        MakeFixture();
        auto window = std::make_unique<TOstraSearcher>(testing::WindowOptions(dir_->AppDir()));
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The first show loads the list.
        QTRY_VERIFY(Child<QTimer>(*window, "Timer2")->isActive());
        QCOMPARE(window->List().FileCount(), size_t{4});

        // What the command works on, made before the state is entered.
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);  // folders are hits too
        if (command == Command::DeleteBrowsed) {
            testing::Search(*window, "docs");
            QTest::mouseDClick(View(*window)->viewport(), Qt::LeftButton, Qt::NoModifier,
                               RowRect(*window, "docs").center());
            QTRY_COMPARE(window->Browsed(), std::string("C:\\docs"));
        } else if (command == Command::RemovePickup) {
            QTest::mouseClick(Child<QToolButton>(*window, "HitListSpBtn"), Qt::LeftButton);
            QTRY_COMPARE(testing::Names(*window), QStringList{"note1.txt"});
        } else {
            testing::Search(*window, "t");
            QCOMPARE(window->Model()->rowCount(), 4);
        }
        const bool onMissing = command == Command::DeleteMissing || command == Command::OpenMissing;
        if (command != Command::CleanUp) {
            testing::ClickRow(*window, onMissing ? "gone.txt" : "note1.txt");
            QCOMPARE(testing::SelectedNames(*window).size(), 1);
        }

        WalkHold hold(dir_->DriveFolder('C'));
        switch (state) {
            case State::Idle:
                break;
            case State::Searching:
                window->ForTesting().flags.SearchIdle = false;
                break;
            case State::FillingLiveList:
            case State::BuildingOwnList:
                window->ForTesting().settings.SearchWhileUpdating = state == State::BuildingOwnList;
                Child<QAction>(*window, "SearchNewMenu")->trigger();
                QTRY_VERIFY_WITH_TIMEOUT(gHeld.load(), 20000);
                break;
        }
        const QStringList before = FileNames(window->List());
        QCOMPARE(before.isEmpty(), state == State::FillingLiveList);

        auto* status = Child<QLabel>(*window, "StatusPanel1");
        status->clear();
        switch (command) {
            case Command::DeleteInMenu: {
                const QPoint at = RowRect(*window, "note1.txt").center();
                QContextMenuEvent context(QContextMenuEvent::Mouse, at,
                                          View(*window)->viewport()->mapToGlobal(at));
                QApplication::sendEvent(View(*window)->viewport(), &context);
                auto* menu = Child<QMenu>(*window, "PopupMenu1");
                QTRY_VERIFY(menu->isVisible());
                auto* item = Child<QAction>(*window, "Delete1");
                QCOMPARE(item->isEnabled(),
                         state == State::Idle || state == State::BuildingOwnList);
                ClickMenuItem(menu, item);
                break;
            }
            case Command::DeleteKey:
            case Command::DeleteMissing:
            case Command::DeleteBrowsed:
            case Command::RemovePickup:
                PressKey(*window, Qt::Key_Delete);
                break;
            case Command::CleanUp: {
                auto* menu = Child<QMenu>(*window, "Tool1");
                menu->popup(window->mapToGlobal(QPoint(20, 20)));
                QTRY_VERIFY(menu->isVisible());
                auto* item = Child<QAction>(*window, "N19");
                QCOMPARE(item->isEnabled(), state == State::Idle || state == State::Searching);
                ClickMenuItem(menu, item);
                break;
            }
            case Command::OpenMissing:
                QTest::mouseDClick(View(*window)->viewport(), Qt::LeftButton, Qt::NoModifier,
                                   RowRect(*window, "gone.txt").center());
                break;
        }
        QCoreApplication::processEvents();

        QStringList expected = before;
        for (const QString& name : removed) expected.removeOne(name);
        QCOMPARE(FileNames(window->List()), expected);
        QCOMPARE(QFile::exists(QC("docs/note1.txt")), !trashed);
        if (state == State::FillingLiveList &&
            (command == Command::DeleteKey || command == Command::DeleteMissing))
            QVERIFY2(status->text().contains(QStringLiteral("検索リストの更新中のため")),
                     qPrintable(status->text()));
        if (command == Command::RemovePickup)
            QCOMPARE(testing::ReadFile(dir_->Data("hitkeep.txt")), std::string());

        // The state ends; an update leaves what its walk found.
        hold.Release();
        // The clean-up ends the search it finds and searches again itself.
        if (state == State::Searching && command != Command::CleanUp)
            window->ForTesting().flags.SearchIdle = true;
        WaitForBuilder(*window);
        testing::WaitForSearch(*window);
        if (state == State::FillingLiveList || state == State::BuildingOwnList)
            expected = FilesOnDisk();
        QCOMPARE(FileNames(window->List()), expected);
        QCOMPARE(CountedFiles(window->List()), window->List().FileCount());
        window->close();
        window.reset();
        SearchList saved;
        QVERIFY(LoadJournaledList(dir_->DataRoot(), saved));
        if (!removed.isEmpty() || state == State::FillingLiveList ||
            state == State::BuildingOwnList)
            QCOMPARE(FileNames(saved), expected);
    }
};

QTEST_MAIN(ListCommandsTest)
#include "list_commands_test.moc"
