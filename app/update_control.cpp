#include "app/update_control.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "desktop/companion.h"
#include "index/drive_check.h"
#include "index/list_files.h"
#include "platform/drives.h"
#include "platform/power.h"

namespace kestrel {

UpdateControl::UpdateControl(TOstraSearcher& form) : form_(form) {}

UpdateControl::~UpdateControl() {
    StopListBuilder();
}

void UpdateControl::SearchNewMenuClick() {
    TAppExitDlg dialog(&form_);
    if (GetDialogs().ExecDialog(dialog) != QDialog::Accepted) return;
    ShutdownAfterUpdate = dialog.CheckBox1->isChecked();
    ForceShutdown = dialog.CheckBox2->isChecked();
    if (ShutdownAfterUpdate)
        UpdateNotice = QStringLiteral("検索リストの更新後に、コンピューターを") +
                       (ForceShutdown ? QStringLiteral("強制的に") : QString()) +
                       QStringLiteral("シャットダウンします。");
    else
        UpdateNotice.clear();
    PaintMenuBarNotice(UpdateNotice);
    StartListUpdate();
}

void UpdateControl::StartListUpdate() {
    if (builder_ && !form_.flags.BuilderIdle) return;
    StopListBuilder();  // frees a finished builder
    const bool searchWhileUpdating = form_.settings.SearchWhileUpdating;
    if (!searchWhileUpdating) {
        // Disabling the field that has the focus moves it to the next one (最大数); the end of
        // the update gives it back.
        QWidget* focused = QApplication::focusWidget();
        focusBeforeUpdate_ = focused && (focused == form_.Edit1 || focused == form_.Edit3 ||
                                         form_.Panel2->isAncestorOf(focused))
                                 ? focused
                                 : nullptr;
        form_.Edit1->setEnabled(false);
        form_.Edit3->setEnabled(false);
        form_.Panel2->setEnabled(false);
        // From here until the update ends no search may start (Edit1Change checks this): the
        // builder writes the live lists.
        fillingLiveList_ = true;
        form_.SpeedButton3->setEnabled(false);
        form_.StopSearchThreadsAndWait();
    }
    buildingList.ClearEntries();
    builtList_.ClearEntries();
    form_.OptionMenu->setEnabled(false);
    form_.ProgressLabel->clear();
    form_.Panel3->setVisible(true);
    form_.StaticText1->setVisible(false);
    GetDriveList(form_.drives, DriveList);
    BuildSettings build;
    build.searchWhileUpdating = searchWhileUpdating;
    build.scheduledUpdate = ScheduledUpdate;
    // A normal update fills the live list, which the owner empties and keeps aside for a
    // cancel; update-and-search builds apart, and its list is handed over to the owner at the
    // end (builtList_ takes it from the builder until then).
    SearchList& live = searchWhileUpdating ? builtList_ : form_.owner_->BeginLiveBuild();
    builder_ =
        std::make_shared<TCreateListThread>(static_cast<ListBuilderHost&>(*this), form_.flags,
                                            form_.drives, DriveList, live, buildingList, build);
    builder_->OnTerminate = [this] { ListBuilderDone(); };
    builder_->Start();
}

void UpdateControl::ListBuilderDone() {
    form_.OptionMenu->setEnabled(true);
    if (form_.settings.SearchWhileUpdating) buildingList.ClearEntries();
    form_.Panel3->setVisible(false);
    form_.StaticText1->setVisible(true);
    ScheduledUpdate = false;
    const bool cancelled = form_.flags.BuildCancelled;
    // Counted before the inputs come back: the count pumps events, and a search over a list
    // without its drive runs would skip the wrong entries. The owner counts, then saves the new
    // list at once on its own thread.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    if (fillingLiveList_)
        form_.owner_->EndLiveBuild(!cancelled, pump);
    else if (!cancelled)
        InstallBuiltList();
    if (fillingLiveList_) {
        fillingLiveList_ = false;
        form_.Edit1->setEnabled(true);
        form_.Edit3->setEnabled(true);
        form_.Panel2->setEnabled(true);
        form_.SpeedButton3->setEnabled(true);
        if (focusBeforeUpdate_ && focusBeforeUpdate_->isEnabled()) focusBeforeUpdate_->setFocus();
        focusBeforeUpdate_ = nullptr;
    }
    // A cancelled update neither recounts, nor searches again, nor powers off.
    if (!cancelled) {
        form_.ShowListInfo();
        ReportMissingDriveFolders();
        if (!form_.unattended_) {
            form_.Edit1Change(form_.query_->ModeSender(
                form_.Edit1));  // nothing in the name search while "I" is up
            if (ShutdownAfterUpdate) {
                PowerControl& power = GetPowerControl();
                // Saved first: a session that ends with the power-off need not close this
                // window through its close query, and the new list must not be lost.
                form_.owner_->Flush();
                if (power.EnablePrivilege("SeShutdownPrivilege")) {
                    power.PowerOff(ForceShutdown);
                    power.DisablePrivilege("SeShutdownPrivilege");
                }
            }
        } else {
            // The close saves the new list; then the program ends, with a failure status when
            // the list could not be saved (a scheduler must not take that for success).
            QMetaObject::invokeMethod(
                &form_,
                [this] {
                    form_.close();
                    QCoreApplication::exit(form_.listSaveFailed_ ? 1 : 0);
                },
                Qt::QueuedConnection);
        }
    }
    UpdateNotice.clear();
    PaintMenuBarNotice(QString());
    TellPloverOnceSaved();
}

void UpdateControl::ReportMissingDriveFolders() {
    const std::vector<DriveProblem> missing = DrivesWithoutFolder(form_.drives, DriveList);
    if (missing.empty()) return;
    const QString text =
        QString::fromUtf8(MissingDriveFolderText(missing)) +
        QStringLiteral("\n「%1」を確認して下さい。")
            .arg(QDir::cleanPath(QFile::decodeName(DrivesIniPath(form_.DataHome).c_str())));
    // Nobody waits on an unattended update or one that powers off: a message box would hold
    // them up, so they only print it.
    if (form_.unattended_ || ShutdownAfterUpdate) {
        std::fprintf(stderr, "kestrel: %s\n", text.toUtf8().constData());
        return;
    }
    // After this step has ended: the box's own event loop must not run inside the builder's
    // last hand-off.
    QTimer::singleShot(0, &form_, [this, text] { GetDialogs().ShowMessage(&form_, text); });
}

void UpdateControl::StopListBuilder() {
    if (!builder_) return;
    // Kept alive here: ListBuilderDone runs inside the wait and may reach this again.
    std::shared_ptr<TCreateListThread> builder = builder_;
    form_.flags.BuilderIdle = true;
    builder->WaitFor();
    if (builder_ == builder) builder_.reset();
}

void UpdateControl::CancelBtnClick() {
    form_.query_->CancelRunningSearch();
    StopListBuilder();
}

void UpdateControl::Timer4Timer() {
    // The drive and its blank stay; the symbol at the end turns over once a second.
    progressSecondSymbol_ = !progressSecondSymbol_;
    QString caption = form_.ProgressLabel->text().left(3);
    caption += progressSecondSymbol_ ? QStringLiteral("ドライブのリストを作成中 ∵ ")
                                     : QStringLiteral("ドライブのリストを作成中 ∴ ");
    form_.ProgressLabel->setText(caption);
}

// ---- the builder's hand-offs (main thread)

void UpdateControl::SetProgressCaption(const std::string& text) {
    form_.ProgressLabel->setText(QString::fromUtf8(text));
}

void UpdateControl::StartProgressTimer() {
    progressSecondSymbol_ = false;
    form_.Timer4->start();
}

void UpdateControl::StopProgressTimer() {
    form_.Timer4->stop();
}

void UpdateControl::ReloadSearchList() {
    // After a cancelled normal update the live list holds a part of the walk: the owner gives
    // back the list it kept aside (with whatever was not saved yet), never a half-built one.
    form_.owner_->EndLiveBuild(/*completed=*/false);
    form_.ShowListInfo();
}

void UpdateControl::InstallBuiltList() {
    // No search reads the live list while it is replaced; the rows keep their texts.
    form_.StopSearchThreadsAndWait();
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    if (form_.owner_->InstallBuilt(builtList_, pump)) return;
    // A change that pumps events (a clean-up in its progress dialog) runs: after it.
    QTimer::singleShot(100, &form_, [this] {
        if (builtList_.FolderCount() + builtList_.FileCount() == 0 || !form_.flags.BuilderIdle)
            return;
        InstallBuiltList();
        form_.ShowListInfo();
    });
}

void UpdateControl::ScheduledUpdateFinished() {
    // The builder's last hand-off comes before the list is installed and its save started.
    ploverAwaitsSave_ = true;
}

void UpdateControl::TellPloverOnceSaved() {
    if (!ploverAwaitsSave_) return;
    // An unattended update closes its hidden window next: nobody waits on it.
    if (form_.unattended_) form_.owner_->Flush();
    const ListOwner& owner = *form_.owner_;
    const bool installPending = builtList_.FolderCount() + builtList_.FileCount() > 0;
    if (installPending || owner.Building() || owner.Saving()) {
        QTimer::singleShot(50, &form_, [this] { TellPloverOnceSaved(); });
        return;
    }
    ploverAwaitsSave_ = false;
    NotifyPlover(0, QByteArray());
}

// ---- schedule and Plover

void UpdateControl::N12Click() {
    form_.setWindowTitle(QStringLiteral("スケジュールの編集"));
    NotifyPlover(1, QByteArray());
}

void UpdateControl::NotifyPlover(uint32_t code, const QByteArray& text) {
    if (FindWindowByClass(QStringLiteral("TOstraPlover")).isEmpty()) return;
    SendCompanionMessage(QStringLiteral("TOstraPlover"), QStringLiteral("TOstraSearcher"), code,
                         MakeOstraPayload(text));
}

// ---- the notice in the menu bar

void UpdateControl::PaintMenuBarNotice(const QString& text) {
    if (text.isEmpty()) {
        form_.NoticeLabel->clear();
        form_.NoticeLabel->setVisible(false);
        return;
    }
    QRect anchor = form_.MainMenu1->actionGeometry(form_.N50);
    MenuNoticeLeft = anchor.left() + 10;
    form_.NoticeLabel->setText(text);
    form_.NoticeLabel->adjustSize();
    form_.NoticeLabel->move(MenuNoticeLeft + 22,
                            (form_.MainMenu1->height() - form_.NoticeLabel->height()) / 2);
    form_.NoticeLabel->setVisible(true);
}

// ---- the builder's side, forwarded to the form

void UpdateControl::StopSearchThreads() {
    // The builder installs its lists next.
    form_.StopSearchThreadsAndWait();
}

void UpdateControl::ShowListInfo() {
    form_.ShowListInfo();
}

}  // namespace kestrel
