// Folder browsing, the drive list and the icon lookups on fixture folders, driven through the
// main window's components.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <tuple>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/file_clipboard.h"
#include "desktop/icons.h"
#include "index/list_files.h"
#include "test_support.h"
#include "view/folder_entries.h"
#include "view/sorting.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Names;
using kestrel::testing::WaitForSearch;

namespace {

using FakeDialogs = testing::RecordingDialogs;

const EntryInfo kFolderInfo = testing::FixtureEntry(kAttrDirectory, 0);

}  // namespace

class FolderBrowserTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    FakeDialogs dialogs_;

    std::string C(const std::string& relative) const { return dir_->OnDrive('C', relative); }

    // Drive C: holds docs/ (files of several kinds, a sub-folder, a hidden file, a link) and
    // the search list lists the folder C:\docs; drive D: is an empty folder.
    void MakeFixture() {
        testing::WriteFile(C("docs/a.txt"), "alpha");
        testing::WriteFile(C("docs/b.txt"), "beta");
        testing::WriteFile(C("docs/picture.png"), "");
        testing::WriteFile(C("docs/.hidden"), "");
        testing::MakeDir(C("docs/inner"));
        testing::WriteFile(C("docs/inner/deep.txt"), "");
        symlink("a.txt", C("docs/link-to-a").c_str());
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\docs", kFolderInfo);
        list.AppendDriveRoot("D:");
        RebuildDriveCounts(list);
        dir_->SaveList(list, "CD");
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() { return dir_->MakeWindow(); }

    static void WaitForDetails(TOstraSearcher& window) {
        QTRY_VERIFY_WITH_TIMEOUT(!window.Browser().DetailThreadRunning(), 10000);
        QApplication::processEvents();
    }

    // C:\docs\many: files "f000" .. whose sizes run across several kilobytes, every tenth
    // read-only, browsed from C:\docs. The detail thread is still at its first wave on return:
    // it waits for the main thread, which has served nothing yet.
    static constexpr int kMany = 600;
    void BrowseMany(TOstraSearcher& window) {
        for (int i = 0; i < kMany; ++i) {
            const std::string path = C("docs/many/" + ManyName(i).toStdString());
            testing::WriteFile(path, std::string(static_cast<size_t>(i) * 7, 'x'));
            if (i % 10 == 0) chmod(path.c_str(), 0444);
        }
        BrowseDocs(window);
        WaitForDetails(window);
        Child<TMyListView>(window, "ListView1")->SelectRow(RowOf(window, "many"), true);
        window.ListView1DblClick();
        QCOMPARE(window.Browsed(), std::string("C:\\docs\\many"));
        QVERIFY(window.Browser().DetailThreadRunning());
    }
    static QString ManyName(int i) { return QStringLiteral("f%1").arg(i, 3, 10, QChar('0')); }

    // What the one-step listing gives for each name: the rows must end up showing the same.
    std::map<std::string, std::tuple<uint64_t, std::string, uint8_t>> Reference(
        const std::string& folder, const AttrBoxes& boxes) {
        ResultRecords records;
        const DriveTable drives({{'C', dir_->DriveFolder('C')}});
        if (ListFolderEntries(drives, folder, boxes, {}, records) != FolderListing::Listed)
            return {};
        std::map<std::string, std::tuple<uint64_t, std::string, uint8_t>> reference;
        for (const auto& record : records)
            reference[record->Name()] = {record->SizeKB, record->Date(), record->Attr};
        return reference;
    }

    static void WaitForIcons(TOstraSearcher& window) {
        QTRY_VERIFY_WITH_TIMEOUT(!window.Browser().IconThreadRunning(), 10000);
        QApplication::processEvents();
    }

    // Searches for the folder "docs" and opens its row.
    void BrowseDocs(TOstraSearcher& window) {
        Child<QCheckBox>(window, "CheckBox1")->setChecked(true);
        QTest::keyClicks(Child<QLineEdit>(window, "Edit1"), "docs");
        WaitForSearch(window);
        QCOMPARE(Names(window), QStringList({"docs"}));
        Child<TMyListView>(window, "ListView1")->SelectRow(0, true);
        window.ListView1DblClick();
    }

    static int RowOf(TOstraSearcher& window, const QString& name) {
        return static_cast<int>(Names(window).indexOf(name));
    }

  private slots:
    void init() {
        dialogs_ = FakeDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        MakeFixture();
    }
    void cleanup() { dir_.reset(); }

    void openingAFolderRowBrowsesIt() {
        auto window = MakeWindow();
        BrowseDocs(*window);
        // Folders first, then files, names from low to high; hidden entries only with "H".
        QCOMPARE(Names(*window),
                 QStringList({"inner", "a.txt", "b.txt", "link-to-a", "picture.png"}));
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        QCOMPARE(window->ListBackground(), QColor(253, 255, 232));
        QVERIFY(Child<QToolButton>(*window, "SpeedButton4")->isEnabled());
        QVERIFY(!Child<QCheckBox>(*window, "CheckBox6")->isEnabled());
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QStringLiteral("5"));
        QCOMPARE(Child<QLabel>(*window, "StatusPanel1")->text(), QString::fromStdString(C("docs")));
        const LISTDATA& file = *window->Records()[static_cast<size_t>(RowOf(*window, "a.txt"))];
        QCOMPARE(file.FullPath(), std::string("C:\\docs\\a.txt"));
        QCOMPARE(file.Kind, int{kKindFile});
        WaitForDetails(*window);
        QCOMPARE(file.SizeKB, uint64_t{1});

        // The icon thread gives every row its own icon; the link carries its overlay.
        WaitForIcons(*window);
        for (const auto& record : window->Records()) QVERIFY(record->IconDone);
        const auto& records = window->Records();
        QCOMPARE(records[static_cast<size_t>(RowOf(*window, "link-to-a"))]->OverlayIndex,
                 int32_t{kOverlayLink});
        QCOMPARE(records[static_cast<size_t>(RowOf(*window, "a.txt"))]->OverlayIndex,
                 int32_t{kOverlayNone});
        QVERIFY(records[static_cast<size_t>(RowOf(*window, "picture.png"))]->ImageIndex !=
                records[static_cast<size_t>(RowOf(*window, "a.txt"))]->ImageIndex);
        QVERIFY(!Child<QLabel>(*window, "StatusPanel0")->text().isEmpty());

        // Enter on a folder row browses into it too.
        Child<TMyListView>(*window, "ListView1")->SelectRow(RowOf(*window, "inner"), true);
        window->ListView1KeyDown(Qt::Key_Return);
        QCOMPARE(window->Browsed(), std::string("C:\\docs\\inner"));
        QCOMPARE(Names(*window), QStringList({"deep.txt"}));
    }

    // A listed folder came in reverse order (files first, folders last) under the ascending
    // mark, and a click on "名前" flipped the mark without moving a row. The rows come in the
    // order the mark shows, a sort keeps the selection on its entries, and the name header counts
    // the rows listed, whatever listed them.
    void aListedFolderFollowsItsMarkAndCountsItsRows() {
        testing::MakeDir(C("docs/inner/void"));
        testing::MakeDir(C("docs/INNER"));
        testing::WriteFile(dir_->Path() + "/outside/dropped.txt", "d");
        testing::WriteFile(dir_->Path() + "/outside/pasted.txt", "p");
        auto window = MakeWindow();
        window->resize(968, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        BrowseDocs(*window);
        const QStringList ascending{"INNER", "inner", "a.txt", "b.txt", "link-to-a", "picture.png"};
        QCOMPARE(Names(*window), ascending);
        QCOMPARE(window->SortMarkOf(kColumnName), kImageSortAscending);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 6 ]"));

        testing::ClickRow(*window, "b.txt");
        testing::ClickHeader(*window, kColumnName);
        QCOMPARE(Names(*window),
                 QStringList({"picture.png", "link-to-a", "b.txt", "a.txt", "inner", "INNER"}));
        QCOMPARE(window->SortMarkOf(kColumnName), kImageSortDescending);
        QCOMPARE(testing::SelectedNames(*window), QStringList({"b.txt"}));
        testing::ClickRow(*window, "link-to-a");
        testing::ClickHeader(*window, kColumnName);
        QCOMPARE(Names(*window), ascending);
        QCOMPARE(window->SortMarkOf(kColumnName), kImageSortAscending);
        QCOMPARE(testing::SelectedNames(*window), QStringList({"link-to-a"}));
        QCOMPARE(testing::CurrentName(*window), QStringLiteral("link-to-a"));
        // A sort by another column, then a folder listed: the name mark and order again.
        testing::ClickHeader(*window, kColumnSize);
        QCOMPARE(testing::SelectedNames(*window), QStringList({"link-to-a"}));
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 6 ]"));

        auto* list = Child<TMyListView>(*window, "ListView1");
        list->SelectionModel()->clearSelection();
        list->SelectRow(RowOf(*window, "inner"), true);
        QTest::keyClick(list->ReportView(), Qt::Key_Return);
        QCOMPARE(Names(*window), QStringList({"void", "deep.txt"}));
        QCOMPARE(window->SortMarkOf(kColumnName), kImageSortAscending);
        QCOMPARE(window->SortMarkOf(kColumnSize), -1);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 2 ]"));
        list->SelectRow(RowOf(*window, "void"), true);
        QTest::keyClick(list->ReportView(), Qt::Key_Return);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 0 ]"));

        // Files dropped and pasted into the folder count at once.
        QMimeData* mime =
            FileMimeData({QByteArray::fromStdString(dir_->Path() + "/outside/dropped.txt")});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->ReportView()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->ReportView()->viewport(), &drop);
        delete mime;
        QCOMPARE(Names(*window), QStringList({"dropped.txt"}));
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 1 ]"));
        SetClipboardFiles({QByteArray::fromStdString(dir_->Path() + "/outside/pasted.txt")});
        list->SelectionModel()->clearSelection();
        Child<QAction>(*window, "Paste1")->trigger();
        QCOMPARE(Names(*window).size(), 2);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 2 ]"));

        // Going up selects the folder left by its exact name, not a namesake in other case.
        Child<QToolButton>(*window, "SpeedButton4")->click();
        Child<QToolButton>(*window, "SpeedButton4")->click();
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        QCOMPARE(testing::SelectedNames(*window), QStringList({"inner"}));
        // Up to the drive list: one row per drive, counted.
        for (int up = 0; up < 2; ++up) Child<QToolButton>(*window, "SpeedButton4")->click();
        QCOMPARE(window->Browsed(), std::string());
        QCOMPARE(Names(*window).size(), 2);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 2 ]"));

        // A search that finds nothing, then the field cleared: no count over an empty list.
        testing::Search(*window, "nothing-like-this");
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 0 ]"));
        Child<QLineEdit>(*window, "Edit1")->clear();
        WaitForSearch(*window);
        QCOMPARE(Names(*window), QStringList());
        QCOMPARE(window->Caption0(), QStringLiteral("名前"));
    }

    // Ctrl+V did nothing in the list: only the context menu pasted. It pastes into the browsed
    // folder while the list has the focus, also after the menu hid its item elsewhere, and never
    // among search hits.
    void ctrlVPastesIntoTheBrowsedFolder() {
        testing::WriteFile(dir_->Path() + "/outside/pasted.txt", "p");
        auto window = MakeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        SetClipboardFiles({QByteArray::fromStdString(dir_->Path() + "/outside/pasted.txt")});
        auto* list = Child<TMyListView>(*window, "ListView1");
        auto* menu = Child<QMenu>(*window, "PopupMenu1");
        // Among search hits, with the folder's row selected: the key does nothing.
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        testing::Search(*window, "docs");
        testing::ClickRow(*window, "docs");
        QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(list->ReportView()->viewport(), &context);
        QVERIFY(!Child<QAction>(*window, "Paste1")->isVisible());
        menu->hide();
        list->ReportView()->setFocus();
        QTest::keyClick(list->ReportView(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!QFile::exists(QString::fromStdString(C("docs/pasted.txt"))));

        QTest::keyClick(list->ReportView(), Qt::Key_Return);  // into the folder
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        list->SelectionModel()->clearSelection();
        list->ReportView()->setFocus();
        QTest::keyClick(list->ReportView(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(testing::ReadFile(C("docs/pasted.txt")), std::string("p"));
        QVERIFY(Names(*window).contains("pasted.txt"));
        QCOMPARE(Child<QAction>(*window, "Paste1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    }

    void attributeBoxesListTheFolderAgain() {
        auto window = MakeWindow();
        BrowseDocs(*window);
        QVERIFY(!Names(*window).contains(".hidden"));
        Child<QCheckBox>(*window, "CheckBox4")->click();
        QVERIFY(Names(*window).contains(".hidden"));
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        Child<QCheckBox>(*window, "CheckBox4")->click();
        QVERIFY(!Names(*window).contains(".hidden"));
    }

    // ---- the two steps of a listing: rows at once, their details behind them

    void detailsArriveAndMatchTheOneStepListing() {
        auto window = MakeWindow();
        BrowseMany(*window);
        QCOMPARE(Names(*window).size(), kMany);
        // The rows wait with empty size and attribute columns, not with wrong ones.
        const int last = kMany - 1;
        QVERIFY(window->Records()[static_cast<size_t>(last)]->DetailsPending);
        QCOMPARE(window->Model()->index(last, kColumnSize).data().toString(), QString());
        QCOMPARE(window->Model()->index(last, kColumnAttr).data().toString(), QString());
        // A file goes away between the steps, beyond the first wave (rows from the top first).
        const int goneRow = 400;
        const QString gone = Names(*window)[goneRow];
        QVERIFY(unlink(C("docs/many/" + gone.toStdString()).c_str()) == 0);
        WaitForDetails(*window);
        const auto reference = Reference("C:\\docs\\many", AttrBoxes{});
        QCOMPARE(reference.size(), size_t{kMany - 1});
        for (const auto& record : window->Records()) {
            QVERIFY(!record->DetailsPending);
            if (record->Name() == gone.toStdString()) {
                QVERIFY(record->NotFound);
                continue;
            }
            const auto& [sizeKB, date, attr] = reference.at(record->Name());
            QCOMPARE(record->SizeKB, sizeKB);
            QCOMPARE(record->Date(), date);
            QCOMPARE(record->Attr, attr);
        }
        QCOMPARE(window->Model()->index(goneRow, kColumnAttr).data().toString(),
                 QStringLiteral("不明"));
        QCOMPARE(window->Model()->index(RowOf(*window, ManyName(590)), kColumnAttr).data(),
                 QVariant(QStringLiteral("RA")));
        QCOMPARE(window->Model()->index(RowOf(*window, ManyName(590)), kColumnSize).data(),
                 QVariant(QStringLiteral("4KB")));  // 4,130 bytes
    }

    void sortingBySizeOrDateWaitsForTheDetails() {
        for (int column : {kColumnSize, kColumnDate, kColumnAttr}) {
            init();
            auto window = MakeWindow();
            BrowseMany(*window);
            window->ListView1ColumnClick(column);
            QVERIFY(!window->Browser().DetailThreadRunning());
            const auto& records = window->Records();
            for (const auto& record : records) QVERIFY(!record->DetailsPending);
            // One direction or the other, but sorted all through.
            int direction = 0;
            for (size_t i = 1; i < records.size(); ++i) {
                const int order =
                    column == kColumnSize   ? CompareBySize(*records[i - 1], *records[i], true)
                    : column == kColumnDate ? CompareByDate(*records[i - 1], *records[i], true)
                                            : CompareByAttr(*records[i - 1], *records[i], true);
                if (order == 0) continue;
                if (direction == 0) direction = order;
                QCOMPARE(order, direction);
            }
            window.reset();
            cleanup();
        }
        init();
    }

    void aNewListingStopsTheDetailFill() {
        auto window = MakeWindow();
        BrowseMany(*window);
        // Up to the folder above: the fill of the folder left stops, the new one fills.
        window->ListView1KeyDown(Qt::Key_Backspace);
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        WaitForDetails(*window);
        for (const auto& record : window->Records()) QVERIFY(!record->DetailsPending);
        // A keystroke in the search box stops a fill at once; the search's rows replace the rows.
        Child<TMyListView>(*window, "ListView1")->SelectRow(RowOf(*window, "many"), true);
        window->ListView1DblClick();
        QVERIFY(window->Browser().DetailThreadRunning());
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "x");
        QVERIFY(!window->Browser().DetailThreadRunning());
        WaitForSearch(*window);
        QCOMPARE(window->Browsed(), std::string());
    }

    void readOnlyBoxFiltersExactlyWithoutWaiting() {
        auto window = MakeWindow();
        BrowseMany(*window);
        Child<QCheckBox>(*window, "CheckBox8")->click();  // "R" unticked
        // Every entry was examined before it was listed: no read-only one, nothing to wait for.
        QVERIFY(!window->Browser().DetailThreadRunning());
        QCOMPARE(Names(*window).size(), kMany - kMany / 10);
        QVERIFY(!Names(*window).contains(ManyName(0)));
        const auto reference = Reference("C:\\docs\\many", AttrBoxes{false, false, false});
        QCOMPARE(reference.size(), size_t(kMany - kMany / 10));
        for (const auto& record : window->Records()) {
            QVERIFY(!record->DetailsPending);
            QCOMPARE(record->SizeKB, std::get<0>(reference.at(record->Name())));
        }
    }

    void goingUpClimbsToTheDriveList() {
        auto window = MakeWindow();
        BrowseDocs(*window);
        auto* list = Child<TMyListView>(*window, "ListView1");
        list->SelectRow(RowOf(*window, "inner"), true);
        window->ListView1DblClick();
        // Backspace: one folder up, the folder we came from selected.
        window->ListView1KeyDown(Qt::Key_Backspace);
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        QCOMPARE(list->SelectedRows(), QList<int>({RowOf(*window, "inner")}));
        // The button: up to the drive root, then to the drive list.
        Child<QToolButton>(*window, "SpeedButton4")->click();
        QCOMPARE(window->Browsed(), std::string("C:\\"));
        QCOMPARE(list->SelectedRows(), QList<int>({RowOf(*window, "docs")}));
        const QString status = Child<QLabel>(*window, "StatusPanel0")->text();
        Child<QToolButton>(*window, "SpeedButton4")->click();
        QCOMPARE(window->Browsed(), std::string());
        QVERIFY(!Child<QToolButton>(*window, "SpeedButton4")->isEnabled());
        // One row per drive: its folder and letter, its capacity; nothing selected, the status
        // bar as it was.
        // The fixture's drives are folders, not file systems: they have no label.
        QCOMPARE(Names(*window), QStringList({QStringLiteral("ローカル ディスク (C:)"),
                                              QStringLiteral("ローカル ディスク (D:)")}));
        QCOMPARE(window->Model()->data(window->Model()->index(1, kColumnPath), Qt::DisplayRole),
                 QString::fromStdString(dir_->Path() + "/d"));
        QVERIFY(list->SelectedRows().isEmpty());
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), status);
        for (const auto& record : window->Records()) {
            QCOMPARE(record->Kind, int{kKindDrive});
            QVERIFY(record->SizeKB > 0);
            QVERIFY(record->IconDone);
        }
        QCOMPARE(window->Records()[0]->FullPath(), std::string("C:\\"));
        QVERIFY(window->Model()
                    ->data(window->Model()->index(0, kColumnSize), Qt::DisplayRole)
                    .toString()
                    .endsWith("B"));
        // Opening a drive row browses the drive.
        list->SelectRow(0, true);
        window->ListView1DblClick();
        QCOMPARE(window->Browsed(), std::string("C:\\"));
        QCOMPARE(Names(*window), QStringList({"docs"}));
    }

    void emptySearchGoesUpToTheDriveList() {
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "nothing-like-this");
        WaitForSearch(*window);
        QVERIFY(Child<QToolButton>(*window, "SpeedButton4")->isEnabled());
        Child<QToolButton>(*window, "SpeedButton4")->click();
        QCOMPARE(Names(*window).size(), 2);
        QVERIFY(!Child<QToolButton>(*window, "SpeedButton4")->isEnabled());
    }

    void vanishedAndUnreadableFolders() {
        auto window = MakeWindow();
        BrowseDocs(*window);
        WaitForIcons(*window);
        const int inner = RowOf(*window, "inner");
        testing::WriteFile(C("docs/inner/deep.txt"), "");
        QVERIFY(std::system(("rm -r '" + C("docs/inner") + "'").c_str()) == 0);
        Child<TMyListView>(*window, "ListView1")->SelectRow(inner, true);
        window->ListView1DblClick();
        // The list stays, the row shows as missing, and the message names the folder.
        QCOMPARE(window->Browsed(), std::string("C:\\docs"));
        QCOMPARE(dialogs_.messages,
                 QStringList({QStringLiteral("フォルダ「%1」が見つかりません。")
                                  .arg(QString::fromStdString(C("docs/inner")))}));
        QCOMPARE(window->Model()
                     ->data(window->Model()->index(inner, kColumnAttr), Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("不明"));
        // The browsed folder itself gone: going up still works.
        QVERIFY(std::system(("rm -r '" + C("docs") + "'").c_str()) == 0);
        Child<QCheckBox>(*window, "CheckBox4")->click();
        QCOMPARE(dialogs_.messages.size(), 2);
        window->ListView1KeyDown(Qt::Key_Backspace);
        QCOMPARE(window->Browsed(), std::string("C:\\"));
        QCOMPARE(Names(*window), QStringList());

        if (geteuid() == 0) QSKIP("root reads every folder");
        testing::MakeDir(C("locked"));
        chmod(C("locked").c_str(), 0);
        window->ListView1KeyDown(Qt::Key_Backspace);
        window->ListView1KeyDown(Qt::Key_Backspace);  // the drive list
        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        window->ListView1DblClick();
        Child<TMyListView>(*window, "ListView1")->SelectRow(RowOf(*window, "locked"), true);
        window->ListView1DblClick();
        QCOMPARE(window->Browsed(), std::string("C:\\locked"));
        QCOMPARE(Names(*window), QStringList());
        QVERIFY(dialogs_.messages.last().contains(QStringLiteral("読み取れません")));
    }

    void aSearchStopsTheIconThread() {
        for (int i = 0; i < 3000; ++i) testing::WriteFile(C("docs/many/f" + std::to_string(i)), "");
        auto window = MakeWindow();
        BrowseDocs(*window);
        Child<TMyListView>(*window, "ListView1")->SelectRow(RowOf(*window, "many"), true);
        window->ListView1DblClick();
        QVERIFY(window->Browser().IconThreadRunning());
        // A few rows get their icons, then a keystroke stops the thread before it returns.
        QTRY_VERIFY(window->Records()[2]->IconDone);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "x");
        QVERIFY(!window->Browser().IconThreadRunning());
        WaitForSearch(*window);
        QCOMPARE(window->Browsed(), std::string());
        QVERIFY(Child<QCheckBox>(*window, "CheckBox6")->isEnabled());
        QCOMPARE(window->ListBackground(), QColor(255, 255, 255));
    }

    void iconLookups() {
        QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
        ShellIcons icons;
        const std::string a = C("docs/a.txt"), b = C("docs/b.txt");
        // Two ".txt" files share the first one's icon and type; the second touches nothing.
        const int32_t first = icons.GetIconCached(a, true);
        const std::string type = icons.LastTypeName;
        QVERIFY(!type.empty());
        // The MIME database's Japanese comment when the locale is Japanese.
        QVERIFY2(static_cast<unsigned char>(type[0]) >= 0x80, type.c_str());
        const uint64_t lookups = icons.ShellLookups();
        QCOMPARE(icons.GetIconCached(b, true), first);
        QCOMPARE(icons.ShellLookups(), lookups);
        QCOMPARE(icons.LastTypeName, type);
        QCOMPARE(icons.LastOverlay, int32_t{kOverlayNone});
        // A link is looked up by itself only without the cache; with it, the cache answers.
        QCOMPARE(icons.GetIconCached(C("docs/link-to-a"), false), first);
        QCOMPARE(icons.LastOverlay, int32_t{kOverlayLink});
        // A shortcut file shows its own icon and the shortcut overlay, whatever else is cached.
        testing::WriteFile(C("docs/app.desktop"),
                           "[Desktop Entry]\nType=Application\nName=App\nIcon=" +
                               C("docs/icon.xpm") + "\nExec=true\n");
        testing::WriteFile(C("docs/icon.xpm"),
                           "/* XPM */\nstatic char *i[] = {\"2 2 1 1\", \"a c #ff0000\", \"aa\", "
                           "\"aa\"};\n");
        const int32_t shortcut = icons.GetIconCached(C("docs/app.desktop"), true);
        QCOMPARE(icons.LastOverlay, int32_t{kOverlayLink});
        QVERIFY(shortcut != first);
        QCOMPARE(icons.GetIconCached(C("docs/app.desktop"), true), shortcut);
        QVERIFY(icons.ShellLookups() > lookups + 1);  // per file, never cached
        // A path that is gone: the generic icon of its extension, no type name.
        QCOMPARE(icons.GetShellIcon(C("docs/gone.txt")), first);
        QVERIFY(icons.LastTypeName.empty());
        // One icon per distinct type, however many files: the table stays small.
        for (int i = 0; i < 200; ++i) icons.GetShellIcon(C("docs/x" + std::to_string(i) + ".txt"));
        QVERIFY(icons.Images().Count() < 10);
        // Overlaid icons draw at every size the views ask for.
        QVERIFY(!icons.Images().Icon(first, kOverlayLink).pixmap(32, 32).isNull());
        QVERIFY(icons.Images().Icon(999, kOverlayNone).isNull());
        QLocale::setDefault(QLocale::c());
    }

    void iconsOfTheRowsInViewWithTheSetting() {
        auto window = MakeWindow();
        window->ForTesting().settings.IconsFromFiles = true;
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        BrowseDocs(*window);
        QVERIFY(!window->Browser().IconThreadRunning());  // no thread with "ico" on
        // The rows the list shows get icon and type name as it announces them.
        QTRY_VERIFY(window->Records()[static_cast<size_t>(RowOf(*window, "a.txt"))]->IconDone);
        const LISTDATA& a = *window->Records()[static_cast<size_t>(RowOf(*window, "a.txt"))];
        QVERIFY(!a.TypeName.empty());
        QCOMPARE(window->Model()
                     ->data(window->Model()->index(RowOf(*window, "a.txt"), kColumnType),
                            Qt::DisplayRole)
                     .toString(),
                 QString::fromUtf8(a.TypeName));
    }
};

QTEST_MAIN(FolderBrowserTest)
#include "folder_browser_test.moc"
