// The list builder: TCreateListThread walks every drive of the drive list into the search list,
// directly into the live lists (normal mode) or into the building set that replaces them when
// the walk completes (update-and-search mode). Folders are read ahead on several threads; the
// entries are recorded in walk order all the same.
//
// Everything the builder shows or changes outside its lists goes to the owner on the main thread
// (Synchronize). The owner stops a build by setting BuilderIdle and then waiting for the thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/engine_flags.h"
#include "index/search_list.h"
#include "platform/drives.h"
#include "platform/thread.h"

namespace kestrel {

// The owner's side of a build. Every call runs on the main thread.
class ListBuilderHost {
  public:
    virtual ~ListBuilderHost() = default;
    virtual void SetProgressCaption(const std::string& text) = 0;  // Panel3
    virtual void StartProgressTimer() {}                           // Timer4
    virtual void StopProgressTimer() {}
    virtual void StopSearchThreads() {}
    virtual void ShowListInfo() {}
    // After a cancelled build in normal mode: the live lists back from the list files.
    virtual void ReloadSearchList() = 0;
    // A scheduled build completed (Plover is told).
    virtual void ScheduledUpdateFinished() {}
};

struct BuildSettings {
    bool searchWhileUpdating = false;  // "upmode"
    bool scheduledUpdate = false;      // started by a schedule; cleared at the end
};

class TCreateListThread : public Thread {
  public:
    TCreateListThread(ListBuilderHost& host, EngineFlags& flags, const DriveTable& drives,
                      std::vector<std::string> driveList, SearchList& live, SearchList& building,
                      BuildSettings settings);
    ~TCreateListThread() override;

    std::string ProgressText;

  protected:
    void Execute() override;

  private:
    void SetProgressText(const std::string& text);
    void BuildSearchList();

    ListBuilderHost& host_;
    EngineFlags& flags_;
    const DriveTable& drives_;
    std::vector<std::string> driveList_;
    SearchList& live_;
    SearchList& building_;
    BuildSettings settings_;
};

// Records the contents of the folder at programPath (whose own entry the caller has just
// appended) into the lists, depth first; stops at the next entry once flags.BuilderIdle is set.
// Does not enter links, the roots of other drives or other file systems, and reads each folder
// only while its path still names the folder its parent listed. false when the drive's folder
// cannot be opened as the table names it (nothing recorded).
bool WalkFolder(const DriveTable& drives, const std::string& programPath, SearchList& lists,
                EngineFlags& flags);

// How many entries the helper threads may read ahead of the walk (0 restores the default).
void SetWalkReadAheadForTesting(int64_t entries);

// Lets a test change the (device, inode) the walk sees for a folder at a native path, standing in
// for a bind mount. Set while no walk runs; null restores the real identities.
using WalkIdentityHook = void (*)(const std::string& nativePath, uint64_t& device, uint64_t& inode);
void SetWalkIdentityForTesting(WalkIdentityHook hook);

// The info fields of a time as the list records it: local time, "1900/01/01 00:00" when the
// conversion fails.
PackedTime PackLocalTime(int64_t secondsSinceEpoch);

}  // namespace kestrel
