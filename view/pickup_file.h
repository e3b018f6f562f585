// The pickup list file ("data/hitkeep.txt"): one full path per line, CR LF after every line, in
// the order the paths were added, each path at most once (letters compared without case). The
// file is read whole for each operation and written whole, through a temporary file, when
// something changed. Any thread, one operation at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The path of the pickup file of the data folder (with or without its trailing "/").
std::string PickupFilePath(std::string_view dataFolder);

// The lines of a file's content. Damage loses only what it touches: a line holding a zero byte
// and an empty line are dropped, a last line without its CR LF is kept, lone LF or CR end a line
// too, and a line too long to be a path is dropped.
std::vector<std::string> ParsePickupLines(std::string_view content);
std::string FormatPickupLines(const std::vector<std::string>& lines);

// A missing file is an empty list (true); false only when a file is there but cannot be read.
bool LoadPickupFile(const std::string& path, std::vector<std::string>& lines);
bool SavePickupFile(const std::string& path, const std::vector<std::string>& lines);

// The position of the path among the lines, letters compared without case; -1 when absent.
int FindPickupLine(const std::vector<std::string>& lines, std::string_view path);
// Appends each path not yet among the lines; returns how many were appended. Linear in lines
// plus paths: a list of a million lines takes a million rows in one go.
int AddPickupPaths(std::vector<std::string>& lines, const std::vector<std::string>& paths);
// Takes out, for each path, the first line that equals it (letters without case) and is not
// taken out yet; removed[i] tells whether paths[i] found one. Linear, as above.
std::vector<bool> RemovePickupPaths(std::vector<std::string>& lines,
                                    const std::vector<std::string>& paths);

}  // namespace kestrel
