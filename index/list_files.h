// The six list files in appDir/data: loading, saving (all or nothing: every file is written to a
// temporary file first and only then renamed), the list summary and the drive-run tables.
// Main thread.
#pragma once

#include <functional>
#include <string>

#include "index/search_list.h"

namespace kestrel {

// appDir is the program's native folder with a trailing "/".
std::string DataDir(const std::string& appDir);

// Replaces the four lists by the contents of sach.txt, sachfile.txt, sachinfo1.txt and
// sachinfo2.txt when all four exist; otherwise changes nothing and returns false.
bool LoadSearchList(const std::string& appDir, SearchList& list);
// Reads folderdat.txt and filedat.txt into the drive-run tables; a missing file leaves its
// table empty.
void LoadDriveCounts(const std::string& appDir, SearchList& list);
// Writes all six files; false (and the old files untouched) when any cannot be written.
bool SaveSearchList(const std::string& appDir, const SearchList& list);

struct ListInfoText {
    std::string text;  // " Folder: 1,234  File: 56,789"
    std::string hint;  // UTF-8: "検索リストの情報|リストを更新した日時 yyyy/mm/dd hh:nn"
};
ListInfoText ShowListInfo(const std::string& appDir, const SearchList& list);

// Recomputes both drive-run tables from the lists; pump() runs every few thousand entries so a
// window stays responsive.
void RebuildDriveCounts(SearchList& list, const std::function<void()>& pump = {});

}  // namespace kestrel
