// TOstraHelpDlg, Lantern's only window: the help pages in a text browser under a bar of three
// buttons (back, forward, back to the first page). It keeps no settings and stores nothing.
// Main thread.
#pragma once

#include <QFrame>
#include <QString>
#include <QTextBrowser>
#include <QToolButton>
#include <QWidget>

namespace lantern {

class TOstraHelpDlg : public QWidget {
    Q_OBJECT
  public:
    // arguments as on the command line, without the program: the page, then optionally a file
    // extension (".htm") whose icon becomes the window's.
    explicit TOstraHelpDlg(const QStringList& arguments, QWidget* parent = nullptr);

    const QString& HomePage() const { return HomePage_; }

  public slots:
    void FormShow();
    void FormResize();
    void Button1Click(QToolButton* sender);
    void WebBrowser1TitleChange();
    // A page handed over by the companion message: it becomes the first page and shows at once,
    // and a window left minimised comes back as it was before.
    void PageReceived(const QString& page);
    void Navigate(const QString& page);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QStringList arguments_;
    QString HomePage_;
    QFrame* Panel1 = nullptr;
    QToolButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QTextBrowser* WebBrowser1 = nullptr;
};

// The text of a page that cannot be shown, in place of the browser's own error page.
QString MissingPageHtml(const QString& page);

}  // namespace lantern
