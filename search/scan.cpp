#include "search/scan.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/codepage.h"
#include "platform/find_entry.h"
#include "platform/parallel.h"
#include "search/path_literals.h"

namespace kestrel {

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
constexpr size_t kFolderChunk = 16384;
constexpr size_t kFileChunk = 65536;
// Entries tested one by one (several terms, criteria only) between two looks at the stop request.
constexpr size_t kStopCheckEntries = 1024;
// A pass whose trigram candidates are more than this share of the entries (and more than a
// chunk) scans them all instead, on every thread, when it has no hit limit to stop at.
constexpr size_t kDenseShare = 8;
std::atomic<size_t> gIndexedPasses{0};
std::atomic<size_t> gBlockFilteredPasses{0};
std::atomic<bool> gReadThroughFile{false};
std::atomic<bool> gReleaseScanned{false};
std::atomic<size_t> gFolderChunk{kFolderChunk};
std::atomic<size_t> gFileChunk{kFileChunk};

uint8_t LowerByte(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}
char UpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

// ---- the name test without allocation

// Compares the lower-cased name from `at` (a character start) with the lower-cased term. Only
// single-byte characters are lower-cased: in CP932 a trail byte may be an ASCII letter.
bool EqualsLowered(std::string_view name, size_t at, std::string_view term, bool cp932) {
    const uint8_t* n = reinterpret_cast<const uint8_t*>(name.data()) + at;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(term.data());
    const size_t length = term.size();
    if (!cp932) {
        for (size_t i = 0; i < length; ++i)
            if (LowerByte(n[i]) != t[i]) return false;
        return true;
    }
    for (size_t i = 0; i < length;) {
        if (IsLeadByte(n[i])) {
            if (n[i] != t[i]) return false;
            if (i + 1 < length && n[i + 1] != t[i + 1]) return false;
            i += 2;
        } else {
            if (LowerByte(n[i]) != t[i]) return false;
            ++i;
        }
    }
    return true;
}

// Whether `at` starts a character of the wanted kind, reading the name from its start.
bool StartsWanted(std::string_view name, size_t at, bool wantLead, bool cp932) {
    if (!cp932) {
        uint8_t c = static_cast<uint8_t>(name[at]);
        // In UTF-8 only a continuation byte can be inside a character.
        if (c < 0x80) return !wantLead;
        if (c >= 0xC0 || !wantLead)
            return ByteKindAt(name, at) == (wantLead ? ByteKind::Lead : ByteKind::Single);
        return false;
    }
    ByteKind kind = ByteKindAt(name, at);
    return kind == (wantLead ? ByteKind::Lead : ByteKind::Single);
}

// 1-based position of term in the lower-cased name (FindTerm without making the lower-cased
// copy); 0 when none.
size_t FindLowered(std::string_view name, std::string_view term, bool cp932) {
    if (term.empty() || term.size() > name.size()) return 0;
    const uint8_t first = static_cast<uint8_t>(term[0]);
    const bool wantLead = IsLeadByte(first);
    const size_t last = name.size() - term.size();
    for (size_t at = 0; at <= last; ++at) {
        if (LowerByte(static_cast<uint8_t>(name[at])) != first) continue;
        if (!StartsWanted(name, at, wantLead, cp932)) continue;
        if (EqualsLowered(name, at, term, cp932)) return at + 1;
    }
    return 0;
}

class NameMatcher {
  public:
    explicit NameMatcher(const SearchQuery& q)
        : q_(q), cp932_(ActiveCodePage() == CodePage::Cp932) {
        if (q.fold) {
            for (const std::string& key : q.foldedTerms) asciiKeys_.push_back(IsAscii(key));
        }
    }

    // key: the name's fold key when it is known already (non-ASCII names with folding).
    bool Match(std::string_view name, const std::string_view* key = nullptr) const {
        std::string made;
        if (!q_.multipleTerms) return TermMatches(name, 0, key, made);
        bool result = false;
        for (size_t t = 0; t < q_.terms.size(); ++t) {
            if (TermMatches(name, t, key, made)) {
                result = true;
                if (!q_.allTerms) return true;
            } else if (q_.allTerms) {
                return false;
            }
        }
        return result;
    }

  private:
    bool TermMatches(std::string_view name, size_t t, const std::string_view* knownKey,
                     std::string& madeKey) const {
        if (q_.HasPatterns() && q_.patterns[t]) return q_.patterns[t]->MatchListText(name);
        size_t at;
        if (!q_.fold) {
            at = FindLowered(name, q_.terms[t], cp932_);
        } else if (!knownKey && IsAscii(name)) {
            // An ASCII name folds to itself lower-cased: only an ASCII key can be in it.
            at = asciiKeys_[t] ? FindLowered(name, q_.foldedTerms[t], false) : 0;
        } else {
            if (!knownKey && madeKey.empty()) madeKey = FoldKey(LowerText(name));
            std::string_view key = knownKey ? *knownKey : std::string_view(madeKey);
            const std::string& termKey = q_.foldedTerms[t];
            size_t found = termKey.empty() ? std::string::npos : key.find(termKey);
            at = found == std::string::npos ? 0 : found + 1;
        }
        return at != 0 && (!q_.prefix || at == 1);
    }

    const SearchQuery& q_;
    bool cp932_;
    std::vector<bool> asciiKeys_;
};

// ---- the per-entry tests other than the name

class EntryTests {
  public:
    EntryTests(const SearchList& list, const SearchQuery& q, const DriveTable& drives)
        : list_(list), q_(q), drives_(drives), created_(q.dateField == DateField::Created) {
        dateOn_ = q.dateFilter && (q.mode == SearchMode::ByName || q.mode == SearchMode::ByDate);
        sizeOn_ = q.sizeFilter && (q.mode == SearchMode::ByName || q.mode == SearchMode::BySize);
        existence_ = q.checkExistence && q.hideMissing;
        // The attribute test reads three bits: its answers, once.
        for (uint8_t a = 0; a < 8; ++a) attrPasses_[a] = MatchAttributes(q, a);
    }

    // A folder path that may hold hits: not removed, on a chosen drive, outside the recycle
    // bin unless that is included.
    bool UsablePath(std::string_view path) const {
        if (path.empty()) return false;
        if (!q_.driveLetters.empty() &&
            q_.driveLetters.find(UpperChar(path[0])) == std::string::npos)
            return false;
        if (!q_.includeRecycleBin && path.size() > 1 && path.substr(1).starts_with(":\\Recycled"))
            return false;
        return true;
    }

    bool DateMatches(PackedTime time, std::string_view rawText) const {
        if (time == kUnpackableTime) return MatchDate(q_, rawText);
        if (time == kPlaceholderTime) return false;
        return MatchTime(q_, PackedYear(time), PackedMonth(time), PackedDay(time), PackedHour(time),
                         PackedMinute(time));
    }

    bool FolderCriteria(size_t i) const { return FolderCriteria(list_, i); }
    bool FileCriteria(size_t k) const {
        // Most searches test the attributes alone: inline, without the general test.
        if (!dateOn_ && !sizeOn_ && !existence_) return attrPasses_[list_.FileAttr(k) & 7];
        return FileCriteria(list_, k);
    }

    // The same, reading the entry from `source`: the list, or a sparse reader of it.
    template <typename Source>
    bool FolderCriteria(Source& source, size_t i) const {
        if (dateOn_) {
            PackedTime time = source.FolderTime(i, created_);
            char buffer[16];
            std::string_view raw = time == kUnpackableTime
                                       ? source.FolderDateText(i, created_, buffer)
                                       : std::string_view();
            if (!DateMatches(time, raw)) return false;
        }
        if (sizeOn_ && !MatchSize(q_, 0)) return false;
        if (!attrPasses_[source.FolderAttr(i) & 7]) return false;
        return !existence_ || DirectoryExistsNative(drives_.ToNative(source.FolderPath(i)));
    }

    template <typename Source>
    bool FileCriteria(Source& source, size_t k) const {
        if (dateOn_) {
            PackedTime time = source.FileTime(k, created_);
            char buffer[16];
            std::string_view raw = time == kUnpackableTime
                                       ? source.FileDateText(k, created_, buffer)
                                       : std::string_view();
            if (!DateMatches(time, raw)) return false;
        }
        if (sizeOn_ && !MatchSize(q_, source.FileSizeKB(k))) return false;
        if (!attrPasses_[source.FileAttr(k) & 7]) return false;
        if (!existence_) return true;
        std::string path(source.FolderPath(source.FileFolder(k)));
        path += '\\';
        path += source.FileName(k);
        return FileExistsNative(drives_.ToNative(path));
    }

  private:
    const SearchList& list_;
    const SearchQuery& q_;
    const DriveTable& drives_;
    bool created_;
    bool dateOn_ = false, sizeOn_ = false, existence_ = false;
    bool attrPasses_[8] = {};
};

// ---- chunks and their ordered merge

struct Chunk {
    std::vector<uint32_t> hits;  // entry numbers, at most the number the records can take
    int64_t count = 0;           // every hit, stored or not
    bool endsPass = false;       // a malformed entry ends the pass inside this chunk
    bool complete = false;       // scanned to its end (or to the end of the pass)
    std::atomic<int> state{0};   // 0 waiting, 1 done; written last, with release
};

struct PassResult {
    std::vector<uint32_t> hits;
    int64_t count = 0;
    bool stopped = false;  // a stop request cut the pass short
};

// Runs scan(first, last, chunk, need) over chunks of [0, count) on several threads and merges
// them in order. `need` is how many hits end the pass (kNoLimit when the limit does not stop
// it); a chunk whose predecessors already hold that many is skipped. With a limit, the first
// chunk is scanned alone on this thread first: a common term fills the limit there, before any
// other thread starts or reads the pages of the rest of the list.
template <typename Scan>
PassResult RunPass(size_t count, size_t chunkSize, int64_t need, size_t storeLimit,
                   EngineFlags& flags, Scan&& scan) {
    PassResult result;
    if (count == 0 || need <= 0) return result;
    const size_t chunkCount = (count + chunkSize - 1) / chunkSize;
    std::unique_ptr<Chunk[]> chunks(new Chunk[chunkCount]);
    auto run = [&](size_t c) {
        Chunk& chunk = chunks[c];
        int64_t before = 0;
        bool ended = false;
        for (size_t p = 0; p < c; ++p) {
            if (chunks[p].state.load(std::memory_order_acquire) != 1) continue;
            before += chunks[p].count;
            ended = ended || chunks[p].endsPass;
        }
        if (!ended && before < need && !flags.SearchIdle.load(std::memory_order_relaxed)) {
            size_t first = c * chunkSize;
            size_t last = std::min(count, first + chunkSize);
            chunk.complete = scan(first, last, chunk, need - before, storeLimit);
        }
        chunk.state.store(1, std::memory_order_release);
    };
    size_t head = 0;
    if (need != kNoLimit) {
        run(0);
        head = 1;
    }
    const Chunk& first = chunks[0];
    const bool headDecides =
        head == 1 && (!first.complete || first.endsPass || first.count >= need);
    if (!headDecides) ParallelFor(chunkCount - head, [&](size_t c) { run(c + head); });
    // Every hit once: the chunks' are given up as they are taken over.
    size_t stored = 0;
    for (size_t c = 0; c < chunkCount; ++c) stored += chunks[c].hits.size();
    result.hits.reserve(std::min(stored, storeLimit));
    for (size_t c = 0; c < chunkCount; ++c) {
        Chunk& chunk = chunks[c];
        if (!chunk.complete) {
            // Skipped because the limit or the end of the pass lies before it, or stopped.
            result.stopped = result.count < need && !chunk.endsPass;
            if (!chunk.endsPass) break;
        }
        for (uint32_t hit : chunk.hits) {
            if (result.hits.size() >= storeLimit) break;
            result.hits.push_back(hit);
        }
        std::vector<uint32_t>().swap(chunk.hits);
        result.count += chunk.count;
        if (chunk.endsPass || result.count >= need) break;
    }
    if (result.count > need) result.count = need;
    return result;
}

// Gives back the pages of the files of a scanned stretch when it ends (ReleaseScannedPages).
class ReleaseWhenScanned {
  public:
    ReleaseWhenScanned(const SearchList& list, size_t first, size_t last)
        : list_(list), first_(first), last_(last) {}
    ~ReleaseWhenScanned() {
        if (gReleaseScanned.load(std::memory_order_relaxed))
            list_.ReleaseMappedFiles(first_, last_);
    }
    ReleaseWhenScanned(const ReleaseWhenScanned&) = delete;  // releases once
    ReleaseWhenScanned& operator=(const ReleaseWhenScanned&) = delete;

  private:
    const SearchList& list_;
    size_t first_, last_;
};

// Adds a hit to the chunk; false once the chunk has enough hits to end the pass.
inline bool AddHit(Chunk& chunk, size_t entry, int64_t need, size_t storeLimit) {
    if (chunk.hits.size() < storeLimit) chunk.hits.push_back(static_cast<uint32_t>(entry));
    return ++chunk.count < need;
}

// ---- the fast path for one plain term: a vector search over the name bytes of a chunk

// Calls onEntry(i) for each text i of [0, count) that holds the term, in order, while it returns
// true. Texts lie back to back: text i is bytes[starts[i], starts[i + 1]), starts ascending.
// The bytes are searched as one run, 64 at a time, for the term's first and last byte; the text
// of a candidate is found from its position afterwards (a galloping search of the starts), so
// that texts without a candidate cost nothing but their bytes.
// Names are compared lower-cased with the lead-byte guard; fold keys byte for byte (a key is
// UTF-8, so every match of a whole-character term starts and ends on characters).
// stop() is asked every kStopCheckBytes of names, so that a term that matches nothing still
// notices a stop request within a fraction of a millisecond.
constexpr size_t kStopCheckBytes = size_t{1} << 15;

template <typename Start, typename OnEntry, typename Stop>
void ScanTextsForTerm(const char* bytes, const Start* starts, size_t count, std::string_view term,
                      bool cp932, bool keys, OnEntry&& onEntry, Stop&& stop) {
    if (count == 0) return;
    const size_t begin = starts[0];
    const size_t end = starts[count];
    const size_t length = term.size();
    if (length == 0 || end - begin < length) return;
    const uint8_t t0 = static_cast<uint8_t>(term[0]);
    const uint8_t tl = static_cast<uint8_t>(term[length - 1]);
    auto caseBit = [keys](uint8_t c) -> uint8_t {
        return !keys && c >= 'a' && c <= 'z' ? 0x20 : 0;
    };
    const __m128i first16 = _mm_set1_epi8(static_cast<char>(t0));
    const __m128i last16 = _mm_set1_epi8(static_cast<char>(tl));
    const __m128i firstCase = _mm_set1_epi8(static_cast<char>(caseBit(t0)));
    const __m128i lastCase = _mm_set1_epi8(static_cast<char>(caseBit(tl)));
    const bool wantLead = IsLeadByte(t0);

    size_t entry = 0;  // the text the last candidate lay in
    // The text holding byte `at` (at least `entry`): the last text starting at or before it.
    auto locate = [&](size_t at) {
        if (at < starts[entry + 1]) return;
        size_t low = entry + 1;  // starts[low] <= at
        size_t step = 1;
        size_t high = low + 1;  // first guess of a text starting after it
        while (high < count && starts[high] <= at) {
            low = high;
            step *= 2;
            high = low + step;
        }
        high = std::min(high, count);  // starts[count] is the end, after every byte
        entry =
            static_cast<size_t>(std::upper_bound(starts + low + 1, starts + high, at) - starts) - 1;
    };
    // Returns the position to go on from.
    auto candidate = [&](size_t at) -> size_t {
        locate(at);
        const size_t entryEnd = starts[entry + 1];
        if (at + length > entryEnd) return at + 1;  // crosses into the next text
        if (keys) {
            if (std::memcmp(bytes + at, term.data(), length) != 0) return at + 1;
        } else {
            size_t start = starts[entry];
            std::string_view name(bytes + start, entryEnd - start);
            size_t offset = at - start;
            if (!StartsWanted(name, offset, wantLead, cp932) ||
                !EqualsLowered(name, offset, term, cp932))
                return at + 1;
        }
        if (!onEntry(entry)) return end;
        return entryEnd;  // one hit per text: go on with the next one
    };
    auto matches = [&](size_t at) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + length - 1));
        return _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstCase), first16),
                             _mm_cmpeq_epi8(_mm_or_si128(b, lastCase), last16));
    };

    size_t at = begin;
    const size_t lastStart = end - length;  // last position where the term fits
    size_t resume = begin;                  // candidates before it are already decided
    size_t nextStopCheck = begin + kStopCheckBytes;
    while (at + 16 <= lastStart + 1) {
        if (at >= nextStopCheck) {
            if (stop()) return;
            nextStopCheck = at + kStopCheckBytes;
        }
        uint64_t mask;
        size_t width;
        if (at + 64 <= lastStart + 1) {
            // Four vectors at once: most stretches of names hold no candidate at all.
            __m128i m0 = matches(at), m1 = matches(at + 16), m2 = matches(at + 32),
                    m3 = matches(at + 48);
            __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
            if (_mm_movemask_epi8(any) == 0) {
                at += 64;
                continue;
            }
            mask = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m0))) |
                   static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m1))) << 16 |
                   static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m2))) << 32 |
                   static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m3))) << 48;
            width = 64;
        } else {
            mask = static_cast<unsigned>(_mm_movemask_epi8(matches(at)));
            width = 16;
        }
        for (; mask != 0; mask &= mask - 1) {
            size_t hit = at + static_cast<size_t>(__builtin_ctzll(mask));
            if (hit < resume) continue;
            resume = candidate(hit);
            if (resume >= end) return;
        }
        at = std::max(at + width, resume);
    }
    for (at = std::max(at, resume); at <= lastStart;) {
        if (at >= nextStopCheck) {
            if (stop()) return;
            nextStopCheck = at + kStopCheckBytes;
        }
        uint8_t c0 = static_cast<uint8_t>(bytes[at]);
        uint8_t cl = static_cast<uint8_t>(bytes[at + length - 1]);
        if ((c0 | caseBit(t0)) == t0 && (cl | caseBit(tl)) == tl) {
            at = candidate(at);
        } else {
            ++at;
        }
    }
}

// Whether every byte position either starts an occurrence of the term or not, whatever comes
// before it: an ASCII term in UTF-8 text (no byte of a multi-byte character is ASCII), short
// enough to compare in full at every position, without capitals (names are compared lower-cased,
// so a capital in the term never matches).
constexpr size_t kShortTerm = 4;
bool ComparedAnywhere(std::string_view term, bool cp932) {
    if (cp932 || term.empty() || term.size() > kShortTerm || !IsAscii(term)) return false;
    return std::none_of(term.begin(), term.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The scan of a term ComparedAnywhere: the positions where it occurs as a bitmap of the whole
// run of texts (64 positions per step, branch-free), then the texts holding one, each found by
// counting the bits between its start and its end (rare occurrences: from each bit's position).
// Frequent one- and two-letter terms cost a few nanoseconds a text instead of a mispredicted
// branch for each candidate. Same calls as ScanTextsForTerm, over the texts from byte begin to
// byte end; startsOf() gives their starts (starts[0] == begin, starts[count] == end), asked only
// when the bitmap holds an occurrence. False when it gives nullptr, before any call of onEntry.
template <typename StartsOf, typename OnEntry, typename Stop>
bool ScanTextsForShortTerm(const char* bytes, size_t begin, size_t end, size_t count,
                           StartsOf&& startsOf, std::string_view term, bool keys, OnEntry&& onEntry,
                           Stop&& stop) {
    const size_t length = term.size();
    if (count == 0 || end < begin || end - begin < length) return true;
    const size_t positions = end - begin - length + 1;  // where the term fits
    const size_t words = (positions + 63) / 64;
    thread_local std::vector<uint64_t> bits;
    bits.resize(words + 1);  // every word is written below; the last is read past the end
    bits[words] = 0;

    __m128i want[kShortTerm], fold[kShortTerm];
    uint8_t wantByte[kShortTerm], foldByte[kShortTerm];
    for (size_t j = 0; j < length; ++j) {
        const uint8_t c = static_cast<uint8_t>(term[j]);
        wantByte[j] = c;
        foldByte[j] = !keys && c >= 'a' && c <= 'z' ? 0x20 : 0;
        want[j] = _mm_set1_epi8(static_cast<char>(c));
        fold[j] = _mm_set1_epi8(static_cast<char>(foldByte[j]));
    }
    // The whole-vector part, with the term's length known to the compiler: the comparisons
    // then stay in registers.
    auto vectorWords = [&]<size_t kLength>(size_t w) {
        for (; begin + w * 64 + 64 + kLength - 1 <= end; ++w) {
            if (w % (kStopCheckBytes / 64) == 0 && w != 0 && stop()) return words + 1;
            const char* at = bytes + begin + w * 64;
            uint64_t word = 0;
            for (size_t part = 0; part < 4; ++part) {
                __m128i all = _mm_set1_epi8(-1);
                for (size_t j = 0; j < kLength; ++j) {
                    __m128i v =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + part * 16 + j));
                    all = _mm_and_si128(all, _mm_cmpeq_epi8(_mm_or_si128(v, fold[j]), want[j]));
                }
                word |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(all)))
                        << (part * 16);
            }
            bits[w] = word;
        }
        return w;
    };
    size_t w = 0;
    switch (length) {
        case 1:
            w = vectorWords.template operator()<1>(w);
            break;
        case 2:
            w = vectorWords.template operator()<2>(w);
            break;
        case 3:
            w = vectorWords.template operator()<3>(w);
            break;
        default:
            w = vectorWords.template operator()<4>(w);
            break;
    }
    if (w > words) return true;  // stopped
    for (; w < words; ++w) {
        const size_t at = begin + w * 64;
        uint64_t word = 0;
        for (size_t i = 0; at + i < begin + positions && i < 64; ++i) {
            bool all = true;
            for (size_t j = 0; j < length; ++j)
                all &= (static_cast<uint8_t>(bytes[at + i + j]) | foldByte[j]) == wantByte[j];
            word |= static_cast<uint64_t>(all) << i;
        }
        bits[w] = word;
    }
    size_t busyWords = 0;  // words with an occurrence
    for (size_t i = 0; i < words; ++i) busyWords += bits[i] != 0;
    if (busyWords == 0) return true;
    const auto* starts = startsOf();
    if (!starts) return false;

    if (busyWords < count / 8) {
        // Few occurrences: from each one to its text.
        size_t entry = 0;
        size_t resume = 0;  // positions before it are decided (relative to begin)
        for (size_t w = 0; w < words; ++w) {
            for (uint64_t mask = bits[w]; mask != 0; mask &= mask - 1) {
                const size_t at = w * 64 + static_cast<size_t>(__builtin_ctzll(mask));
                if (at < resume) continue;
                // The last text starting at or before it; starts past it are never passed.
                const size_t absolute = begin + at;
                size_t low = entry, step = 1, high = entry + 1;
                while (high < count && starts[high] <= absolute) {
                    low = high;
                    step *= 2;
                    high = low + step;
                }
                high = std::min(high, count);
                entry = static_cast<size_t>(
                            std::upper_bound(starts + low + 1, starts + high, absolute) - starts) -
                        1;
                const size_t entryEnd = starts[entry + 1];
                if (absolute + length > entryEnd) continue;  // crosses into the next text
                if (!onEntry(entry)) return true;
                resume = entryEnd - begin;
            }
        }
        return true;
    }
    // Many: each text asks the bitmap whether a bit of [from, to) is set, to > from. Most texts
    // are shorter than a word and lie in one or two: no branch for those.
    auto any = [&](size_t from, size_t to) -> bool {
        const size_t low = from >> 6, high = (to - 1) >> 6;
        const uint64_t lowMask = ~uint64_t{0} << (from & 63);
        const uint64_t highMask = ~uint64_t{0} >> (63 - ((to - 1) & 63));
        const uint64_t same = -static_cast<uint64_t>(low == high);
        uint64_t seen =
            (bits[low] & lowMask & (highMask | ~same)) | (bits[high] & highMask & ~same);
        for (size_t w = low + 1; w < high; ++w) seen |= bits[w];
        return seen != 0;
    };
    constexpr size_t kBatch = 1024;
    uint32_t hits[kBatch];
    for (size_t first = 0; first < count; first += kBatch) {
        if (first != 0 && stop()) return true;
        const size_t last = std::min(count, first + kBatch);
        size_t found = 0;
        for (size_t i = first; i < last; ++i) {
            const size_t start = starts[i] - begin;
            const size_t finish = starts[i + 1] - begin;
            // Where the term starts in the text: [start, fits).
            const size_t fits = finish >= start + length ? finish - length + 1 : start;
            hits[found] = static_cast<uint32_t>(i);
            found += fits > start && any(start, fits);
        }
        for (size_t h = 0; h < found; ++h)
            if (!onEntry(hits[h])) return true;
    }
    return true;
}

// Calls onEntry(i) for each text i of [0, count) that holds the term (see ScanTextsForTerm).
template <typename Start, typename OnEntry, typename Stop>
void ScanArenaForTerm(const char* bytes, const Start* starts, size_t count, std::string_view term,
                      bool cp932, bool keys, OnEntry&& onEntry, Stop&& stop) {
    if (ComparedAnywhere(term, cp932))
        ScanTextsForShortTerm(
            bytes, starts[0], starts[count], count, [starts] { return starts; }, term, keys,
            onEntry, stop);
    else
        ScanTextsForTerm(bytes, starts, count, term, cp932, keys, onEntry, stop);
}

// ---- records

std::unique_ptr<LISTDATA> FolderRecord(const SearchList& list, size_t i, bool created,
                                       DefaultIcons icons) {
    // The texts are made from the list when a row is shown or acted on.
    auto record = std::make_unique<LISTDATA>();
    record->SizeKB = 0;
    record->Attr = list.FolderAttr(i);
    record->ListIndex = static_cast<int32_t>(i);
    record->Kind = kKindFolder;
    record->BindToList(list, created);
    record->OverlayIndex = -1;
    record->ImageIndex = icons.FolderIconIndex;
    return record;
}

std::unique_ptr<LISTDATA> FileRecord(const SearchList& list, size_t k, bool created,
                                     DefaultIcons icons) {
    auto record = std::make_unique<LISTDATA>();
    record->SizeKB = list.FileSizeKB(k);
    record->Attr = list.FileAttr(k);
    record->ListIndex = static_cast<int32_t>(k);
    record->Kind = kKindFile;
    record->BindToList(list, created);
    record->OverlayIndex = -1;
    record->ImageIndex = icons.FileIconIndex;
    return record;
}

// Makes the records of the hits, in hit order, on several threads: a hundred thousand hits make
// as many records. A stop request ends it within a piece; the records made
// so far stay, in order.
template <typename Make>
void AppendRecords(const std::vector<uint32_t>& hits, EngineFlags& flags, ResultRecords& records,
                   Make&& make) {
    constexpr size_t kPiece = 512;
    const size_t base = records.size();
    records.resize(base + hits.size());
    std::atomic<bool> stopped{false};
    ParallelFor((hits.size() + kPiece - 1) / kPiece, [&](size_t p) {
        if (flags.SearchIdle.load(std::memory_order_relaxed)) {
            stopped = true;
            return;
        }
        const size_t last = std::min(hits.size(), (p + 1) * kPiece);
        for (size_t i = p * kPiece; i < last; ++i) records[base + i] = make(hits[i]);
    });
    if (stopped) {
        auto made =
            std::find(records.begin() + static_cast<ptrdiff_t>(base), records.end(), nullptr);
        for (auto rest = made; rest != records.end(); ++rest) rest->reset();
        records.erase(made, records.end());
    }
}

// Whether each folder may hold hits, found when a scan first asks: a search that touches few
// entries reads few folder paths. Any thread may ask; they all find the same answer.
class UsableFolders {
  public:
    UsableFolders(const SearchList& list, const EntryTests& tests) : list_(list), tests_(tests) {}
    // Before the threads of a pass ask; a search answered from the index never needs it.
    void Prepare() {
        if (!known_) known_.reset(new std::atomic<uint8_t>[list_.FolderCount()]());
    }
    bool operator()(size_t folder) const {
        uint8_t state = known_[folder].load(std::memory_order_relaxed);
        if (state == kUnknown) {
            state = tests_.UsablePath(list_.FolderPath(folder)) ? kUsable : kUnusable;
            known_[folder].store(state, std::memory_order_relaxed);
        }
        return state == kUsable;
    }

  private:
    static constexpr uint8_t kUnknown = 0, kUsable = 1, kUnusable = 2;
    const SearchList& list_;
    const EntryTests& tests_;
    std::unique_ptr<std::atomic<uint8_t>[]> known_;
};

// Where the file pass ends at the latest: the first entry without "=" whose folder is usable
// (entries with a bad folder number end it too, found while scanning).
size_t FilePassEnd(const SearchList& list, const EntryTests& tests) {
    size_t end = list.FileCount();
    for (uint32_t k : list.FilesWithoutSeparator()) {
        uint32_t folder = list.FileFolder(k);
        if (folder < list.FolderCount() && !tests.UsablePath(list.FolderPath(folder))) continue;
        end = std::min<size_t>(end, k);
        break;
    }
    return end;
}

class SearchInProgressScope {
  public:
    explicit SearchInProgressScope(EngineFlags& flags) : flags_(flags) {
        flags_.SearchInProgress = true;
    }
    ~SearchInProgressScope() { flags_.SearchInProgress = false; }
    SearchInProgressScope(const SearchInProgressScope&) = delete;  // owns the flag's state
    SearchInProgressScope& operator=(const SearchInProgressScope&) = delete;

  private:
    EngineFlags& flags_;
};

struct ScanHits {
    std::vector<uint32_t> folders, files;  // the entries whose records are kept, in list order
    ScanOutcome outcome;
};

// The fast scan: which entries are hits, in list order, without their records.
class Scanner {
  public:
    Scanner(const SearchList& list, const SearchQuery& q, const DriveTable& drives,
            EngineFlags& flags)
        : list_(list),
          q_(q),
          flags_(flags),
          maxHits_(static_cast<size_t>(std::max(q.maxHits, 0))),
          cp932_(ActiveCodePage() == CodePage::Cp932),
          byName_(q.mode == SearchMode::ByName),
          matcher_(q),
          tests_(list, q, drives),
          usable_(list, tests_) {}

    ScanHits Run() {
        ScanHits hits;
        if (byName_ && !q_.patternError.empty()) return Finish(hits);  // nothing can match
        if (q_.folders) {
            PassResult pass = FolderPass();
            hits.folders = std::move(pass.hits);
            hits.outcome.HitCount += pass.count;
            if (pass.stopped) return Finish(hits);
        }
        if (q_.files) {
            const size_t storeLimit = maxHits_ - std::min(maxHits_, hits.folders.size());
            PassResult pass = FilePass(NeedAfter(hits.outcome.HitCount), storeLimit);
            hits.files = std::move(pass.hits);
            hits.outcome.HitCount += pass.count;
        }
        return Finish(hits);
    }

  private:
    ScanHits& Finish(ScanHits& hits) const {
        hits.outcome.BelowMaxHits = hits.outcome.HitCount <= static_cast<int64_t>(maxHits_);
        return hits;
    }
    int64_t NeedAfter(int64_t hitCount) const {
        return q_.stopAtMax ? static_cast<int64_t>(maxHits_) + 1 - hitCount : kNoLimit;
    }
    bool StopRequested() const { return flags_.SearchIdle.load(std::memory_order_relaxed); }

    PassResult FolderPass() {
        std::vector<uint32_t> candidates;
        if (IndexCandidates(list_.FolderGrams(), list_.FolderCount(), NeedAfter(0), candidates)) {
            auto passes = [&](auto& source, size_t i) {
                if (!tests_.UsablePath(source.FolderPath(i))) return false;
                std::string_view name = source.FolderName(i);
                return !name.empty() && matcher_.Match(name) && tests_.FolderCriteria(source, i);
            };
            if (!gReadThroughFile.load(std::memory_order_relaxed))
                return IndexedPass(candidates, list_.FolderCount(), NeedAfter(0), maxHits_,
                                   [&](size_t i) { return passes(list_, i); });
            SearchList::SparseReader entries(list_);
            entries.WillNeedFolders(candidates);
            return IndexedPass(candidates, list_.FolderCount(), NeedAfter(0), maxHits_,
                               [&](size_t i) { return passes(entries, i); });
        }
        usable_.Prepare();
        return RunPass(list_.FolderCount(), gFolderChunk.load(), NeedAfter(0), maxHits_, flags_,
                       [&](size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
                           for (size_t i = first; i < last; ++i) {
                               if (StopRequested()) return false;
                               if (!usable_(i)) continue;
                               std::string_view name = list_.FolderName(i);
                               if (name.empty()) continue;
                               if (byName_ && !matcher_.Match(name)) continue;
                               if (!tests_.FolderCriteria(i)) continue;
                               if (!AddHit(chunk, i, need, limit)) return true;
                           }
                           return true;
                       });
    }

    PassResult FilePass(int64_t need, size_t storeLimit) {
        fold_ = byName_ && q_.fold ? list_.FileFoldIndex(flags_.SearchIdle) : nullptr;
        if (byName_ && q_.fold && !fold_) return PassResult{{}, 0, true};  // stopped meanwhile
        oneTerm_ = byName_ && !q_.prefix && !q_.multipleTerms && !q_.HasPatterns() &&
                   !q_.terms.empty() && !q_.terms[0].empty();
        const size_t passEnd = FilePassEnd(list_, tests_);
        std::vector<uint32_t> candidates;
        if (IndexCandidates(list_.FileGrams(), passEnd, need, candidates)) {
            const size_t folderCount = list_.FolderCount();
            const size_t end = std::min(passEnd, list_.FirstFileWithoutFolder());
            size_t lastFolder = folderCount;  // the files of a folder come together
            bool lastUsable = false;
            auto passes = [&](auto& source, size_t k) {
                // A folder number that names no folder where the image's writer saw none (a
                // damaged image): the entry is passed over, and nothing is read outside.
                const uint32_t folder = source.FileFolder(k);
                if (folder >= folderCount) return false;
                if (folder != lastFolder) {
                    lastFolder = folder;
                    lastUsable = tests_.UsablePath(source.FolderPath(folder));
                }
                return lastUsable && matcher_.Match(source.FileName(k)) &&
                       tests_.FileCriteria(source, k);
            };
            if (!gReadThroughFile.load(std::memory_order_relaxed))
                return IndexedPass(candidates, end, need, storeLimit,
                                   [&](size_t k) { return passes(list_, k); });
            SearchList::SparseReader entries(list_);
            entries.WillNeedFiles(candidates);
            return IndexedPass(candidates, end, need, storeLimit,
                               [&](size_t k) { return passes(entries, k); });
        }
        pairs_ = list_.FilePairs();
        blockFilter_ = BlockFilter(pairs_, blocks_);
        usable_.Prepare();
        return RunPass(passEnd, gFileChunk.load(), need, storeLimit, flags_,
                       [&](size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
                           return FileChunk(first, last, chunk, need, limit);
                       });
    }

    // The entries a name search must test, from the trigram index: false when there is no
    // index, the search is not by name as stored (folding, the criteria modes), a term is too
    // short for the index, or the candidates are so many that a scan of every entry on every
    // thread costs less (without a hit limit to stop early).
    bool IndexCandidates(const GramIndex* grams, size_t entries, int64_t need,
                         std::vector<uint32_t>& candidates) const {
        if (!grams || !byName_ || q_.fold || q_.terms.empty()) return false;
        std::vector<uint32_t> term, merged;
        bool first = true;
        for (const std::string& text : q_.terms) {
            const size_t t = static_cast<size_t>(&text - q_.terms.data());
            const bool isPattern = q_.HasPatterns() && q_.patterns[t];
            // An empty term matches nothing: it adds nothing, and with "AND" nothing matches.
            if (text.empty() && !isPattern) {
                if (!q_.allTerms) continue;
                candidates.clear();
                return Counted();
            }
            const bool found =
                isPattern ? PatternCandidates(*grams, q_.patterns[t]->Required(), term)
                          : grams->Candidates(text, term,
                                              gReadThroughFile.load(std::memory_order_relaxed));
            if (!found) {
                if (q_.allTerms) continue;  // the other terms still narrow the entries down
                return false;
            }
            merged.clear();
            if (first)
                merged.swap(term);
            else if (q_.allTerms)
                std::set_intersection(candidates.begin(), candidates.end(), term.begin(),
                                      term.end(), std::back_inserter(merged));
            else
                std::set_union(candidates.begin(), candidates.end(), term.begin(), term.end(),
                               std::back_inserter(merged));
            candidates.swap(merged);
            first = false;
        }
        if (first && q_.allTerms) return false;  // no term the index could narrow
        if (need == kNoLimit && candidates.size() > std::max(entries / kDenseShare, kFileChunk))
            return false;
        return Counted();
    }
    // The blocks of file names that may hold a hit, from the pair index (one bit per block):
    // false when there is no index or it cannot narrow this search (folding, the criteria
    // modes, patterns alone).
    bool BlockFilter(const PairIndex* pairs, std::vector<uint64_t>& blocks) const {
        if (!pairs || pairs->Count() != list_.FileCount() || !byName_ || q_.fold ||
            q_.terms.empty())
            return false;
        std::vector<uint64_t> term;
        bool first = true;
        const size_t terms = q_.multipleTerms ? q_.terms.size() : 1;
        for (size_t t = 0; t < terms; ++t) {
            if (q_.HasPatterns() && q_.patterns[t]) {
                if (q_.allTerms) continue;  // the other terms still narrow the blocks down
                return false;
            }
            pairs->MayHold(q_.terms[t], term);
            // An empty term matches nothing: it adds nothing, and with "AND" nothing matches.
            if (q_.terms[t].empty()) std::fill(term.begin(), term.end(), 0);
            if (first)
                blocks.swap(term);
            else if (q_.allTerms)
                for (size_t w = 0; w < blocks.size(); ++w) blocks[w] &= term[w];
            else
                for (size_t w = 0; w < blocks.size(); ++w) blocks[w] |= term[w];
            first = false;
        }
        if (!first) gBlockFilteredPasses.fetch_add(1, std::memory_order_relaxed);
        return !first;
    }

    // The entries that may hold what a pattern needs; false when the index cannot narrow them.
    static bool PatternCandidates(const GramIndex& grams, const LiteralQuery& need,
                                  std::vector<uint32_t>& entries) {
        return EvaluateLiteralQuery(
            need,
            [&](const std::string& literal, std::vector<uint32_t>& out) {
                return grams.Candidates(literal, out,
                                        gReadThroughFile.load(std::memory_order_relaxed));
            },
            entries);
    }
    static bool Counted() {
        gIndexedPasses.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Tests the candidates below `end` in order on this thread, as a chunk of the plain pass
    // tests every entry.
    template <typename Passes>
    PassResult IndexedPass(const std::vector<uint32_t>& candidates, size_t end, int64_t need,
                           size_t storeLimit, Passes&& passes) {
        PassResult result;
        for (size_t c = 0; c < candidates.size() && result.count < need; ++c) {
            const size_t entry = candidates[c];
            if (entry >= end) break;
            if (c % kStopCheckEntries == 0 && StopRequested()) {
                result.stopped = true;
                break;
            }
            if (!passes(entry)) continue;
            if (result.hits.size() < storeLimit)
                result.hits.push_back(static_cast<uint32_t>(entry));
            ++result.count;
        }
        return result;
    }

    bool FileChunk(size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
        const ReleaseWhenScanned release(list_, first, last);
        // A folder number that names no folder ends the pass.
        if (!blockFilter_) {
            const size_t folderCount = list_.FolderCount();
            size_t k = first;
            // Sixteen at a time without a branch (vectorised): they all name folders.
            for (; k + 16 <= last; k += 16) {
                uint32_t outside = 0;
                for (size_t j = 0; j < 16; ++j)
                    outside |= static_cast<uint32_t>(list_.FileFolder(k + j) >= folderCount);
                if (outside) break;
            }
            for (; k < last; ++k) {
                if (list_.FileFolder(k) >= folderCount) {
                    last = k;
                    chunk.endsPass = true;
                    break;
                }
            }
            return FileRange(first, last, chunk, need, limit);
        }
        // The pair index knows where: the folder numbers of the blocks it rules out are not read.
        // (A chunk after that entry is not merged.)
        const size_t passEnd = pairs_->FirstUncounted();
        if (passEnd < last) {
            chunk.endsPass = passEnd >= first;
            last = std::max(first, passEnd);
        }
        // Only the runs of blocks whose names may hold a hit.
        constexpr int kShift = PairIndex::kBlockShift;
        auto passes = [&](size_t block) { return (blocks_[block >> 6] >> (block & 63)) & 1; };
        const size_t endBlock = (last + PairIndex::kBlockEntries - 1) >> kShift;
        for (size_t block = first >> kShift; block < endBlock;) {
            if (!passes(block)) {
                ++block;
                continue;
            }
            size_t runEnd = block + 1;
            while (runEnd < endBlock && passes(runEnd)) ++runEnd;
            const size_t from = std::max(first, block << kShift);
            const size_t to = std::min(last, runEnd << kShift);
            if (from < to && !FileRange(from, to, chunk, need, limit)) return false;
            if (chunk.count >= need) return true;
            block = runEnd;
        }
        return !StopRequested();
    }

    // The file pass over entries [first, last), all with folder numbers that name a folder.
    bool FileRange(size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
        bool more = true;
        auto test = [&](size_t k) __attribute__((always_inline))
                        ->bool {  // false: enough hits, or stop
            if (StopRequested()) return more = false;
            if (!usable_(list_.FileFolder(k)) || !tests_.FileCriteria(k)) return true;
            return more = AddHit(chunk, k, need, limit);
        };
        // The fold keys of the chunk's non-ASCII names.
        size_t keyFirst = 0, keyLast = 0;
        if (fold_) {
            const auto& entries = fold_->entries;
            keyFirst = static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), first) -
                                           entries.begin());
            keyLast = static_cast<size_t>(
                std::lower_bound(entries.begin() + keyFirst, entries.end(), last) -
                entries.begin());
        }
        // The chunk's name starts, relative to its first name: kept by each thread from chunk to
        // chunk.
        thread_local std::vector<uint32_t> starts;
        const std::string_view term = oneTerm_ ? std::string_view(q_.terms[0]) : "";
        if (oneTerm_ && !fold_ && !list_.MappedImage() && ComparedAnywhere(term, cp932_) &&
            list_.FileNameStart(last) >= list_.FileNameStart(first)) {
            // Names in memory always lie back to back: their starts are read only for a chunk
            // that holds the term, and the first letters of a rare word read little but names.
            const uint64_t origin = list_.FileNameStart(first);
            const char* names = list_.FileNameArena() + origin;
            const bool done = ScanTextsForShortTerm(
                names, 0, list_.FileNameStart(last) - origin, last - first,
                [&]() -> const uint32_t* {
                    return list_.FileNameStarts(first, last, starts) ? starts.data() : nullptr;
                },
                term, /*keys=*/false, [&](size_t i) { return test(first + i); },
                [&] { return StopRequested(); });
            if (done) return !StopRequested();
        } else if (oneTerm_ && list_.FileNameStarts(first, last, starts)) {
            const char* names = list_.FileNameArena() + list_.FileNameStart(first);
            if (fold_)
                FoldedTermWalk(first, last, names, starts, keyFirst, keyLast, more, test);
            else
                ScanArenaForTerm(
                    names, starts.data(), last - first, q_.terms[0], cp932_, /*keys=*/false,
                    [&](size_t i) { return test(first + i); }, [&] { return StopRequested(); });
            return !StopRequested();
        }
        size_t next = keyFirst;
        for (size_t k = first; k < last && more; ++k) {
            if (k % kStopCheckEntries == 0 && StopRequested()) break;
            if (!usable_(list_.FileFolder(k))) continue;
            if (byName_) {
                std::string_view key;
                const std::string_view* keyOf = nullptr;
                if (fold_) {
                    while (next < keyLast && fold_->entries[next] < k) ++next;
                    if (next < keyLast && fold_->entries[next] == k) {
                        key = fold_->Key(next);
                        keyOf = &key;
                    }
                }
                if (!matcher_.Match(list_.FileName(k), keyOf)) continue;
            }
            test(k);
        }
        return !StopRequested();
    }

    // ASCII names match where the lower-cased name holds an ASCII key; the others where their
    // key does. Both streams come in entry order and are merged.
    template <typename Test>
    void FoldedTermWalk(size_t first, size_t last, const char* names,
                        const std::vector<uint32_t>& starts, size_t keyFirst, size_t keyLast,
                        bool& more, Test&& test) {
        auto stop = [&] { return StopRequested(); };
        std::vector<uint32_t> asciiHits, keyHits;
        if (IsAscii(q_.foldedTerms[0])) {
            size_t next = keyFirst;
            ScanArenaForTerm(
                names, starts.data(), last - first, q_.foldedTerms[0], cp932_, /*keys=*/false,
                [&](size_t i) {
                    const size_t k = first + i;
                    while (next < keyLast && fold_->entries[next] < k) ++next;
                    if (next == keyLast || fold_->entries[next] != k)
                        asciiHits.push_back(static_cast<uint32_t>(k));
                    return !stop();
                },
                stop);
        }
        ScanArenaForTerm(
            fold_->keys.data(), fold_->keyStart.data() + keyFirst, keyLast - keyFirst,
            q_.foldedTerms[0], cp932_, /*keys=*/true,
            [&](size_t i) {
                keyHits.push_back(fold_->entries[keyFirst + i]);
                return !stop();
            },
            stop);
        size_t a = 0, b = 0;
        while (more && (a < asciiHits.size() || b < keyHits.size())) {
            bool takeA = b == keyHits.size() || (a < asciiHits.size() && asciiHits[a] < keyHits[b]);
            test(takeA ? asciiHits[a++] : keyHits[b++]);
        }
    }

    const SearchList& list_;
    const SearchQuery& q_;
    EngineFlags& flags_;
    const size_t maxHits_;
    const bool cp932_;
    const bool byName_;
    const NameMatcher matcher_;
    const EntryTests tests_;
    UsableFolders usable_;
    const FoldIndex* fold_ = nullptr;
    bool oneTerm_ = false;
    const PairIndex* pairs_ = nullptr;
    bool blockFilter_ = false;
    std::vector<uint64_t> blocks_;  // with blockFilter_: the blocks that may hold a hit
};

// Path search: what each folder's path holds of the query's literals found once, on several
// threads, for the folder's entry and all its files; then the entries the index of the names
// cannot rule out (search/path_literals.h) tested in chunks on several threads and merged in
// list order, as the name scan does.
class PathScanner {
  public:
    PathScanner(const SearchList& list, const SearchQuery& q, const DriveTable& drives,
                EngineFlags& flags)
        : list_(list),
          q_(q),
          drives_(drives),
          flags_(flags),
          maxHits_(static_cast<size_t>(std::max(q.maxHits, 0))),
          tests_(list, q, drives),
          literals_(q) {}

    ScanHits Run() {
        ScanHits hits;
        if (!q_.patternError.empty() || !MakeFolders()) return Finish(hits);
        if (q_.folders) {
            PassResult pass = FolderPass();
            hits.folders = std::move(pass.hits);
            hits.outcome.HitCount += pass.count;
            if (pass.stopped) return Finish(hits);
        }
        if (q_.files) {
            const size_t storeLimit = maxHits_ - std::min(maxHits_, hits.folders.size());
            PassResult pass = FilePass(NeedAfter(hits.outcome.HitCount), storeLimit);
            hits.files = std::move(pass.hits);
            hits.outcome.HitCount += pass.count;
        }
        return Finish(hits);
    }

  private:
    // The native path of the files of the folder last tested, kept while its files come.
    struct FolderOfFiles {
        size_t folder = std::numeric_limits<size_t>::max();
        PathLiterals::FolderBits bits;
        std::string native;  // with "/" at its end; empty when the folder names no path
    };

    // Where each name list stands in a stretch of ascending file numbers.
    class NameCursor {
      public:
        explicit NameCursor(const std::vector<std::vector<uint32_t>>& lists)
            : lists_(lists), at_(lists.size(), 0) {}
        void Seek(size_t k) {
            for (size_t i = 0; i < lists_.size(); ++i)
                at_[i] = static_cast<size_t>(
                    std::lower_bound(lists_[i].begin(), lists_[i].end(), k) - lists_[i].begin());
        }
        // The lists that hold k; k ascends from the last Seek.
        uint64_t Holding(size_t k) {
            uint64_t bits = 0;
            for (size_t i = 0; i < lists_.size(); ++i) {
                const std::vector<uint32_t>& list = lists_[i];
                size_t& at = at_[i];
                while (at < list.size() && list[at] < k) ++at;
                if (at < list.size() && list[at] == k) bits |= uint64_t{1} << i;
            }
            return bits;
        }

      private:
        const std::vector<std::vector<uint32_t>>& lists_;
        std::vector<size_t> at_;
    };

    ScanHits& Finish(ScanHits& hits) const {
        hits.outcome.BelowMaxHits = hits.outcome.HitCount <= static_cast<int64_t>(maxHits_);
        return hits;
    }
    int64_t NeedAfter(int64_t hitCount) const {
        return q_.stopAtMax ? static_cast<int64_t>(maxHits_) + 1 - hitCount : kNoLimit;
    }
    bool StopRequested() const { return flags_.SearchIdle.load(std::memory_order_relaxed); }

    // Which folders may hold hits and, with literals to narrow by, what their paths hold of
    // them. False when a stop request cut it short.
    bool MakeFolders() {
        const size_t count = list_.FolderCount();
        usable_.assign(count, 0);
        constexpr size_t kPiece = 4096;
        const size_t pieces = (count + kPiece - 1) / kPiece;
        // Few folders hold a literal: only theirs are kept, piece by piece.
        std::vector<std::vector<uint32_t>> withBits(pieces);
        std::vector<std::vector<PathLiterals::FolderBits>> pieceBits(pieces);
        std::atomic<bool> stopped{false}, forces{false};
        ParallelFor(pieces, [&](size_t p) {
            if (StopRequested()) {
                stopped = true;
                return;
            }
            bool pieceForces = false;
            thread_local std::string native;
            for (size_t i = p * kPiece; i < std::min(count, (p + 1) * kPiece); ++i) {
                const std::string_view path = list_.FolderPath(i);
                if (!tests_.UsablePath(path)) continue;
                usable_[i] = 1;
                if (!literals_.Narrows() || !NativeFolderPath(drives_, path, native)) continue;
                const PathLiterals::FolderBits bits = literals_.OfFolder(native);
                if ((bits.self | bits.files | bits.gated) == 0) continue;
                withBits[p].push_back(static_cast<uint32_t>(i));
                pieceBits[p].push_back(bits);
                pieceForces = pieceForces || literals_.ForcesFiles(bits);
            }
            if (pieceForces) forces = true;
        });
        for (size_t p = 0; p < pieces; ++p) {
            bitFolders_.insert(bitFolders_.end(), withBits[p].begin(), withBits[p].end());
            bits_.insert(bits_.end(), pieceBits[p].begin(), pieceBits[p].end());
        }
        anyFolderForces_ = forces.load();
        return !stopped.load();
    }
    PathLiterals::FolderBits BitsOf(size_t folder) const {
        auto at = std::lower_bound(bitFolders_.begin(), bitFolders_.end(), folder);
        if (at == bitFolders_.end() || *at != folder) return PathLiterals::FolderBits{};
        return bits_[static_cast<size_t>(at - bitFolders_.begin())];
    }

    PassResult FolderPass() {
        return RunPass(list_.FolderCount(), gFolderChunk.load(), NeedAfter(0), maxHits_, flags_,
                       [&](size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
                           for (size_t i = first; i < last; ++i) {
                               if (StopRequested()) return false;
                               if (!usable_[i] || list_.FolderName(i).empty()) continue;
                               if (!literals_.FolderMayMatch(BitsOf(i).self)) continue;
                               std::string native;
                               if (!NativeFolderPath(drives_, list_.FolderPath(i), native) ||
                                   !MatchPath(q_, native))
                                   continue;
                               if (!tests_.FolderCriteria(i)) continue;
                               if (!AddHit(chunk, i, need, limit)) return true;
                           }
                           return true;
                       });
    }

    PassResult FilePass(int64_t need, size_t storeLimit) {
        const bool throughFile = gReadThroughFile.load(std::memory_order_relaxed);
        const bool indexed = literals_.Narrows() && list_.FileGrams() &&
                             literals_.LookUpNames(list_.FileGrams(), throughFile, names_);
        // Whether a file whose name no list holds, in a folder without bits, is ruled out.
        narrowFiles_ = literals_.Narrows() &&
                       !literals_.FileMayMatch(literals_.FileBits(PathLiterals::FolderBits{}, 0));
        if (indexed && narrowFiles_) gIndexedPasses.fetch_add(1, std::memory_order_relaxed);
        const size_t passEnd = FilePassEnd(list_, tests_);
        if (indexed && narrowFiles_ && !anyFolderForces_) {
            // Only files the index found can match.
            std::vector<uint32_t> candidates, merged;
            for (const std::vector<uint32_t>& names : names_) {
                merged.clear();
                std::set_union(candidates.begin(), candidates.end(), names.begin(), names.end(),
                               std::back_inserter(merged));
                candidates.swap(merged);
            }
            if (need != kNoLimit ||
                candidates.size() <= std::max(passEnd / kDenseShare, kFileChunk))
                return CandidatePass(candidates, passEnd, need, storeLimit, throughFile);
        }
        return RunPass(passEnd, gFileChunk.load(), need, storeLimit, flags_,
                       [&](size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
                           return FileChunk(first, last, chunk, need, limit);
                       });
    }

    // The candidates below the end of the pass, in chunks; each reads its entries from the list
    // or, throughFile, from the image file.
    PassResult CandidatePass(const std::vector<uint32_t>& candidates, size_t passEnd, int64_t need,
                             size_t storeLimit, bool throughFile) {
        const size_t end = std::min(passEnd, list_.FirstFileWithoutFolder());
        auto scan = [&](auto& source, size_t first, size_t last, Chunk& chunk, int64_t need,
                        size_t limit) {
            NameCursor names(names_);
            names.Seek(candidates[first]);
            FolderOfFiles folder;
            std::string path;
            for (size_t c = first; c < last; ++c) {
                if (c % kStopCheckEntries == 0 && StopRequested()) return false;
                const size_t k = candidates[c];
                if (k >= end) {
                    chunk.endsPass = true;
                    return true;
                }
                // A folder number that names no folder where the image's writer saw none (a
                // damaged image): passed over.
                const uint32_t number = source.FileFolder(k);
                if (number >= list_.FolderCount()) continue;
                if (!Test(source, number, k, names, folder, path)) continue;
                if (!AddHit(chunk, k, need, limit)) return true;
            }
            return true;
        };
        return RunPass(candidates.size(), kCandidateChunk, need, storeLimit, flags_,
                       [&](size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
                           if (!throughFile) return scan(list_, first, last, chunk, need, limit);
                           SearchList::SparseReader entries(list_);
                           return scan(entries, first, last, chunk, need, limit);
                       });
    }

    bool FileChunk(size_t first, size_t last, Chunk& chunk, int64_t need, size_t limit) {
        const ReleaseWhenScanned release(list_, first, last);
        // A folder number that names no folder ends the pass.
        const size_t folderCount = list_.FolderCount();
        for (size_t k = first; k < last; ++k) {
            if (list_.FileFolder(k) >= folderCount) {
                last = k;
                chunk.endsPass = true;
                break;
            }
        }
        NameCursor names(names_);
        names.Seek(first);
        FolderOfFiles folder;
        std::string path;
        for (size_t k = first; k < last; ++k) {
            if (k % kStopCheckEntries == 0 && StopRequested()) return false;
            if (!Test(list_, list_.FileFolder(k), k, names, folder, path)) continue;
            if (!AddHit(chunk, k, need, limit)) return true;
        }
        return !StopRequested();
    }

    // Whether file k, in folder `number`, is a hit.
    template <typename Source>
    bool Test(Source& source, uint32_t number, size_t k, NameCursor& names, FolderOfFiles& folder,
              std::string& path) const {
        if (!usable_[number]) return false;
        if (folder.folder != number) {
            folder.folder = number;
            folder.bits = BitsOf(number);
            folder.native.clear();  // made when a file of it is tested
        }
        if (narrowFiles_ &&
            !literals_.FileMayMatch(literals_.FileBits(folder.bits, names.Holding(k))))
            return false;
        if (folder.native.empty()) {
            if (!NativeFolderPath(drives_, source.FolderPath(number), folder.native)) return false;
            if (folder.native.back() != '/') folder.native += '/';
        }
        path.assign(folder.native);
        path += ToNativeName(source.FileName(k));
        return MatchPath(q_, path) && tests_.FileCriteria(source, k);
    }

    static constexpr size_t kCandidateChunk = 4096;
    const SearchList& list_;
    const SearchQuery& q_;
    const DriveTable& drives_;
    EngineFlags& flags_;
    const size_t maxHits_;
    const EntryTests tests_;
    PathLiterals literals_;
    std::vector<uint8_t> usable_;  // UsablePath of each folder
    // The folders whose paths hold a literal (ascending) and what they hold.
    std::vector<uint32_t> bitFolders_;
    std::vector<PathLiterals::FolderBits> bits_;
    std::vector<std::vector<uint32_t>> names_;
    bool anyFolderForces_ = false;
    bool narrowFiles_ = false;
};

ScanHits RunScan(const SearchList& list, const SearchQuery& q, const DriveTable& drives,
                 EngineFlags& flags) {
    if (q.pathSearch && q.mode == SearchMode::ByName)
        return PathScanner(list, q, drives, flags).Run();
    return Scanner(list, q, drives, flags).Run();
}

}  // namespace

ScanOutcome ScanSearchList(const SearchList& list, const SearchQuery& q, const DriveTable& drives,
                           EngineFlags& flags, DefaultIcons icons, ResultRecords& records) {
    SearchInProgressScope inProgress(flags);
    ScanHits hits = RunScan(list, q, drives, flags);
    const bool created = q.dateField == DateField::Created;
    AppendRecords(hits.folders, flags, records,
                  [&](uint32_t i) { return FolderRecord(list, i, created, icons); });
    AppendRecords(hits.files, flags, records,
                  [&](uint32_t k) { return FileRecord(list, k, created, icons); });
    return hits.outcome;
}

ScanOutcome CountSearchList(const SearchList& list, const SearchQuery& q, const DriveTable& drives,
                            EngineFlags& flags, size_t& recordCount) {
    SearchInProgressScope inProgress(flags);
    ScanHits hits = RunScan(list, q, drives, flags);
    recordCount = hits.folders.size() + hits.files.size();
    return hits.outcome;
}

ScanEntries ScanSearchListEntries(const SearchList& list, const SearchQuery& q,
                                  const DriveTable& drives, EngineFlags& flags) {
    SearchInProgressScope inProgress(flags);
    ScanHits hits = RunScan(list, q, drives, flags);
    return ScanEntries{std::move(hits.folders), std::move(hits.files), hits.outcome};
}

void ReadIndexedEntriesThroughFile(bool throughFile) {
    gReadThroughFile = throughFile;
}

void ReleaseScannedPages(bool release) {
    gReleaseScanned = release;
}

size_t IndexedPassesForTesting() {
    return gIndexedPasses.load();
}

size_t BlockFilteredPassesForTesting() {
    return gBlockFilteredPasses.load();
}

void SetScanChunkSizesForTesting(size_t folderChunk, size_t fileChunk) {
    gFolderChunk = folderChunk ? folderChunk : kFolderChunk;
    gFileChunk = fileChunk ? fileChunk : kFileChunk;
}

ScanOutcome ScanSearchListSimple(const SearchList& list, const SearchQuery& q,
                                 const DriveTable& drives, EngineFlags& flags, DefaultIcons icons,
                                 ResultRecords& records) {
    SearchInProgressScope inProgress(flags);
    ScanOutcome outcome;
    const bool created = q.dateField == DateField::Created;
    const EntryTests tests(list, q, drives);
    auto loopEnds = [&] {
        return flags.SearchIdle.load() || (!outcome.BelowMaxHits && q.stopAtMax);
    };
    auto hit = [&](auto&& append) {
        if (records.size() < static_cast<size_t>(std::max(q.maxHits, 0)))
            append();
        else
            outcome.BelowMaxHits = false;
        ++outcome.HitCount;
    };
    // A path search tests the entry's whole native path instead of its name.
    const bool byPath = q.pathSearch && q.mode == SearchMode::ByName;
    auto EntryMatches = [&](std::string_view programPath, std::string_view name, uint64_t sizeKB,
                            uint8_t attr, std::string_view date) {
        if (!byPath) return MatchEntry(q, name, sizeKB, attr, date);
        const std::string native = drives.ToNative(programPath);
        return !native.empty() && MatchPath(q, native) && MatchCriteria(q, sizeKB, attr, date);
    };
    if (q.folders) {
        for (size_t i = 0; i < list.FolderCount() && !loopEnds(); ++i) {
            std::string_view path = list.FolderPath(i);
            if (!tests.UsablePath(path)) continue;
            std::string_view name = list.FolderName(i);
            if (name.empty()) continue;
            char buffer[16];
            std::string_view date = list.FolderDateText(i, created, buffer);
            if (!EntryMatches(path, name, 0, list.FolderAttr(i), date)) continue;
            if (q.checkExistence && q.hideMissing && !DirectoryExistsNative(drives.ToNative(path)))
                continue;
            hit([&] { records.push_back(FolderRecord(list, i, created, icons)); });
        }
    }
    if (q.files) {
        for (size_t k = 0; k < list.FileCount() && !loopEnds(); ++k) {
            uint32_t folderNumber = list.FileFolder(k);
            if (folderNumber >= list.FolderCount()) break;
            std::string_view folder = list.FolderPath(folderNumber);
            if (!tests.UsablePath(folder)) continue;
            if (!list.FileHasSeparator(k)) break;
            std::string_view name = list.FileName(k);
            char buffer[16];
            std::string_view date = list.FileDateText(k, created, buffer);
            if (!EntryMatches(std::string(folder) + "\\" + std::string(name), name,
                              list.FileSizeKB(k), list.FileAttr(k), date))
                continue;
            if (q.checkExistence && q.hideMissing) {
                std::string path = std::string(folder) + "\\" + std::string(name);
                if (!FileExistsNative(drives.ToNative(path))) continue;
            }
            hit([&] { records.push_back(FileRecord(list, k, created, icons)); });
        }
    }
    return outcome;
}

}  // namespace kestrel
