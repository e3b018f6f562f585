// The window as a Linux desktop program: Japanese texts of Qt's own (made without the program's
// main(), as here), Linux words where the texts once named another system, native paths wherever
// a person reads a path, and the data folder of a portable and of an installed copy.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTest>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/option_dialog.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "test_support.h"
#include "view/sorting.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;
using kestrel::testing::Column;
using kestrel::testing::WaitForSearch;

namespace {

// Says no to every question and closes every dialog unanswered.
class FakeDialogs : public testing::RecordingDialogs {
  public:
    int ExecDialog(QDialog&) override { return QDialog::Rejected; }
};

// Every text of a widget tree a person can read: captions, hints, menu entries, list headers.
QStringList VisibleTexts(const QWidget& root) {
    QStringList texts{root.windowTitle(), root.toolTip(), root.statusTip()};
    for (const QObject* object : root.findChildren<QObject*>()) {
        if (const auto* widget = qobject_cast<const QWidget*>(object))
            texts << widget->windowTitle() << widget->toolTip() << widget->statusTip();
        if (const auto* label = qobject_cast<const QLabel*>(object)) texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(object))
            texts << button->text();
        if (const auto* edit = qobject_cast<const QLineEdit*>(object))
            texts << edit->text() << edit->placeholderText();
        if (const auto* box = qobject_cast<const QGroupBox*>(object)) texts << box->title();
        if (const auto* menu = qobject_cast<const QMenu*>(object)) texts << menu->title();
        if (const auto* combo = qobject_cast<const QComboBox*>(object))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        if (const auto* action = qobject_cast<const QAction*>(object))
            texts << action->text() << action->toolTip() << action->statusTip();
    }
    texts.removeAll(QString());
    return texts;
}

// Words that name another system or a facility it alone has.
QStringList ForeignWords(const QStringList& texts) {
    static const QStringList kWords{QStringLiteral("Windows"), QStringLiteral("エクスプローラ"),
                                    QStringLiteral("管理者"), QStringLiteral(".exe")};
    QStringList found;
    for (const QString& text : texts)
        for (const QString& word : kWords)
            if (text.contains(word, Qt::CaseInsensitive)) found << text;
    return found;
}

}  // namespace

class LinuxDesktopTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    FakeDialogs dialogs_;

    // A list over two drives whose letters order them unlike their folders: C: is <dir>/z,
    // D: is <dir>/a.
    void WriteTwoDriveList(const std::string& dataRoot) {
        const EntryInfo folder = testing::FixtureEntry(kAttrDirectory, 0);
        const EntryInfo file = testing::FixtureEntry(kAttrArchive, 1);
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFile(0, "hit-c-root.txt", file);
        list.AppendFolder("C:\\資料", folder);
        list.AppendFile(1, "hit-c-docs.txt", file);
        list.AppendDriveRoot("D:");
        list.AppendFolder("D:\\work", folder);
        list.AppendFile(static_cast<uint32_t>(list.FolderCount() - 1), "hit-d-work.txt", file);
        RebuildDriveCounts(list);
        testing::SaveAppFolder(dataRoot, list, {{'C', *dir_ / "z"}, {'D', *dir_ / "a"}});
    }

    // Without its search list: the tests that search load it themselves.
    static std::unique_ptr<TOstraSearcher> MakeWindow(const std::string& appDir) {
        return std::make_unique<TOstraSearcher>(testing::WindowOptions(appDir));
    }

  private slots:
    void init() {
        dialogs_ = FakeDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
    }
    void cleanup() { dir_.reset(); }

    // The test runs under LC_ALL=C.UTF-8: the window itself makes Qt speak Japanese.
    void qtOwnTextsAreJapaneseWhateverTheLocale() {
        testing::MakeDir(*dir_ / "data");
        auto window = MakeWindow(dir_->Path());
        QCOMPARE(QLocale().language(), QLocale::Japanese);
        QCOMPARE(window->locale().language(), QLocale::Japanese);
        QCOMPARE(Child<QLineEdit>(*window, "Edit1")->locale().language(), QLocale::Japanese);

        QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrel"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window.get());
        QVERIFY(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
        QVERIFY(box.button(QMessageBox::Cancel)->text().startsWith(QStringLiteral("キャンセル")));

        QCalendarWidget calendar(window.get());
        QCOMPARE(calendar.locale().monthName(1), QStringLiteral("1月"));
        QCOMPARE(calendar.locale().dayName(7, QLocale::ShortFormat), QStringLiteral("日"));

        // The type column's names come from the MIME database in the default locale.
        QCOMPARE(QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment(),
                 QStringLiteral("平文テキストドキュメント"));

        // A second window finds it done and changes nothing.
        auto second = MakeWindow(dir_->Path());
        QCOMPARE(QLocale().name(), QStringLiteral("ja_JP"));
    }

    void noVisibleTextNamesAnotherSystem() {
        testing::MakeDir(*dir_ / "data");
        auto window = MakeWindow(dir_->Path());
        QStringList texts = VisibleTexts(*window);
        for (int column = 0; column < window->Model()->columnCount(); ++column)
            texts
                << window->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        TAppExitDlg exitDialog(window.get());
        texts << VisibleTexts(exitDialog);
        TOptionDlg optionDialog(window.get());
        texts << VisibleTexts(optionDialog);
        QVERIFY(texts.size() > 50);  // the walk reached the menus and the criteria panel
        QCOMPARE(ForeignWords(texts), QStringList());
        QVERIFY(texts.contains(QStringLiteral("ファイルマネージャ(&E)")));
        QCOMPARE(exitDialog.CheckBox1->text(),
                 QStringLiteral("更新終了後にコンピューターをシャットダウンする"));
        QCOMPARE(ForeignWords(dialogs_.messages), QStringList());
    }

    // The desktop shows the program's own icon for its window (the SVG drawn for it, as a
    // picture: the taskbar of an X11 desktop takes it from the window).
    void windowCarriesTheProgramIcon() {
        testing::MakeDir(*dir_ / "data");
        auto window = MakeWindow(dir_->Path());
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage picture = icon.pixmap(64, 64).toImage();
        QCOMPARE(picture.size(), QSize(64, 64));
        // The sky of the background beside the lens, the kestrel's rufous body in the lens.
        QVERIFY(qBlue(picture.pixel(4, 32)) > 150);
        const QRgb bird = picture.pixel(28, 30);
        QVERIFY2(qRed(bird) > qBlue(bird) + 60, qPrintable(QColor(bird).name()));
    }

    // The path column and the status bar show native paths; sorting by the path column follows
    // the text shown, not the drive letters; the list files keep the program form.
    void pathsOnScreenAreNative() {
        WriteTwoDriveList(dir_->Path() + "/");
        auto window = MakeWindow(dir_->Path());
        window->LoadSearchList();
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit");
        WaitForSearch(*window);
        const QString c = QString::fromStdString(*dir_ / "z");
        const QString d = QString::fromStdString(*dir_ / "a");
        QCOMPARE(Column(*window, kColumnName),
                 QStringList({"hit-c-docs.txt", "hit-c-root.txt", "hit-d-work.txt"}));
        QCOMPARE(Column(*window, kColumnPath), QStringList({c + "/資料", c, d + "/work"}));

        Child<TMyListView>(*window, "ListView1")->SelectRow(0, true);
        QCOMPARE(Child<QLabel>(*window, "StatusPanel1")->text(), c + "/資料");

        window->ListView1ColumnClick(kColumnPath);
        QStringList shown = Column(*window, kColumnPath);
        QStringList sorted = shown;
        std::sort(sorted.begin(), sorted.end());
        if (shown != sorted) std::reverse(sorted.begin(), sorted.end());
        QCOMPARE(shown, sorted);
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.first() == d + "/work" || shown.last() == d + "/work");

        QVERIFY(testing::ReadFile(*dir_ / "data/sach.txt").find("D:\\work") != std::string::npos);
    }

    // An installed copy (no data/ beside the program) keeps its list, drive table and settings
    // in the XDG data folder and makes nothing beside the program.
    void installedCopyUsesTheXdgDataFolder() {
        testing::ScopedEnv xdg("XDG_DATA_HOME", *dir_ / "xdg");
        const std::string bin = *dir_ / "bin";
        testing::MakeDir(bin);
        WriteTwoDriveList(*dir_ / "xdg/kestrel/");
        {
            auto window = MakeWindow(bin);
            window->LoadSearchList();
            QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "hit-d");
            WaitForSearch(*window);
            QCOMPARE(Column(*window, kColumnPath),
                     QStringList({QString::fromStdString(*dir_ / "a/work")}));
            window->close();
        }
        QVERIFY(QFile::exists(QString::fromStdString(*dir_ / "xdg/kestrel/data/searchdata.ini")));
        QCOMPARE(testing::FolderNames(bin), std::vector<std::string>());
        QCOMPARE(dialogs_.messages, QStringList());
    }

    // A data folder that cannot be made: the message names it (even root cannot make a folder
    // where a file is).
    void unusableDataFolderIsNamed() {
        testing::ScopedEnv xdg("XDG_DATA_HOME", *dir_ / "xdg");
        testing::WriteFile(*dir_ / "xdg/kestrel", "not a folder");
        const std::string bin = *dir_ / "bin";
        testing::MakeDir(bin);
        auto window = MakeWindow(bin);
        QCOMPARE(dialogs_.messages.size(), 1);
        QCOMPARE(dialogs_.messages.first(),
                 QStringLiteral("データフォルダ「%1」に書き込めません。\nこのまま実行した場合、環境"
                                "設定やファイル等の操作を正しく行うことはできません。")
                     .arg(QString::fromStdString(*dir_ / "xdg/kestrel/data")));
    }
};

QTEST_MAIN(LinuxDesktopTest)
#include "linux_desktop_test.moc"
