// The pickup list: the user's own list of chosen files and folders in "data/hitkeep.txt",
// shown in the result list while HitListSpBtn is down; rows are added from the context menu and,
// while the list is shown, the delete command removes them from it after a question. Owns no
// state beyond the file, which it reads whole for each command. Main thread.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

class TOstraSearcher;

class PickupList {
  public:
    explicit PickupList(TOstraSearcher& form);
    PickupList(const PickupList&) = delete;
    PickupList& operator=(const PickupList&) = delete;

    void N15Click();
    void HitListSpBtnClick();
    bool ConfirmPickupRemoval();
    void RemoveFromPickupList();
    std::string PickupFile() const;

  private:
    // Every line: false when a file is there that cannot be read (the user has been told).
    bool Load(std::vector<std::string>& lines);
    void Save(const std::vector<std::string>& lines);

    TOstraSearcher& form_;
};

}  // namespace kestrel
