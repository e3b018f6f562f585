/*
 * Shows local help pages in a text browser under a strip of buttons and passes other addresses to
 * the desktop. The constructor builds the widgets first, then opens the page named by the first
 * argument; later pages come in through PageReceived. Both routes, and the button that returns to
 * the first page, end in Navigate, which picks the browser, the desktop or a built-in "not found"
 * page. HomePage_ is the state they share, and the window title follows the browser's current
 * document.
 */
#include "lantern/help_dialog.h"

#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>

namespace lantern {

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint, bool bold) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(25, 22);
    QFont font = button->font();
    font.setBold(bold);
    button->setFont(font);
    return button;
}

// A page named by a path is a local file; one with a scheme is an address as it stands.
QUrl PageUrl(const QString& page) {
    if (page.isEmpty()) return {};
    if (page.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(page);
    const QUrl url(page);
    // A one-letter scheme is taken for a drive letter, so "c:/a.htm" falls through to the file
    // branch. "help/a.htm" has no scheme and is resolved against the current directory.
    if (url.isValid() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath());
}

// The window's icon from a file extension, as the desktop shows files of that type; no file is
// touched.
QIcon ExtensionIcon(const QString& extension) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x") + extension,
                                                           QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    // Themes often lack an icon for the exact type, so the broader type's icon is tried next, then
    // the toolkit's plain file icon.
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    return icon;
}

}  // namespace

QString MissingPageHtml(const QString& page) {
    return QStringLiteral(
               "<html><head><title>ページが見つかりません</title></head><body>"
               "<h2>ページが見つかりません</h2><p>%1</p></body></html>")
        .arg(page.toHtmlEscaped());
}

TOstraHelpDlg::TOstraHelpDlg(const QStringList& arguments, QWidget* parent)
    : QWidget(parent), arguments_(arguments) {
    setObjectName(QStringLiteral("OstraHelpDlg"));
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    setFont(font);
    // A hidden widget gets its resize event only when shown, so resizeEvent does not run here
    // while the child pointers are still null.
    resize(723, 531);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    Button1 = MakeButton(Panel1, "Button1", QStringLiteral("<"), QStringLiteral("戻る"), true);
    Button2 = MakeButton(Panel1, "Button2", QStringLiteral(">"), QStringLiteral("進む"), true);
    Button3 =
        MakeButton(Panel1, "Button3", QStringLiteral("R"), QStringLiteral("最初に戻る"), false);
    for (QToolButton* button : {Button1, Button2, Button3})
        connect(button, &QToolButton::clicked, this, [this, button] { Button1Click(button); });

    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Addresses on the web go to the desktop's browser; this window shows the help pages.
    WebBrowser1->setOpenExternalLinks(true);
    connect(WebBrowser1, &QTextBrowser::sourceChanged, this,
            &TOstraHelpDlg::WebBrowser1TitleChange);
    setFocusProxy(WebBrowser1);
    setWindowTitle(QStringLiteral("Lantern"));

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Both calls need the widgets made above. The layout is set by hand because no resize event
    // has arrived yet.
    FormShow();
    FormResize();
}

void TOstraHelpDlg::FormShow() {
    if (!arguments_.isEmpty()) {
        HomePage_ = arguments_.at(0);
        Navigate(HomePage_);
    }
    // Without a leading dot the second argument is ignored. Only the last part counts: ".tar.gz"
    // looks up ".gz".
    if (arguments_.size() >= 2 && arguments_.at(1).startsWith(QLatin1Char('.'))) {
        const QString& second = arguments_.at(1);
        setWindowIcon(ExtensionIcon(second.mid(second.lastIndexOf(QLatin1Char('.')))));
    }
}

void TOstraHelpDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TOstraHelpDlg::FormResize() {
    Panel1->setGeometry(0, 0, width(), 26);
    // A window lower than the 26-pixel strip would otherwise give the browser a negative height.
    WebBrowser1->setGeometry(0, 26, width(), std::max(0, height() - 26));
    // "<" and ">" stay centred as a pair, 4 pixels apart; "R" follows 4 pixels to the right.
    const int half = frameGeometry().width() / 2;
    // With a frame 723 wide, half is 361: the 25-pixel buttons land at x 334, 363 and 392, and top
    // is (26 - 22) / 2 = 2.
    const int top = (26 - Button1->height()) / 2;
    Button1->move(half - Button1->width() - 2, top);
    Button2->move(half + 2, top);
    Button3->move(Button2->x() + Button2->width() + 4, top);
}

void TOstraHelpDlg::Button1Click(QToolButton* sender) {
    if (sender == Button1)
        WebBrowser1->backward();
    else if (sender == Button2)
        WebBrowser1->forward();
    else
        Navigate(HomePage_);
}

void TOstraHelpDlg::Navigate(const QString& page) {
    const QUrl url = PageUrl(page);
    // An empty page, such as HomePage_ when no argument was given, leaves the view as it is.
    if (url.isEmpty()) return;
    if (!url.isLocalFile()) {
        // The text browser reads files only; a web address belongs to the desktop's browser.
        QDesktopServices::openUrl(url);
        return;
    }
    // A folder fails this test as well as a missing file.
    if (!QFileInfo(url.toLocalFile()).isFile()) {
        WebBrowser1->setHtml(MissingPageHtml(url.toLocalFile()));
        // setHtml leaves the source alone, so sourceChanged does not fire and the title must be
        // refreshed here.
        WebBrowser1TitleChange();
        return;
    }
    WebBrowser1->setSource(url);
}

void TOstraHelpDlg::WebBrowser1TitleChange() {
    const QString title = WebBrowser1->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Lantern") : title);
}

void TOstraHelpDlg::PageReceived(const QString& page) {
    // Stored before loading, so the third button tries this page again even if it was missing now.
    HomePage_ = page;
    Navigate(page);
    // Only the minimised bit is cleared, so a maximised window stays maximised.
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

}  // namespace lantern
