// A plain INI file as the settings use it: sections and keys compared without regard to ASCII
// case, values trimmed. Reading never fails: a missing or damaged file is an empty one.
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
    static IniFile Load(const std::string& path);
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
    std::string Text() const;                  // CR LF line ends
    bool Save(const std::string& path) const;  // through a temporary file and a rename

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
    };
    const Section* FindSection(std::string_view name) const;
    Section& SectionFor(std::string_view name);  // made at the end when missing
    std::vector<Section> sections_;
    FoldedMap<size_t> sectionPositions_;  // name -> index in sections_
};

// Parses a decimal integer with an optional sign and surrounding blanks.
bool ParseInteger(std::string_view text, int64_t& value);

}  // namespace kestrel
