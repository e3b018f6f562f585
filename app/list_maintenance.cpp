/*
 * Carries out the maintenance commands of the result list: marking rows whose files are gone,
 * taking trashed rows out, and sweeping missing files out of the search list. Their work runs on
 * the main thread inside RunInProgressDialog, pumping events so that a cancel is heard. SearchIdle
 * is false while the work goes on, and a cancel turns it true, which is what the work polls. What
 * changes the search list itself asks MayChangeList first and stops the running searches before
 * touching it.
 */
#include "app/list_maintenance.h"

#include <QCoreApplication>
#include <QItemSelection>
#include <algorithm>
#include <cctype>

#include "app/folder_browser.h"
#include "app/list_dialogs.h"
#include "app/main_window.h"
#include "app/query_panel.h"
#include "app/result_list.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_maintenance.h"
#include "platform/find_entry.h"

namespace kestrel {

namespace {

// The long operations pump the window's events this often, so the cancel button is heard
// without the pumping costing more than the work.
constexpr int kSurveyPumpEvery = 12;
constexpr size_t kCleanPumpEvery = 256;

}  // namespace

ListMaintenance::ListMaintenance(TOstraSearcher& form) : form_(form) {}

void ListMaintenance::RunInProgressDialog(std::atomic<bool>& stopFlag, const QString& caption,
                                          const QString& message, bool showCount,
                                          std::function<void()> work) {
    TMsgCanselDlg dialog(&form_, stopFlag);
    dialog.setWindowTitle(caption);
    dialog.MessageText = message;
    dialog.Work = std::move(work);
    dialog.CheckBox1->setVisible(showCount);
    MsgCanselDlg = &dialog;
    // Saved and restored, so that a dialog opened from inside another's work leaves running_ true
    // for the outer one.
    const bool nested = running_;
    running_ = true;
    GetDialogs().ExecDialog(dialog);
    running_ = nested;
}

// On refusal the status panel names the action and the reason, an update being built or another
// change, so callers need not report anything.
bool ListMaintenance::MayChangeList(const QString& what) {
    if (form_.owner_->MayChange()) return true;
    form_.StatusPanel1->setText(
        (form_.owner_->Building()
             ? QStringLiteral("検索リストの更新中のため、%1できません。更新が終わってからもう一度"
                              "実行して下さい。")
             : QStringLiteral("検索リストの変更中のため、%1できません。終わってからもう一度実行"
                              "して下さい。"))
            .arg(what));
    return false;
}

// Asks no MayChangeList, because the survey marks and selects result rows and leaves the search
// list as it is.
void ListMaintenance::NotFileMenuClick() {
    RunInProgressDialog(form_.flags.SearchIdle, QStringLiteral("不明リストの選択"),
                        QStringLiteral("リストの調査中..."), false, [this] { SurveyMissing(); });
}

void ListMaintenance::SurveyMissing() {
    form_.flags.SearchIdle = false;
    form_.list_->SetBulkSelecting(true);
    ResultModel* model = form_.list_->Model();
    QItemSelectionModel* selection = form_.ListView1->SelectionModel();
    const int count = model->ItemCount();
    // A range of 0 to 0 would turn the bar into a busy indicator, hence at least 1 for an empty
    // list.
    if (MsgCanselDlg) MsgCanselDlg->ProgressBar1->setRange(0, std::max(count, 1));
    const int lastColumn = model->columnCount() - 1;
    int firstMissing = -1;
    // Rows are selected in runs, a run at a time, so that 100,000 rows stay quick; the rows
    // surveyed so far carry their selection even when the survey is cancelled.
    auto applyRun = [&](int from, int to, bool select) {
        if (from > to) return;
        selection->select(QItemSelection(model->index(from, 0), model->index(to, lastColumn)),
                          select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    };
    // Neighbouring rows of one kind form a run, applied when the kind changes. With rows 0 to 2
    // present, 3 and 4 missing and 5 present, row 3 deselects 0 to 2, row 5 selects 3 and 4, and
    // the call after the loop deselects 5.
    int runStart = 0;
    bool runMissing = false;
    int row = 0;
    for (; row < count && !form_.flags.SearchIdle; ++row) {
        LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
        const bool missing = !PathExists(form_.drives, record.FullPath());
        if (missing) {
            record.NotFound = true;
            if (firstMissing < 0) firstMissing = row;
        }
        if (row == 0) runMissing = missing;
        if (missing != runMissing) {
            applyRun(runStart, row - 1, runMissing);
            runStart = row;
            runMissing = missing;
        }
        if (row % kSurveyPumpEvery == 0) {
            if (MsgCanselDlg) MsgCanselDlg->ProgressBar1->setValue(row);
            QCoreApplication::processEvents();
            if (model->ItemCount() != count) break;  // the list was emptied meanwhile
        }
    }
    // If the count changed, the row numbers may mean other records or none, so the last run is
    // dropped. Otherwise row is one past the last surveyed row, after a cancel too; for an empty
    // list applyRun gets 0 to -1 and returns.
    if (model->ItemCount() == count) {
        applyRun(runStart, row - 1, runMissing);
        if (row > 0) model->RowsChanged(0, row - 1);
        if (firstMissing >= 0) form_.ListView1->EnsureVisible(firstMissing, /*partialOk=*/false);
    }
    form_.flags.SearchIdle = true;
    form_.list_->SetBulkSelecting(false);
}

void ListMaintenance::RunRemoveRows(const QList<int>& rows) {
    if (rows.isEmpty()) return;
    // An update started while the trash question was open: its walk finds the files gone.
    if (!MayChangeList(QStringLiteral("ゴミ箱に移動した項目を検索リストから削除"))) return;
    RunInProgressDialog(form_.flags.SearchIdle, QStringLiteral("検索リストの削除"),
                        QStringLiteral("リストを削除中..."), false,
                        [this, rows] { RemoveSelectedFromList(rows); });
}

void ListMaintenance::RemoveSelectedFromList(const QList<int>& rows) {
    // Searches use SearchIdle as well, so they are stopped before this operation claims the flag.
    form_.StopSearchThreadsAndWait();
    form_.flags.SearchIdle = false;
    // Paths and ListIndex values are copied out first, because RemoveRows moves the records
    // afterwards. Rows of other kinds lose their row but are not passed to the list's owner.
    std::vector<RowEntry> entries;
    std::vector<std::string> folders;
    entries.reserve(static_cast<size_t>(rows.size()));
    for (int row : rows) {
        const LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
        if (record.Kind == kKindFile || record.Kind == kKindFolder)
            entries.push_back({record.FullPath(), record.Kind, record.ListIndex});
        if (record.Kind == kKindFolder) folders.push_back(record.FullPath());
    }
    if (MsgCanselDlg) MsgCanselDlg->ProgressBar1->setRange(0, std::max<int>(rows.size(), 1));
    // Lets a cancel click come in; other events may start a list change too, so permission is
    // asked again below.
    QCoreApplication::processEvents();
    // The removal itself is one pass over the list and cannot be stopped half-way; a cancel
    // before it leaves the lists untouched, so nothing needs reloading.
    if (!form_.flags.SearchIdle && MayChangeList(QStringLiteral("検索リストから削除"))) {
        form_.owner_->RemoveRows(entries);
        RemoveRows(rows + RowsBeneath(folders), /*hits=*/true);
        form_.ShowListInfo();
        if (MsgCanselDlg)
            MsgCanselDlg->ProgressBar1->setValue(MsgCanselDlg->ProgressBar1->maximum());
    }
    form_.flags.SearchIdle = true;
}

void ListMaintenance::RemoveRows(QList<int> rows, bool hits) {
    if (rows.isEmpty()) return;
    form_.browser_->FinishDetails();  // it holds the records until their details are in
    std::sort(rows.begin(), rows.end());
    // Duplicates would stall the pass below: with 1, 1, 3 the second 1 is never matched, so row 3
    // would stay.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One pass keeps the records that stay, in their order.
    size_t next = 0, kept = 0;
    // For five records and rows 1 and 3, records 0, 2 and 4 move to places 0, 1 and 2, and kept
    // ends at 3.
    for (size_t i = 0; i < form_.ResultRecords.size(); ++i) {
        if (next < static_cast<size_t>(rows.size()) && static_cast<size_t>(rows[next]) == i) {
            ++next;
            continue;
        }
        form_.ResultRecords[kept++] = std::move(form_.ResultRecords[i]);
    }
    form_.ResultRecords.resize(kept);
    form_.ResultRecords.shrink_to_fit();
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
    if (hits) form_.query_->LowerHitCount(rows.size());
}

QList<int> ListMaintenance::RowsBeneath(const std::vector<std::string>& folders) const {
    QList<int> rows;
    if (folders.empty()) return rows;
    std::vector<std::string> prefixes;
    for (const std::string& folder : folders)
        prefixes.push_back(folder.ends_with('\\') ? folder : folder + '\\');
    for (size_t row = 0; row < form_.ResultRecords.size(); ++row) {
        const std::string& path = form_.ResultRecords[row]->FullPath();
        for (const std::string& prefix : prefixes) {
            // The length test leaves out a path equal to the prefix, and the break adds a row once
            // even when it lies beneath several of the folders.
            if (path.size() > prefix.size() && path.starts_with(prefix)) {
                rows << static_cast<int>(row);
                break;
            }
        }
    }
    return rows;
}

void ListMaintenance::N19Click() {
    if (!MayChangeList(QStringLiteral("検索リストを掃除"))) return;
    TYesNoChkDlg question(&form_);
    question.setWindowTitle(QStringLiteral("確認"));
    question.Label1->setText(
        QStringLiteral("存在しないファイル名をリストから削除してもよろしいですか？"));
    const bool yes = GetDialogs().ExecDialog(question) == QDialog::Accepted;
    // Stored before the answer is looked at, so a no still changes it.
    KeepMissingDrives = question.CheckBox1->isChecked();
    if (!yes) return;
    RunInProgressDialog(form_.flags.SearchIdle, QStringLiteral("検索リストの掃除"),
                        QStringLiteral("リストの掃除中..."), true, [this] { CleanSearchList(); });
}

void ListMaintenance::CleanSearchList() {
    form_.StopSearchThreadsAndWait();
    form_.flags.SearchIdle = false;
    const DriveTable& drives = form_.drives;
    const size_t total = form_.List().FolderCount() + form_.List().FileCount();
    TMsgCanselDlg* dialog = MsgCanselDlg;
    if (dialog)
        dialog->ProgressBar1->setRange(0, static_cast<int>(std::min<size_t>(total, INT32_MAX)));
    // No real count equals this, so the first report is shown even with nothing removed.
    size_t shownCount = SIZE_MAX;
    CleanProbes probes;
    probes.folderExists = [&](std::string_view folder) {
        return DirectoryExistsNative(drives.ToNative(folder));
    };
    probes.fileExists = [&](std::string_view file) {
        return FileExistsNative(drives.ToNative(file));
    };
    // A drive is missing when the table has no such letter or its folder is gone (unplugged).
    probes.driveMissing = [&](std::string_view path) {
        // The cast keeps toupper defined for bytes above 127. A path starting with c is looked up
        // as drive C.
        const Drive* drive =
            path.empty()
                ? nullptr
                : drives.Find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
        return !drive || !DirectoryExistsNative(drive->directory);
    };
    // A false return asks Clean to stop. Between multiples of 256 the answer is true at once, so a
    // cancel is noticed at the next multiple.
    probes.progress = [&](size_t processed, size_t removed) {
        if (processed % kCleanPumpEvery != 0) return true;
        if (dialog) {
            dialog->ProgressBar1->setValue(
                static_cast<int>(std::min<size_t>(processed, INT32_MAX)));
            if (dialog->CheckBox1->isChecked() && removed != shownCount) {
                dialog->Label1->setText(QStringLiteral("不明数 > %1").arg(removed));
                shownCount = removed;
            }
        }
        QCoreApplication::processEvents();
        return !form_.flags.SearchIdle.load();
    };
    bool cancelled = false;
    ListOwner::ChangeResult result = form_.owner_->Clean(probes, KeepMissingDrives, &cancelled);
    form_.ShowListInfo();
    form_.flags.SearchIdle = true;
    // After a cancel, or with nothing removed, there is no message and no new search starts.
    if (!cancelled && result.removed > 0) {
        GetDialogs().ShowMessage(&form_, QStringLiteral("%1個削除しました。").arg(result.removed));
        // Last: the new search owns SearchIdle from here on.
        form_.Edit1Change(form_.Edit1);
    }
}

}  // namespace kestrel
