// Lantern: the help page viewer. Usage: lantern [PAGE [.EXTENSION]] | lantern --version
#include <QApplication>
#include <cstdio>
#include <string_view>

#include "kestrel_version.h"

#include "lantern/help_dialog.h"
#include "lantern/page_channel.h"

int main(int argc, char** argv) {
    // Before the application object, which would want a display.
    if (argc > 1 && std::string_view(argv[1]) == "--version") {
        std::printf("lantern %s\n", kKestrelVersion);
        return 0;
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Lantern"));
    lantern::TOstraHelpDlg window(app.arguments().mid(1));
    lantern::PageChannel channel;
    channel.OnPage = [&window](const QString& page) { window.PageReceived(page); };
    channel.Listen();
    window.show();
    return app.exec();
}
