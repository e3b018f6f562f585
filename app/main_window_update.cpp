// TOstraSearcher: updating the search list from the window (the update command, the cancel
// button, the end of a build, the unattended update), the schedule command and the menu-bar
// notice.

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/option_dialog.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/companion.h"
#include "index/drive_check.h"
#include "index/list_files.h"
#include "platform/power.h"

namespace kestrel {

void TOstraSearcher::SearchNewMenuClick() {
    TAppExitDlg dialog(this);
    if (GetDialogs().ExecDialog(dialog) != QDialog::Accepted) return;
    ShutdownAfterUpdate = dialog.CheckBox1->isChecked();
    ForceShutdown = dialog.CheckBox2->isChecked();
    if (ShutdownAfterUpdate)
        UpdateNotice = QStringLiteral("検索リストの更新後に、Windowsを") +
                       (ForceShutdown ? QStringLiteral("強制的に") : QString()) +
                       QStringLiteral("シャットダウンします。");
    else
        UpdateNotice.clear();
    PaintMenuBarNotice(UpdateNotice);
    StartListUpdate();
}

void TOstraSearcher::StartListUpdate() {
    if (builder_ && !flags.BuilderIdle) return;
    StopListBuilder();  // frees a finished builder
    const bool searchWhileUpdating = settings.SearchWhileUpdating;
    if (!searchWhileUpdating) {
        // Disabling the field that has the focus moves it to the next one (最大数); the end of
        // the update gives it back.
        QWidget* focused = QApplication::focusWidget();
        focusBeforeUpdate_ =
            focused && (focused == Edit1 || focused == Edit3 || Panel2->isAncestorOf(focused))
                ? focused
                : nullptr;
        Edit1->setEnabled(false);
        Edit3->setEnabled(false);
        Panel2->setEnabled(false);
        // From here until the update ends no search may start (Edit1Change checks this): the
        // builder writes the live lists.
        fillingLiveList_ = true;
        SpeedButton3->setEnabled(false);
        StopSearchThreads();
        // An unsaved list (an earlier update, removals) exists nowhere else: a cancel must find
        // it again, since reloading the files would give an older one or none.
        keepingUnsavedList_ = ListChanged;
        if (keepingUnsavedList_)
            unsavedList_.ReplaceEntriesBy(searchList);
        else
            searchList.ClearEntries();
    }
    buildingList.ClearEntries();
    OptionMenu->setEnabled(false);
    ProgressLabel->clear();
    Panel3->setVisible(true);
    StaticText1->setVisible(false);
    GetDriveList(drives, DriveList);
    BuildSettings build;
    build.searchWhileUpdating = searchWhileUpdating;
    build.scheduledUpdate = ScheduledUpdate;
    builder_ =
        std::make_shared<TCreateListThread>(static_cast<ListBuilderHost&>(*this), flags, drives,
                                            DriveList, searchList, buildingList, build);
    builder_->OnTerminate = [this] { ListBuilderDone(); };
    builder_->Start();
}

void TOstraSearcher::ListBuilderDone() {
    OptionMenu->setEnabled(true);
    if (settings.SearchWhileUpdating) buildingList.ClearEntries();
    Panel3->setVisible(false);
    StaticText1->setVisible(true);
    ScheduledUpdate = false;
    const bool cancelled = flags.BuildCancelled;
    // Counted before the inputs come back: the count pumps events, and a search over a list
    // without its drive runs would skip the wrong entries.
    if (!cancelled) RebuildDriveCounts(searchList, [] { QCoreApplication::processEvents(); });
    if (fillingLiveList_) {
        fillingLiveList_ = false;
        keepingUnsavedList_ = false;
        unsavedList_.ClearEntries();
        Edit1->setEnabled(true);
        Edit3->setEnabled(true);
        Panel2->setEnabled(true);
        SpeedButton3->setEnabled(true);
        if (focusBeforeUpdate_ && focusBeforeUpdate_->isEnabled()) focusBeforeUpdate_->setFocus();
        focusBeforeUpdate_ = nullptr;
    }
    // A cancelled update neither recounts, nor searches again, nor powers off.
    if (!cancelled) {
        ListChanged = true;
        ReportMissingDriveFolders();
        if (!unattended_) {
            Edit1Change(ModeSender(Edit1));  // nothing in the name search while "I" is up
            if (ShutdownAfterUpdate) {
                PowerControl& power = GetPowerControl();
                // Saved first: a session that ends with the power-off need not close this
                // window through its close query, and the new list must not be lost.
                if (SaveSearchList(AppDir, searchList)) ListChanged = false;
                if (power.EnablePrivilege("SeShutdownPrivilege")) {
                    power.PowerOff(ForceShutdown);
                    power.DisablePrivilege("SeShutdownPrivilege");
                }
            }
        } else {
            // The close saves the new list; then the program ends, with a failure status when
            // the list could not be saved (a scheduler must not take that for success).
            QMetaObject::invokeMethod(
                this,
                [this] {
                    close();
                    QCoreApplication::exit(listSaveFailed_ ? 1 : 0);
                },
                Qt::QueuedConnection);
        }
    }
    UpdateNotice.clear();
    PaintMenuBarNotice(QString());
}

void TOstraSearcher::ReportMissingDriveFolders() {
    std::vector<Drive> missing = DrivesWithoutFolder(drives, DriveList);
    if (missing.empty()) return;
    const QString text = QString::fromUtf8(MissingDriveFolderText(missing)) +
                         QStringLiteral(
                             "\nそのドライブは空のまま検索リストに入りました。"
                             "data/drives.ini を確認して下さい。");
    // Nobody waits on an unattended update or one that powers off: a message box would hold
    // them up, so they only print it.
    if (unattended_ || ShutdownAfterUpdate) {
        std::fprintf(stderr, "kestrel: %s\n", text.toUtf8().constData());
        return;
    }
    // After this step has ended: the box's own event loop must not run inside the builder's
    // last hand-off.
    QTimer::singleShot(0, this, [this, text] { GetDialogs().ShowMessage(this, text); });
}

void TOstraSearcher::StopListBuilder() {
    if (!builder_) return;
    // Kept alive here: ListBuilderDone runs inside the wait and may reach this again.
    std::shared_ptr<TCreateListThread> builder = builder_;
    flags.BuilderIdle = true;
    builder->WaitFor();
    if (builder_ == builder) builder_.reset();
}

void TOstraSearcher::CancelBtnClick() {
    flags.SearchIdle = true;
    StopListBuilder();
}

void TOstraSearcher::Timer4Timer() {
    // The drive and its blank stay; the symbol at the end turns over once a second.
    progressSecondSymbol_ = !progressSecondSymbol_;
    QString caption = ProgressLabel->text().left(3);
    caption += progressSecondSymbol_ ? QStringLiteral("ドライブのリストを作成中 ∵ ")
                                     : QStringLiteral("ドライブのリストを作成中 ∴ ");
    ProgressLabel->setText(caption);
}

// ---- the builder's hand-offs (main thread)

void TOstraSearcher::SetProgressCaption(const std::string& text) {
    ProgressLabel->setText(QString::fromUtf8(text));
}

void TOstraSearcher::StartProgressTimer() {
    progressSecondSymbol_ = false;
    Timer4->start();
}

void TOstraSearcher::StopProgressTimer() {
    Timer4->stop();
}

void TOstraSearcher::ReloadSearchList() {
    // After a cancelled normal update the live lists hold a part of the walk: they become the
    // last complete list again, never stay half built.
    if (keepingUnsavedList_) {
        searchList.ReplaceEntriesBy(unsavedList_);
        keepingUnsavedList_ = false;
        ShowListInfo();
        return;
    }
    if (!LoadSearchList()) {
        searchList.ClearEntries();
        ShowListInfo();
    }
}

void TOstraSearcher::ScheduledUpdateFinished() {
    NotifyPlover(0, QByteArray());
}

// ---- settings

void TOstraSearcher::OptionMenuClick() {
    bool doubleBuffered = ListView1->DoubleBuffered();
    const std::string executable =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    const std::string title = FromQString(QCoreApplication::applicationName());
    auto exec = [](QDialog& dialog) { return GetDialogs().ExecDialog(dialog); };
    if (!RunOptionDialog(this, settings, doubleBuffered, executable, title, ShellLink1, exec))
        return;
    // The new values act from the next paint, search and icon fetch on.
    ListView1->SetDoubleBuffered(doubleBuffered);
    model_->SetDisplaySettings({settings.SizesInKB, settings.CheckExistence});
    ListView1->CurrentView()->viewport()->update();
}

// ---- schedule and Plover

void TOstraSearcher::N12Click() {
    setWindowTitle(QStringLiteral("スケジュールの編集"));
    NotifyPlover(1, QByteArray());
}

void TOstraSearcher::NotifyPlover(uint32_t code, const QByteArray& text) {
    if (FindWindowByClass(QStringLiteral("TOstraPlover")).isEmpty()) return;
    SendCompanionMessage(QStringLiteral("TOstraPlover"), QStringLiteral("TOstraSearcher"), code,
                         MakeOstraPayload(text));
}

// ---- the notice in the menu bar

void TOstraSearcher::PaintMenuBarNotice(const QString& text) {
    if (text.isEmpty()) {
        NoticeLabel->clear();
        NoticeLabel->setVisible(false);
        return;
    }
    QRect anchor = MainMenu1->actionGeometry(N50);
    MenuNoticeLeft = anchor.left() + 10;
    NoticeLabel->setText(text);
    NoticeLabel->adjustSize();
    NoticeLabel->move(MenuNoticeLeft + 22, (MainMenu1->height() - NoticeLabel->height()) / 2);
    NoticeLabel->setVisible(true);
}

}  // namespace kestrel
