// Lantern: the help page viewer. Usage: lantern [PAGE [.EXTENSION]]
#include <QApplication>

#include "lantern/help_dialog.h"
#include "lantern/page_channel.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Lantern"));
    lantern::TOstraHelpDlg window(app.arguments().mid(1));
    lantern::PageChannel channel;
    channel.OnPage = [&window](const QString& page) { window.PageReceived(page); };
    channel.Listen();
    window.show();
    return app.exec();
}
