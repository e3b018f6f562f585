// The pickup list: the user's own list of chosen files and folders in "data/hitkeep.txt",
// shown in the result list while HitListSpBtn is down; rows are added from the context menu and,
// while the list is shown, the delete command removes them from it after a question. Owns no
// state beyond the file, which it reads whole for each command, and the thread that reads a
// large one for showing. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class TOstraSearcher;
class PickupLoadThread;

class PickupList {
  public:
    explicit PickupList(TOstraSearcher& form);
    ~PickupList();  // stops a load that is still running
    PickupList(const PickupList&) = delete;
    PickupList& operator=(const PickupList&) = delete;

    void N15Click();
    void HitListSpBtnClick();
    bool ConfirmPickupRemoval();
    void RemoveFromPickupList();
    std::string PickupFile() const;
    // Whether a large pickup list is still being read for showing (tests and benchmarks).
    bool Loading() const;

  private:
    // Every line: false when a file is there that cannot be read (the user has been told).
    bool Load(std::vector<std::string>& lines);
    void Save(const std::vector<std::string>& lines);
    void StopLoad();
    // Main thread: the records of a finished load become the rows, unless something else has
    // filled the list since the button went down.
    void ShowLoaded(PickupLoadThread& load);

    TOstraSearcher& form_;
    std::shared_ptr<PickupLoadThread> load_;
};

}  // namespace kestrel
