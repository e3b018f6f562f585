// Writes a small seed corpus for every fuzz target into OUTDIR/<target>/, made by the program's
// own writers, so that the fuzzers start from files as Kestrel writes them.
//   make_fuzz_seeds OUTDIR

#include <cstdio>
#include <string>
#include <vector>

#include "bench/generator.h"
#include "fuzz/fuzz_support.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "search/settings.h"
#ifdef KESTREL_FUZZ_DESKTOP
#include "desktop/companion.h"
#endif

namespace {

using namespace kestrel;

std::string outDir;

void Seed(const std::string& target, int number, const std::string& bytes) {
    const std::string folder = outDir + "/" + target;
    MakeDirectories(folder);
    fuzz::WriteWholeFile(folder + "/seed-" + std::to_string(number), bytes);
}

void ListSeeds() {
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
        if (!WriteSettings(appDir, settings)) fuzz::Fail("cannot write settings");
        Seed("settings_fuzz", number++, fuzz::ReadWholeFile(DataDir(appDir) + "searchdata.ini"));
    }
}

void DriveSeeds() {
    Seed("drives_fuzz", 0, "[drives]\nC=/\n");
    Seed("drives_fuzz", 1, "[drives]\nC=/home/me\nD=/mnt/data\nE=/home/me/music\n");
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTDIR\n");
        return 2;
    }
    outDir = argv[1];
    ListSeeds();
    SettingsSeeds();
    DriveSeeds();
    CompanionSeeds();
    return 0;
}
