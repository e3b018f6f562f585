// A plain INI file as the settings use it: sections and keys compared without regard to ASCII
// case, values trimmed. Reading never fails: a missing or damaged file is an empty one, and Load
// tells the caller which it met, so that a file that is there but could not be read is never
// replaced by what was not read from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrel {

class IniFile {
  public:
    enum class LoadResult {
        Read,
        Missing,     // no such file (a dangling link too): nothing is lost by making it
        Unreadable,  // there, but too large, no regular file, a link loop or not readable
    };
    static IniFile Load(const std::string& path, LoadResult* result = nullptr);
    static IniFile Parse(std::string_view text);

    bool HasSection(std::string_view section) const;
    // nullptr when the key is missing.
    const std::string* Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& fallback) const;
    // A decimal integer; the fallback when missing or not a number.
    int64_t ReadInteger(std::string_view section, std::string_view key, int64_t fallback) const;
    // An integer other than 0 is true; the fallback when missing or not a number.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // Sets a value, keeping the order of existing keys and appending new ones.
    void Write(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;  // CR LF line ends
    // Through a temporary file and a rename. A symbolic link stays: the file it names (after
    // every link of the chain) is replaced, beside itself. False for a link loop.
    bool Save(const std::string& path) const;

  private:
    // Names compare without regard to ASCII case; the first spelling is kept.
    struct FoldedHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const;
    };
    struct FoldedEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    template <typename T>
    using FoldedMap = std::unordered_map<std::string, T, FoldedHash, FoldedEqual>;

    // The vectors keep the file's order for Text(); the maps make a lookup constant time, so a
    // file with many keys or sections loads in linear time.
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        FoldedMap<size_t> positions;  // key -> index in values
        // Lines the reader does not take (comments, lines without "=", a repeated key), kept
        // for Text() before the value of the index they precede (values.size(): at the end).
        std::vector<std::pair<size_t, std::string>> keptLines;
    };
    const Section* FindSection(std::string_view name) const;
    Section& SectionFor(std::string_view name);  // made at the end when missing
    std::vector<Section> sections_;
    std::vector<std::string> preamble_;   // lines before the first section, kept likewise
    FoldedMap<size_t> sectionPositions_;  // name -> index in sections_
};

// Parses a decimal integer with an optional sign and surrounding blanks.
bool ParseInteger(std::string_view text, int64_t& value);

}  // namespace kestrel
