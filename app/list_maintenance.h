// List maintenance at the window: the survey of missing rows (Tool menu), the clean-up of the
// whole search list (Tool menu, with its question) and the removal of the selected rows' entries
// after their files were deleted. Each runs inside the progress dialog, stops a running search
// before it changes the live lists and keeps the result list in step. Main thread.
#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrel {

class TOstraSearcher;

class ListMaintenance {
  public:
    explicit ListMaintenance(TOstraSearcher& form);
    ListMaintenance(const ListMaintenance&) = delete;
    ListMaintenance& operator=(const ListMaintenance&) = delete;

    void NotFileMenuClick();
    void N19Click();
    // Runs RemoveSelectedFromList in the progress dialog ("検索リストの削除").
    void RunRemoveRows(const QList<int>& rows);

    void SurveyMissing();
    // Removes the rows' entries from the search list and the rows from the list: the rows whose
    // files the delete command has just moved to the trash.
    void RemoveSelectedFromList(const QList<int>& rows);
    void CleanSearchList();

    // Frees the records of the rows (any order) and takes them out of the list; search hits
    // also lower the hit count.
    void RemoveRows(QList<int> rows, bool hits);
    // The rows whose paths lie inside one of the folders (program paths): their entries left
    // the search list with the folders'.
    QList<int> RowsBeneath(const std::vector<std::string>& folders) const;

    // Whether the search list may change now. While a normal update fills it, nothing else
    // may: the status bar then says why (`what` names what was refused) and nothing changes.
    bool MayChangeList(const QString& what);
    // A list operation runs in its progress dialog (an update must wait for its end).
    bool Running() const { return running_; }

    bool KeepMissingDrives = true;  // the clean-up's option, taken from its question each time

  private:
    // Runs the work in the progress dialog, marked as running.
    void RunInProgressDialog(std::atomic<bool>& stopFlag, const QString& caption,
                             const QString& message, bool showCount, std::function<void()> work);

    TOstraSearcher& form_;
    bool running_ = false;
};

}  // namespace kestrel
