// What a whole path must hold for a path search to match it, and where in a list's entries that
// can lie, so that the trigram index of the names narrows a path search down.
//
// A file's path is its folder's native path, "/", and its native name; a name holds no "/". So
// a literal lies in the folder's path, or in the name, or across the "/" between them: then the
// folder's path ends with the literal up to its last "/" and the name starts with the rest. The
// folders are far fewer than the files and each folder's path is read once for all of them; the
// names are looked up in the index.
//
// Every answer is a filter that never drops a match: each entry it keeps is still tested by the
// full matcher. Made on the search thread, then only read, by any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/gram_index.h"
#include "platform/drives.h"
#include "search/query.h"

namespace kestrel {

// What DriveTable::ToNative makes of a folder's program path, into `out` (whose buffer a caller
// keeps from folder to folder); false when it names no native path. A path without escapes in
// UTF-8 is only copied, its separators turned.
bool NativeFolderPath(const DriveTable& drives, std::string_view programPath, std::string& out);

class PathLiterals {
  public:
    // Bits of the literals (leaf i is bit i) that a folder's path holds.
    struct FolderBits {
        uint64_t self = 0;   // its own path (the folder entry's path) holds the literal
        uint64_t files = 0;  // every file of it holds the literal in its path
        uint64_t gated = 0;  // its files whose name the index finds for the literal's rest do
    };

    explicit PathLiterals(const SearchQuery& query);

    // Whether any entry can be left out at all: false for a folded search (whose keys are no
    // bytes of the paths) and for queries without a literal every match needs.
    bool Narrows() const { return narrows_; }

    // The bits of a folder whose native path (no "/" at its end, unless it is "/") is `native`.
    FolderBits OfFolder(std::string_view native) const;

    // Whether a folder entry whose bits are `self` may match.
    bool FolderMayMatch(uint64_t self) const { return !narrows_ || Holds(root_, self); }

    // names[i]: the files whose name the index finds for literal i's name part, ascending (empty
    // for a literal it cannot look for, which then counts as found in every name). False when
    // none could be looked for.
    bool LookUpNames(const GramIndex* grams, bool throughFile,
                     std::vector<std::vector<uint32_t>>& names);

    // The bits of a file from its folder's bits and the literals whose name list holds it.
    uint64_t FileBits(const FolderBits& folder, uint64_t inNames) const {
        return folder.files | ((inNames | unlooked_) & (nameOnly_ | folder.gated));
    }
    // Whether the files of a folder with these bits may match where the index found none of
    // their names: what every file of a folder without bits is tested by.
    bool ForcesFiles(const FolderBits& folder) const {
        return folder.files != 0 || (folder.gated & unlooked_) != 0;
    }
    bool FileMayMatch(uint64_t bits) const { return !narrows_ || Holds(root_, bits); }

    size_t LeafCount() const { return leaves_.size(); }

  private:
    enum class Kind { Any, None, Leaf, All, AnyOf };
    struct Node {
        Kind kind = Kind::Any;
        size_t leaf = 0;
        std::vector<Node> parts;
    };
    struct Leaf {
        std::string native;  // lower-cased
        std::string head;    // native up to and with its last "/"; empty when it holds none
        std::string name;    // list form of the part a name can hold; empty: the index cannot say
    };

    Node FromLiteralQuery(const LiteralQuery& query);
    Node AddLeaf(std::string native, std::string listRest);
    static bool Holds(const Node& node, uint64_t bits);

    std::vector<Leaf> leaves_;
    Node root_;
    bool narrows_ = false;
    uint64_t unlooked_ = ~uint64_t{0}, nameOnly_ = 0;
};

}  // namespace kestrel
