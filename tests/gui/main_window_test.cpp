// The main window on the offscreen platform, driven by its components' object names.

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "app/main_window.h"
#include "app/option_dialog.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "controls/number_edit.h"
#include "controls/up_down.h"
#include "desktop/companion.h"
#include "index/list_files.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "search/size_format.h"
#include "test_support.h"
#include "view/sorting.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Names;
using kestrel::testing::WaitForSearch;

namespace {

// Says no to every question and sets the options dialog as the tests need it.
class FakeDialogs : public testing::RecordingDialogs {
  public:
    int ExecDialog(QDialog& dialog) override {
        if (auto* options = qobject_cast<TOptionDlg*>(&dialog)) {
            options->CheckBox5->setChecked(false);  // sizes not in KB
            options->CheckBox4->setChecked(true);   // update and search together
            options->CheckBox2->setChecked(true);   // existence check
        }
        return QDialog::Accepted;
    }
};

const EntryInfo kFolderInfo = testing::FixtureEntry(kAttrDirectory, 0);

EntryInfo FileInfo(uint8_t attr = kAttrArchive, uint64_t kb = 1) {
    return testing::FixtureEntry(attr, kb);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    FakeDialogs dialogs_;

    // A list of `folders` matching folders and `files` files in C: and D:.
    void WriteList(int folders, int files) {
        SearchList list;
        list.AppendDriveRoot("C:");
        for (int i = 0; i < folders; ++i)
            list.AppendFolder("C:\\hitdir" + std::to_string(i), kFolderInfo);
        for (int i = 0; i < files; ++i)
            list.AppendFile(0, "hit" + std::to_string(i) + ".txt",
                            FileInfo(kAttrArchive, static_cast<uint64_t>(i)));
        list.AppendFile(0, "hidden.txt", FileInfo(kAttrArchive | kAttrHidden, 5));
        list.AppendDriveRoot("D:");
        list.AppendFile(static_cast<uint32_t>(list.FolderCount() - 1), "dfile.txt", FileInfo());
        RebuildDriveCounts(list);
        dir_->SaveList(list, "CD");
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() { return dir_->MakeWindow(); }

  private slots:
    void init() {
        dialogs_ = FakeDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
    }
    void cleanup() { dir_.reset(); }

    void typingListsTheHitsSortedByName() {
        WriteList(0, 30);
        auto window = MakeWindow();
        QAbstractItemModelTester tester(window->Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit2");
        WaitForSearch(*window);
        QCOMPARE(Names(*window), QStringList({"hit2.txt", "hit20.txt", "hit21.txt", "hit22.txt",
                                              "hit23.txt", "hit24.txt", "hit25.txt", "hit26.txt",
                                              "hit27.txt", "hit28.txt", "hit29.txt"}));
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 11 ]"));
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QStringLiteral("11"));
        QCOMPARE(window->SortMarkOf(kColumnName), kImageSortAscending);  // after a search
        QVERIFY(!Child<QToolButton>(*window, "SpeedButton4")->isEnabled());
        QVERIFY(Child<QToolButton>(*window, "SpeedButton3")->isEnabled());
        // Only the last query's rows remain.
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "9");
        WaitForSearch(*window);
        QCOMPARE(Names(*window), QStringList({"hit29.txt"}));
    }

    void aStoppedSearchShowsNoRows() {
        // A search stopped before its end (by the next keystroke, an update, browsing) leaves no
        // part of its hits behind, whether it had ended already or not.
        WriteList(0, 3000);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        window->StopSearchThreads();
        QVERIFY(window->Flags().SearchIdle.load());
        QCOMPARE(window->Model()->rowCount(), 0);
        QCOMPARE(window->Caption0(), QStringLiteral("名前"));
        // The next search shows its rows whole.
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "12");
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 111);  // hit12, hit120-129, hit1200-1299
    }

    void stoppingASearchDoesNotWaitForIt() {
        // The main thread never waits for a scan: the stop returns without serving the workers'
        // hand-offs, as any wait would; the stopped thread ends and goes later.
        WriteList(0, 3000);
        auto window = MakeWindow();
        for (const char* query : {"hit", "hit1", "hit12"}) {
            Child<QLineEdit>(*window, "Edit1")->setText(QString::fromLatin1(query));
            bool served = false;
            MainThreadDispatcher::Instance().Post([&served] { served = true; });
            window->StopSearchThreads();
            QVERIFY(!served);
            QVERIFY(window->SearchThread() == nullptr);
            QVERIFY(window->Flags().SearchIdle.load());
            QCOMPARE(window->Model()->rowCount(), 0);
            QTRY_VERIFY(served);
        }
        // A search right after a stop shows its own rows whole, whatever the stopped one left.
        Child<QLineEdit>(*window, "Edit1")->setText(QStringLiteral("hit2"));
        Child<QLineEdit>(*window, "Edit1")->setText(QStringLiteral("hit29"));
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 111);  // hit29, hit290-299, hit2900-2999
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 111 ]"));
    }

    void incrementalButtonUpStopsTypingButNotTheOthers() {
        WriteList(0, 5);
        auto window = MakeWindow();
        Child<QToolButton>(*window, "SpeedButton7")->setChecked(false);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 0);
        Child<QToolButton>(*window, "SpeedButton3")->click();
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 5);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit3"), "d");
        WaitForSearch(*window);
        QCOMPARE(Names(*window), QStringList());  // "hit" is not on D:
    }

    void emptyQueryEmptiesTheList() {
        WriteList(0, 5);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "h");
        WaitForSearch(*window);
        QVERIFY(window->Model()->rowCount() > 0);
        Child<QLineEdit>(*window, "Edit1")->clear();
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 0);
        QCOMPARE(Child<QLabel>(*window, "StatusPanel0")->text(), QString());
    }

    void hitLimitCaption() {
        WriteList(150, 20);
        auto window = MakeWindow();
        Child<TNumberEdit>(*window, "NumberEdit1")->setText("100");
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        WaitForSearch(*window);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 100 < 101 ]"));
        // Folders fill the limit first.
        for (const auto& record : window->Records()) QCOMPARE(record->Kind, int{kKindFolder});
        window->ForTesting().settings.StopAtMax = false;
        Child<QToolButton>(*window, "SpeedButton3")->click();
        WaitForSearch(*window);
        QCOMPARE(window->Caption0(), QStringLiteral("名前  [ 100 < 170 ]"));
    }

    void headerClicksSortAndMoveTheMark() {
        WriteList(2, 5);
        auto window = MakeWindow();
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        WaitForSearch(*window);
        window->ListView1ColumnClick(kColumnSize);  // first click: descending, folders last
        QCOMPARE(window->SortMarkOf(kColumnSize), kImageSortDescending);
        QCOMPARE(window->SortMarkOf(kColumnName), -1);
        QCOMPARE(Names(*window).first(), QStringLiteral("hit4.txt"));
        QCOMPARE(window->Records().back()->Kind, int{kKindFolder});
        window->ListView1ColumnClick(kColumnSize);  // then ascending, folders first
        QCOMPARE(window->SortMarkOf(kColumnSize), kImageSortAscending);
        QCOMPARE(window->Records().front()->Kind, int{kKindFolder});
        // A new search puts the mark back on the name column.
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "1");
        WaitForSearch(*window);
        QCOMPARE(window->SortMarkOf(kColumnName), kImageSortAscending);
        QCOMPARE(window->SortMarkOf(kColumnSize), -1);
        // While a search runs, a header click changes nothing.
        window->ForTesting().flags.SearchIdle = false;
        window->ListView1ColumnClick(kColumnDate);
        QCOMPARE(window->SortMarkOf(kColumnDate), -1);
        window->ForTesting().flags.SearchIdle = true;
    }

    void criteriaModesColourTheList() {
        WriteList(0, 5);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "zzz");
        WaitForSearch(*window);
        Child<QCheckBox>(*window, "CheckBox8")->setChecked(false);
        Child<QCheckBox>(*window, "CheckBox4")->setChecked(true);
        window->N7Click(Child<QAction>(*window, "N7"));
        WaitForSearch(*window);
        QCOMPARE(window->ListBackground(), QColor(255, 230, 255));
        QCOMPARE(Names(*window), QStringList({"hidden.txt"}));  // whatever the query
        QVERIFY(Child<QAction>(*window, "N20")->isVisible());
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "z");
        WaitForSearch(*window);
        QCOMPARE(window->ListBackground(), QColor(255, 255, 255));
        QCOMPARE(window->Mode(), SearchMode::ByName);
        Child<QCheckBox>(*window, "CheckBox10")->click();
        window->N7Click(Child<QAction>(*window, "N14"));
        WaitForSearch(*window);
        QCOMPARE(window->ListBackground(), QColor(233, 244, 232));
    }

    void checkBoxRules() {
        WriteList(0, 1);
        auto window = MakeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // At least one of folders and files stays checked.
        QTest::mouseClick(Child<QCheckBox>(*window, "CheckBox2"), Qt::LeftButton);
        QVERIFY(Child<QCheckBox>(*window, "CheckBox2")->isChecked());
        // "SH" clears S, H, R; any of them clears SH.
        Child<QCheckBox>(*window, "CheckBox3")->setChecked(true);
        QTest::mouseClick(Child<QCheckBox>(*window, "CheckBox6"), Qt::LeftButton);
        QVERIFY(Child<QCheckBox>(*window, "CheckBox6")->isChecked());
        QVERIFY(!Child<QCheckBox>(*window, "CheckBox3")->isChecked() &&
                !Child<QCheckBox>(*window, "CheckBox8")->isChecked());
        QTest::mouseClick(Child<QCheckBox>(*window, "CheckBox4"), Qt::LeftButton);
        QVERIFY(!Child<QCheckBox>(*window, "CheckBox6")->isChecked());
        // "AND" and "先頭" exclude each other with the mouse.
        QTest::mouseClick(Child<QCheckBox>(*window, "CheckBox5"), Qt::LeftButton);
        QTest::mouseClick(Child<QCheckBox>(*window, "CheckBox7"), Qt::LeftButton);
        QVERIFY(Child<QCheckBox>(*window, "CheckBox7")->isChecked() &&
                !Child<QCheckBox>(*window, "CheckBox5")->isChecked());
    }

    void criteriaPanelEnablingAndSummary() {
        WriteList(0, 1);
        auto window = MakeWindow();
        window->show();
        QVERIFY(!Child<QFrame>(*window, "Panel5")->isVisible());
        QTest::mouseClick(Child<QToolButton>(*window, "SpeedButton2"), Qt::LeftButton);
        QVERIFY(Child<QFrame>(*window, "Panel5")->isVisible());
        QVERIFY(!Child<QComboBox>(*window, "ComboBox1")->isEnabled());
        Child<QCheckBox>(*window, "CheckBox9")->click();
        QVERIFY(Child<QComboBox>(*window, "ComboBox1")->isEnabled() &&
                Child<QDateEdit>(*window, "DateTimePicker1")->isEnabled());
        QCOMPARE(Child<QDateEdit>(*window, "DateTimePicker1")->date(),
                 QDate::currentDate().addDays(-1));
        // The second size row only with "範囲" and "サイズ".
        Child<QComboBox>(*window, "ComboBox2")->setCurrentIndex(2);
        QVERIFY(!Child<TNumberEdit>(*window, "NumberEdit3")->isEnabled());
        Child<QCheckBox>(*window, "CheckBox10")->click();
        QVERIFY(Child<TNumberEdit>(*window, "NumberEdit3")->isEnabled() &&
                Child<QComboBox>(*window, "ComboBox3")->isEnabled());
        Child<TUpDown>(*window, "UpDown2")->SetPosition(10);
        Child<TUpDown>(*window, "UpDown3")->SetPosition(2);
        Child<QComboBox>(*window, "ComboBox4")->setCurrentIndex(1);
        window->ComboBox3Change(nullptr);
        QCOMPARE(Child<QLabel>(*window, "StaticText2")->text(), QStringLiteral("10KB ～ 2MB"));
        Child<QComboBox>(*window, "ComboBox1")->setCurrentIndex(0);
        QCOMPARE(window->Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("作成日"));
    }

    void maximumHitField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("maxHits");
        QTest::newRow("below the range") << "50"
                                         << "100" << 100;
        QTest::newRow("above the range") << "999999"
                                         << "100,000" << 100000;
        QTest::newRow("with a comma") << "2,500"
                                      << "2,500" << 2500;
        QTest::newRow("letters keep the value") << "abc"
                                                << "1,000" << 1000;
    }
    void maximumHitField() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, maxHits);
        WriteList(0, 1);
        auto window = MakeWindow();
        QCOMPARE(Child<TNumberEdit>(*window, "NumberEdit1")->text(),
                 QStringLiteral("1,000"));  // not the design "500"
        Child<TNumberEdit>(*window, "NumberEdit1")
            ->setText(typed);  // a paste replaces the whole text
        QCOMPARE(Child<TNumberEdit>(*window, "NumberEdit1")->text(), shown);
        QCOMPARE(window->MaxHits(), maxHits);
    }

    // Typing into the maximum-hit field: each key used to reformat the text at once, so "2500"
    // became 100,000 on its way. The value is taken when the typing ends.
    void typingIntoTheMaximumHitField_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("pressEnter");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("maxHits");
        QTest::newRow("2500, Enter") << "2500" << true << "2,500" << 2500;
        QTest::newRow("2500, a pause") << "2500" << false << "2,500" << 2500;
        QTest::newRow("50 is bounded") << "50" << true << "100" << 100;
        QTest::newRow("too many digits") << "1234567" << true << "100,000" << 100000;
        QTest::newRow("letters keep the value") << "abc" << true << "1,000" << 1000;
    }
    void typingIntoTheMaximumHitField() {
        QFETCH(QString, keys);
        QFETCH(bool, pressEnter);
        QFETCH(QString, shown);
        QFETCH(int, maxHits);
        WriteList(0, 1);
        auto window = MakeWindow();
        TNumberEdit* edit = Child<TNumberEdit>(*window, "NumberEdit1");
        edit->selectAll();
        QTest::keyClicks(edit, keys);
        QCOMPARE(edit->text(), keys);  // nothing reformatted while typing
        QCOMPARE(window->MaxHits(), 1000);
        if (pressEnter) QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(edit->text(), shown);
        QCOMPARE(window->MaxHits(), maxHits);
    }

    // A maximum typed and the window closed at once (no Enter, no change of focus): the close
    // wrote the old value.
    void closingTakesTheMaximumBeingTyped() {
        WriteList(0, 1);
        auto window = MakeWindow();
        TNumberEdit* edit = Child<TNumberEdit>(*window, "NumberEdit1");
        edit->selectAll();
        QTest::keyClicks(edit, "2500");
        QCOMPARE(window->MaxHits(), 1000);  // still being typed
        window->close();
        QCOMPARE(ReadSettings(dir_->Path() + "/").MaxHits, 2500);
    }

    // Numbers typed with an input method on were lost: it composes them (in Japanese mode as
    // full-width digits) and commits them on Return, which it keeps to itself. The box takes the
    // committed text, full-width digits as digits, and leaves what is still composed alone.
    void numbersComposedByAnInputMethod_data() {
        QTest::addColumn<QString>("composed");
        QTest::addColumn<QString>("committed");
        QTest::newRow("full-width") << QStringLiteral("７５") << QStringLiteral("７５０");
        QTest::newRow("ASCII") << QStringLiteral("75") << QStringLiteral("750");
        QTest::newRow("full-width with a comma")
            << QStringLiteral("１，５") << QStringLiteral("１，５００");
    }
    void numbersComposedByAnInputMethod() {
        QFETCH(QString, composed);
        QFETCH(QString, committed);
        WriteList(0, 1);
        auto window = MakeWindow();
        const int expected = TNumberEdit::HalfWidthNumber(committed).remove(u',').toInt();
        auto* edit = Child<TNumberEdit>(*window, "NumberEdit1");
        edit->selectAll();
        QInputMethodEvent composing(composed, {});
        QApplication::sendEvent(edit, &composing);
        QCOMPARE(edit->text(), QString());  // the selection went; the composition is not text yet
        // The end of typing is not taken while the input method composes: the box was reset
        // under the composition.
        QTest::qWait(1500);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(window->MaxHits(), 1000);
        QInputMethodEvent commit;
        commit.setCommitString(committed);
        QApplication::sendEvent(edit, &commit);
        QTRY_COMPARE(window->MaxHits(), expected);
        QCOMPARE(edit->text(), QString::fromUtf8(FormatMaxHits(expected)));

        // The size numbers take them as digits too (they refuse everything else).
        Child<QCheckBox>(*window, "CheckBox10")->click();
        auto* size = Child<TNumberEdit>(*window, "NumberEdit2");
        size->selectAll();
        QInputMethodEvent sizeCommit;
        sizeCommit.setCommitString(committed.left(2));
        QApplication::sendEvent(size, &sizeCommit);
        QTest::keyClick(size, Qt::Key_Return);
        QCOMPARE(Child<TUpDown>(*window, "UpDown2")->Position(),
                 TNumberEdit::HalfWidthNumber(committed.left(2)).remove(u',').toInt());
        // Typed without composing, a full-width digit is that digit.
        size->selectAll();
        for (QChar digit : QStringLiteral("１２８"))  // keyClicks takes Latin-1 only
            QTest::sendKeyEvent(QTest::Click, size, Qt::Key_unknown, QString(digit), {});
        QCOMPARE(size->text(), QStringLiteral("128"));
    }

    // A size typed into the criteria panel: "2000" became 200 and "99999" 999, and letters
    // were taken. The number goes through the up-down control, bounded to 1..1024.
    void typingASizeNumber_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("position");
        QTest::newRow("in the range") << "512"
                                      << "512" << 512;
        QTest::newRow("2000") << "2000"
                              << "1024" << 1024;
        QTest::newRow("99999") << "99999"
                               << "1024" << 1024;
        QTest::newRow("0") << "0"
                           << "1" << 1;
        QTest::newRow("letters are refused") << "1a2b"
                                             << "12" << 12;
    }
    void typingASizeNumber() {
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(int, position);
        WriteList(0, 1);
        auto window = MakeWindow();
        Child<QCheckBox>(*window, "CheckBox10")->setChecked(true);
        window->CheckBox10Click();
        Child<QComboBox>(*window, "ComboBox2")->setCurrentIndex(2);  // a range: both numbers
        for (auto [edit, upDown] : {std::pair{Child<TNumberEdit>(*window, "NumberEdit2"),
                                              Child<TUpDown>(*window, "UpDown2")},
                                    std::pair{Child<TNumberEdit>(*window, "NumberEdit3"),
                                              Child<TUpDown>(*window, "UpDown3")}}) {
            QVERIFY(edit->isEnabled());
            edit->selectAll();
            QTest::keyClicks(edit, keys);
            QTest::keyClick(edit, Qt::Key_Return);
            QCOMPARE(edit->text(), shown);
            QCOMPARE(upDown->Position(), position);
        }
    }

    // At 200 % on a 1920 x 1080 screen the window has 960 logical pixels: it must fit them, with
    // the list information field and the criteria panel whole.
    void windowFitsHalfAFullHdScreen() {
        WriteList(0, 1);
        auto window = MakeWindow();
        // It opens within its screen, down to what its layout needs.
        const QSize room = window->screen()->availableGeometry().size();
        QCOMPARE(window->width(),
                 std::max(std::min(968, room.width()), window->minimumSizeHint().width()));
        QVERIFY(window->height() <= std::max(room.height(), window->minimumSizeHint().height()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Child<QToolButton>(*window, "SpeedButton2")->click();  // the criteria panel
        QVERIFY(Child<QFrame>(*window, "Panel5")->isVisible());
        QCoreApplication::processEvents();
        QVERIFY2(window->minimumSizeHint().width() <= 960,
                 qPrintable(QString::number(window->minimumSizeHint().width())));
        window->resize(960, 493);
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), 960);
        const auto rightEdge = [&](const char* name) {
            auto* widget = Child<QWidget>(*window, name);
            return widget->mapTo(window.get(), QPoint(widget->width(), 0)).x();
        };
        QVERIFY2(rightEdge("StaticText1") <= 960,
                 qPrintable(QString::number(rightEdge("StaticText1"))));
        QVERIFY2(rightEdge("SpeedButton6") <= 960,
                 qPrintable(QString::number(rightEdge("SpeedButton6"))));
        auto* panel5 = Child<QFrame>(*window, "Panel5");
        for (QWidget* child : panel5->findChildren<QWidget*>()) {
            if (!child->isVisible()) continue;
            const int right = child->mapTo(panel5, QPoint(child->width(), 0)).x();
            QVERIFY2(right <= panel5->width(),
                     qPrintable(child->objectName() + QLatin1Char(' ') + QString::number(right)));
        }
    }

    // The window used to need 1,101 px: it must fit a 1,024 px screen at its design size, and
    // neither the criteria panel nor an update's progress text may widen it.
    void windowKeepsItsDesignWidth() {
        WriteList(0, 1);
        auto window = MakeWindow();
        window->resize(968, 493);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY2(window->minimumSizeHint().width() <= 968,
                 qPrintable(QString::number(window->minimumSizeHint().width())));
        QCOMPARE(window->width(), 968);
        Child<QToolButton>(*window, "SpeedButton2")->click();  // the criteria panel
        QVERIFY(Child<QFrame>(*window, "Panel5")->isVisible());
        QCoreApplication::processEvents();
        QVERIFY2(Child<QFrame>(*window, "Panel5")->minimumSizeHint().width() <= 968,
                 qPrintable(
                     QString::number(Child<QFrame>(*window, "Panel5")->minimumSizeHint().width())));
        QCOMPARE(window->width(), 968);
        // The progress text and a large list's counts.
        Child<QFrame>(*window, "Panel3")->setVisible(true);
        Child<QLabel>(*window, "StaticText1")->setVisible(false);
        Child<QLabel>(*window, "ProgressLabel")
            ->setText(QStringLiteral("C: ドライブのリストを作成中 ∵ ").repeated(4));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), 968);
        Child<QFrame>(*window, "Panel3")->setVisible(false);
        Child<QLabel>(*window, "StaticText1")->setVisible(true);
        Child<QLabel>(*window, "StaticText1")
            ->setText(QStringLiteral(" Folder: 123,456,789  File: 987,654,321"));
        QCoreApplication::processEvents();
        QCOMPARE(window->width(), 968);
    }

    // "属性と状態" was drawn under its sort mark: sorted by that column, the caption and the
    // mark both fit the column.
    void attributeHeaderHoldsItsCaptionAndSortMark() {
        WriteList(0, 3);
        auto window = MakeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->ListView1ColumnClick(kColumnAttr);
        QVERIFY(window->SortMarkOf(kColumnAttr) >= 0);
        QHeaderView* header = Child<TMyListView>(*window, "ListView1")->GetColumnHandle();
        QVERIFY2(header->sectionSize(kColumnAttr) >= header->sectionSizeHint(kColumnAttr),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(header->sectionSize(kColumnAttr))
                                .arg(header->sectionSizeHint(kColumnAttr))));
    }

    void spinButtonStopsAtTheEnds() {
        WriteList(0, 1);
        auto window = MakeWindow();
        Child<TNumberEdit>(*window, "NumberEdit1")->setText("100000");
        Child<TSpinButton>(*window, "CSpinButton1")->UpButton()->click();
        QCOMPARE(Child<TNumberEdit>(*window, "NumberEdit1")->text(), QStringLiteral("100,000"));
        Child<TNumberEdit>(*window, "NumberEdit1")->setText("100");
        Child<TSpinButton>(*window, "CSpinButton1")->DownButton()->click();
        QCOMPARE(Child<TNumberEdit>(*window, "NumberEdit1")->text(), QStringLiteral("100"));
        Child<TSpinButton>(*window, "CSpinButton1")->UpButton()->click();
        QCOMPARE(Child<TNumberEdit>(*window, "NumberEdit1")->text(), QStringLiteral("101"));
    }

    void menuEnablingRules() {
        WriteList(0, 3);
        auto window = MakeWindow();
        window->Edit2Click();
        QVERIFY(!Child<QAction>(*window, "AllSelMenu")->isEnabled());
        window->Tool1Click();
        QVERIFY(Child<QAction>(*window, "N7")->isEnabled());    // "R" is checked
        QVERIFY(!Child<QAction>(*window, "N13")->isEnabled());  // no date filter
        QVERIFY(!Child<QAction>(*window, "NotFileMenu")->isEnabled());
        window->ForTesting().flags.BuilderIdle = false;
        window->File1Click();
        QVERIFY(!Child<QAction>(*window, "SearchNewMenu")->isEnabled());
        window->Tool1Click();
        QVERIFY(!Child<QAction>(*window, "N7")->isEnabled());
        window->ForTesting().flags.BuilderIdle = true;
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        WaitForSearch(*window);
        window->Edit2Click();
        QVERIFY(Child<QAction>(*window, "AllSelMenu")->isEnabled());
        window->PopupMenu1Popup();
        QVERIFY(!Child<QAction>(*window, "Copy1")->isEnabled());
        QVERIFY(!Child<QAction>(*window, "Property1")->isVisible());
        window->AllSelMenuClick(Child<QAction>(*window, "AllSelMenu"));
        QCOMPARE(Child<TMyListView>(*window, "ListView1")->SelectedCount(), 3);
        window->PopupMenu1Popup();
        QVERIFY(Child<QAction>(*window, "Copy1")->isEnabled());
        QVERIFY(!Child<QAction>(*window, "Property1")->isVisible());  // only for one row
        window->AllSelMenuClick(Child<QAction>(*window, "SelChgMenu"));
        QCOMPARE(Child<TMyListView>(*window, "ListView1")->SelectedCount(), 0);
        // "不明の選択": the fixture's files do not exist on the drive folders.
        window->AllSelMenuClick(Child<QAction>(*window, "N5"));
        QCOMPARE(Child<TMyListView>(*window, "ListView1")->SelectedCount(), 0);
        window->ForTesting().settings.CheckExistence = true;
        window->Model()->SetDisplaySettings({true, true});
        window->AllSelMenuClick(Child<QAction>(*window, "N5"));
        QCOMPARE(Child<TMyListView>(*window, "ListView1")->SelectedCount(), 3);
    }

    void rowTexts() {
        WriteList(0, 1);
        auto window = MakeWindow();
        LISTDATA file;
        file.SetFullPath("D:\\zero.txt");
        file.Kind = kKindFile;
        file.SizeKB = 0;
        QCOMPARE(SizeColumnText(file, true), QStringLiteral("0KB"));
        QCOMPARE(SizeColumnText(file, false), QStringLiteral("0B"));
        file.SizeKB = 1048576;
        QCOMPARE(SizeColumnText(file, true), QStringLiteral("1,048,576KB"));
        QCOMPARE(SizeColumnText(file, false), QStringLiteral("1GB"));
        // Native paths, by the window's drive table.
        const DriveTable drives = DriveTable::Load(dir_->Path() + "/");
        const QString d = QString::fromStdString(dir_->Path() + "/d");
        QCOMPARE(PathColumnText(file, drives), d);
        LISTDATA drive;
        drive.SetFullPath("D:\\");
        drive.Kind = kKindDrive;
        drive.SizeKB = 3ull << 30;
        QCOMPARE(PathColumnText(drive, drives), d);
        QCOMPARE(SizeColumnText(drive, true), QStringLiteral("3TB"));
        LISTDATA folder;
        folder.SetFullPath("C:\\a\\b");
        folder.Kind = kKindFolder;
        QCOMPARE(SizeColumnText(folder, true), QString());
        QCOMPARE(PathColumnText(folder, drives), QString::fromStdString(dir_->Path() + "/c/a"));
        QCOMPARE(NameColumnText(folder), QStringLiteral("b"));
    }

    void hiddenRowsAreGhosted() {
        WriteList(0, 3);
        auto window = MakeWindow();
        Child<QCheckBox>(*window, "CheckBox4")->setChecked(true);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), ".txt");
        WaitForSearch(*window);
        QStringList names = Names(*window);
        int hidden = static_cast<int>(names.indexOf("hidden.txt"));
        QVERIFY(hidden >= 0);
        QCOMPARE(window->Model()->data(window->Model()->index(hidden, 0), kGhostedRole).toBool(),
                 true);
        QCOMPARE(window->Model()->data(window->Model()->index(0, 0), kGhostedRole).toBool(),
                 hidden == 0);
    }

    // Typing in the list moved nowhere unless the whole name was typed. Letters find the next row
    // whose name starts with them, from the current row on and round to the top, in either Latin
    // case; letters typed within a moment make one prefix, the same letter again goes on to the
    // next such row, and moving to a row another way starts a new prefix.
    void typeAheadFindsTheNextNameStartingWithTheLetters() {
        SearchList list;
        list.AppendDriveRoot("C:");
        for (const char* name : {"blue.txt", "Red.png", "rose.txt", "ruby.txt", "read.me"})
            list.AppendFile(0, name, FileInfo());
        RebuildDriveCounts(list);
        dir_->SaveList(list);
        auto window = MakeWindow();
        window->resize(968, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        testing::Search(*window, ".");
        QCOMPARE(Names(*window),
                 QStringList({"Red.png", "blue.txt", "read.me", "rose.txt", "ruby.txt"}));
        // However slow the machine, the letters of one step come within the interval.
        const int interval = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(600000);
        auto* listView = Child<TMyListView>(*window, "ListView1");
        for (bool iconView : {false, true}) {
            if (iconView) Child<QToolButton>(*window, "SpeedButton5")->click();
            QAbstractItemView* view = listView->CurrentView();
            testing::ClickRow(*window, "blue.txt");
            const QStringList steps{"r", "r", "r", "r"};
            const QStringList found{"read.me", "rose.txt", "ruby.txt", "Red.png"};
            for (int i = 0; i < steps.size(); ++i) {
                QTest::keyClicks(view, steps[i]);
                QCOMPARE(testing::CurrentName(*window), found[i]);
                QCOMPARE(testing::SelectedNames(*window), QStringList{found[i]});
            }
            // An arrow key starts a new prefix; "ro" stays on rose.txt once it gets there.
            QTest::keyClick(view, iconView ? Qt::Key_Right : Qt::Key_Down);
            QCOMPARE(testing::CurrentName(*window), QStringLiteral("blue.txt"));
            QTest::keyClicks(view, "ro");
            QCOMPARE(testing::CurrentName(*window), QStringLiteral("rose.txt"));
            testing::ClickRow(*window, "blue.txt");
            QTest::keyClicks(view, "RU");
            QCOMPARE(testing::CurrentName(*window), QStringLiteral("ruby.txt"));
            // No name starts so: the row stays.
            testing::ClickRow(*window, "blue.txt");
            QTest::keyClicks(view, "bx");
            QCOMPARE(testing::CurrentName(*window), QStringLiteral("blue.txt"));
            QCOMPARE(testing::SelectedNames(*window), QStringList{"blue.txt"});
        }
        QApplication::setKeyboardInputInterval(interval);
    }

    // A name holding ":" is kept escaped in the list; typing its name finds the row.
    void typeAheadFindsANameHoldingAColon() {
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFile(0, ToListName("notes:draft.txt"), FileInfo());
        RebuildDriveCounts(list);
        dir_->SaveList(list);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "draft");
        WaitForSearch(*window);
        QCOMPARE(Names(*window), QStringList{"notes:draft.txt"});
        QCOMPARE(window->ListView1DataFind("notes:draft.txt", 0, true), 0);
    }

    void companionMessages() {
        WriteList(0, 1);
        auto window = MakeWindow();
        window->setWindowTitle(QStringLiteral("スケジュールの編集"));
        CompanionMessage message;
        message.senderClass = QStringLiteral("TOstraPlover");
        message.code = 2;
        message.payload = MakeOstraPayload("");
        QCOMPARE(window->CompanionMessageReceived(message), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("Kestrel"));
        // Code 1 starts the deferred update.
        message.code = 1;
        window->CompanionMessageReceived(message);
        QVERIFY(Child<QTimer>(*window, "Timer3")->isActive());
        Child<QTimer>(*window, "Timer3")->stop();
        // Another sender, or no prefix: answered, ignored.
        message.senderClass = QStringLiteral("SomeoneElse");
        QCOMPARE(window->CompanionMessageReceived(message), 1);
        QVERIFY(!Child<QTimer>(*window, "Timer3")->isActive());
        message.senderClass = QStringLiteral("TOstraSatchel");
        message.payload = "Ostr";
        QCOMPARE(window->CompanionMessageReceived(message), 1);
        QVERIFY(!Child<QTimer>(*window, "Timer3")->isActive());
    }

    void optionDialogActsAtOnce() {
        // The dialog looks at the desktop folder: a private one, never the user's.
        testing::ScopedEnv home("HOME", dir_->Path());
        testing::ScopedEnv config("XDG_CONFIG_HOME", dir_->Path() + "/config");
        WriteList(0, 3);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit0");
        WaitForSearch(*window);
        QCOMPARE(window->Model()->data(window->Model()->index(0, 1), Qt::DisplayRole).toString(),
                 QStringLiteral("0KB"));
        window->OptionMenuClick();
        QVERIFY(!window->CurrentSettings().SizesInKB);
        QVERIFY(window->CurrentSettings().SearchWhileUpdating);
        QCOMPARE(window->Model()->data(window->Model()->index(0, 1), Qt::DisplayRole).toString(),
                 QStringLiteral("0B"));
        // The existence check now marks the missing file at once.
        QCOMPARE(window->Model()->data(window->Model()->index(0, 3), Qt::DisplayRole).toString(),
                 QStringLiteral("不明"));
    }

    void commandLineCountsOnlyFromPloversFolder() {
        WriteList(0, 1);
        MainWindowOptions options = testing::WindowOptions(dir_->Path());
        options.arguments = {QStringLiteral("-search")};
        TOstraSearcher window(options);
        QVERIFY(!window.Unattended());
        QVERIFY(!Child<QTimer>(window, "Timer3")->isActive());
    }

    void closingStopsARunningSearch() {
        WriteList(0, 200);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        window->close();
        QVERIFY(window->Flags().SearchIdle.load());
        QVERIFY(window->SearchThread() == nullptr);
        // Closing writes the settings.
        QVERIFY(QFile::exists(QString::fromStdString(dir_->Path() + "/data/searchdata.ini")));
    }

    void unwritableDataFolderIsReported() {
        if (geteuid() == 0) QSKIP("permissions are not enforced for root");
        WriteList(0, 1);
        chmod((dir_->Path() + "/data").c_str(), 0500);
        auto window = MakeWindow();
        chmod((dir_->Path() + "/data").c_str(), 0700);
        QCOMPARE(dialogs_.messages.size(), 1);
        QVERIFY(dialogs_.messages.first().startsWith(
            QStringLiteral("データフォルダ「%1」に書き込めません。\n")
                .arg(QString::fromStdString(dir_->Path() + "/data"))));
    }

    // The real result model stays consistent for Qt's checks through everything that refills,
    // reorders or empties it: searches, a search again, every column's sort both ways, display
    // settings, the selection commands and clearing the query.
    void resultModelPassesTheModelTesterThroughItsLife() {
        WriteList(2, 12);
        auto window = MakeWindow();
        QAbstractItemModelTester tester(window->Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        Child<QCheckBox>(*window, "CheckBox1")->setChecked(true);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 14);
        for (int column = 0; column < window->Model()->columnCount(); ++column) {
            window->ListView1ColumnClick(column);
            window->ListView1ColumnClick(column);
        }
        window->Model()->SetDisplaySettings({false, true});
        for (QAction* command :
             {Child<QAction>(*window, "AllSelMenu"), Child<QAction>(*window, "SelChgMenu"),
              Child<QAction>(*window, "N5")})
            window->AllSelMenuClick(command);
        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        Child<QToolButton>(*window, "SpeedButton3")->click();
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 14);
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "1");
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 3);  // hit1.txt, hit10.txt, hit11.txt
        Child<QLineEdit>(*window, "Edit1")->clear();
        WaitForSearch(*window);
        QCOMPARE(window->Model()->rowCount(), 0);
        window->ListView1ColumnClick(kColumnSize);  // a sort of nothing
        QCOMPARE(window->Model()->rowCount(), 0);
    }

    // ---- the selection through sorts

    // A sort moved the selection onto other files: the selected row positions stayed selected,
    // now holding other records, and a command then acted on a file the user never chose. The
    // selection and the current row follow their records, in either view.
    void aSortKeepsTheSelectionOnItsRecords_data() {
        QTest::addColumn<bool>("iconView");
        QTest::newRow("report view") << false;
        QTest::newRow("icon view") << true;
    }
    void aSortKeepsTheSelectionOnItsRecords() {
        QFETCH(bool, iconView);
        WriteList(0, 30);
        auto window = MakeWindow();
        window->resize(968, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        testing::Search(*window, "hit");
        auto* list = Child<TMyListView>(*window, "ListView1");
        if (iconView) Child<QToolButton>(*window, "SpeedButton5")->click();
        testing::ClickRow(*window, "hit12.txt", Qt::NoModifier);
        testing::ClickRow(*window, "hit3.txt", Qt::ControlModifier);
        if (iconView) Child<QToolButton>(*window, "SpeedButton5")->click();  // headers to click
        const QStringList chosen{"hit12.txt", "hit3.txt"};
        for (int column : {kColumnSize, kColumnSize, kColumnName, kColumnPath}) {
            const QStringList before = Names(*window);
            testing::ClickHeader(*window, column);
            if (column == kColumnSize) QVERIFY(Names(*window) != before);  // rows moved
            QCOMPARE(testing::SelectedNames(*window), chosen);
            QCOMPARE(testing::CurrentName(*window), QStringLiteral("hit3.txt"));
        }
        if (iconView) {
            Child<QToolButton>(*window, "SpeedButton5")->click();
            QCOMPARE(testing::SelectedNames(*window), chosen);
            QCOMPARE(testing::CurrentName(*window), QStringLiteral("hit3.txt"));
        }
        // A command takes the files chosen, wherever the sort put them.
        testing::ClickRow(*window, "hit12.txt", Qt::NoModifier);
        testing::ClickHeader(*window, kColumnSize);
        QCOMPARE(list->SelectedCount(), 1);
        Child<QAction>(*window, "N21")->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QString::fromStdString(dir_->OnDrive('C', "hit12.txt")) + "\n");
    }

    // ---- former bugs

    // Selecting a row fetches the icons in view, which pumps events. A sort or a search queued
    // meanwhile reorders or clears the records, and the handler went on with the record it had
    // looked up before: the status bar named a record the selected row no longer held, or one
    // already destroyed.
    void selectingARowSurvivesAQueuedChangeOfTheRows_data() {
        QTest::addColumn<bool>("newSearch");
        QTest::newRow("a queued sort") << false;
        QTest::newRow("a queued search") << true;
    }
    void selectingARowSurvivesAQueuedChangeOfTheRows() {
        QFETCH(bool, newSearch);
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\alpha", kFolderInfo);
        list.AppendFolder("C:\\beta", kFolderInfo);
        list.AppendFile(1, "one.txt", FileInfo());
        list.AppendFile(2, "two.txt", FileInfo());
        RebuildDriveCounts(list);
        dir_->SaveList(list);
        auto window = MakeWindow();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), ".txt");
        WaitForSearch(*window);
        QCOMPARE(Names(*window), QStringList({"one.txt", "two.txt"}));
        const QString statusBefore = Child<QLabel>(*window, "StatusPanel1")->text();

        bool changed = false;
        QMetaObject::invokeMethod(
            window.get(),
            [&] {
                if (newSearch)
                    Child<QLineEdit>(*window, "Edit1")->setText("two");
                else
                    window->ListView1ColumnClick(kColumnName);  // descending: two.txt first
                changed = true;
            },
            Qt::QueuedConnection);
        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        QVERIFY(changed);  // the change came while the handler ran
        WaitForSearch(*window);
        QCOMPARE(Names(*window).first(), QStringLiteral("two.txt"));
        // Either the status is left alone or it names the row shown now: never C:\alpha.
        const QString rowPath = window->Model()
                                    ->data(window->Model()->index(0, kColumnPath), Qt::DisplayRole)
                                    .toString();
        const QString status = Child<QLabel>(*window, "StatusPanel1")->text();
        QVERIFY2(status == statusBefore || status == rowPath, qPrintable(status));
    }

    void missingListAsksAtStartUp() {
        testing::MakeDir(dir_->Path() + "/data");  // a portable copy without a list
        auto window = std::make_unique<TOstraSearcher>(testing::WindowOptions(dir_->Path()));
        window->show();
        QTRY_COMPARE(dialogs_.questions.size(), 1);
        QCOMPARE(dialogs_.questions.first(),
                 QStringLiteral("検索リストが存在しません。新しく作成しますか？"));
        QCOMPARE(Child<QLabel>(*window, "StaticText1")->text(),
                 QStringLiteral(" Folder:   File: "));
        QVERIFY(Child<QTimer>(*window, "Timer2")->isActive());
    }

    // A damaged list is said to be damaged, with the update offered, never taken for a missing
    // one nor loaded without a word.
    void damagedListIsToldAtStartUp() {
        for (bool fifo : {false, true}) {
            init();
            WriteList(0, 30);
            const std::string data = dir_->Path() + "/data/";
            if (fifo) {
                QCOMPARE(unlink((data + "sachinfo1.txt").c_str()), 0);
                QCOMPARE(mkfifo((data + "sachinfo1.txt").c_str(), 0600), 0);
            } else {
                QCOMPARE(truncate((data + "sach.txt").c_str(), 0), 0);
            }
            auto window = std::make_unique<TOstraSearcher>(testing::WindowOptions(dir_->Path()));
            window->show();
            QTRY_COMPARE(dialogs_.questions.size(), 1);
            QCOMPARE(dialogs_.titles.first(), QStringLiteral("検索リスト"));
            const QString question = dialogs_.questions.first();
            QVERIFY2(question.contains(fifo ? QStringLiteral("壊れています")
                                            : QStringLiteral("一致しません")),
                     qPrintable(question));
            QVERIFY2(question.endsWith(QStringLiteral("検索リストを新しく作成しますか？")),
                     qPrintable(question));
            QVERIFY(window->Flags().BuilderIdle.load());  // answered No: no update
            window.reset();
            cleanup();
        }
        init();
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
