// Kestrel: the program entry. Sets the application title, takes the data folder (or hands the
// command line to the window that has it), creates the main window, routes the signals that end
// the program to its close and runs the event loop.

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/companion_channel.h"
#include "app/instance_guard.h"
#include "app/japanese_ui.h"
#include "app/main_window.h"
#include "app/program_end.h"
#include "kestrel_version.h"
#include "platform/data_folder.h"
#include "platform/folder_lock.h"

namespace {

// Without a display nobody can answer a dialog: messages go to stderr and every question is
// answered no, so that no start waits on an invisible window.
class ConsoleDialogs : public kestrel::Dialogs {
  public:
    void ShowMessage(QWidget*, const QString& text) override {
        std::fprintf(stderr, "kestrel: %s\n", text.toUtf8().constData());
    }
    bool AskYesNo(QWidget*, const QString&, const QString& text) override {
        ShowMessage(nullptr, text);
        return false;
    }
    int ExecDialog(QDialog&) override { return QDialog::Rejected; }
};

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The source folder of the CMake build whose output folder is `folder`, or empty: only a
// program run from its build folder has the source tree's scripts at hand.
std::string SourceFolderOfBuild(const std::string& folder) {
    std::ifstream cache(folder + "/../CMakeCache.txt");
    constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.starts_with(kKey)) return line.substr(kKey.size());
    return {};
}

// The folder of the running program, empty when it cannot be read.
std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// Names only what the user has: an installed copy finds kestrel-find on its PATH, a portable
// copy has it beside itself, and the build folder also has the screenshots script.
void PrintNoDisplay() {
    const std::string folder = ProgramFolder();
    const bool portable = !folder.empty() && IsFolder(folder + "/data");
    const std::string find = portable ? folder + "/kestrel-find" : std::string("kestrel-find");
    std::string text =
        "Kestrel はデスクトップ用のプログラムです。画面 (DISPLAY または "
        "WAYLAND_DISPLAY) がありません。\n画面なしで使えるもの:\n";
    text += "  " + find + " --update              検索リストを作成する\n";
    text += "  " + find + " [オプション] 文字列  検索する\n";
    if (portable) {
        const std::string source = SourceFolderOfBuild(folder);
        if (!source.empty() && IsFile(source + "/scripts/screenshot"))
            text += "  " + source + "/scripts/screenshot  画面の画像を作る (Xvfb)\n";
    }
    std::fputs(text.c_str(), stderr);
}

bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--version") {
        std::printf("kestrel %s\n", kKestrelVersion);
        return 0;
    }
    std::string appDir = ProgramFolder();
    if (appDir.empty() || appDir.back() != '/') appDir += '/';
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // The unattended update runs without any display; everything else needs one. "-search"
    // counts only from Plover's folder; anywhere else it would be a window that no one sees.
    const bool headless = !HasDisplay();
    if (headless) {
        if (!kestrel::AsksUnattendedUpdate(appDir, arguments)) {
            PrintNoDisplay();
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    // The desktop entry's name: desktops find the window's icon and menu entry through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("jp.ostra.Kestrel"));
    kestrel::UseJapaneseUi();
    // Nobody sees a box on the offscreen platform either.
    ConsoleDialogs consoleDialogs;
    if (headless || QGuiApplication::platformName() == QStringLiteral("offscreen"))
        kestrel::SetDialogs(&consoleDialogs);
    arguments = QApplication::arguments();
    arguments.removeFirst();

    // One window per data folder: a later start hands its command line to the first and ends.
    kestrel::FolderLock folderLock;
    const int handedOver =
        kestrel::TakeDataFolder(appDir, kestrel::DataRoot(appDir), arguments, folderLock);
    if (handedOver >= 0) return handedOver;

    // Caught before the window is made: one that comes meanwhile closes it once the loop runs.
    kestrel::ProgramEnd end;
    kestrel::MainWindowOptions options;
    options.arguments = arguments;
    kestrel::TOstraSearcher window(options);
    if (headless && !window.Unattended()) {
        PrintNoDisplay();
        return 1;
    }
    end.Attach(window);
    if (!window.Unattended()) window.show();
    const int status = QApplication::exec();
    end.Detach();  // the window goes next
    return end.Signal() ? 128 + end.Signal() : status;
}
