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
        // An unsaved list (an earlier update, removals) exists nowhere else: a cancel must find
        // it again, since reloading the files would give an older one or none.
        keepingUnsavedList_ = form_.ListChanged;
        if (keepingUnsavedList_)
            unsavedList_.ReplaceEntriesBy(form_.searchList);
        else
            form_.searchList.ClearEntries();
    }
    buildingList.ClearEntries();
    form_.OptionMenu->setEnabled(false);
    form_.ProgressLabel->clear();
    form_.Panel3->setVisible(true);
    form_.StaticText1->setVisible(false);
    GetDriveList(form_.drives, DriveList);
    BuildSettings build;
    build.searchWhileUpdating = searchWhileUpdating;
    build.scheduledUpdate = ScheduledUpdate;
    builder_ = std::make_shared<TCreateListThread>(static_cast<ListBuilderHost&>(*this),
                                                   form_.flags, form_.drives, DriveList,
                                                   form_.searchList, buildingList, build);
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
    // without its drive runs would skip the wrong entries.
    if (!cancelled) RebuildDriveCounts(form_.searchList, [] { QCoreApplication::processEvents(); });
    if (fillingLiveList_) {
        fillingLiveList_ = false;
        keepingUnsavedList_ = false;
        unsavedList_.ClearEntries();
        form_.Edit1->setEnabled(true);
        form_.Edit3->setEnabled(true);
        form_.Panel2->setEnabled(true);
        form_.SpeedButton3->setEnabled(true);
        if (focusBeforeUpdate_ && focusBeforeUpdate_->isEnabled()) focusBeforeUpdate_->setFocus();
        focusBeforeUpdate_ = nullptr;
    }
    // A cancelled update neither recounts, nor searches again, nor powers off.
    if (!cancelled) {
        form_.ListChanged = true;
        ReportMissingDriveFolders();
        if (!form_.unattended_) {
            form_.Edit1Change(form_.query_->ModeSender(
                form_.Edit1));  // nothing in the name search while "I" is up
            if (ShutdownAfterUpdate) {
                PowerControl& power = GetPowerControl();
                // Saved first: a session that ends with the power-off need not close this
                // window through its close query, and the new list must not be lost.
                if (SaveSearchList(form_.DataHome, form_.searchList)) form_.ListChanged = false;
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
    // After a cancelled normal update the live lists hold a part of the walk: they become the
    // last complete list again, never stay half built.
    if (keepingUnsavedList_) {
        form_.searchList.ReplaceEntriesBy(unsavedList_);
        keepingUnsavedList_ = false;
        form_.ShowListInfo();
        return;
    }
    if (!form_.LoadSearchList()) {
        form_.searchList.ClearEntries();
        form_.ShowListInfo();
    }
}

void UpdateControl::ScheduledUpdateFinished() {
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
