#include "app/folder_browser.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QToolButton>

#include "app/main_window.h"
#include "app/result_list.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/drive_info.h"
#include "platform/codepage.h"
#include "view/sorting.h"

namespace kestrel {

namespace {

// The list's background while it shows a folder instead of search hits.
const QColor kBrowsingColour(253, 255, 232);

QString NativeText(const std::string& nativePath) {
    return QFile::decodeName(QByteArray::fromStdString(nativePath));
}

}  // namespace

void TIconSetThread::Execute() {
    for (int32_t index = 0; !terminated_.load(); ++index) {
        bool more = true;
        Synchronize([&] {
            // A stop asked for while this step waited skips it: the waiting side is the stop.
            if (terminated_.load()) {
                more = false;
                return;
            }
            iconIndex_ = index;
            more = step_(index);
        });
        if (!more) break;
    }
}

FolderBrowser::FolderBrowser(TOstraSearcher& form) : form_(form) {}

FolderBrowser::~FolderBrowser() {
    StopIconThread();
}

bool FolderBrowser::IconThreadRunning() const {
    return iconThread_ && !iconThread_->Finished();
}

bool FolderBrowser::DetailThreadRunning() const {
    return detailThread_ && !detailThread_->Finished();
}

void FolderBrowser::StopIconThread() {
    StopDetailThread();
    while (iconThread_) {
        std::shared_ptr<TIconSetThread> thread = iconThread_;
        thread->Terminate();
        if (thread->Started()) thread->WaitFor();
        if (iconThread_ == thread) iconThread_.reset();
    }
}

void FolderBrowser::StopDetailThread() {
    while (detailThread_) {
        std::shared_ptr<TDetailSetThread> thread = detailThread_;
        thread->Terminate();
        if (thread->Started()) thread->WaitFor();
        if (detailThread_ == thread) detailThread_.reset();
    }
    detailRecords_.clear();
    detailRows_.clear();
}

void FolderBrowser::FinishDetails() {
    // The wait serves the thread's hand-offs, so every wave lands before it returns.
    while (detailThread_) {
        std::shared_ptr<TDetailSetThread> thread = detailThread_;
        if (thread->Started()) thread->WaitFor();
        if (detailThread_ == thread) detailThread_.reset();
    }
    detailRecords_.clear();
    detailRows_.clear();
}

void FolderBrowser::StartDetails(DetailWork work) {
    if (work.Empty()) return;
    OrderDetailWork(form_.ResultRecords, work);
    detailRecords_ = std::move(work.records);
    detailRows_ = std::move(work.rows);
    detailGeneration_ = form_.list_->Model()->RowsGeneration();
    detailThread_ = std::make_shared<TDetailSetThread>(
        std::move(work.folder), std::move(work.entries),
        [this](size_t first, std::vector<EntryDetails>& details) {
            SetDetailsSynced(first, details);
        });
    detailThread_->OnTerminate = [this] { BackgroundEnded(); };
    detailThread_->Start();
}

void FolderBrowser::SetDetailsSynced(size_t first, std::vector<EntryDetails>& details) {
    if (details.empty() || first + details.size() > detailRecords_.size()) return;
    for (size_t i = 0; i < details.size(); ++i)
        ApplyDetails(*detailRecords_[first + i], details[i]);
    ResultModel& model = *form_.list_->Model();
    // The wave's rows lie between its first and its last unless the rows moved since.
    if (model.RowsGeneration() == detailGeneration_)
        model.RowsChanged(detailRows_[first], detailRows_[first + details.size() - 1]);
    else
        model.AllRowsChanged();
}

void FolderBrowser::BackgroundEnded() {
    if (!IconThreadRunning() && !DetailThreadRunning()) form_.SetWaitCursor(false);
}

bool FolderBrowser::SetIconSynced(int32_t index) {
    ResultModel& model = *form_.list_->Model();
    if (index < 0 || index >= model.ItemCount() ||
        static_cast<size_t>(index) >= form_.ResultRecords.size())
        return false;
    LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(index)];
    if (record.IconDone) return true;  // a row in view was looked up meanwhile
    record.ImageIndex = form_.shellIcons.GetShellIcon(form_.drives.ToNative(record.FullPath()));
    record.OverlayIndex = form_.shellIcons.LastOverlay;
    model.RowsChanged(index, index);
    record.IconDone = true;
    return true;
}

void FolderBrowser::EmptyList() {
    // Whatever fills the records now must be the only producer.
    form_.StopSearchThreads();
    StopIconThread();
    form_.list_->Model()->SetItemCount(0);
    ClearResultList(form_.ResultRecords);
}

void FolderBrowser::BrowseFolder(const std::string& path) {
    // The desktop has no sound for entering a folder; browsing is silent.
    ShowFolder(path);
}

bool FolderBrowser::ShowFolder(const std::string& path) {
    const std::string native = form_.drives.ToNative(path);
    if (path.empty() || native.empty() || !DirectoryExistsNative(native)) return false;
    form_.ShowingSearchResults = false;
    form_.CheckBox6->setEnabled(false);  // a search enables it again
    EmptyList();
    form_.SetWaitCursor(true);

    const AttrBoxes boxes{form_.CheckBox3->isChecked(), form_.CheckBox4->isChecked(),
                          form_.CheckBox8->isChecked()};
    DetailWork details;
    const FolderListing listing = ListFolderNames(
        form_.drives, path, boxes, {form_.icons.FolderIconIndex, form_.icons.FileIconIndex},
        form_.ResultRecords, details);
    form_.ResultRecords.shrink_to_fit();
    // By name, ascending (folders first), under the name column's ascending mark: the order
    // the header shows, whatever column the last sort took.
    SortRecords(form_.ResultRecords, kColumnName, /*ascending=*/true);
    form_.list_->ShowNameSort();
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
    StartDetails(std::move(details));
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
    form_.StatusPanel1->setText(NativeText(native));

    if (listing == FolderListing::Unreadable)
        GetDialogs().ShowMessage(
            &form_,
            QStringLiteral("フォルダ「%1」の内容を読み取れません。\nアクセス権を確認して下さい。")
                .arg(NativeText(native)));
    if (!form_.settings.IconsFromFiles && !form_.ResultRecords.empty()) {
        // Without the setting the rows' own icons come from a thread, else as the list shows them.
        iconThread_ = std::make_shared<TIconSetThread>(
            [this](int32_t index) { return SetIconSynced(index); });
        iconThread_->OnTerminate = [this] { BackgroundEnded(); };
        iconThread_->Start();
    }
    BackgroundEnded();
    return true;
}

void FolderBrowser::BrowseInto(const std::string& path) {
    BrowseFolder(path);
    form_.BrowsedFolder = path;
    form_.list_->SetListBackground(kBrowsingColour);  // a search sets it back
    form_.SpeedButton4->setEnabled(true);
}

bool FolderBrowser::BrowseIntoRow(int row) {
    if (row < 0 || row >= form_.list_->Model()->ItemCount() ||
        static_cast<size_t>(row) >= form_.ResultRecords.size())
        return false;
    const LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
    const std::string path = record.FullPath();  // the records are refilled below
    const std::string native = form_.drives.ToNative(path);
    if (!native.empty() && DirectoryExistsNative(native)) {
        BrowseInto(path);
        return true;
    }
    if (record.Kind == kKindFolder || record.Kind == kKindDrive) {
        // A folder row whose folder went away since it was listed.
        GetDialogs().ShowMessage(&form_,
                                 QStringLiteral("フォルダ「%1」が見つかりません。")
                                     .arg(native.empty() ? ToQString(path) : NativeText(native)));
        form_.ResultRecords[static_cast<size_t>(row)]->NotFound = true;
        form_.list_->Model()->RowsChanged(row, row);
        return true;
    }
    return false;
}

void FolderBrowser::GoUpOneFolder() {
    const UpStep step = OneFolderUp(form_.BrowsedFolder);
    form_.BrowsedFolder = step.parent;
    const std::string native = form_.drives.ToNative(step.parent);
    if (!step.parent.empty() && !native.empty() && DirectoryExistsNative(native))
        BrowseFolder(step.parent);
    else
        ShowDriveList();
    SelectByCaption(step.name, /*makeVisible=*/true);
    BackgroundEnded();
    if (form_.BrowsedFolder.empty()) form_.SpeedButton4->setEnabled(false);
}

void FolderBrowser::SelectByCaption(const std::string& name, bool makeVisible) {
    const int count = std::min<int>(form_.list_->Model()->ItemCount(),
                                    static_cast<int>(form_.ResultRecords.size()));
    for (int row = 0; row < count; ++row) {
        if (form_.ResultRecords[static_cast<size_t>(row)]->Name() != name) continue;
        ResultModel* model = form_.list_->Model();
        form_.ListView1->SelectionModel()->setCurrentIndex(
            model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (makeVisible) form_.ListView1->EnsureVisible(row, /*partialOk=*/true);
        return;
    }
}

void FolderBrowser::ShowDriveList() {
    // Drive rows are no search hits: the commands on hits (delete among them) do not apply.
    form_.ShowingSearchResults = false;
    EmptyList();
    for (const Drive& drive : form_.drives.Drives()) {
        std::string label;
        if (!DriveIsReady(drive.directory, label)) continue;  // left out without a word
        uint64_t total = 0, free = 0;
        GetDriveSpace(drive.directory, total, free);
        auto record = std::make_unique<LISTDATA>();
        const std::string letter = std::string(1, drive.letter) + ":";
        record->SetFullPath(letter + "\\");
        // The file system's label and the letter the drive box takes; the path column shows the
        // drive's folder.
        record->SetName(FromUtf8(label.empty() ? "ローカル ディスク" : label) + " (" + letter +
                        ")");
        record->SizeKB = total / 1024;
        record->ImageIndex = form_.shellIcons.GetDriveIcon();
        record->OverlayIndex = -1;
        record->Kind = kKindDrive;
        record->IconDone = true;
        form_.ResultRecords.push_back(std::move(record));
    }
    form_.ResultRecords.shrink_to_fit();
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
}

void FolderBrowser::AttrBoxChanged() {
    if (form_.BrowsedFolder.empty()) return;
    if (!ShowFolder(form_.BrowsedFolder))
        GetDialogs().ShowMessage(&form_,
                                 QStringLiteral("フォルダ「%1」が見つかりません。")
                                     .arg(NativeText(form_.drives.ToNative(form_.BrowsedFolder))));
}

}  // namespace kestrel
