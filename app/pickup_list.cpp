#include "app/pickup_list.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>

#include "app/main_window.h"
#include "app/result_list.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "view/folder_entries.h"
#include "view/pickup_file.h"
#include "view/sorting.h"

namespace kestrel {

namespace {

const QString kPickupCaption = QStringLiteral("名前  [ ピックアップリスト ]");

}  // namespace

PickupList::PickupList(TOstraSearcher& form) : form_(form) {}

std::string PickupList::PickupFile() const {
    return PickupFilePath(DataDir(form_.DataHome));
}

bool PickupList::Load(std::vector<std::string>& lines) {
    if (LoadPickupFile(PickupFile(), lines)) return true;
    GetDialogs().ShowMessage(&form_, QStringLiteral("ピックアップリスト「%1」を読み込めません。")
                                         .arg(QFile::decodeName(PickupFile().c_str())));
    return false;
}

void PickupList::Save(const std::vector<std::string>& lines) {
    if (!SavePickupFile(PickupFile(), lines))
        GetDialogs().ShowMessage(&form_,
                                 QStringLiteral("ピックアップリスト「%1」を保存できませんでした。\n"
                                                "データフォルダを確認して下さい。")
                                     .arg(QFile::decodeName(PickupFile().c_str())));
}

void PickupList::N15Click() {
    std::vector<std::string> lines;
    if (!Load(lines)) return;  // a file that cannot be read is never overwritten
    // The file holds native paths: what a person reads and edits, whatever the drive table.
    std::vector<std::string> paths;
    const QList<int> rows = form_.ListView1->SelectedRows();
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= form_.ResultRecords.size()) continue;
        paths.push_back(
            form_.drives.ToNative(form_.ResultRecords[static_cast<size_t>(row)]->FullPath()));
    }
    if (AddPickupPaths(lines, paths) > 0) Save(lines);
}

void PickupList::HitListSpBtnClick() {
    if (!form_.HitListSpBtn->isChecked()) {
        form_.SpeedButton3Click();  // back to the search
        return;
    }
    form_.StopSearchThreads();  // the search and the icon thread
    ResultModel& model = *form_.list_->Model();
    model.SetItemCount(0);
    ClearResultList(form_.ResultRecords);
    // The pickup list ends browsing as a search does.
    form_.BrowsedFolder.clear();
    form_.SpeedButton4->setEnabled(false);
    form_.list_->SetListBackground(QColor(255, 255, 255));

    std::vector<std::string> lines;
    Load(lines);
    for (const std::string& native : lines) {
        // Entries that are gone, or lie on no drive, are left out of the list and kept in the file.
        FindRecord entry;
        const std::optional<std::string> path = form_.drives.ToProgram(native);
        if (!path || !StatEntry(native, entry)) continue;
        auto record = std::make_unique<LISTDATA>();
        StoreFoundEntry(*record, *path, entry, /*isFile=*/!entry.isDirectory);
        record->ImageIndex =
            entry.isDirectory ? form_.icons.FolderIconIndex : form_.icons.FileIconIndex;
        record->OverlayIndex = -1;
        form_.ResultRecords.push_back(std::move(record));
    }
    form_.ResultRecords.shrink_to_fit();
    model.SetItemCount(static_cast<int>(form_.ResultRecords.size()));
    model.SetColumnCaption(kColumnName, kPickupCaption);
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
    form_.ShowingSearchResults = false;
}

bool PickupList::ConfirmPickupRemoval() {
    const QList<int> rows = form_.ListView1->SelectedRows();
    QString text;
    if (rows.size() == 1 && static_cast<size_t>(rows.first()) < form_.ResultRecords.size())
        text = NameColumnText(*form_.ResultRecords[static_cast<size_t>(rows.first())]) + " ";
    else
        text = QStringLiteral("これらの ") + QString::number(rows.size()) +
               QStringLiteral(" 個のファイル");
    text += QStringLiteral("を") + QStringLiteral("ピックアップリストから") +
            QStringLiteral("削除します。よろしいですか？");
    return GetDialogs().AskYesNo(
        &form_, QStringLiteral("ピックアップリストから") + QStringLiteral("の削除確認"), text);
}

void PickupList::RemoveFromPickupList() {
    if (!ConfirmPickupRemoval()) return;
    std::vector<std::string> lines;
    if (!Load(lines)) return;
    const size_t before = lines.size();
    QList<int> rows = form_.ListView1->SelectedRows();
    std::sort(rows.begin(), rows.end());
    // From the last row to the first, so that the rows still to come keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const size_t row = static_cast<size_t>(*it);
        if (row >= form_.ResultRecords.size()) continue;
        const int line =
            FindPickupLine(lines, form_.drives.ToNative(form_.ResultRecords[row]->FullPath()));
        if (line < 0) continue;  // a selected row whose path is not in the file stays
        lines.erase(lines.begin() + line);
        form_.ResultRecords.erase(form_.ResultRecords.begin() + static_cast<std::ptrdiff_t>(row));
    }
    if (lines.size() != before) Save(lines);
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
}

}  // namespace kestrel
