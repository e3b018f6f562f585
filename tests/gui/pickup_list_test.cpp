// The pickup list through the main window: adding rows from the context menu, showing the list,
// removing rows after the question, the file on disk.

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QItemSelection>
#include <QSignalBlocker>
#include <QTest>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "test_support.h"
#include "view/sorting.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Names;
using kestrel::testing::Search;

namespace {

using FakeDialogs = testing::RecordingDialogs;

EntryInfo Info(uint8_t attr) {
    return testing::FixtureEntry(attr, 1);
}

}  // namespace

class PickupListTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    FakeDialogs dialogs_;

    std::string Native(const std::string& relative) const { return dir_->OnDrive('C', relative); }
    std::string PickupPath() const { return dir_->Path() + "/data/hitkeep.txt"; }

    // C:\pick holds pick1.txt .. pick4.txt and the folder pickdir; all are in the search list.
    void MakeFixture() {
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\pick", Info(kAttrDirectory));
        list.AppendFolder("C:\\pick\\pickdir", Info(kAttrDirectory));
        for (int i = 1; i <= 4; ++i) {
            list.AppendFile(1, "pick" + std::to_string(i) + ".txt", Info(kAttrArchive));
            testing::WriteFile(Native("pick/pick" + std::to_string(i) + ".txt"), "x");
        }
        testing::MakeDir(Native("pick/pickdir"));
        RebuildDriveCounts(list);
        dir_->SaveList(list);
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() { return dir_->MakeWindow(); }

    static void Select(TOstraSearcher& window, const QStringList& names) {
        auto* list = Child<TMyListView>(window, "ListView1");
        list->SelectionModel()->clearSelection();
        for (const QString& name : names) {
            const int row = static_cast<int>(Names(window).indexOf(name));
            QVERIFY2(row >= 0, qPrintable(name));
            list->SelectRow(row, true);
        }
    }

  private slots:
    void init() {
        dialogs_ = FakeDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        MakeFixture();
    }
    void cleanup() { dir_.reset(); }

    void addingWritesEachPathOnce() {
        auto window = MakeWindow();
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        Search(*window, "pick");
        Select(*window, {"pick2.txt", "pickdir"});
        window->N15Click();
        // Native paths in row order, CR LF after each.
        const std::string expected =
            Native("pick/pickdir") + "\r\n" + Native("pick/pick2.txt") + "\r\n";
        QCOMPARE(testing::ReadFile(PickupPath()), expected);
        // Already there, in another letter case: nothing added, the file not rewritten.
        testing::WriteFile(PickupPath(), Native("pick/PICK2.TXT") + "\r\n");
        testing::SetTimes(PickupPath(), 1000000000);
        Select(*window, {"pick2.txt"});
        window->N15Click();
        QCOMPARE(testing::ReadFile(PickupPath()), Native("pick/PICK2.TXT") + "\r\n");
        QCOMPARE(QFileInfo(QString::fromStdString(PickupPath())).lastModified().toSecsSinceEpoch(),
                 qint64{1000000000});
        Select(*window, {"pick3.txt"});
        window->N15Click();
        QCOMPARE(testing::ReadFile(PickupPath()),
                 Native("pick/PICK2.TXT") + "\r\n" + Native("pick/pick3.txt") + "\r\n");
    }

    void showingAndRemoving() {
        // A damaged file loads what it can; a gone entry is left out but kept.
        testing::WriteFile(
            PickupPath(), Native("pick/pick1.txt") + "\r\n" + std::string("bad\0line", 8) + "\r\n" +
                              Native("pick/gone.txt") + "\r\n" + Native("pick/pick3.txt") + "\r\n" +
                              Native("pick/pickdir") + "\r\n/outside/any/drive\r\n" +
                              Native("pick/pick4.txt"));
        auto window = MakeWindow();
        auto* button = Child<QToolButton>(*window, "HitListSpBtn");
        button->click();
        QVERIFY(button->isChecked());
        QCOMPARE(Names(*window), QStringList({"pick1.txt", "pick3.txt", "pickdir", "pick4.txt"}));
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ ピックアップリスト ]"));
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QStringLiteral("4"));
        QCOMPARE(window->Records()[2]->Kind, int{kKindFolder});
        QCOMPARE(window->Records()[0]->FullPath(), std::string("C:\\pick\\pick1.txt"));

        // The question: one row by its caption, several by their number. No removes nothing.
        Select(*window, {"pick3.txt"});
        window->Delete1Click();
        QCOMPARE(dialogs_.titles.last(), QStringLiteral("ピックアップリストからの削除確認"));
        QCOMPARE(dialogs_.questions.last(),
                 QStringLiteral("pick3.txt をピックアップリストから削除します。よろしいですか？"));
        QCOMPARE(Names(*window).size(), 4);
        Select(*window, {"pick1.txt", "pick3.txt", "pick4.txt"});
        window->Delete1Click();
        QCOMPARE(
            dialogs_.questions.last(),
            QStringLiteral(
                "これらの 3 個のファイルをピックアップリストから削除します。よろしいですか？"));
        // Yes removes the rows and their lines; the caption and the status bar stay.
        dialogs_.answer = true;
        window->Delete1Click();
        QCOMPARE(Names(*window), QStringList({"pickdir"}));
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ ピックアップリスト ]"));
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QStringLiteral("4"));
        QCOMPARE(testing::ReadFile(PickupPath()), Native("pick/gone.txt") + "\r\n" +
                                                      Native("pick/pickdir") +
                                                      "\r\n/outside/any/drive\r\n");
        // No temporary file is left beside it.
        for (const std::string& name : testing::FolderNames(dir_->Path() + "/data"))
            QVERIFY2(name.find("hitkeep") == std::string::npos || name == "hitkeep.txt",
                     name.c_str());

        // Up again: the current query's results anew.
        {
            auto* edit = Child<QLineEdit>(*window, "Edit1");
            const QSignalBlocker quiet(edit);  // the query as typed before, no search yet
            edit->setText("pick1");
        }
        button->click();
        QTRY_VERIFY(window->Flags().SearchIdle.load());
        QCOMPARE(Names(*window), QStringList({"pick1.txt"}));
        QVERIFY(!button->isChecked());
        QVERIFY(window->Caption0().startsWith(QStringLiteral("名前  [ 1")));
    }

    // A pickup list far larger than anyone picks by hand is read on a thread; its rows come
    // whole, and removing all of them leaves the lines of the paths that are not shown.
    void aLargeListComesWholeAndGoesWhole() {
        std::string text;
        constexpr int kLines = 30000;  // well over what is read at once
        for (int i = 0; i < kLines; ++i)
            text += Native("pick/pick" + std::to_string(1 + i % 4) + ".txt") + "\r\n";
        text += Native("pick/gone.txt") + "\r\n";
        testing::WriteFile(PickupPath(), text);
        auto window = MakeWindow();
        auto* button = Child<QToolButton>(*window, "HitListSpBtn");
        button->click();
        QTRY_COMPARE_WITH_TIMEOUT(Names(*window).size(), kLines, 30000);
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QString::number(kLines));
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ ピックアップリスト ]"));
        dialogs_.answer = true;
        Child<TMyListView>(*window, "ListView1")
            ->SelectionModel()
            ->select(
                QItemSelection(window->Model()->index(0, 0), window->Model()->index(kLines - 1, 0)),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        Child<QAction>(*window, "Delete1")->trigger();
        QCOMPARE(Names(*window), QStringList());
        QCOMPARE(testing::ReadFile(PickupPath()), Native("pick/gone.txt") + "\r\n");

        // Let up while it loads: the search's rows stay, never replaced by the late list.
        testing::WriteFile(PickupPath(), text);
        {
            auto* edit = Child<QLineEdit>(*window, "Edit1");
            const QSignalBlocker quiet(edit);
            edit->setText("pick1");
        }
        button->click();  // up (the previous click left it down): back to the search
        QTRY_VERIFY(window->Flags().SearchIdle.load());
        button->click();  // down: the load starts
        button->click();  // up at once: the search again
        QTRY_VERIFY(window->Flags().SearchIdle.load());
        QTRY_VERIFY(!window->Pickup().Loading());
        QCOMPARE(Names(*window), QStringList({"pick1.txt"}));
    }

    void aMissingFileIsAnEmptyList() {
        auto window = MakeWindow();
        Child<QToolButton>(*window, "HitListSpBtn")->click();
        QCOMPARE(Names(*window), QStringList());
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QStringLiteral("0"));
        QVERIFY(!QFile::exists(QString::fromStdString(PickupPath())));
        // A search resets the button.
        Search(*window, "pick");
        QVERIFY(!Child<QToolButton>(*window, "HitListSpBtn")->isChecked());
    }
};

QTEST_MAIN(PickupListTest)
#include "pickup_list_test.moc"
