/*
 * Makes a synthetic disk for benchmarks, either as entries of an in-memory SearchList or as real
 * folders and files. Both ways take the same path: PlanTree fixes the folder tree, themes and file
 * counts without any names, then WalkPlan goes through the plan depth first, invents the names and
 * hands them to two callbacks that store or create each entry. One Random, seeded with kSeed, is
 * shared by the plan, the names and the callbacks. The result therefore depends on the exact order
 * and number of draws, and one draw added, removed or moved changes everything that follows it.
 */
#include "bench/generator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/codepage.h"
#include "platform/parallel.h"

namespace kestrel::bench {
namespace {

constexpr uint64_t kSeed = 0x4b657374726c3031;  // fixed: every run makes the same disk

// xoshiro256** seeded through splitmix64: the same stream with every compiler and library, which
// the standard distributions do not promise.
class Random {
  public:
    // Spreads the 64-bit seed over the four state words. xoshiro256** cannot leave an all-zero
    // state. Here the four words come from different counter values through a one-to-one mix, so
    // at most one of them can be zero, whatever the seed.
    explicit Random(uint64_t seed) {
        for (uint64_t& word : state_) {
            seed += 0x9E3779B97F4A7C15;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
            word = z ^ (z >> 31);
        }
    }
    uint64_t Next() {
        // The result and t are taken from the old state, before the words below are mixed into
        // each other. The order of the xor steps is part of the algorithm, and swapping two of
        // them gives another stream.
        uint64_t result = Rotate(state_[1] * 5, 7) * 9;
        uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotate(state_[3], 45);
        return result;
    }
    // The modulo bias is far below anything a benchmark could see.
    uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
    // Both ends are included: Between(1, 12) adds 0 to 11 to 1. It needs low <= high.
    int Between(int low, int high) { return low + static_cast<int>(Below(high - low + 1)); }
    // Keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0 and
    // strictly below 1. The index computed in PlanTree relies on the strict upper end.
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Uses up one draw whatever p is, so changing a probability does not by itself shift the
    // stream at this point, though the branch taken may.
    bool Chance(double p) { return Uniform() < p; }
    // Box-Muller: two uniform draws give one normal value with mean 0 and deviation 1. The second
    // value the method could give is not kept, so each call costs two draws.
    double Gauss() {
        // Uniform can return 0, whose logarithm is minus infinity; the floor keeps the result
        // finite.
        double u = std::max(Uniform(), 1e-300);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * Uniform());
    }
    // Each array element has the same chance, so an entry listed twice in a table comes up twice
    // as often. The tables below use this as their weighting.
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

  private:
    // k must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined. The calls
    // here pass 7 and 45.
    static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state_[4];
};

// ---- name pieces

constexpr std::string_view kWords[] = {
    "report",    "summary",  "notes",    "draft",    "final",    "budget",    "invoice",  "meeting",
    "minutes",   "agenda",   "schedule", "plan",     "proposal", "contract",  "letter",   "resume",
    "slides",    "manual",   "guide",    "tutorial", "readme",   "changelog", "license",  "config",
    "settings",  "data",     "backup",   "export",   "import",   "sample",    "example",  "test",
    "demo",      "template", "project",  "design",   "sketch",   "photo",     "image",    "picture",
    "video",     "movie",    "music",    "song",     "track",    "album",     "cover",    "icon",
    "logo",      "banner",   "scan",     "document", "memo",     "list",      "index",    "table",
    "chart",     "graph",    "diagram",  "map",      "travel",   "family",    "birthday", "wedding",
    "holiday",   "school",   "homework", "lesson",   "chapter",  "lecture",   "exam",     "paper",
    "thesis",    "research", "analysis", "results",  "model",    "network",   "server",   "client",
    "database",  "query",    "cache",    "buffer",   "stream",   "parser",    "loader",   "builder",
    "window",    "dialog",   "widget",   "button",   "panel",    "view",      "control",  "service",
    "handler",   "manager",  "helper",   "utils",    "common",   "core",      "main",     "app",
    "setup",     "install",  "update",   "patch",    "release",  "build",     "debug",    "error",
    "trace",     "history",  "archive",  "old",      "new",      "copy",      "temp",     "work",
    "personal",  "private",  "shared",   "public",   "download", "upload",    "inbox",    "receipt",
    "statement", "tax",      "salary",   "expense",  "sales",    "customer",  "order",    "product",
    "inventory", "price",    "quote",    "estimate", "alpha",    "beta",      "gamma",    "delta",
    "kernel",    "driver",   "font",     "texture",  "sound",    "effect",    "level",    "player",
    "score",     "map",      "client",   "profile",  "account",  "user",      "group",    "team",
    "office",    "annual",   "monthly",  "weekly",   "daily",    "summer",    "winter",   "spring",
    "autumn",    "north",    "south",    "east",     "west",     "green",     "blue",     "red",
    "black",     "white",    "light",    "dark",     "small",    "large",
};

constexpr std::string_view kCodeWords[] = {
    "list",   "builder", "parser", "reader", "writer", "loader", "scanner", "thread",  "worker",
    "queue",  "cache",   "buffer", "stream", "socket", "client", "server",  "request", "reply",
    "config", "option",  "util",   "string", "path",   "file",   "folder",  "index",   "search",
    "query",  "match",   "record", "table",  "view",   "model",  "widget",  "dialog",  "window",
    "menu",   "action",  "event",  "timer",  "image",  "icon",   "font",    "color",   "layout",
    "test",   "mock",    "bench",  "main",   "app",    "core",   "base",    "common",  "types",
    "error",  "log",     "debug",  "hash",   "map",    "set",    "tree",    "graph",   "node",
    "edge",   "codec",
};

constexpr std::string_view kKanji[] = {
    "資料", "写真",   "会議",   "議事録", "報告書", "見積書", "請求書", "契約書", "企画書",
    "設計", "仕様書", "日報",   "月報",   "予定表", "名簿",   "旅行",   "家族",   "卒業式",
    "音楽", "動画",   "新規",   "提案書", "参考",   "保存",   "完成版", "修正版", "最終版",
    "原稿", "図面",   "年賀状", "住所録", "領収書", "経費",   "売上",   "顧客",   "部品表",
    "手順", "説明書", "練習",   "宿題",   "成績",   "研究",   "論文",   "発表",   "予算",
};
constexpr std::string_view kHiragana[] = {
    "まとめ", "おしらせ", "てすと",   "ふぁいる",   "しりょう",
    "めも",   "きろく",   "おもいで", "あたらしい",
};
constexpr std::string_view kKatakana[] = {
    "ファイル", "データ",       "バックアップ",       "テスト",       "プロジェクト",
    "メモ",     "レポート",     "スクリーンショット", "ダウンロード", "ドキュメント",
    "ピクチャ", "ミュージック", "サンプル",           "テンプレート", "プレゼン",
    "リスト",   "アルバム",     "フォルダー",
};
// Half-width katakana write the voicing mark as a character of its own: ﾃﾞｰﾀ has four characters
// where データ has three.
constexpr std::string_view kHalfWidth[] = {
    "ﾌｧｲﾙ", "ﾃﾞｰﾀ", "ﾒﾓ", "ｻﾝﾌﾟﾙ", "ﾃｽﾄ", "ﾘｽﾄ", "ｼｬｼﾝ", "ﾊﾞｯｸｱｯﾌﾟ",
};
constexpr std::string_view kFullWidth[] = {
    "ＡＢＣ", "ＰＤＦ", "ｄａｔａ", "ＭＥＭＯ", "Ｔｅｓｔ", "ＦＩＬＥ", "ｒｅｐｏｒｔ",
};
// Strings rather than chars, since each full-width digit takes three bytes in UTF-8. The index is
// the digit's value.
constexpr std::string_view kFullWidthDigits[] = {"０", "１", "２", "３", "４",
                                                 "５", "６", "７", "８", "９"};

// Repeated entries are weights: .txt stands in 2 of the 16 places, so it is drawn twice as often
// as .csv.
constexpr std::string_view kDocumentExtensions[] = {
    ".txt", ".pdf", ".docx", ".doc",  ".xlsx", ".xls", ".pptx", ".csv",
    ".md",  ".rtf", ".odt",  ".html", ".txt",  ".pdf", ".docx", ".xlsx",
};
constexpr std::string_view kPhotoExtensions[] = {
    ".jpg", ".JPG", ".png", ".jpeg", ".gif", ".heic", ".bmp", ".tif", ".webp", ".jpg", ".png",
};
constexpr std::string_view kCodeExtensions[] = {
    ".cpp",  ".h",   ".c",   ".hpp", ".py", ".js",  ".ts", ".go", ".rs", ".java", ".cs",
    ".json", ".xml", ".yml", ".sh",  ".o",  ".cpp", ".h",  ".h",  ".py", ".js",
};
constexpr std::string_view kMusicExtensions[] = {".mp3", ".flac", ".m4a", ".wav", ".ogg", ".mp3"};
constexpr std::string_view kDownloadExtensions[] = {
    ".zip", ".tar.gz", ".exe", ".msi", ".deb", ".iso", ".pdf", ".7z", ".rar", ".tar.xz", ".zip",
};
constexpr std::string_view kCacheExtensions[] = {"", "", ".tmp", ".dat", ".cache", ".bin", ".idx"};
constexpr std::string_view kFolderWords[] = {
    "src",    "include",   "lib",     "bin",      "build",    "docs",      "test",     "tests",
    "assets", "images",    "res",     "data",     "config",   "scripts",   "tools",    "old",
    "backup", "archive",   "work",    "personal", "projects", "Documents", "Pictures", "Music",
    "Videos", "Downloads", "Desktop", "shared",   "temp",     "misc",      "export",
};
constexpr std::string_view kHiddenFolders[] = {".config", ".cache", ".local", ".git", ".ssh"};
constexpr std::string_view kHiddenFiles[] = {".gitignore", ".profile", ".bashrc", ".editorconfig",
                                             ".hidden_notes.txt"};
// Complete names: MakeFileName returns right after picking one and adds no extension.
constexpr std::string_view kCodeFiles[] = {"CMakeLists.txt", "Makefile", "README.md", "LICENSE",
                                           "main.cpp",       "index.js", "setup.py",  "__init__.py",
                                           "package.json",   "build.sh"};

// The theme of a folder selects the extensions and the name patterns of its files, and for Code
// also narrows the folder names.
enum class Theme : uint8_t { Documents, Photos, Code, Music, Logs, Downloads, Cache, Mixed };
// Drawn with equal chance per entry, so the repeats set the shares: Documents fills 5 of the 20
// places, or 25 percent, and Logs one, or 5 percent.
constexpr Theme kThemeTable[] = {
    Theme::Documents, Theme::Documents, Theme::Documents, Theme::Documents, Theme::Documents,
    Theme::Photos,    Theme::Photos,    Theme::Photos,    Theme::Code,      Theme::Code,
    Theme::Code,      Theme::Code,      Theme::Music,     Theme::Music,     Theme::Logs,
    Theme::Downloads, Theme::Downloads, Theme::Cache,     Theme::Mixed,     Theme::Mixed,
};

// Depth (1 = a child of the root) of a new folder: most folders sit 3 to 7 levels down.
constexpr int kDepthWeights[] = {3, 8, 14, 17, 16, 13, 10, 7, 5, 3, 2, 1};
// Has to match the number of entries in kDepthWeights. PlanTree can draw any depth up to that
// number and indexes levels, which has kMaxDepth + 1 lists, with it.
constexpr int kMaxDepth = 12;

// Collects the digits from the lowest up and then appends them in reverse. The do-while makes 0
// come out as "0". The width only pads and never cuts: 7 with width 2 gives "07", 123 with width 2
// gives "123". A 64-bit value has at most 20 digits, so the buffer is large enough.
void AppendNumber(std::string& out, uint64_t value, int width = 0) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = n; i < width; ++i) out += '0';
    while (n) out += digits[--n];
}

// Changes only a first byte between 'a' and 'z'. The offset is taken before appending because out
// usually holds the start of a name already.
void AppendCapitalized(std::string& out, std::string_view word) {
    size_t start = out.size();
    out += word;
    if (out[start] >= 'a' && out[start] <= 'z') out[start] = static_cast<char>(out[start] - 32);
}

// One draw settles the case: 60 percent of words stay as they are, 35 percent get a capital first
// letter and 5 percent become all capitals.
void AppendWord(Random& random, std::string& out, std::string_view word) {
    double roll = random.Uniform();
    if (roll < 0.6) {
        out += word;
    } else if (roll < 0.95) {
        AppendCapitalized(out, word);
    } else {
        for (char c : word) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
}

// A calendar date; days are kept to 28 so that every month has them.
struct Date {
    int year, month, day;
};
Date RandomDate(Random& random) {
    // Recent years are the most common.
    double u = random.Uniform();
    // Squaring u pulls the years towards 2024: u = 0.5 gives 2024 - 5 = 2019, and since u stays
    // below 1 the earliest year is 2005. Half of all draws land in 2020 to 2024.
    int year = 2024 - static_cast<int>(20 * u * u);
    // Braces evaluate their elements from left to right, so the month is drawn before the day with
    // every compiler. Function arguments would not promise that order.
    return Date{year, random.Between(1, 12), random.Between(1, 28)};
}

// For 5 March 2024 the five equally likely cases give 20240305, 2024-03-05 (two of them), 240305
// and 2024_03. The month and day are padded so that the parts keep their width.
void AppendDate(Random& random, std::string& out) {
    Date date = RandomDate(random);
    switch (random.Below(5)) {
        case 0:
            AppendNumber(out, date.year);
            AppendNumber(out, date.month, 2);
            AppendNumber(out, date.day, 2);
            break;
        case 1:
        case 2:
            AppendNumber(out, date.year);
            out += '-';
            AppendNumber(out, date.month, 2);
            out += '-';
            AppendNumber(out, date.day, 2);
            break;
        case 3:
            AppendNumber(out, date.year % 100, 2);
            AppendNumber(out, date.month, 2);
            AppendNumber(out, date.day, 2);
            break;
        default:
            AppendNumber(out, date.year);
            out += '_';
            AppendNumber(out, date.month, 2);
            break;
    }
}

// Builds names such as "v2.11.7" or "0.4-rc1". The leading v, the third number and the suffix are
// each optional.
void AppendVersion(Random& random, std::string& out) {
    if (random.Chance(0.3)) out += 'v';
    // The inner Chance is drawn first and sets the range: 0 to 3 in 80 percent of cases, otherwise
    // 0 to 19.
    AppendNumber(out, random.Below(random.Chance(0.8) ? 4 : 20));
    out += '.';
    AppendNumber(out, random.Below(12));
    if (random.Chance(0.6)) {
        out += '.';
        AppendNumber(out, random.Below(30));
    }
    if (random.Chance(0.05)) out += "-rc1";
}

char RandomSeparator(Random& random) {
    static constexpr char kSeparators[] = {'_', '_', '-', ' ', '.'};
    return random.Pick(kSeparators);
}

// The limits are cumulative: 45 percent kanji, 30 katakana, 10 hiragana, 8 half-width and 7
// full-width. Text is appended as UTF-8, and any conversion to another code page is left to the
// caller.
void AppendJapaneseWord(Random& random, std::string& out) {
    double roll = random.Uniform();
    if (roll < 0.45)
        out += random.Pick(kKanji);
    else if (roll < 0.75)
        out += random.Pick(kKatakana);
    else if (roll < 0.85)
        out += random.Pick(kHiragana);
    else if (roll < 0.93)
        out += random.Pick(kHalfWidth);
    else
        out += random.Pick(kFullWidth);
}

// "2024年5月 資料": a dated Japanese name, as folders and files of many disks are called.
void AppendYearMonthWord(Random& random, std::string& out) {
    Date date = RandomDate(random);
    AppendNumber(out, date.year);
    out += "年";
    AppendNumber(out, date.month);
    out += "月 ";
    AppendJapaneseWord(random, out);
}

// The view points into a constant table or literal, so it stays valid for the whole run. Mixed is
// the one theme that leaves the first switch; it then draws one of five tables, so its folders
// hold files of many kinds.
std::string_view ExtensionFor(Random& random, Theme theme) {
    switch (theme) {
        case Theme::Documents:
            return random.Pick(kDocumentExtensions);
        case Theme::Photos:
            return random.Pick(kPhotoExtensions);
        case Theme::Code:
            return random.Pick(kCodeExtensions);
        case Theme::Music:
            return random.Pick(kMusicExtensions);
        case Theme::Logs:
            return random.Chance(0.7) ? ".log" : (random.Chance(0.5) ? ".gz" : ".txt");
        case Theme::Downloads:
            return random.Pick(kDownloadExtensions);
        case Theme::Cache:
            return random.Pick(kCacheExtensions);
        case Theme::Mixed:
            break;
    }
    switch (random.Below(5)) {
        case 0:
            return random.Pick(kDocumentExtensions);
        case 1:
            return random.Pick(kPhotoExtensions);
        case 2:
            return random.Pick(kCodeExtensions);
        case 3:
            return random.Pick(kMusicExtensions);
        default:
            return random.Pick(kDownloadExtensions);
    }
}

// Appends to out without clearing it, which MakeFileName has done before the call. Code folders
// borrow the Documents extensions here, so that Japanese names do not end in source file
// extensions.
void MakeJapaneseFileName(Random& random, Theme theme, uint32_t serial, std::string& out) {
    std::string_view extension =
        ExtensionFor(random, theme == Theme::Code ? Theme::Documents : theme);
    switch (random.Below(11)) {
        case 0:
        case 1:
            AppendJapaneseWord(random, out);
            break;
        case 2:  // a compound such as 会議資料
            AppendJapaneseWord(random, out);
            AppendJapaneseWord(random, out);
            break;
        case 3:
            AppendJapaneseWord(random, out);
            out += '_';
            AppendDate(random, out);
            break;
        case 4:
            AppendYearMonthWord(random, out);
            break;
        case 5:
            AppendJapaneseWord(random, out);
            out += " (";
            AppendNumber(out, 1 + random.Below(9));
            out += ')';
            break;
        case 6:
            out += "新しい";
            out += random.Pick(kKatakana);
            break;
        case 7:
            AppendWord(random, out, random.Pick(kWords));
            out += '_';
            AppendJapaneseWord(random, out);
            break;
        case 8:  // full-width digits
            AppendJapaneseWord(random, out);
            // Uses the last two digits of serial: 5 gives ０５ and 137 gives ３７. The digits repeat
            // every 100 files, and MakeUnique settles any clash that results.
            out += kFullWidthDigits[serial / 10 % 10];
            out += kFullWidthDigits[serial % 10];
            break;
        case 9:
            AppendJapaneseWord(random, out);
            out += " - コピー";
            break;
        default:
            out += random.Pick(kFullWidth);
            out += random.Pick(kKanji);
            break;
    }
    out += extension;
}

void AppendHex(Random& random, std::string& out, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < digits; ++i) out += kHex[random.Below(16)];
}

// serial counts the files of the folder, for the numbered series cameras and rippers make.
void MakeFileName(Random& random, Theme theme, uint32_t serial, std::string& out) {
    // The caller reuses one string for every name, so the previous one has to go first.
    out.clear();
    // About one name in 100,000, or some ten in a million files, carries this word. It is in none
    // of the word tables, so a search for it has very few hits on a large list.
    if (random.Chance(1e-5)) {
        AppendWord(random, out, random.Pick(kWords));
        out += random.Chance(0.5) ? "_xylophone" : " Xylophone";
        out += ExtensionFor(random, theme);
        return;
    }
    // These special cases are tried one after another, each on the names that the earlier ones
    // left. Roughly 90 percent of names reach the theme patterns below.
    if (random.Chance(0.10)) return MakeJapaneseFileName(random, theme, serial, out);
    if (random.Chance(0.004)) {
        out += random.Pick(kHiddenFiles);
        return;
    }
    // Drawn before the stem, although it is appended last. The branches below that return early
    // with a complete name drop it, but its draws have still been used.
    std::string_view extension = ExtensionFor(random, theme);
    switch (theme) {
        case Theme::Photos:
            switch (random.Below(6)) {
                case 0:
                case 1:
                    out += "IMG_";
                    // The numbers follow the position in the folder: serial 7 gives IMG_1007, and
                    // in the DSC case DSC00107. From serial 9000 on, the IMG number simply grows
                    // to five digits.
                    AppendNumber(out, 1000 + serial, 4);
                    break;
                case 2:
                    out += "DSC";
                    AppendNumber(out, 100 + serial, 5);
                    break;
                case 3: {
                    out += random.Chance(0.5) ? "Screenshot " : "Screen Shot ";
                    AppendDate(random, out);
                    out += " at ";
                    AppendNumber(out, random.Below(24), 2);
                    out += '.';
                    AppendNumber(out, random.Below(60), 2);
                    out += '.';
                    AppendNumber(out, random.Below(60), 2);
                    break;
                }
                case 4:
                    out += "PXL_";
                    AppendDate(random, out);
                    out += '_';
                    AppendNumber(out, random.Below(1000000000), 9);
                    break;
                default:
                    AppendWord(random, out, random.Pick(kWords));
                    out += '_';
                    AppendNumber(out, serial);
                    break;
            }
            break;
        case Theme::Code:
            if (random.Chance(0.05)) {
                out += random.Pick(kCodeFiles);
                return;
            }
            if (random.Chance(0.5)) {  // snake_case
                out += random.Pick(kCodeWords);
                out += '_';
                out += random.Pick(kCodeWords);
                if (random.Chance(0.2)) out += "_test";
            } else {  // CamelCase
                AppendCapitalized(out, random.Pick(kCodeWords));
                AppendCapitalized(out, random.Pick(kCodeWords));
            }
            break;
        case Theme::Music:
            if (random.Chance(0.7)) {
                // Track numbers run from 01 to 20 and start again: serial 25 gives 1 + 5, written
                // "06".
                AppendNumber(out, 1 + serial % 20, 2);
                out += " - ";
            }
            AppendCapitalized(out, random.Pick(kWords));
            out += ' ';
            AppendCapitalized(out, random.Pick(kWords));
            break;
        case Theme::Logs:
            out += random.Pick(kCodeWords);
            out += '-';
            AppendDate(random, out);
            // A rotated log such as "server-2024-03-05.log.3" ends in its number, so the extension
            // drawn above must not follow.
            if (random.Chance(0.3)) {
                out += ".log.";
                AppendNumber(out, random.Below(10));
                return;
            }
            break;
        case Theme::Downloads:
            AppendWord(random, out, random.Pick(kWords));
            out += random.Chance(0.5) ? '-' : '_';
            if (random.Chance(0.7))
                AppendVersion(random, out);
            else
                out += random.Chance(0.5) ? "setup_x64" : "amd64";
            if (random.Chance(0.2)) {
                out += " (";
                AppendNumber(out, 1 + random.Below(5));
                out += ')';
            }
            break;
        case Theme::Cache:
            // Gives 16 to 40 hexadecimal digits.
            AppendHex(random, out, 16 + static_cast<int>(random.Below(25)));
            break;
        case Theme::Documents:
        case Theme::Mixed:
            switch (random.Below(10)) {
                case 0:
                case 1:
                    AppendWord(random, out, random.Pick(kWords));
                    break;
                case 2:
                case 3: {
                    // Drawn once and used at both joints, so a three-word name keeps one style, as
                    // in "draft-budget-final".
                    char separator = RandomSeparator(random);
                    AppendWord(random, out, random.Pick(kWords));
                    out += separator;
                    AppendWord(random, out, random.Pick(kWords));
                    if (random.Chance(0.3)) {
                        out += separator;
                        AppendWord(random, out, random.Pick(kWords));
                    }
                    break;
                }
                case 4:  // camelCase
                    out += random.Pick(kWords);
                    AppendCapitalized(out, random.Pick(kWords));
                    break;
                case 5:
                    AppendWord(random, out, random.Pick(kWords));
                    out += RandomSeparator(random);
                    AppendDate(random, out);
                    break;
                case 6:
                    AppendDate(random, out);
                    out += '_';
                    AppendWord(random, out, random.Pick(kWords));
                    break;
                case 7:
                    AppendWord(random, out, random.Pick(kWords));
                    out += " (";
                    AppendNumber(out, 1 + random.Below(12));
                    out += ')';
                    break;
                case 8:
                    AppendWord(random, out, random.Pick(kWords));
                    out += '_';
                    AppendVersion(random, out);
                    break;
                default:
                    AppendWord(random, out, random.Pick(kWords));
                    out += random.Chance(0.5) ? "_final" : "_rev";
                    AppendNumber(out, random.Below(10));
                    break;
            }
            break;
    }
    out += extension;
}

// The theme is that of the folder being named, not of its parent. About 2 percent of names begin
// with a dot, and a tenth of the rest are Japanese.
void MakeFolderName(Random& random, Theme theme, std::string& out) {
    out.clear();
    if (random.Chance(0.02)) {
        out += random.Pick(kHiddenFolders);
        return;
    }
    if (random.Chance(0.10)) {
        switch (random.Below(4)) {
            case 0:
                out += "新しいフォルダー";
                break;
            case 1:
                AppendYearMonthWord(random, out);
                break;
            case 2:
                AppendJapaneseWord(random, out);
                AppendJapaneseWord(random, out);
                break;
            default:
                AppendJapaneseWord(random, out);
                break;
        }
        return;
    }
    // A Code folder reaches only cases 0 to 2: two thirds of its names come from kFolderWords and
    // one third from kCodeWords. The other themes use all eight cases.
    switch (random.Below(theme == Theme::Code ? 3 : 8)) {
        case 0:
        case 1:
            out += random.Pick(kFolderWords);
            break;
        case 2:
            out += random.Pick(kCodeWords);
            break;
        case 3:
            AppendCapitalized(out, random.Pick(kWords));
            out += ' ';
            AppendCapitalized(out, random.Pick(kWords));
            break;
        case 4:
            out += random.Pick(kWords);
            AppendCapitalized(out, random.Pick(kWords));
            break;
        case 5:
            // Only the year is used, but RandomDate also draws a month and a day, which move the
            // stream on.
            AppendNumber(out, RandomDate(random).year);
            break;
        case 6:
            AppendWord(random, out, random.Pick(kWords));
            out += '_';
            AppendDate(random, out);
            break;
        default:
            AppendWord(random, out, random.Pick(kWords));
            out += '-';
            AppendVersion(random, out);
            break;
    }
}

// Appends " (n)" to the stem until the name is new in its folder: a folder never holds two
// entries of one name.
void MakeUnique(std::unordered_set<std::string>& taken, std::string& name) {
    // The insert both tests and records the name, so a name that is new needs no second lookup.
    if (taken.insert(name).second) return;
    // Splits at the first dot, not the last, so that "data.tar.gz" becomes "data (2).tar.gz". A
    // leading dot does not count: ".gitignore" has no other dot, is all stem and becomes
    // ".gitignore (2)".
    size_t dot = name.find('.', name[0] == '.' ? 1 : 0);
    std::string stem = name.substr(0, dot == std::string::npos ? name.size() : dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // Some generated names already end in " (2)", so a candidate can be taken too. The loop goes
    // on until an insert succeeds, and name then holds the very string that was recorded.
    for (uint64_t n = 2;; ++n) {
        name = stem;
        name += " (";
        AppendNumber(name, n);
        name += ')';
        name += extension;
        if (taken.insert(name).second) return;
    }
}

// ---- times, attributes and sizes

constexpr int64_t kFirstSecond = 1104537600;  // 2005-01-01 UTC
constexpr int64_t kLastSecond = 1735689599;   // 2024-12-31 UTC

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    // Moves day 0 to 1 March of year 0. With years that begin in March the leap day comes last, so
    // the month formula below needs no leap case. An era is 400 years, always 146097 days. For
    // days = 0 the sum is 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March = 0. With dayOfYear 306, mp is 1532 / 153 = 10, the day is 306 -
    // 306 + 1 = 1 and the month is 10 - 9 = 1.
    int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

// The list's time of a moment, taken as UTC so that the list does not depend on the time zone.
PackedTime PackSeconds(int64_t seconds) {
    int year, month, day;
    // Both the division and the remainder round towards zero, so seconds must not be negative.
    // RandomTimes returns nothing before kFirstSecond.
    CivilFromDays(seconds / 86400, year, month, day);
    // Seconds within the minute are dropped. For kLastSecond the remainder is 86399, which gives
    // minute 1439 and the text "2024/12/31 23:59".
    int minuteOfDay = static_cast<int>(seconds % 86400 / 60);
    char text[16];
    // Fills the field from its last digit backwards, with leading zeros. The text takes exactly
    // the 16 chars and has no terminator, which is why it is passed on with its length.
    auto put = [&text](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '/';
    put(5, month, 2);
    text[7] = '/';
    put(8, day, 2);
    text[10] = ' ';
    put(11, minuteOfDay / 60, 2);
    text[13] = ':';
    put(14, minuteOfDay % 60, 2);
    return PackTimeText(std::string_view(text, 16));
}

struct Times {
    int64_t created, written;
};
// Created is at most three years before written and never later than it; 40 percent of entries
// have both equal. Both stay between kFirstSecond and kLastSecond. The cube favours recent times:
// u = 0.5 goes back an eighth of the 20 years, so half of the entries were written in the last two
// and a half.
Times RandomTimes(Random& random) {
    double u = random.Uniform();
    // Recent changes are the most common.
    int64_t written = kLastSecond - static_cast<int64_t>((kLastSecond - kFirstSecond) * u * u * u);
    int64_t created = written;
    if (random.Chance(0.6))
        created =
            std::max(kFirstSecond, written - static_cast<int64_t>(random.Below(3 * 365 * 86400)));
    return Times{created, written};
}

// Bytes, log-normal around 20 KB up to 64 GiB, with some empty files.
uint64_t RandomBytes(Random& random) {
    if (random.Chance(0.05)) return 0;
    // One deviation up multiplies the size by e^2.5, about 12: a Gauss value of 0 gives 20,000
    // bytes, 1 gives about 244,000 and -1 about 1,600. The cap keeps a rare extreme draw bounded
    // before the conversion.
    double bytes = std::exp(std::log(20000.0) + 2.5 * random.Gauss());
    return static_cast<uint64_t>(std::min(bytes, 68719476736.0));
}

// Rounds down, except that a file with any content shows at least 1: 0 gives 0, 500 gives 1, 2047
// gives 1 and 2048 gives 2.
uint64_t SizeInKB(uint64_t bytes) {
    return bytes > 0 && bytes < 1024 ? 1 : bytes / 1024;
}

// ---- the shape

struct FolderPlan {
    uint32_t parent = 0;
    uint32_t files = 0;
    uint8_t depth = 0;
    Theme theme = Theme::Mixed;
    std::vector<uint32_t> children;
};

// Folders 0 .. roots - 1 are the roots (depth 0); every other folder hangs below one of them at
// a depth drawn from kDepthWeights, under a parent picked with a skew so that fan-out has a long
// tail. Files are spread by log-normal weights: most folders hold a few, some thousands.
std::vector<FolderPlan> PlanTree(Random& random, size_t roots, size_t folders, size_t files,
                                 const std::vector<double>& rootShare) {
    // Sized once and not resized later, so references and indices into it stay valid while
    // children are added.
    std::vector<FolderPlan> plan(roots + folders);
    // levels[root][depth]: the folders at that depth below that root.
    std::vector<std::vector<std::vector<uint32_t>>> levels(
        roots, std::vector<std::vector<uint32_t>>(kMaxDepth + 1));
    int weightSum = 0;
    for (int weight : kDepthWeights) weightSum += weight;
    for (size_t r = 0; r < roots; ++r) {
        plan[r].theme = Theme::Mixed;
        levels[r][0].push_back(static_cast<uint32_t>(r));
    }
    for (size_t i = roots; i < plan.size(); ++i) {
        size_t root = 0;
        // Walks through the shares: with 0.75 and 0.25, a pick of 0.8 passes the first root and
        // lands in the second. The last root takes whatever is left, so the shares may list more
        // roots than there are.
        double pick = random.Uniform();
        while (root + 1 < roots && pick >= rootShare[root]) pick -= rootShare[root++];
        // The roll falls through the weights: 30 less 3, 8 and 14 leaves 5, which is below the 17
        // of depth 4.
        int roll = static_cast<int>(random.Below(weightSum));
        // If the level above the drawn depth has no folder yet, the depth drops until one has.
        // Level 0 always holds the root, so the search ends, and the first folder below a root
        // lands at depth 1 whatever it rolled.
        int depth = 1;
        while (roll >= kDepthWeights[depth - 1]) roll -= kDepthWeights[depth++ - 1];
        while (levels[root][depth - 1].empty()) --depth;
        const std::vector<uint32_t>& candidates = levels[root][depth - 1];
        // Squaring favours the early candidates: among 100 of them u = 0.5 picks index 25, so half
        // of the picks go to the first quarter. As u is below 1, the index stays in range.
        double u = random.Uniform();
        uint32_t parent = candidates[static_cast<size_t>(candidates.size() * u * u)];
        FolderPlan& folder = plan[i];
        folder.parent = parent;
        folder.depth = static_cast<uint8_t>(depth);
        // Below the first level, 60 percent of folders take over their parent's theme, so whole
        // subtrees look alike. Folders directly under a root draw their own, but Chance still uses
        // its draw.
        folder.theme =
            random.Chance(0.6) && depth > 1 ? plan[parent].theme : random.Pick(kThemeTable);
        plan[parent].children.push_back(static_cast<uint32_t>(i));
        levels[root][depth].push_back(static_cast<uint32_t>(i));
    }

    std::vector<double> weights(plan.size());
    double total = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        // Roots get a small fixed weight and so hold few files. For the others the middle weight
        // is 1, and one deviation up multiplies it by e^1.5, about 4.5.
        weights[i] = i < roots ? 0.2 : std::exp(1.5 * random.Gauss());
        total += weights[i];
    }
    size_t placed = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        plan[i].files = static_cast<uint32_t>(static_cast<double>(files) * weights[i] / total);
        placed += plan[i].files;
    }
    while (placed < files) {
        ++plan[roots + random.Below(plan.size() - roots)].files;
        ++placed;
    }
    return plan;
}

// Walks the plan depth first, in the order the list builder records a disk: a folder, its
// files, then each subfolder with everything below it. visitFolder(index, path, name) comes
// before visitFile(folderIndex, name) for the folder's files.
template <typename FolderVisit, typename FileVisit>
void WalkPlan(Random& random, std::vector<FolderPlan>& plan, uint32_t root,
              const std::string& rootPath, char separator, FolderVisit&& visitFolder,
              FileVisit&& visitFile) {
    // One open folder on the way from the root to the current place. pathLength is where its own
    // path ends inside the shared path string, and nextChild is the subfolder to visit next. The
    // explicit stack takes the place of recursion.
    struct Frame {
        uint32_t folder;
        size_t pathLength;
        size_t nextChild;
        std::vector<std::string> childNames;
    };
    // Shared by all folders and cleared on entry. That works because enter makes all the names of
    // a folder, for subfolders and files alike, before any other folder is entered.
    std::unordered_set<std::string> taken;
    std::string path = rootPath;
    std::string name;
    std::vector<Frame> frames;
    auto enter = [&](uint32_t index) {
        FolderPlan& folder = plan[index];
        taken.clear();
        Frame frame{index, path.size(), 0, {}};
        frame.childNames.reserve(folder.children.size());
        // Subfolder names are made and kept before the files are named, though the subfolders are
        // visited later. When a file and a subfolder draw the same name, the file therefore gets
        // the number.
        for (size_t c = 0; c < folder.children.size(); ++c) {
            MakeFolderName(random, plan[folder.children[c]].theme, name);
            MakeUnique(taken, name);
            frame.childNames.push_back(name);
        }
        for (uint32_t f = 0; f < folder.files; ++f) {
            MakeFileName(random, folder.theme, f, name);
            MakeUnique(taken, name);
            // The callbacks may draw from the same random between two names, so what they draw
            // also shapes the names that follow.
            visitFile(index, name);
        }
        frames.push_back(std::move(frame));
    };
    visitFolder(root, path, std::string_view());
    enter(root);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.nextChild == plan[frame.folder].children.size()) {
            path.resize(frame.pathLength);
            frames.pop_back();
            continue;
        }
        size_t c = frame.nextChild++;
        uint32_t child = plan[frame.folder].children[c];
        // Moved into a local, because the view given to visitFolder must not depend on frames,
        // which grows in enter.
        std::string childName = std::move(frame.childNames[c]);
        // The path may still end in the previous subfolder's subtree. Cutting it back to this
        // folder before appending keeps one string in use for the whole walk.
        path.resize(frame.pathLength);
        path += separator;
        path += childName;
        visitFolder(child, path, childName);
        enter(child);  // may move frames: frame is not used after this
    }
}

}  // namespace

// Replaces the contents of list with exactly entryCount entries, drive roots included. With 0 the
// list is left empty.
void GenerateSearchList(size_t entryCount, SearchList& list) {
    list.ClearEntries();
    list.FolderDriveCounts.clear();
    list.FileDriveCounts.clear();
    if (entryCount == 0) return;
    Random random(kSeed);
    const std::vector<std::string> drives = {"C:", "D:"};
    // A single entry gets only the first drive, so the subtractions below cannot go under zero.
    const size_t roots = std::min(drives.size(), entryCount);
    // About 28 folders per 1,000 files, as on real disks.
    size_t folders = std::max(roots, entryCount * 28 / 1028) - roots;
    // The three counts add up to entryCount: 1,000,000 entries give 2 roots, 27,235 folders and
    // 972,763 files.
    size_t files = entryCount - roots - folders;
    std::vector<FolderPlan> plan = PlanTree(random, roots, folders, files, {0.75, 0.25});
    list.Reserve(roots + folders, files, files * 18);

    // The code page is asked once and holds for the whole list. Names are generated as UTF-8 and
    // converted only as they are stored; WalkPlan itself keeps its paths in UTF-8.
    const bool cp932 = ActiveCodePage() == CodePage::Cp932;
    auto stored = [&](std::string_view utf8) -> std::string {
        return cp932 ? FromUtf8(utf8) : std::string(utf8);
    };
    for (size_t r = 0; r < roots; ++r) {
        WalkPlan(
            random, plan, static_cast<uint32_t>(r), drives[r], '\\',
            [&](uint32_t index, const std::string& path, std::string_view name) {
                // Roots occupy the first plan indices and arrive with an empty name. They have to
                // leave here, before name[0] is read below.
                if (index < roots) return list.AppendDriveRoot(path);
                Times times = RandomTimes(random);
                EntryInfo info;
                info.created = PackSeconds(times.created);
                info.written = PackSeconds(times.written);
                info.attr = 0x20;
                if (name[0] == '.') info.attr |= 0x02;
                if (random.Chance(0.003)) info.attr |= 0x04;
                list.AppendFolder(stored(path), info);
            },
            [&](uint32_t, const std::string& name) {
                Times times = RandomTimes(random);
                EntryInfo info;
                info.created = PackSeconds(times.created);
                info.written = PackSeconds(times.written);
                info.attr = random.Chance(0.0005) ? 0x01 : 0x10;
                if (name[0] == '.') info.attr |= 0x02;
                if (random.Chance(0.01)) info.attr |= 0x04;
                // A few disk images beyond 4 TiB keep the 64-bit sizes honest.
                info.sizeKB = random.Chance(1e-5) ? (uint64_t{4} << 30) + random.Below(1 << 30)
                                                  : SizeInKB(RandomBytes(random));
                // WalkPlan reports a folder's files straight after the folder and before its
                // subfolders, so the folder added last is the one that owns this file. Another
                // visiting order would attach files to the wrong folder.
                list.AppendFile(static_cast<uint32_t>(list.FolderCount() - 1), stored(name), info);
            });
    }
}

// Makes fileCount files in new folders below rootDir. The counts are set to zero at the start and
// filled in only on success. After a failure, error names the path and whatever was created stays
// on disk.
bool GenerateTree(const std::string& rootDir, size_t fileCount, TreeCounts& counts,
                  std::string& error) {
    counts = TreeCounts{};
    std::string root = rootDir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Creates only the last part of the path, so the parent folder must exist. A folder that is
    // already there is accepted, which lets a run go over the tree of an earlier one.
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        error = root + ": " + std::strerror(errno);
        return false;
    }
    Random random(kSeed);
    size_t folders = fileCount * 28 / 1000;
    std::vector<FolderPlan> plan = PlanTree(random, 1, folders, fileCount, {1.0});

    // The names are made in walk order on this thread (so they do not depend on the thread
    // count), the folders made as they come; the files, the bulk of the work, are then created
    // folder by folder on several threads.
    struct FileJob {
        std::string name;
        uint64_t bytes;
        int64_t written;
        bool readOnly;
    };
    struct FolderJob {
        std::string path;
        int64_t written;
        std::vector<FileJob> files;
    };
    // One job per folder, at the folder's index in the plan, so both callbacks find it directly.
    std::vector<FolderJob> jobs(plan.size());
    bool failed = false;
    WalkPlan(
        random, plan, 0, root, '/',
        [&](uint32_t index, const std::string& path, std::string_view) {
            jobs[index].path = path;
            jobs[index].written = RandomTimes(random).written;
            // The root was created above. After a failed mkdir the walk still runs to its end, but
            // no more folders are made, which also keeps the first error message.
            if (index == 0 || failed) return;
            if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
                error = path + ": " + std::strerror(errno);
                failed = true;
            }
        },
        [&](uint32_t index, const std::string& name) {
            // About 30 percent of files get a drawn size, limited to 1 GiB below; the rest stay
            // empty.
            uint64_t bytes = random.Chance(0.3) ? RandomBytes(random) : 0;
            jobs[index].files.push_back(FileJob{name, std::min<uint64_t>(bytes, 1 << 30),
                                                RandomTimes(random).written, random.Chance(0.01)});
        });
    if (failed) return false;

    std::atomic<bool> fileFailed{false};
    // Each job writes only its own slot, so the messages need no lock. Only the flag is shared
    // between threads.
    std::vector<std::string> errors(jobs.size());
    // All folders exist by now, and each one is handled by a single job, so jobs can run in any
    // order without waiting for one another.
    ParallelFor(jobs.size(), [&](size_t j) {
        const FolderJob& job = jobs[j];
        int folderFd = open(job.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) {
            errors[j] = job.path + ": " + std::strerror(errno);
            fileFailed = true;
            return;
        }
        for (const FileJob& file : job.files) {
            // Opening relative to the folder avoids resolving the long path again for each file. A
            // mode of 0444 does not stop the call that creates the file from writing through its
            // descriptor; only later opens are refused, with EACCES.
            int fd = openat(folderFd, file.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                            file.readOnly ? 0444 : 0644);
            // An existing read-only file from an earlier run is fine as it is.
            if (fd < 0 && errno != EACCES) {
                errors[j] = job.path + "/" + file.name + ": " + std::strerror(errno);
                fileFailed = true;
                break;
            }
            if (fd < 0) continue;
            // Sparse: the sizes cost no disk space.
            if (file.bytes) (void)!ftruncate(fd, static_cast<off_t>(file.bytes));
            // The first element is the access time and the second the modification time. They are
            // set after the size, because changing the size would update the modification time
            // again.
            timespec times[2] = {{file.written, 0}, {file.written, 0}};
            futimens(fd, times);
            close(fd);
        }
        // After the files, whose creation moved the folder's own time.
        timespec times[2] = {{job.written, 0}, {job.written, 0}};
        // The subfolders were made during the walk, so no entry is added to this folder after its
        // time is set.
        futimens(folderFd, times);
        close(folderFd);
    });
    if (fileFailed) {
        // Reports the message of the lowest folder index rather than the one that came first in
        // time, so the choice does not depend on how the threads were scheduled.
        for (const std::string& message : errors)
            if (!message.empty()) {
                error = message;
                break;
            }
        return false;
    }
    // The root itself is not counted, only the folders below it.
    counts.folders = folders;
    counts.files = fileCount;
    return true;
}

// Reads the second number of /proc/self/statm, the resident pages of this process on Linux, and
// multiplies it by the page size. The result is 0 if the file cannot be opened or does not hold
// two numbers.
size_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace kestrel::bench
