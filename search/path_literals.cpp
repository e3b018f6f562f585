/*
 * Turns a search query into a tree of lower-cased literals and tests it against bit sets, one bit
 * per literal. The constructor builds the tree from the query's terms and decides whether it can
 * leave anything out. OfFolder then reads a folder's path once and records which literals it holds
 * or ends in the start of, while LookUpNames asks the trigram index about the part that a file
 * name can hold. The header's FileBits joins both results, and Holds evaluates the tree on them.
 * Uncertainty anywhere sets more bits or yields an Any node, so it can only keep more entries.
 */
#include "search/path_literals.h"

#include "platform/codepage.h"

namespace kestrel {

namespace {

constexpr size_t kMaxLeaves = 64;  // one bit each

// Every ASCII capital byte lower-cased, trail bytes included, on both sides of a comparison: an
// occurrence the matcher finds is still one then, and at worst a few more are kept.
std::string LowerBytes(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Whether the text may hold an escape of the list's UTF-8 form (U+F000..U+F0FF: EF 80..83 xx).
bool MayHoldUtf8Escape(std::string_view text) {
    for (size_t at = text.find('\xEF'); at != std::string_view::npos;
         at = text.find('\xEF', at + 1)) {
        // A lead byte cut off at the end cannot be ruled out, so it counts as an escape and the
        // caller takes the general conversion.
        if (at + 1 == text.size()) return true;
        const auto next = static_cast<uint8_t>(text[at + 1]);
        if (next >= 0x80 && next <= 0x83) return true;
    }
    return false;
}

std::string_view AfterLastSlash(std::string_view text) {
    const size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

}  // namespace

// When the path has no drive form or its drive is unknown, `out` keeps what an earlier call left
// in it, so the result must be checked before `out` is read.
bool NativeFolderPath(const DriveTable& drives, std::string_view path, std::string& out) {
    // In CP932 a "\" may be a trail byte, and escapes need turning back: the general way.
    if (ActiveCodePage() == CodePage::Cp932 || MayHoldUtf8Escape(path)) {
        out = drives.ToNative(path);
        return !out.empty();
    }
    if (path.size() < 2 || path[1] != ':' || (path.size() > 2 && path[2] != '\\')) return false;
    const Drive* drive = drives.Find(path[0]);
    if (!drive) return false;
    const std::string_view rest = path.substr(2);
    if (rest.empty() || rest == "\\") {
        out = drive->directory;
        return !out.empty();
    }
    out.assign(drive->directory == "/" ? std::string_view() : std::string_view(drive->directory));
    const size_t at = out.size();
    out.append(rest);
    // Starts behind the drive's directory, which is already native and where a "\" would be part
    // of a name.
    for (size_t i = at; i < out.size(); ++i)
        if (out[i] == '\\') out[i] = '/';
    return true;
}

PathLiterals::PathLiterals(const SearchQuery& q) {
    if (!q.pathSearch || q.fold || !q.patternError.empty() || q.terms.empty()) return;
    std::vector<Node> terms;
    for (size_t t = 0; t < q.terms.size(); ++t) {
        if (q.HasPatterns() && q.patterns[t]) {
            terms.push_back(FromLiteralQuery(q.patterns[t]->Required()));
        } else if (t >= q.pathTerms.size() || q.pathTerms[t].empty()) {
            terms.push_back(Node{Kind::None, 0, {}});  // an empty term matches nothing
        } else {
            // A name holds the term as the list keeps it only where no escape is involved.
            const std::string& term = q.pathTerms[t];
            // For the term "docs/report" this is "report". If its list form differs, the leaf gets
            // no name part and counts as found in every name.
            const std::string_view rest = AfterLastSlash(term);
            const std::string listRest = ToListName(rest);
            terms.push_back(AddLeaf(term, listRest == rest ? listRest : std::string()));
        }
    }
    if (!q.multipleTerms)
        root_ = std::move(terms[0]);
    else
        root_ = Node{q.allTerms ? Kind::All : Kind::AnyOf, 0, std::move(terms)};
    // With no bits set, a tree that already holds would keep everything. An Any term does that to
    // an OR, but in an AND it merely drops out while the other terms still narrow.
    narrows_ = !Holds(root_, 0);
}

PathLiterals::Node PathLiterals::FromLiteralQuery(const LiteralQuery& query) {
    switch (query.kind) {
        case LiteralQuery::Kind::Any:
            return Node{};
        case LiteralQuery::Kind::Literal:
            // Literals are in the list's form; "/" is the same byte in both.
            return AddLeaf(ToNativeName(query.literal), std::string(AfterLastSlash(query.literal)));
        case LiteralQuery::Kind::All:
        case LiteralQuery::Kind::AnyOf: {
            Node node{query.kind == LiteralQuery::Kind::All ? Kind::All : Kind::AnyOf, 0, {}};
            for (const LiteralQuery& part : query.parts)
                node.parts.push_back(FromLiteralQuery(part));
            return node;
        }
    }
    return Node{};
}

PathLiterals::Node PathLiterals::AddLeaf(std::string native, std::string listRest) {
    // A literal that gets no leaf becomes Any, not None: it then asks for nothing, and no match is
    // lost. The limit also keeps the shifts by a leaf's index within 64 bits.
    if (native.empty() || leaves_.size() == kMaxLeaves) return Node{};
    Leaf leaf;
    leaf.native = LowerBytes(native);
    const size_t slash = leaf.native.rfind('/');
    if (slash != std::string::npos)
        leaf.head = leaf.native.substr(0, slash + 1);
    else
        nameOnly_ |= uint64_t{1} << leaves_.size();
    // The index works on three-byte pieces, so a shorter rest, such as "ab" of "src/ab", is left
    // out and only the folder's path decides.
    if (listRest.size() >= 3) leaf.name = std::move(listRest);
    leaves_.push_back(std::move(leaf));
    return Node{Kind::Leaf, leaves_.size() - 1, {}};
}

// Setting more bits can never turn a true result false, which is why overestimated bits are
// harmless. An All without parts holds, an AnyOf without parts does not.
bool PathLiterals::Holds(const Node& node, uint64_t bits) {
    switch (node.kind) {
        case Kind::Any:
            return true;
        case Kind::None:
            return false;
        case Kind::Leaf:
            return (bits >> node.leaf & 1) != 0;
        case Kind::All:
            for (const Node& part : node.parts)
                if (!Holds(part, bits)) return false;
            return true;
        case Kind::AnyOf:
            for (const Node& part : node.parts)
                if (Holds(part, bits)) return true;
            return false;
    }
    return true;
}

PathLiterals::FolderBits PathLiterals::OfFolder(std::string_view native) const {
    FolderBits bits;
    if (!narrows_) return bits;
    // Kept from folder to folder by each thread.
    thread_local std::string path;
    path.assign(native);
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // Taken before the "/" is added: for the folder "/home/docs" the literal "docs/" lies in its
    // files' paths but not in its own.
    const size_t selfLength = path.size();
    // The files' paths go on from here.
    if (path.empty() || path.back() != '/') path += '/';
    const std::string_view self = std::string_view(path).substr(0, selfLength);
    for (size_t i = 0; i < leaves_.size(); ++i) {
        const Leaf& leaf = leaves_[i];
        const uint64_t bit = uint64_t{1} << i;
        if (path.find(leaf.native) == std::string::npos) {
            // For the literal "docs/rep" the folder "/home/docs" ends with the head "docs/", so a
            // file in it matches only if its name supplies "rep".
            if (!leaf.head.empty() && std::string_view(path).ends_with(leaf.head))
                bits.gated |= bit;
            continue;
        }
        bits.files |= bit;
        if (self.find(leaf.native) != std::string_view::npos) bits.self |= bit;
    }
    return bits;
}

bool PathLiterals::LookUpNames(const GramIndex* grams, bool throughFile,
                               std::vector<std::vector<uint32_t>>& names) {
    names.assign(leaves_.size(), {});
    bool any = false;
    for (size_t i = 0; i < leaves_.size(); ++i) {
        if (!grams || leaves_[i].name.empty()) continue;
        if (!grams->Candidates(leaves_[i].name, names[i], throughFile)) {
            // Drops anything a failed lookup may have left. The leaf's bit stays set in
            // `unlooked_`, so the empty list is not taken to mean that no name holds it.
            names[i].clear();
            continue;
        }
        // Changes the state that FileBits and ForcesFiles read without a lock, so the lookup must
        // be finished before other threads use them.
        unlooked_ &= ~(uint64_t{1} << i);
        any = true;
    }
    return any;
}

}  // namespace kestrel
