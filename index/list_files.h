// The six list files in dataRoot/data: loading, saving (all or nothing: every file is written
// to a temporary file first and only then renamed), the list summary and the drive-run tables.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "index/search_list.h"

namespace kestrel {

// dataRoot is the data root (DataRoot: the program's folder of a portable copy, else the
// user's data folder), never merely the program's folder, with a trailing "/".
std::string DataDir(const std::string& dataRoot);

// What a load found wrong with the list files, for the user to hear of it.
enum class ListDamage {
    None,
    // One of the four is there but is no regular file (a folder, a FIFO, a device) or cannot
    // be read: nothing is loaded, as when one is missing.
    Unreadable,
    // They differ from the record of the last save and no previous set is kept: loaded as they
    // are, which may be anything from a few lost lines to an empty list.
    Unverified,
};

// Reads a file that belongs to one set beside the six (the change journal, bound to the set's
// generation) within a load's look at the set: after the set's files, before the load checks
// that they still are the set. What it read in its last call, with the generation the load
// gives, belongs to the set loaded. It may be called several times (a save came in between),
// and must neither load nor save the list (the last look holds the save lock).
using SetCompanionRead = std::function<void(uint64_t generation)>;

// Replaces the four lists by the contents of sach.txt, sachfile.txt, sachinfo1.txt and
// sachinfo2.txt when all four exist, and the drive-run tables by those of the same set;
// otherwise changes nothing and returns false. Every load reads one whole set (see
// ListSetSource): the record is looked at again after the files were read, and they are read
// again when a save replaced them meanwhile; a load that keeps meeting saves at last waits for
// the one under way and reads while the next waits. Loads first remove temporary files of dead
// writers. No file is opened in a way that could block (a FIFO in a file's place). generation
// receives the generation of the set read (0 for files without a record), the one to base a
// save of this list on.
bool LoadSearchList(const std::string& dataRoot, SearchList& list, ListDamage* damage = nullptr,
                    uint64_t* generation = nullptr, const SetCompanionRead& alsoRead = {});
// The same from the text files alone, leaving any image aside: the image was found damaged. A
// new image of them is written for the next start. The set read may be a newer one than the
// list held: its generation replaces the one a save is based on.
bool ReloadSearchListFromText(const std::string& dataRoot, SearchList& list,
                              uint64_t* generation = nullptr,
                              const SetCompanionRead& alsoRead = {});
// Reads folderdat.txt and filedat.txt of one whole set into the drive-run tables; a missing
// file leaves its table empty. For a list whose entries come from elsewhere: LoadSearchList
// brings the tables of the set it read, and this, called after it, may read those of a set
// saved since.
void LoadDriveCounts(const std::string& dataRoot, SearchList& list);
// Writes all six files and a record of them (sachlist.manifest); false (and the old files
// untouched) when any cannot be written. A save killed at any moment leaves the previous set or
// the new one for the next load, never a mix of them.
bool SaveSearchList(const std::string& dataRoot, const SearchList& list);

// Any generation on disk may be saved over.
constexpr uint64_t kAnyGeneration = ~uint64_t{0};
enum class SaveOutcome {
    Saved,
    Failed,       // nothing changed on disk
    NewerOnDisk,  // another program saved a set newer than basedOn: it stays, nothing written
};
// SaveSearchList for a list loaded from (or last saved as) generation basedOn: a set of a
// higher generation on disk is never replaced. savedGeneration receives the new set's.
SaveOutcome SaveSearchListOver(const std::string& dataRoot, const SearchList& list,
                               uint64_t basedOn, uint64_t* savedGeneration = nullptr);

// Where the files that a load reads come from.
enum class ListSetSource {
    Unrecorded,  // no record (written by an older version): the files as they are
    Saved,       // the files that the last save recorded
    Previous,    // a save was cut short while renaming its files: the whole set before it
    Unverified,  // the files differ from their record and no previous set is kept: as they are
};
ListSetSource CheckListSet(const std::string& dataRoot);

// Makes SaveSearchList return after the given step as if killed there (0: never). Steps: 1 the
// files are written, 2 the previous set is kept, 3 the new record is in place, 4-9 after each
// of the six renames, 10 the previous set's record is gone.
void SetSaveStopForTesting(int step);
// Runs hook (when set; main thread, no load running) in every load after it has read each file
// of the set: 0-5 in the order of the save, -1 for the image.
void SetLoadHookForTesting(std::function<void(int file)> hook);

struct ListInfoText {
    std::string text;  // " Folder: 1,234  File: 56,789"
    std::string hint;  // UTF-8: "検索リストの情報|リストを更新した日時 yyyy/mm/dd hh:nn"
};
ListInfoText ShowListInfo(const std::string& dataRoot, const SearchList& list);

// Recomputes both drive-run tables from the lists; pump() runs every few thousand entries so a
// window stays responsive.
void RebuildDriveCounts(SearchList& list, const std::function<void()>& pump = {});

}  // namespace kestrel
