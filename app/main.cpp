// Kestrel: the program entry. Sets the application title, creates the main window and runs
// the event loop.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"

namespace {

bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    // The unattended update runs without any display; everything else needs one.
    bool unattended = argc > 1 && std::string_view(argv[1]) == "-search";
    if (!HasDisplay()) {
        if (unattended) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            std::fprintf(stderr,
                         "Kestrel はデスクトップ用のプログラムです。画面 (DISPLAY または "
                         "WAYLAND_DISPLAY) がありません。\n"
                         "画面なしで使えるもの:\n"
                         "  kestrel-find --update        検索リストを作成する\n"
                         "  kestrel-find [オプション] 文字列  検索する\n"
                         "  scripts/screenshot            画面の画像を作る (Xvfb)\n");
            return 1;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    kestrel::MainWindowOptions options;
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    options.arguments = arguments;
    kestrel::TOstraSearcher window(options);
    if (!window.Unattended()) window.show();
    return QApplication::exec();
}
