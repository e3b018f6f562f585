// The binary image of the search list: a saved list maps back as the same list, anything that
// does not name the current list files is ignored and rewritten, and no damaged image (cut
// short, flipped bits, forged counts and offsets behind a resealed header) is read outside its
// bounds.
#include "index/list_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "index/list_files.h"
#include "index/search_list.h"
#include "platform/atomic_file.h"
#include "test_support.h"

namespace kestrel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kRootInfo = "yyyy/mm/dd hh:nnyyyy/mm/dd hh:nn00";
const std::string kTimes = "2024/01/02 03:042024/05/06 07:08";

std::string Join(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// The four list texts, which say everything the list holds.
std::string AllText(const SearchList& list) {
    return Join(list.FolderPathsText()) + "|" + Join(list.FolderInfosText()) + "|" +
           Join(list.FileNamesText()) + "|" + Join(list.FileInfosText());
}

// A list with every kind of exception the text loader keeps: info lines of another shape, a
// removed folder, folder numbers that are not plain, a line without "=", a size of 4 TiB and
// more, and Japanese names (the fold keys).
SearchList OddList() {
    SearchList list;
    list.LoadEntries("C:\r\nC:\\資料\r\nC:\\old\r\nD:\r\n",
                     kRootInfo + "\r\n" + kTimes + "10\r\nbroken\r\n" + kRootInfo + "\r\n",
                     "0=a.txt\r\n1=報告書.doc\r\n01=padded.txt\r\n+2=signed\r\n1=x=y\r\n"
                     "3=ﾃｽﾄ.txt\r\nno separator\r\n",
                     kTimes + "101\r\n" + kTimes + "2099999999999\r\nshort\r\n" + kTimes +
                         "20\r\n" + kTimes + "20007\r\n" + kTimes + "2012\r\n");
    list.EmptyFolder(2);
    list.FolderDriveCounts = {"C=3", "D=1"};
    list.FileDriveCounts = {"C=6"};
    return list;
}

// Entries over two blocks of name offsets, so that a forged offset can land anywhere.
SearchList LongList() {
    SearchList list;
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\folder", EntryInfo{PackTimeText("2024/01/02 03:04"),
                                              PackTimeText("2024/05/06 07:08"), 0x10, 0});
    EntryInfo info{PackTimeText("2024/01/02 03:04"), PackTimeText("2024/05/06 07:08"), 0x20, 7};
    for (uint32_t k = 0; k < 70000; ++k)
        list.AppendFile(k % 2, "n" + std::to_string(k * 7919u % 100003u), info);
    return list;
}

ListImageStamp SomeStamp() {
    ListImageStamp stamp;
    stamp.generation = 7;
    for (size_t i = 0; i < stamp.texts.size(); ++i)
        stamp.texts[i] = ImageTextStamp{i != 5, 100 + i, 1700000000000000000 + int64_t(i), 42 + i};
    return stamp;
}

// Reads everything a loaded list offers; under the sanitizers a read outside the image fails.
size_t ReadEverything(const SearchList& list) {
    size_t bytes = 0;
    char buffer[16];
    for (size_t i = 0; i < list.FolderCount(); ++i) {
        bytes += list.FolderPath(i).size() + list.FolderName(i).size() +
                 list.FolderInfoLine(i).size() + list.FolderDateText(i, true, buffer).size();
        bytes += list.FolderTime(i, false) & 1;
    }
    for (size_t k = 0; k < list.FileCount(); ++k) {
        bytes += list.FileLine(k).size() + list.FileName(k).size() + list.FileInfoLine(k).size() +
                 list.FileDateText(k, false, buffer).size();
        bytes += list.FileSizeKB(k) & 1;
        uint32_t folder = list.FileFolder(k);
        if (folder < list.FolderCount()) bytes += list.FolderPath(folder).size();
    }
    bytes += list.FileFoldIndex().keys.size();
    // The trigram indexes, damaged or not, name only entries of the list.
    std::vector<uint32_t> entries;
    for (const GramIndex* grams : {list.FileGrams(), list.FolderGrams()}) {
        if (!grams) continue;
        for (const char* term : {"n12", "before", "old", "txt", "報告書"}) {
            grams->Candidates(term, entries);
            const size_t count = grams == list.FileGrams() ? list.FileCount() : list.FolderCount();
            for (uint32_t entry : entries) EXPECT_LT(entry, count) << term;
            EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end())) << term;
        }
    }
    return bytes;
}

class ListImageFile : public ::testing::Test {
  protected:
    std::string Path() const { return dir_ / "sachlist.img"; }
    std::string Write(const SearchList& list) {
        EXPECT_TRUE(WriteListImage(Path(), list, SomeStamp()));
        return ReadFile(Path());
    }
    ImageLoad Map(const std::string& bytes, SearchList& list) {
        WriteFile(Path(), bytes);
        return MapListImage(Path(), SomeStamp(), list);
    }
    // Whatever the loader says of the bytes, a list it accepts can be read whole.
    void MapAndRead(const std::string& bytes, const std::string& what) {
        SearchList list;
        list.LoadEntries("C:\r\n", kRootInfo + "\r\n", "0=before\r\n", kTimes + "1\r\n");
        const std::string before = AllText(list);
        ImageLoad result = Map(bytes, list);
        if (result == ImageLoad::Loaded) {
            ++accepted_;
            ReadEverything(list);
        } else {
            EXPECT_EQ(AllText(list), before) << what << ": a refused image changed the list";
        }
    }
    TempDir dir_;
    int accepted_ = 0;
};

// ---- sound images

TEST_F(ListImageFile, MapsBackTheSameList) {
    for (const SearchList& list : {OddList(), LongList(), SearchList()}) {
        Write(list);
        SearchList mapped;
        ASSERT_EQ(MapListImage(Path(), SomeStamp(), mapped), ImageLoad::Loaded);
        EXPECT_TRUE(mapped.MappedImage());
        ASSERT_EQ(mapped.FolderCount(), list.FolderCount());
        ASSERT_EQ(mapped.FileCount(), list.FileCount());
        EXPECT_TRUE(AllText(mapped) == AllText(list));
        for (size_t k = 0; k < list.FileCount(); k += 997) {
            EXPECT_EQ(mapped.FileName(k), list.FileName(k));
            EXPECT_EQ(mapped.FileFolder(k), list.FileFolder(k));
            EXPECT_EQ(mapped.FileSizeKB(k), list.FileSizeKB(k));
            EXPECT_EQ(mapped.FileHasSeparator(k), list.FileHasSeparator(k));
        }
        EXPECT_EQ(mapped.FileFoldIndex().keys, list.FileFoldIndex().keys);
    }
}

TEST_F(ListImageFile, ChangesToAMappedListCopyItFirst) {
    Write(OddList());
    SearchList mapped;
    ASSERT_EQ(MapListImage(Path(), SomeStamp(), mapped), ImageLoad::Loaded);
    SearchList expected = OddList();
    for (SearchList* list : {&mapped, &expected}) {
        list->AppendFile(0, "added.txt", EntryInfo{});
        list->EraseFiles({1, 4});
        list->EmptyFolder(1);
    }
    EXPECT_EQ(AllText(mapped), AllText(expected));
    // The image on disk is read-only to the list: a new mapping still gives the saved list.
    SearchList again;
    ASSERT_EQ(MapListImage(Path(), SomeStamp(), again), ImageLoad::Loaded);
    EXPECT_EQ(AllText(again), AllText(OddList()));
}

TEST_F(ListImageFile, AnImageOfOtherFilesIsStale) {
    Write(OddList());
    ListImageStamp other = SomeStamp();
    other.generation = 8;
    SearchList list;
    EXPECT_EQ(MapListImage(Path(), other, list), ImageLoad::Stale);
    other = SomeStamp();
    other.texts[3].modified += 1;
    EXPECT_EQ(MapListImage(Path(), other, list), ImageLoad::Stale);
    other = SomeStamp();
    other.texts[1].hash ^= 1;
    EXPECT_EQ(MapListImage(Path(), other, list), ImageLoad::Stale);
    EXPECT_EQ(list.FileCount(), 0u);
    EXPECT_EQ(MapListImage(dir_ / "none.img", SomeStamp(), list), ImageLoad::Missing);
}

// The index names whole groups of neighbouring entries: every entry whose name holds a term is
// among its candidates, in place and read through the file alike, across group borders, the
// borders of the stretches built on separate threads and many directory blocks (names of
// thousands of distinct trigrams).
TEST_F(ListImageFile, TrigramIndexNamesEveryHolderOfATerm) {
    SearchList list;
    list.AppendDriveRoot("C:");
    const size_t count = 140013;  // two stretches meeting inside a group, a last group cut short
    for (uint32_t k = 0; k < count; ++k) {
        std::string name = "f" + std::to_string(k * 2654435761u % 1000003u);
        name += static_cast<char>('a' + k % 26);
        name += static_cast<char>('A' + k / 26 % 26);
        if (k % 9973 == 0 || k == count - 1) name += "RareWord";
        if (k % 2 == 0) name += ".txt";  // in nearly every group
        list.AppendFile(0, name, EntryInfo{});
    }
    Write(list);
    SearchList mapped;
    ASSERT_EQ(MapListImage(Path(), SomeStamp(), mapped), ImageLoad::Loaded);
    const GramIndex* grams = mapped.FileGrams();
    ASSERT_NE(grams, nullptr);
    for (const char* term :
         {"rareword", "RAREWORD", "f1234", "99a", "0zQ", ".TXT", "qqq", "f9", "aB"}) {
        std::string lower = term;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::vector<uint32_t> holders;
        for (uint32_t k = 0; k < count; ++k) {
            std::string name(list.FileName(k));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name.find(lower) != std::string::npos) holders.push_back(k);
        }
        for (bool throughFile : {false, true}) {
            std::vector<uint32_t> entries;
            const bool said = grams->Candidates(term, entries, throughFile);
            if (std::string_view(term).size() < 3) {
                EXPECT_FALSE(said) << term;
                continue;
            }
            ASSERT_TRUE(said) << term;
            EXPECT_TRUE(
                std::includes(entries.begin(), entries.end(), holders.begin(), holders.end()))
                << term << (throughFile ? " through the file" : " in place");
            EXPECT_TRUE(std::adjacent_find(entries.begin(), entries.end(),
                                           std::greater_equal<uint32_t>()) == entries.end())
                << term;
            for (uint32_t entry : entries) {
                ASSERT_LT(entry, count) << term;
                // Whole groups: a candidate's neighbours in its group are candidates too.
                const uint32_t first = entry / kGramGroup * kGramGroup;
                const uint32_t last = std::min<uint32_t>(first + kGramGroup, count) - 1;
                EXPECT_TRUE(std::binary_search(entries.begin(), entries.end(), first) &&
                            std::binary_search(entries.begin(), entries.end(), last))
                    << term << " " << entry;
            }
            if (std::string_view(term) == "qqq") {
                EXPECT_TRUE(entries.empty());
            }
        }
    }
}

// ---- damaged images

TEST_F(ListImageFile, CutShortImagesAreRefused) {
    const std::string bytes = Write(OddList());
    // Every length within the header and near the end, and every seventh in between.
    for (size_t size = 0; size < bytes.size();
         size += size < 700 || size + 80 > bytes.size() ? 1 : 7) {
        SearchList list;
        EXPECT_NE(Map(bytes.substr(0, size), list), ImageLoad::Loaded) << size;
    }
    SearchList list;
    EXPECT_NE(Map(bytes + std::string(64, '\0'), list), ImageLoad::Loaded) << "grown";
}

TEST_F(ListImageFile, FlippedHeaderBitsAreRefused) {
    const std::string bytes = Write(OddList());
    // The first 512 bytes are header, sealed by its checksum.
    for (size_t bit = 0; bit < 8 * 512; bit += 3) {
        std::string damaged = bytes;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        SearchList list;
        EXPECT_NE(Map(damaged, list), ImageLoad::Loaded) << "bit " << bit;
    }
}

TEST_F(ListImageFile, ForgedHeaderWordsNeverReadOutside) {
    // Every 64-bit word of the header replaced by values near its own and by extremes, then
    // resealed: counts that disagree, offsets past the end, sections that overlap.
    // The long list (two blocks of name offsets) with fewer forgeries: it costs more to map.
    for (bool longList : {false, true}) {
        const std::string bytes = Write(longList ? LongList() : OddList());
        for (size_t at = 0; at + 8 <= 1024 && at + 8 <= bytes.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            const std::vector<uint64_t> forgeries =
                longList ? std::vector<uint64_t>{word + 1, ~uint64_t{0}}
                         : std::vector<uint64_t>{word + 1, word - 64, word * 2, 0, ~uint64_t{0}};
            for (uint64_t forged : forgeries) {
                std::string damaged = bytes;
                std::memcpy(damaged.data() + at, &forged, 8);
                SealListImageForTesting(damaged);
                MapAndRead(damaged, "word at " + std::to_string(at));
            }
        }
    }
}

TEST_F(ListImageFile, RandomDamageNeverReadsOutside) {
    std::mt19937_64 random(20261218);
    for (bool longList : {false, true}) {
        const std::string bytes = Write(longList ? LongList() : OddList());
        for (int trial = 0; trial < (longList ? 60 : 300); ++trial) {
            std::string damaged = bytes;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int f = 0; f < flips; ++f) {
                // Half of the flips in the header and the small sections behind it, where the
                // counts and offsets are.
                size_t span =
                    random() % 2 ? std::min<size_t>(damaged.size(), 4096) : damaged.size();
                size_t at = random() % span;
                damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
            }
            if (random() % 4 == 0) damaged.resize(random() % damaged.size());
            SealListImageForTesting(damaged);
            MapAndRead(damaged, "trial " + std::to_string(trial));
        }
    }
    // Flips in the entries themselves (names, times) are only found by the text files' checks;
    // the image stays readable, so some damaged images are taken.
    EXPECT_GT(accepted_, 0);
}

// Every one-byte change of the body behind a sound header is either refused at the map, or
// found by the body check, or changes nothing the list answers (the padding between sections).
// A change that went by unseen gave answers other than the text files'.
TEST_F(ListImageFile, EveryBodyChangeIsFoundOrHarmless) {
    const SearchList original = OddList();
    const std::string bytes = Write(original);
    const std::string answers = AllText(original);
    const std::atomic<bool> stop{false};
    {
        SearchList sound;
        ASSERT_EQ(Map(bytes, sound), ImageLoad::Loaded);
        EXPECT_EQ(CheckListImageBody(MappedImageOf(sound), stop), ImageBodyCheck::Sound);
    }
    size_t found = 0;
    // From the end of the header (the first section's 64-byte boundary lies behind it).
    const size_t bodyStart = bytes.find("C:");
    ASSERT_NE(bodyStart, std::string::npos);
    for (size_t at = bodyStart; at < bytes.size(); ++at) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x5A);
        SearchList list;
        if (Map(changed, list) != ImageLoad::Loaded) continue;
        if (CheckListImageBody(MappedImageOf(list), stop) == ImageBodyCheck::Damaged) {
            ++found;
            continue;
        }
        EXPECT_EQ(AllText(list), answers) << "a change at byte " << at << " went unseen";
    }
    EXPECT_GT(found, 0u);
    // A stop is heard.
    SearchList list;
    ASSERT_EQ(Map(bytes, list), ImageLoad::Loaded);
    const std::atomic<bool> stopped{true};
    EXPECT_EQ(CheckListImageBody(MappedImageOf(list), stopped), ImageBodyCheck::Stopped);
    EXPECT_EQ(CheckListImageBody(nullptr, stop), ImageBodyCheck::NoImage);
}

// Another program cuts the mapped image short in place: reading the list goes on (the pages
// past the new end read as zeros) instead of ending the process with SIGBUS, and the image says
// it faulted, so the window loads the text files again.
TEST_F(ListImageFile, ImageCutShortUnderTheListIsSurvivedAndTold) {
    for (bool checkSizeFirst : {false, true}) {
        const std::string bytes = Write(LongList());
        SearchList list;
        ASSERT_EQ(Map(bytes, list), ImageLoad::Loaded);
        const std::shared_ptr<const void> image = MappedImageOf(list);
        EXPECT_FALSE(ListImageFaulted(image));
        ASSERT_EQ(truncate(Path().c_str(), static_cast<off_t>(bytes.size() / 3)), 0);
        if (checkSizeFirst) {
            EXPECT_TRUE(ListImageFaulted(image));
        }
        ReadEverything(list);
        EXPECT_TRUE(ListImageFaulted(image)) << checkSizeFirst;
        const std::atomic<bool> stop{false};
        EXPECT_EQ(CheckListImageBody(image, stop), ImageBodyCheck::Damaged);
    }
}

// A fault outside any image is no business of the image's: the process ends with SIGBUS as it
// would have.
TEST(ListImageDeathTest, OtherBusErrorsStillEndTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers take bus errors for their own reports";
#endif
    TempDir dir;
    SearchList list;
    ASSERT_TRUE(WriteListImage(dir / "sachlist.img", OddList(), SomeStamp()));
    ASSERT_EQ(MapListImage(dir / "sachlist.img", SomeStamp(), list), ImageLoad::Loaded);
    EXPECT_EXIT(
        {
            const std::string path = dir / "other";
            WriteFile(path, std::string(8192, 'x'));
            int fd = open(path.c_str(), O_RDONLY);
            auto* bytes = static_cast<volatile const char*>(
                mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
            if (truncate(path.c_str(), 0) != 0) _exit(3);
            _exit(bytes[4096] == 'x' ? 1 : 2);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// ---- the image beside the list files

TEST(ListImageSave, SaveWritesTheImageAndLoadMapsIt) {
    TempDir app;
    const SearchList list = OddList();
    ASSERT_TRUE(SaveSearchList(app.Path(), list));
    const std::string data = DataDir(app.Path());
    ASSERT_TRUE(FileExists(data + "sachlist.img"));
    SearchList loaded;
    ASSERT_TRUE(LoadSearchList(app.Path(), loaded));
    EXPECT_TRUE(loaded.MappedImage());
    EXPECT_EQ(AllText(loaded), AllText(list));
    // The text files stay what a save without an image writes.
    EXPECT_EQ(ReadFile(data + "sach.txt"), "C:\r\nC:\\資料\r\n\r\nD:\r\n");
}

TEST(ListImageSave, LoadFallsBackToTheTextAndRewritesTheImage) {
    struct Case {
        const char* what;
        void (*spoil)(const std::string& data);
    };
    const Case cases[] = {
        {"no image", [](const std::string& data) { unlink((data + "sachlist.img").c_str()); }},
        {"damaged image",
         [](const std::string& data) {
             std::string bytes = ReadFile(data + "sachlist.img");
             bytes.resize(bytes.size() / 2);
             WriteFile(data + "sachlist.img", bytes);
         }},
        {"image of another format",
         [](const std::string& data) {
             std::string bytes = ReadFile(data + "sachlist.img");
             bytes[8] = static_cast<char>(bytes[8] + 1);  // the format version
             SealListImageForTesting(bytes);
             WriteFile(data + "sachlist.img", bytes);
         }},
        {"image of an older format (a trigram index of single entries)",
         [](const std::string& data) {
             std::string bytes = ReadFile(data + "sachlist.img");
             bytes[8] = 3;
             SealListImageForTesting(bytes);
             WriteFile(data + "sachlist.img", bytes);
         }},
        {"list file touched since",
         [](const std::string& data) { testing::SetTimes(data + "sachfile.txt", 1000000000); }},
        {"image of the previous save",
         [](const std::string& data) {
             // A save killed after its renames, before its image: the old image stays.
             std::string old = ReadFile(data + "sachlist.img");
             SearchList other = OddList();
             other.AppendFile(0, "newer.txt", EntryInfo{});
             ASSERT_TRUE(SaveSearchList(data.substr(0, data.size() - 5), other));
             WriteFile(data + "sachlist.img", old);
         }},
    };
    for (const Case& c : cases) {
        TempDir app;
        ASSERT_TRUE(SaveSearchList(app.Path(), OddList()));
        const std::string data = DataDir(app.Path());
        c.spoil(data);
        SearchList text;
        text.LoadEntries(ReadFile(data + "sach.txt"), ReadFile(data + "sachinfo1.txt"),
                         ReadFile(data + "sachfile.txt"), ReadFile(data + "sachinfo2.txt"));
        SearchList loaded;
        ASSERT_TRUE(LoadSearchList(app.Path(), loaded)) << c.what;
        EXPECT_FALSE(loaded.MappedImage()) << c.what;
        EXPECT_EQ(AllText(loaded), AllText(text)) << c.what;
        SearchList again;
        ASSERT_TRUE(LoadSearchList(app.Path(), again)) << c.what;
        EXPECT_TRUE(again.MappedImage()) << c.what << ": the image was not rewritten";
        EXPECT_EQ(AllText(again), AllText(text)) << c.what;
    }
}

TEST(ListImageSave, FilesChangedByHandAreReadAsText) {
    TempDir app;
    ASSERT_TRUE(SaveSearchList(app.Path(), OddList()));
    const std::string data = DataDir(app.Path());
    WriteFile(data + "sachfile.txt", "0=edited.txt\r\n");
    SearchList loaded;
    ASSERT_TRUE(LoadSearchList(app.Path(), loaded));
    EXPECT_FALSE(loaded.MappedImage());
    EXPECT_EQ(loaded.FileCount(), 1u);
    EXPECT_EQ(loaded.FileName(0), "edited.txt");
}

}  // namespace
}  // namespace kestrel
