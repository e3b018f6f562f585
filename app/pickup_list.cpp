#include "app/pickup_list.h"

#include <sys/stat.h>

#include <atomic>
#include <optional>

#include <QFile>
#include <QLabel>
#include <QToolButton>

#include "app/main_window.h"
#include "app/result_list.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "platform/find_entry.h"
#include "platform/thread.h"
#include "view/folder_entries.h"
#include "view/pickup_file.h"
#include "view/sorting.h"

namespace kestrel {

namespace {

const QString kPickupCaption = QStringLiteral("名前  [ ピックアップリスト ]");

// A file this small (a few thousand lines, what a person picks by hand) is shown at once; a
// larger one is read and its entries looked up on a thread, so typing never waits for it.
constexpr off_t kLoadAtOnceBytes = 256 * 1024;

// Looks each line's path up on the disk and makes a record of each one found.
struct PickupLoad {
    bool readable = true;
    ResultRecords records;
};

PickupLoad LoadPickupRecords(const std::string& file, const DriveTable& drives, int folderIcon,
                             int fileIcon, const std::atomic<bool>& stop) {
    PickupLoad load;
    std::vector<std::string> lines;
    load.readable = LoadPickupFile(file, lines);
    load.records.reserve(lines.size());
    for (const std::string& native : lines) {
        if (stop.load(std::memory_order_relaxed)) break;
        // Entries that are gone, or lie on no drive, are left out of the list and kept in the file.
        FindRecord entry;
        const std::optional<std::string> path = drives.ToProgram(native);
        if (!path || !StatEntry(native, entry)) continue;
        auto record = std::make_unique<LISTDATA>();
        StoreFoundEntry(*record, *path, entry, /*isFile=*/!entry.isDirectory);
        record->ImageIndex = entry.isDirectory ? folderIcon : fileIcon;
        record->OverlayIndex = -1;
        load.records.push_back(std::move(record));
    }
    load.records.shrink_to_fit();
    return load;
}

}  // namespace

// Reads the pickup list for showing; the records go to the main thread whole, in OnTerminate.
class PickupLoadThread : public Thread {
  public:
    PickupLoadThread(std::string file, DriveTable drives, int folderIcon, int fileIcon)
        : file_(std::move(file)),
          drives_(std::move(drives)),
          folderIcon_(folderIcon),
          fileIcon_(fileIcon) {}
    ~PickupLoadThread() override { stop = true; }
    PickupLoadThread(const PickupLoadThread&) = delete;  // owns a running thread
    PickupLoadThread& operator=(const PickupLoadThread&) = delete;

    std::atomic<bool> stop{false};
    PickupLoad result;  // main thread, once Execute has returned

  protected:
    void Execute() override {
        result = LoadPickupRecords(file_, drives_, folderIcon_, fileIcon_, stop);
    }

  private:
    const std::string file_;
    const DriveTable drives_;
    const int folderIcon_, fileIcon_;
};

PickupList::PickupList(TOstraSearcher& form) : form_(form) {}

PickupList::~PickupList() {
    StopLoad();
}

bool PickupList::Loading() const {
    return load_ && !load_->Terminated();
}

void PickupList::StopLoad() {
    if (!load_) return;
    std::shared_ptr<PickupLoadThread> load = std::move(load_);
    load->stop = true;
    load->WaitFor();
}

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
    StopLoad();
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

    model.SetColumnCaption(kColumnName, kPickupCaption);
    form_.ShowingSearchResults = false;
    struct stat info;
    const bool large = stat(PickupFile().c_str(), &info) == 0 && info.st_size > kLoadAtOnceBytes;
    auto load = std::make_shared<PickupLoadThread>(
        PickupFile(), form_.drives, form_.icons.FolderIconIndex, form_.icons.FileIconIndex);
    if (!large) {
        // Read here, so that the rows are there when the click returns.
        load->result = LoadPickupRecords(PickupFile(), form_.drives, form_.icons.FolderIconIndex,
                                         form_.icons.FileIconIndex, load->stop);
        ShowLoaded(*load);
        return;
    }
    form_.StatusPanel0->setText(QString());
    PickupLoadThread* raw = load.get();
    // A stopped load is being waited for by StopLoad, perhaps while the window goes: it touches
    // nothing then.
    load->OnTerminate = [this, raw] {
        if (!raw->stop.load() && load_.get() == raw) ShowLoaded(*raw);
    };
    load_ = load;
    load->Start();
}

void PickupList::ShowLoaded(PickupLoadThread& load) {
    if (!load.result.readable)
        GetDialogs().ShowMessage(&form_,
                                 QStringLiteral("ピックアップリスト「%1」を読み込めません。")
                                     .arg(QFile::decodeName(PickupFile().c_str())));
    // A search, a browsed folder or the button let up since: the rows are not ours to fill.
    if (!form_.HitListSpBtn->isChecked() || !form_.ResultRecords.empty() ||
        !form_.BrowsedFolder.empty() || form_.ShowingSearchResults)
        return;
    form_.ResultRecords = std::move(load.result.records);
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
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
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    while (!rows.isEmpty() && static_cast<size_t>(rows.last()) >= form_.ResultRecords.size())
        rows.removeLast();
    // One pass over the file and one over the rows, however many there are.
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(rows.size()));
    for (int row : rows)
        paths.push_back(
            form_.drives.ToNative(form_.ResultRecords[static_cast<size_t>(row)]->FullPath()));
    const std::vector<bool> removed = RemovePickupPaths(lines, paths);
    // A selected row whose path is not in the file stays.
    QList<int> doomed;
    for (size_t i = 0; i < removed.size(); ++i)
        if (removed[i]) doomed << rows[static_cast<qsizetype>(i)];
    size_t next = 0, kept = 0;
    for (size_t row = 0; row < form_.ResultRecords.size(); ++row) {
        if (next < static_cast<size_t>(doomed.size()) && static_cast<size_t>(doomed[next]) == row) {
            ++next;
            continue;
        }
        form_.ResultRecords[kept++] = std::move(form_.ResultRecords[row]);
    }
    form_.ResultRecords.resize(kept);
    if (lines.size() != before) Save(lines);
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
}

}  // namespace kestrel
