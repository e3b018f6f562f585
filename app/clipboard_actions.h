// Copy, copy path and paste of the list's rows, dragging rows out to other programs and files
// dropped onto a browsed folder. The clipboard and drags carry native paths as file URIs; a
// drag of our own rows released over our own window drops nothing. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <string>
#include <vector>

class QEvent;
class QMimeData;

namespace kestrel {

class TOstraSearcher;

class ClipboardActions : public QObject {
    Q_OBJECT
  public:
    explicit ClipboardActions(TOstraSearcher& form);

    // Connects to the list's mouse and takes drops on its views; after the window is built.
    void Wire();

    void Copy1Click() { CopySelection(/*asText=*/false); }
    void N21Click() { CopySelection(/*asText=*/true); }
    void Paste1Click();

    void CopySelection(bool asText);
    void PasteFiles(const std::vector<std::string>& nativePaths);
    void DragSelectedOut();
    // The file URIs of the selected rows, for the clipboard and drags.
    QList<QByteArray> SelectedFiles() const;
    // Whether files dragged from `source` (null: another program) are taken by the list: only
    // into a browsed folder, and never our own rows coming back over our own window.
    bool AcceptsDrop(const QObject* source, const QMimeData* data) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ListMouseMove(Qt::MouseButtons buttons);

    TOstraSearcher& form_;
    bool pressedOnList_ = false;  // the left button went down on the list and is still down
};

}  // namespace kestrel
