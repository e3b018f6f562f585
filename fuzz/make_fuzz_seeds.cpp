// Writes a small seed corpus for every fuzz target into OUTDIR/<target>/, made by the program's
// own writers, so that the fuzzers start from files as Kestrel writes them.
//   make_fuzz_seeds OUTDIR

#include <cstdio>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "index/list_image.h"
#include "index/list_journal.h"
#include "index/list_maintenance.h"
#include "platform/atomic_file.h"
#include "search/settings.h"
#include "view/pickup_file.h"
#ifdef KESTREL_FUZZ_DESKTOP
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "desktop/companion.h"
#endif

namespace {

using namespace kestrel;

// Set once by main before the seed functions run; Seed reads it on each call to build its folder
// path.
std::string outDir;

// Numbers count from 0 within one target: ("drives_fuzz", 1) becomes OUTDIR/drives_fuzz/seed-1.
// Two callers seeding the same target would therefore collide on names.
void Seed(const std::string& target, int number, const std::string& bytes) {
    const std::string folder = outDir + "/" + target;
    MakeDirectories(folder);
    fuzz::WriteWholeFile(folder + "/seed-" + std::to_string(number), bytes);
}

void ListSeeds() {
    // The parts are joined in this order and without their names, so only its position tells which
    // file a part is.
    const char* files[] = {"sach.txt",      "sachfile.txt",  "sachinfo1.txt",
                           "sachinfo2.txt", "folderdat.txt", "filedat.txt"};
    int number = 0;
    for (size_t entries : {12, 60, 400}) {
        const std::string& appDir = fuzz::FreshAppDir();
        SearchList list;
        bench::GenerateSearchList(entries, list);
        if (!SaveSearchList(appDir, list)) fuzz::Fail("cannot save a generated list");
        std::vector<std::string> parts;
        for (const char* name : files) parts.push_back(fuzz::ReadWholeFile(DataDir(appDir) + name));
        Seed("list_files_fuzz", number++, fuzz::JoinParts(parts));
    }
}

void ImageSeeds() {
    int number = 0;
    for (size_t entries : {12, 60, 400}) {
        const std::string& appDir = fuzz::FreshAppDir();
        SearchList list;
        bench::GenerateSearchList(entries, list);
        const std::string path = DataDir(appDir) + "sachlist.img";
        if (!WriteListImage(path, list, ListImageStamp{})) fuzz::Fail("cannot write an image");
        // An odd first byte has the target seal the header again; the image is sealed already.
        Seed("list_image_fuzz", number++, std::string(1, '\0') + fuzz::ReadWholeFile(path));
    }
}

// The count of 60 has to match the one in the journal target's Fixture(); with a list of another
// size the paths below might name nothing there, and the removals would have no entries to work
// on.
void JournalSeeds() {
    // Records that name entries of the list the target applies them to, and some that do not.
    SearchList list;
    bench::GenerateSearchList(60, list);
    std::vector<JournalRecord> names, folders;
    for (size_t k = 0; k < list.FileCount(); k += 7)
        names.push_back({JournalRecordType::RemoveFile, FileEntryPath(list, k), {}});
    // Starting at 1 leaves folder 0 alone. The odd step flips the parity each time (1, 6, 11, 16),
    // so the two kinds of folder removal alternate.
    for (size_t i = 1; i < list.FolderCount(); i += 5)
        folders.push_back(
            {i % 2 ? JournalRecordType::RemoveFolder : JournalRecordType::RemoveFolderEntry,
             std::string(list.FolderPath(i)),
             {}});
    folders.push_back({JournalRecordType::RemoveFile, "C:\\nothing\\here", {}});
    // The order matters: the folder comes before the file inside it, and the last record changes
    // the folder that the first one added.
    const std::vector<JournalRecord> later = {
        {JournalRecordType::AddFolder, "C:\\new", {1, 2, 0x20, 0}},
        {JournalRecordType::AddFile, "C:\\new\\file.txt", {3, 4, 0x10, 12}},
        {JournalRecordType::ChangeInfo, "C:\\new", {5, 6, 0x21, 0}},
    };
    // Header and batches share generation 3 and the batches are numbered 1, 2, 3, because the
    // target encodes each batch again with the header's generation and expects sequence b + 1 at
    // position b.
    const std::string one = EncodeJournalHeader(3) + EncodeJournalBatch(3, 1, names);
    const std::string three =
        one + EncodeJournalBatch(3, 2, folders) + EncodeJournalBatch(3, 3, later);
    int number = 0;
    for (const std::string& bytes : {EncodeJournalHeader(1), one, three}) {
        // An odd first byte has the target seal the batches again; these are sealed already.
        Seed("list_journal_fuzz", number++, std::string(1, '\0') + bytes);
        // The same journal with an odd first byte: inputs mutated from it get fresh seals in the
        // target, so changes to lengths and records can get past the seal check. With this pair
        // per journal the three journals make six seeds.
        Seed("list_journal_fuzz", number++, std::string(1, '\1') + bytes);
    }
}

// The bytes are read back raw from the file WriteSettings made, with no choice byte in front,
// since the target takes its whole input as searchdata.ini.
void SettingsSeeds() {
    Settings changed;
    changed.IconsFromFiles = changed.CheckExistence = changed.SearchWhileUpdating = true;
    changed.StopAtMax = changed.SizesInKB = false;
    changed.MaxHits = 100000;
    changed.SatchelPath = "/usr/bin/satchel";
    changed.SkiffPath = "/opt/skiff/skiff";
    int number = 0;
    for (const Settings& settings : {Settings{}, changed}) {
        const std::string& appDir = fuzz::FreshAppDir();
        if (WriteSettings(appDir, settings) != SettingsSave::Written)
            fuzz::Fail("cannot write settings");
        Seed("settings_fuzz", number++, fuzz::ReadWholeFile(DataDir(appDir) + "searchdata.ini"));
    }
}

// The third seed states its length, because a string made from the bare literal would end at the
// first NUL, after 19 bytes. The 48 runs through "G=/", so the 300 letters that follow become part
// of G's path; recount it when the literal changes.
void DriveSeeds() {
    Seed("drives_fuzz", 0, "[drives]\nC=/\n");
    Seed("drives_fuzz", 1, "[drives]\nC=/home/me\nD=/mnt/data\nE=/home/me/music\n");
    // Hostile tables: a NUL inside or at the end, relative, empty, a name over 255 bytes.
    Seed("drives_fuzz", 2,
         std::string("[drives]\nC=/home/me\0/x\nD=/mnt\0\nE=relative\nF=\nG=/", 48) +
             std::string(300, 'n') + "\n");
}

// The first byte chooses: 1 a wildcard, 2 folding, 4 the CP932 code page.
void PatternSeeds() {
    // The first part of each row is the pattern and the rest are names to try it on. In the last
    // row the bytes 83 5C are a single CP932 character whose second byte equals the ASCII
    // backslash, which a bytewise reader would take for an escape or a path separator.
    const std::vector<std::pair<char, std::vector<std::string>>> seeds = {
        {0, {"report\\d+\\.(txt|md)$", "report2024.txt", "Report1.md", "x"}},
        {1, {"*.txt", "a.txt", "b.TXT", "c.md"}},
        {2, {"ふぁいる|画像", "ファイル", "ﾌｧｲﾙ一覧", "画像.png"}},
        {0, {"(abc|d)e{2,}[x-z]", "abceez", "deeex", "ABCEEY"}},
        {1, {"[!a-c]?[*]*", "d*", "x?*", "a"}},
        {4, {"\x83\x5C.*\\\\", "\x83\x5C\\", "a\\b"}},
    };
    int number = 0;
    for (const auto& [choices, parts] : seeds)
        Seed("pattern_fuzz", number++, std::string(1, choices) + fuzz::JoinParts(parts));
}

// Without KESTREL_FUZZ_DESKTOP the body is empty, so main can call it in either build.
void CompanionSeeds() {
#ifdef KESTREL_FUZZ_DESKTOP
    Seed("companion_frame_fuzz", 0,
         MakeCompanionFrame(QStringLiteral("TOstraPlover"), 1, MakeOstraPayload({})).toStdString());
    Seed("companion_frame_fuzz", 1,
         MakeCompanionFrame(QStringLiteral("TOstraSkiff"), 4,
                            MakeOstraPayloadUtf16(QStringLiteral("/home/me/資料")))
             .toStdString());
#endif
}

void PickupSeeds() {
    Seed("pickup_file_fuzz", 0, FormatPickupLines({"/home/me/資料/report.txt", "/mnt/data/a b"}));
}

void CompanionFileSeeds() {
#ifdef KESTREL_FUZZ_DESKTOP
    Seed("companion_files_fuzz", 0,
         std::string(1, '\0') + "[binder]\r\n/home/me/a\r\n\r\n[binder-a]\r\nx.txt\r\n");
    // UTF-16 with the low byte first, written by hand so that the host's byte order does not
    // matter: "[" becomes 5B 00 and "資" (U+8CC7) becomes C7 8C. No byte order mark is put in
    // front.
    QByteArray wide;
    for (const QChar c : QStringLiteral("[資料]\r\n/home/me/写真\r\n"))
        wide.append(static_cast<char>(c.unicode() & 0xff))
            .append(static_cast<char>(c.unicode() >> 8));
    Seed("companion_files_fuzz", 1, std::string(1, '\1') + wide.toStdString());
#endif
}

// The target accepts names with exactly four characters before the ending. The second page mixes
// near misses with a fitting name: "12" has two characters, "../" has three and a slash, and
// "1140" fits but has its ending in capitals.
void UpdatePageSeeds() {
    Seed("update_page_fuzz", 0,
         "<html><body><a href=\"down/Kestrel_1137.zip\">Kestrel_1137.zip</a></body></html>\n");
    Seed("update_page_fuzz", 1, "Kestrel_12.zip Kestrel_../.zip Kestrel_1140.ZIP\n");
}

void PictureSeeds() {
#ifdef KESTREL_FUZZ_DESKTOP
    // The first byte names the extension the fuzz target gives the file (its table's order).
    const std::pair<char, const char*> formats[] = {{0, "PNG"}, {1, "JPEG"}, {2, "BMP"},
                                                    {4, "BMP"}, {5, "ICO"},  {6, "PPM"}};
    QImage picture(40, 30, QImage::Format_ARGB32);
    QPainter painter(&picture);
    // A new QImage has undefined pixels, so the whole picture is filled first; otherwise the seeds
    // could differ from run to run.
    painter.fillRect(picture.rect(), QColor(30, 120, 200));
    painter.fillRect(QRect(5, 5, 20, 10), QColor(250, 200, 40, 128));
    painter.end();
    int number = 0;
    for (const auto& [extension, format] : formats) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // Skipping before number++ keeps the seed numbers free of gaps.
        if (!picture.save(&buffer, format)) continue;  // a format without a writer here
        Seed("thumbnail_fuzz", number++, std::string(1, extension) + bytes.toStdString());
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTDIR\n");
        return 2;
    }
    outDir = argv[1];
#ifdef KESTREL_FUZZ_DESKTOP
    QCoreApplication app(argc, argv);  // the image writers are plugins
#endif
    // Each function writes to targets of its own, so their order is free; only outDir and, in a
    // desktop build, the application object must exist before them.
    ListSeeds();
    ImageSeeds();
    JournalSeeds();
    SettingsSeeds();
    DriveSeeds();
    PatternSeeds();
    CompanionSeeds();
    PickupSeeds();
    PictureSeeds();
    UpdatePageSeeds();
    CompanionFileSeeds();
    return 0;
}
