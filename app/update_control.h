// The list update from the window: the update command and its dialog, the start and the end of
// a build in both modes, the cancel button and the progress text, the unattended update, the
// schedule command and Plover, the notice in the menu bar. Owns the builder thread and the
// building set; the live list it fills or replaces belongs to the list's owner (ListOwner), which
// keeps the list before a normal update aside and saves a completed one. Main thread; the builder
// reaches it only through its hand-offs (ListBuilderHost).
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "index/list_builder.h"
#include "index/search_list.h"

class QByteArray;
class QWidget;

namespace kestrel {

class TOstraSearcher;

class UpdateControl : private ListBuilderHost {
  public:
    explicit UpdateControl(TOstraSearcher& form);
    ~UpdateControl() override;
    UpdateControl(const UpdateControl&) = delete;  // owns the builder thread
    UpdateControl& operator=(const UpdateControl&) = delete;

    void SearchNewMenuClick();
    void StartListUpdate();
    void ListBuilderDone();
    void StopListBuilder();
    void CancelBtnClick();
    void Timer4Timer();
    void N12Click();
    void NotifyPlover(uint32_t code, const QByteArray& text);
    void PaintMenuBarNotice(const QString& text);

    TCreateListThread* Builder() const { return builder_.get(); }
    // A normal update writes the live lists: no search may start.
    bool FillingLiveList() const { return fillingLiveList_; }
    const SearchList& BuildingList() const { return buildingList; }

    bool ShutdownAfterUpdate = false;
    bool ForceShutdown = false;
    bool ScheduledUpdate = false;  // started by Timer3: Plover is told at its end
    QString UpdateNotice;
    int MenuNoticeLeft = 0;
    std::vector<std::string> DriveList;

  private:
    // The builder's side (its hand-offs).
    void SetProgressCaption(const std::string& text) override;
    void StartProgressTimer() override;
    void StopProgressTimer() override;
    void StopSearchThreads() override;
    void ShowListInfo() override;
    void ReloadSearchList() override;
    void ScheduledUpdateFinished() override;
    // Plover hears that its update is done once the new list is on disk (or its save failed):
    // it may end the session right after.
    void TellPloverOnceSaved();
    // After a completed update: drives whose folder is missing were listed empty.
    void ReportMissingDriveFolders();
    // Update-and-search mode: the list built apart replaces the live one.
    void InstallBuiltList();

    TOstraSearcher& form_;
    std::shared_ptr<TCreateListThread> builder_;  // shared: a stop may run inside a stop's wait
    SearchList buildingList;
    SearchList builtList_;  // update-and-search: the completed list, until the owner takes it
    bool fillingLiveList_ = false;
    bool ploverAwaitsSave_ = false;
    QPointer<QWidget> focusBeforeUpdate_;  // a search input that had the focus
    bool progressSecondSymbol_ = false;
};

}  // namespace kestrel
