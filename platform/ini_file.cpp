#include "platform/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/atomic_file.h"

namespace kestrel {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The path with every symbolic link of a chain followed, relative targets taken from the link's
// folder; the last one may be missing (a dangling link names the file to make). False for a loop
// or a chain as long as the kernel refuses (40 links).
bool FollowLinks(const std::string& path, std::string& target) {
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = current;
            return true;
        }
        std::string text(4096, '\0');
        const ssize_t length = readlink(current.c_str(), text.data(), text.size());
        if (length <= 0 || static_cast<size_t>(length) >= text.size()) return false;
        text.resize(static_cast<size_t>(length));
        if (text.front() != '/') {
            const size_t slash = current.rfind('/');
            text =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + text;
        }
        current = std::move(text);
    }
    return false;
}

}  // namespace

size_t IniFile::FoldedHash::operator()(std::string_view text) const {
    // FNV-1a over the folded bytes: equal under FoldedEqual means equal hashes.
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(FoldCase(c));
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool IniFile::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool ParseInteger(std::string_view text, int64_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18) return false;
    int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    value = negative ? -result : result;
    return true;
}

IniFile IniFile::Load(const std::string& path, LoadResult* result) {
    std::string text;
    if (ReadWholeFile(path, text)) {
        if (result) *result = LoadResult::Read;
        return Parse(text);
    }
    if (result) {
        // Only a path that names nothing at all is missing; a loop answers ELOOP.
        struct stat info;
        *result = stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)
                      ? LoadResult::Missing
                      : LoadResult::Unreadable;
    }
    return IniFile();
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    Section* current = nullptr;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            if (end == text.size()) break;
            continue;
        }
        // A save writes back what it does not read, as it found it: a person's notes in the
        // file are theirs.
        auto keep = [&ini, &current](std::string_view kept) {
            if (current)
                current->keptLines.emplace_back(current->values.size(), std::string(kept));
            else
                ini.preamble_.emplace_back(kept);
        };
        if (line.front() == '[') {
            size_t close = line.find(']');
            std::string_view name =
                close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
            current = &ini.SectionFor(Trim(name));
        } else if (line[0] == ';' || !current) {
            keep(line);
        } else {
            size_t equals = line.find('=');
            if (equals == std::string_view::npos) {
                keep(line);
            } else {
                std::string key(Trim(line.substr(0, equals)));
                std::string value(Trim(line.substr(equals + 1)));
                // The first one wins.
                if (current->positions.try_emplace(key, current->values.size()).second)
                    current->values.emplace_back(std::move(key), std::move(value));
                else
                    keep(line);
            }
        }
        if (end == text.size()) break;
    }
    return ini;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    auto found = sectionPositions_.find(name);
    return found == sectionPositions_.end() ? nullptr : &sections_[found->second];
}

IniFile::Section& IniFile::SectionFor(std::string_view name) {
    auto [position, added] = sectionPositions_.try_emplace(std::string(name), sections_.size());
    if (added) sections_.push_back(Section{std::string(name), {}, {}, {}});
    return sections_[position->second];
}

bool IniFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

const std::string* IniFile::Find(std::string_view section, std::string_view key) const {
    const Section* found = FindSection(section);
    if (!found) return nullptr;
    auto position = found->positions.find(key);
    return position == found->positions.end() ? nullptr : &found->values[position->second].second;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& fallback) const {
    const std::string* value = Find(section, key);
    return value ? *value : fallback;
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int64_t fallback) const {
    const std::string* text = Find(section, key);
    int64_t value = 0;
    return text && ParseInteger(*text, value) ? value : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
    Section& target = SectionFor(section);
    auto [position, added] = target.positions.try_emplace(std::string(key), target.values.size());
    if (added)
        target.values.emplace_back(std::string(key), std::string(value));
    else
        target.values[position->second].second = std::string(value);
}

std::string IniFile::Text() const {
    std::string text;
    // A first line that begins with a byte-order mark would lose it to the next read, which skips
    // one at the start of the file: one more in front keeps the line as it was.
    if (!preamble_.empty() && preamble_.front().starts_with("\xEF\xBB\xBF")) text = "\xEF\xBB\xBF";
    for (const std::string& line : preamble_) text += line + "\r\n";
    if (!preamble_.empty()) text += "\r\n";
    for (const Section& section : sections_) {
        text += "[" + section.name + "]\r\n";
        auto kept = section.keptLines.begin();
        for (size_t i = 0; i <= section.values.size(); ++i) {
            for (; kept != section.keptLines.end() && kept->first == i; ++kept)
                text += kept->second + "\r\n";
            if (i < section.values.size())
                text += section.values[i].first + "=" + section.values[i].second + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

bool IniFile::Save(const std::string& path) const {
    // Renaming over the link itself would turn it into a file of its own and leave the file it
    // names (in a folder of shared settings, say) with the old values.
    std::string target;
    return FollowLinks(path, target) && WriteFileAtomically(target, Text());
}

}  // namespace kestrel
