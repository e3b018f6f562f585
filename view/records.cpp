#include "view/records.h"

#include <thread>

#include "index/search_list.h"
#include "platform/drives.h"

namespace kestrel {

const std::string& LISTDATA::FullPath() const {
    MakeTexts();
    return fullPath_;
}

const std::string& LISTDATA::Name() const {
    MakeTexts();
    return name_;
}

const std::string& LISTDATA::Date() const {
    MakeTexts();
    return date_;
}

// A text set on a bound record keeps the others: they are made first.
void LISTDATA::SetFullPath(std::string text) {
    MakeTexts();
    fullPath_ = std::move(text);
}

void LISTDATA::SetName(std::string text) {
    MakeTexts();
    name_ = std::move(text);
}

void LISTDATA::SetDate(std::string text) {
    MakeTexts();
    date_ = std::move(text);
}

void LISTDATA::BindToList(const SearchList& list, bool created) {
    fullPath_.clear();
    name_.clear();
    date_.clear();
    list_ = &list;
    created_ = created;
}

// The texts a search hit has always had: a folder's path and last component, a file's folder
// path + "\" + name, and the chosen time of its info line.
void LISTDATA::MakeTexts() const {
    if (!list_) return;
    fullPath_ = RecordPathText(*this);
    char buffer[16];
    date_ = RecordDateView(*this, buffer);
    name_ = RecordNameView(*this);
    list_ = nullptr;
}

void MakeRecordTexts(ResultRecords& records) {
    for (const auto& record : records) record->MakeTexts();
}

std::string_view RecordNameView(const LISTDATA& record) {
    const SearchList* list = record.BoundList();
    if (!list) return record.Name();
    const auto index = static_cast<size_t>(record.ListIndex);
    return record.Kind == kKindFolder ? list->FolderName(index) : list->FileName(index);
}

std::string RecordPathText(const LISTDATA& record) {
    const SearchList* list = record.BoundList();
    if (!list) return record.FullPath();
    const auto index = static_cast<size_t>(record.ListIndex);
    if (record.Kind == kKindFolder) return std::string(list->FolderPath(index));
    const std::string_view folder = list->FolderPath(list->FileFolder(index));
    const std::string_view name = list->FileName(index);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(1, '\\').append(name);
    return path;
}

std::string_view RecordDateView(const LISTDATA& record, char buffer[16]) {
    const SearchList* list = record.BoundList();
    if (!list) return record.Date();
    const auto index = static_cast<size_t>(record.ListIndex);
    return record.Kind == kKindFolder ? list->FolderDateText(index, record.BoundToCreated(), buffer)
                                      : list->FileDateText(index, record.BoundToCreated(), buffer);
}

void ClearResultList(ResultRecords& records) {
    // Records go in the reverse order of their creation; popping keeps the list valid throughout.
    while (!records.empty()) records.pop_back();
}

void ReleaseRecords(ResultRecords& records) {
    // Below this a clear takes well under a millisecond.
    constexpr size_t kManyRecords = 8192;
    if (records.size() < kManyRecords) {
        ClearResultList(records);
        return;
    }
    // The records own only their own texts: nothing else refers to them once they leave the list.
    std::thread([old = std::move(records)]() mutable { ClearResultList(old); }).detach();
    records = ResultRecords();
}

std::string AttrText(uint8_t code) {
    std::string text;
    for (const AttrLetter& entry : kAttrLetters)
        if (code & entry.bit) text += entry.letter;
    return text;
}

bool RecordMissing(const LISTDATA& record, const DriveTable& drives, bool checkExistence) {
    return record.NotFound || (checkExistence && !PathExists(drives, record.FullPath()));
}

bool PathExists(const DriveTable& drives, std::string_view programPath) {
    // A path on a drive the table does not know converts to nothing: like a drive that is not
    // ready, it cannot be opened.
    const std::string nativePath = drives.ToNative(programPath);
    if (nativePath.empty()) return false;
    return PathExistsNative(nativePath);
}

}  // namespace kestrel
