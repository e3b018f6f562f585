// Renders the main window on a small fixture list and writes PNG pictures: the window after a
// query, with the criteria panel shown, with the list's context menu open, a browsed folder, the
// image preview, the pickup list, the drive list and during an update; the version box; the
// binder dialog; the open-with chooser, a copy, the delete and clean-up questions; Lantern with
// the help page.
// Usage: kestrel-screenshot OUTPUT_DIR

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/binder_dialog.h"
#include "app/file_dialogs.h"
#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "app/version_box.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "lantern/help_dialog.h"
#include "platform/codepage.h"
#include "platform/power.h"
#include "window_child.h"

using kestrel::testing::Child;

using namespace kestrel;

namespace {

void SaveFixtureList(const std::string& appDir) {
    SearchList list;
    EntryInfo folder{PackTimeText("2025/04/01 09:30"), PackTimeText("2026/12/01 18:05"), 0x20, 0};
    auto file = [](const char* written, uint8_t attr, uint64_t kb) {
        return EntryInfo{PackTimeText("2024/01/15 10:00"), PackTimeText(written), attr, kb};
    };
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\home", folder);
    list.AppendFolder("C:\\home\\documents", folder);
    uint32_t documents = 2;
    list.AppendFile(documents, "report-2026.txt", file("2026/12/16 11:20", 0x10, 12));
    list.AppendFile(documents, "会議の報告書.docx", file("2026/11/30 17:45", 0x10, 245));
    list.AppendFile(documents, "報告書テンプレート.dotx", file("2025/06/02 08:10", 0x14, 58));
    list.AppendFile(documents, ".report-cache", file("2026/12/17 07:00", 0x12, 1));
    list.AppendFolder("C:\\home\\写真\\2026年", folder);
    uint32_t photos = 3;
    list.AppendFile(photos, "report_cover.png", file("2026/03/21 12:00", 0x10, 3200));
    list.AppendFile(photos, "ﾚﾎﾟｰﾄ一覧.csv", file("2026/09/09 09:09", 0x10, 4));
    list.AppendDriveRoot("D:");
    list.AppendFolder("D:\\backup", folder);
    list.AppendFile(5, "report-archive.zip", file("2023/12/31 23:59", 0x10, 1048576));
    list.AppendFile(5, "Report.md", file("2026/12/10 15:30", 0x11, 0));
    RebuildDriveCounts(list);
    SaveSearchList(appDir, list);
}

void MakeBrowsedFiles(const std::string& appDir);

void MakeFixture(const std::string& appDir) {
    SaveFixtureList(appDir);
    // The drives are folders of the fixture, so the existence checks look there.
    QDir(QString::fromStdString(appDir)).mkpath("c/home/documents");
    QDir(QString::fromStdString(appDir)).mkpath("d/backup");
    // Enough files that the pictured update is still running.
    QDir(QString::fromStdString(appDir)).mkpath("c/home/bulk");
    for (int i = 0; i < 3000; ++i)
        QFile(QString::fromStdString(appDir) + "c/home/bulk/file" + QString::number(i))
            .open(QIODevice::WriteOnly);
    QFile(QString::fromStdString(appDir) + "d/backup/report-archive.zip")
        .open(QIODevice::WriteOnly);
    MakeBrowsedFiles(appDir);
    QFile drivesIni(QString::fromStdString(appDir) + "data/drives.ini");
    drivesIni.open(QIODevice::WriteOnly);
    drivesIni.write(("[drives]\nC=" + appDir + "c\nD=" + appDir + "d\n").c_str());
}

// Real files in C:\home\documents for the browsed folder, the preview and the pickup list.
void MakeBrowsedFiles(const std::string& appDir) {
    const QString folder = QString::fromStdString(appDir) + "c/home/documents/";
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(folder + name);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    };
    write("report-2026.txt", QByteArray(12000, 'x'));
    write("会議の報告書.docx", QByteArray(245000, 'x'));
    write("notes.md", "# notes\n");
    write("build.sh", "#!/bin/sh\n");
    write("table.csv", "a,b\n");
    write("archive.tar.gz", QByteArray(3000, 'x'));
    write("ターミナル.desktop",
          "[Desktop Entry]\nType=Application\nName=Terminal\nIcon=utilities-terminal\nExec=x\n");
    QImage picture(480, 320, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(250, 220, 160));
    painter.fillRect(picture.rect(), sky);
    painter.setBrush(QColor(250, 240, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(360, 90), 40, 40);
    painter.setBrush(QColor(60, 110, 60));
    painter.drawPolygon(QPolygon({QPoint(0, 320), QPoint(150, 140), QPoint(300, 320)}));
    painter.setBrush(QColor(40, 90, 50));
    painter.drawPolygon(QPolygon({QPoint(180, 320), QPoint(340, 170), QPoint(480, 320)}));
    painter.end();
    picture.save(folder + "山の写真.png");
    QDir(folder).mkpath("資料");
    QFile::link("report-2026.txt", folder + "report-link");
}

int RowNamed(TOstraSearcher& window, const QString& name) {
    for (int row = 0; row < window.Model()->rowCount(); ++row)
        if (window.Model()->data(window.Model()->index(row, 0), Qt::DisplayRole) == name)
            return row;
    return -1;
}

void SelectOnly(TOstraSearcher& window, const QString& name) {
    QTableView* view = Child<TMyListView>(window, "ListView1")->ReportView();
    view->clearSelection();
    const int row = RowNamed(window, name);
    if (row >= 0) view->selectRow(row);
}

bool Save(const QPixmap& picture, const QString& path) {
    bool ok = picture.save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

void Settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Answers the update dialog with "power off afterwards", so the notice shows in the menu bar.
class UpdateDialogs : public Dialogs {
  public:
    int ExecDialog(QDialog& dialog) override {
        if (auto* update = qobject_cast<TAppExitDlg*>(&dialog)) update->CheckBox1->setChecked(true);
        return QDialog::Accepted;
    }
};

// Shows the version box for a moment and takes its picture.
class VersionBoxDialogs : public Dialogs {
  public:
    QString output;
    bool saved = false;
    int ExecDialog(QDialog& dialog) override {
        dialog.move(60, 60);
        dialog.show();
        Settle(900);
        saved = Save(dialog.grab(), output);
        return QDialog::Accepted;
    }
};

// Never the real thing: the pictured update asks to power off when it ends.
class NoPower : public PowerControl {
  public:
    bool PowerOff(bool) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    NoPower power;
    SetPowerControlForTesting(&power);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrel-screenshot OUTPUT_DIR\n");
        return 2;
    }
    QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    QTemporaryDir appDir;
    MakeFixture(appDir.path().toStdString() + "/");

    MainWindowOptions options;
    options.appDir = appDir.path();
    options.listenForCompanions = false;
    TOstraSearcher window(options);
    window.move(20, 20);
    window.show();
    Settle(600);
    QTest::keyClicks(Child<QLineEdit>(window, "Edit1"), QStringLiteral("report"));
    Settle(600);
    bool ok = Save(window.grab(), output + "/main-window.png");
    // How the window meets its screen (at 200 % on a 1920 x 1080 screen it has 960 logical
    // pixels).
    std::fprintf(stderr, "window %dx%d, minimum %dx%d, screen %dx%d at %g\n", window.width(),
                 window.height(), window.minimumSizeHint().width(),
                 window.minimumSizeHint().height(), window.screen()->availableGeometry().width(),
                 window.screen()->availableGeometry().height(), window.devicePixelRatioF());

    Child<QToolButton>(window, "SpeedButton2")->click();
    Child<QCheckBox>(window, "CheckBox10")->click();
    Child<QComboBox>(window, "ComboBox2")->setCurrentIndex(2);
    Settle(400);
    ok = Save(window.grab(), output + "/criteria-panel.png") && ok;

    QTableView* view = Child<TMyListView>(window, "ListView1")->ReportView();
    view->selectRow(1);
    QRect row = view->visualRect(view->model()->index(1, 0));
    QPoint global = view->viewport()->mapToGlobal(row.center());
    window.PopupMenu1Popup();
    Child<QMenu>(window, "PopupMenu1")->popup(global);
    Settle(600);
    QScreen* screen = window.screen();
    ok = Save(screen->grabWindow(0), output + "/context-menu.png") && ok;
    Child<QMenu>(window, "PopupMenu1")->close();

    // A browsed folder with its icons, the preview of a picture in it, the pickup list and the
    // drive list.
    Child<QCheckBox>(window, "CheckBox10")->click();  // no size criterion
    Child<QToolButton>(window, "SpeedButton2")->click();
    Child<QCheckBox>(window, "CheckBox1")->setChecked(true);
    Child<QLineEdit>(window, "Edit1")->setText(QStringLiteral("documents"));
    Settle(600);
    SelectOnly(window, QStringLiteral("documents"));
    window.ListView1DblClick();
    Settle(1500);
    SelectOnly(window, QStringLiteral("report-2026.txt"));
    Settle(300);
    ok = Save(window.grab(), output + "/browsed-folder.png") && ok;
    // The same folder as large icons: names wrapped under their icons.
    Child<QToolButton>(window, "SpeedButton5")->click();
    Settle(600);
    ok = Save(window.grab(), output + "/icon-view.png") && ok;
    Child<QToolButton>(window, "SpeedButton5")->click();
    Settle(300);

    Child<QToolButton>(window, "SpeedButton6")->click();
    SelectOnly(window, QStringLiteral("山の写真.png"));
    window.UpdateImagePreview();
    Settle(400);
    ok = Save(window.grab(), output + "/image-preview.png") && ok;
    Child<QToolButton>(window, "SpeedButton6")->click();

    QTableView* browsed = Child<TMyListView>(window, "ListView1")->ReportView();
    browsed->clearSelection();
    for (const char* name : {"会議の報告書.docx", "山の写真.png", "資料", "report-2026.txt"})
        browsed->selectionModel()->select(
            window.Model()->index(RowNamed(window, QString::fromUtf8(name)), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.N15Click();
    Child<QToolButton>(window, "HitListSpBtn")->click();
    Settle(600);
    ok = Save(window.grab(), output + "/pickup-list.png") && ok;
    Child<QToolButton>(window, "HitListSpBtn")->click();
    Settle(400);

    Child<QLineEdit>(window, "Edit1")->setText(QStringLiteral("no-such-name"));
    Settle(400);
    Child<QToolButton>(window, "SpeedButton4")->click();
    Settle(400);
    ok = Save(window.grab(), output + "/drive-list.png") && ok;
    Child<QCheckBox>(window, "CheckBox1")->setChecked(false);
    Child<QLineEdit>(window, "Edit1")->setText(QStringLiteral("report"));
    Settle(400);

    // An update under way: the progress panel with its cancel button, and the notice. A scan
    // that seems to run makes the builder yield at every entry, so it is still going.
    UpdateDialogs dialogs;
    SetDialogsForTesting(&dialogs);
    window.ForTesting().flags.SearchInProgress = true;
    window.SearchNewMenuClick();
    Settle(1200);
    ok = Save(window.grab(), output + "/list-update.png") && ok;
    window.CancelBtnClick();
    window.ForTesting().flags.SearchInProgress = false;

    // The version box, with its icon a few animation steps on.
    VersionBoxDialogs versionDialogs;
    versionDialogs.output = output + "/version-box.png";
    SetDialogsForTesting(&versionDialogs);
    window.N1Click();
    ok = versionDialogs.saved && ok;
    SetDialogsForTesting(nullptr);

    // The binder dialog, as Satchel's binder list fills it, with a binder chosen.
    TBinderAddDlg binder(TBinderAddDlg::Mode::Satchel, QStringLiteral("Satchel"));
    binder.SetBinders(
        {QStringLiteral("仕事"), QStringLiteral("写真 2026"), QStringLiteral("資料")});
    binder.move(80, 80);
    binder.show();
    auto* binderCombo = Child<QComboBox>(binder, "ComboBox1");
    binderCombo->setCurrentIndex(1);
    binder.ComboBox1Change();
    Settle(300);
    ok = Save(binder.grab(), output + "/binder-dialog.png") && ok;
    binder.close();

    // The file commands' dialogs: the application chooser, a copy under way, the delete question
    // and the clean-up question.
    QList<DesktopApplication> applications;
    for (const char* name : {"テキストエディタ", "LibreOffice Writer", "ビューア"}) {
        DesktopApplication application;
        application.name = QString::fromUtf8(name);
        application.exec = QStringLiteral("editor %f");
        application.icon = QStringLiteral("accessories-text-editor");
        applications << application;
    }
    TOpenWithDlg chooser(nullptr, QStringLiteral("会議メモ 2026.txt"),
                         QStringLiteral("プレーンテキスト文書"), applications);
    chooser.move(80, 80);
    chooser.show();
    Settle(300);
    ok = Save(chooser.grab(), output + "/open-with.png") && ok;
    chooser.close();
    TCopyProgressDlg copying(nullptr);
    copying.Show(QStringLiteral("/home/user/写真/2026/旅行/IMG_0412.JPG"), 734003200, 2147483648u,
                 412, 1280);
    copying.move(80, 80);
    copying.show();
    Settle(300);
    ok = Save(copying.grab(), output + "/copy-progress.png") && ok;
    copying.close();
    QMessageBox deleting(QMessageBox::Question, QStringLiteral("削除の確認"),
                         QStringLiteral("3 個の項目をゴミ箱に移動しますか？"),
                         QMessageBox::Yes | QMessageBox::No);
    deleting.move(80, 80);
    deleting.show();
    Settle(300);
    ok = Save(deleting.grab(), output + "/delete-question.png") && ok;
    deleting.close();
    TYesNoChkDlg cleaning(nullptr);
    cleaning.setWindowTitle(QStringLiteral("確認"));
    cleaning.Label1->setText(
        QStringLiteral("存在しないファイル名をリストから削除してもよろしいですか？"));
    cleaning.move(80, 80);
    cleaning.show();
    Settle(300);
    ok = Save(cleaning.grab(), output + "/clean-up-question.png") && ok;
    cleaning.close();

    // Lantern with the help page, scrolled to the search syntax.
    lantern::TOstraHelpDlg help(
        {QCoreApplication::applicationDirPath() + QStringLiteral("/Help/Kestrel.htm")});
    help.move(40, 40);
    help.show();
    Settle(400);
    ok = Save(help.grab(), output + "/lantern-help.png") && ok;
    Child<QTextBrowser>(help, "WebBrowser1")->scrollToAnchor(QStringLiteral("syntax"));
    Settle(300);
    ok = Save(help.grab(), output + "/lantern-help-syntax.png") && ok;
    help.close();
    window.close();

    // The README's picture: the same list on drives that read like a machine's own (C: is "/",
    // D: is "/srv"). Nothing runs an update or an existence check here, so the disk is not
    // walked.
    QTemporaryDir readmeDir;
    const std::string readmeAppDir = readmeDir.path().toStdString() + "/";
    SaveFixtureList(readmeAppDir);
    QFile readmeDrives(readmeDir.path() + "/data/drives.ini");
    readmeDrives.open(QIODevice::WriteOnly);
    readmeDrives.write("[drives]\nC=/\nD=/srv\n");
    readmeDrives.close();
    options.appDir = readmeDir.path();
    TOstraSearcher readme(options);
    readme.move(20, 20);
    readme.show();
    Settle(600);
    QTest::keyClicks(Child<QLineEdit>(readme, "Edit1"), QStringLiteral("report"));
    Settle(600);
    ok = Save(readme.grab(), output + "/readme-main-window.png") && ok;
    return ok ? 0 : 1;
}
