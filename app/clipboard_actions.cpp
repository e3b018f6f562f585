/*
 * Carries file paths between the result list and the clipboard or other programs. Copying as files
 * and dragging out both start from SelectedFiles, while pasting and dropping both end in
 * CopyFilesTo. Wire has to run first: it connects the list's mouse signals and installs this
 * object as event filter on the viewports of both views. pressedOnList_ ties the mouse signals
 * together: a left press sets it, and a release or the start of an outgoing drag clears it.
 */
#include "app/clipboard_actions.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QListView>
#include <QMimeData>
#include <QTableView>

#include "app/file_actions.h"
#include "app/main_window.h"
#include "controls/my_list_view.h"
#include "desktop/file_clipboard.h"
#include "platform/codepage.h"
#include "platform/find_entry.h"

namespace kestrel {

ClipboardActions::ClipboardActions(TOstraSearcher& form) : form_(form) {}

void ClipboardActions::Wire() {
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(form_.ListView1->ReportView()),
                                    static_cast<QAbstractItemView*>(form_.ListView1->IconView())}) {
        // An item view gets its drag and drop events on the viewport, so both the drop flag and
        // the filter go there and not on the view itself.
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
    QObject::connect(
        form_.ListView1, &TMyListView::MouseDown, this,
        [this](Qt::MouseButton button, QPoint) { pressedOnList_ = button == Qt::LeftButton; });
    QObject::connect(form_.ListView1, &TMyListView::MouseMove, this,
                     [this](Qt::MouseButtons buttons, QPoint) { ListMouseMove(buttons); });
    QObject::connect(form_.ListView1, &TMyListView::MouseUp, this,
                     [this](Qt::MouseButton, QPoint) { pressedOnList_ = false; });
}

QList<QByteArray> ClipboardActions::SelectedFiles() const {
    QList<QByteArray> files;
    for (const std::string& path : form_.files_->SelectedNativePaths())
        files << QByteArray::fromStdString(path);
    return files;
}

void ClipboardActions::CopySelection(bool asText) {
    if (form_.ListView1->SelectedCount() == 0) return;
    form_.SetWaitCursor(true);
    if (asText) {
        // What a person reads: each path on a line of its own. A name whose bytes no text can
        // hold (not valid in the code page) would be pasted as another name: none is copied.
        QString text;
        QStringList unfit;
        for (int row : form_.ListView1->SelectedRows()) {
            const std::string path = form_.files_->RowPath(row);
            const QString line = QString::fromStdString(form_.drives.ToDisplay(path));
            // The line is converted back to bytes and compared with the native path. A difference
            // means that the text has lost something, and one such row is enough to stop the whole
            // copy.
            if (FromUtf8(line.toStdString()) != form_.drives.ToNative(path)) unfit << line;
            text += line + u'\n';
        }
        if (unfit.isEmpty()) {
            SetClipboardText(text);
        } else {
            // The cursor is restored before the message box opens, since this branch returns early
            // and would otherwise leave the wait cursor on. The clipboard keeps its former
            // content, and the message lists at most ten of the paths.
            form_.SetWaitCursor(false);
            GetDialogs().ShowMessage(
                &form_, QStringLiteral("次のパスには文字として表せないバイトを含む名前があるため、"
                                       "テキストとしてコピーできません。\n%1\n"
                                       "「コピー」ならファイルとして正しくコピーできます。")
                            .arg(unfit.mid(0, 10).join(u'\n')));
            return;
        }
    } else {
        SetClipboardFiles(SelectedFiles());
    }
    form_.SetWaitCursor(false);
}

void ClipboardActions::Paste1Click() {
    std::vector<std::string> paths;
    for (const QByteArray& path : ReadClipboardFiles()) paths.push_back(path.toStdString());
    PasteFiles(paths);
}

void ClipboardActions::PasteFiles(const std::vector<std::string>& nativePaths) {
    if (nativePaths.empty()) return;
    // Into a selected folder row, else into the browsed folder. Always a copy, whatever the
    // clipboard says about cutting.
    std::string destination;
    const QList<int> rows = form_.ListView1->SelectedRows();
    // Just the first selected row is looked at. If it is a file or no longer exists, destination
    // stays empty and the browsed folder is used; if that is empty as well, nothing is copied.
    if (!rows.isEmpty()) {
        const std::string row = form_.files_->NativeRowPath(rows.first());
        if (!row.empty() && DirectoryExistsNative(row)) destination = row;
    }
    if (destination.empty()) destination = form_.drives.ToNative(form_.BrowsedFolder);
    if (destination.empty()) return;
    form_.files_->CopyFilesTo(destination, nativePaths);
}

void ClipboardActions::ListMouseMove(Qt::MouseButtons buttons) {
    if (!pressedOnList_ || !(buttons & Qt::LeftButton)) return;
    // The rows go to the desktop once the pointer leaves our window; inside it, the drag only
    // selects rows.
    if (form_.frameGeometry().contains(QCursor::pos())) return;
    // Cleared before the drag starts: exec runs an event loop of its own, and a further mouse move
    // seen there would otherwise begin a second drag.
    pressedOnList_ = false;
    // The drag takes over the mouse and the list does not see the real release, so the window's
    // release handling is called by hand.
    form_.ListView1MouseUp();
    DragSelectedOut();
}

void ClipboardActions::DragSelectedOut() {
    QList<QByteArray> files = SelectedFiles();
    if (files.isEmpty()) return;
    // The drag object is not deleted here because Qt disposes of it after exec; it also owns the
    // mime data it is given.
    auto* drag = new QDrag(form_.ListView1);
    drag->setMimeData(FileMimeData(files));
    // Copy is the one action on offer, so a receiving program cannot choose a move.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// Qt gives a null source for a drag that began in another program. Data without files, such as
// dragged text, yields an empty list and is refused.
bool ClipboardActions::AcceptsDrop(const QObject* source, const QMimeData* data) const {
    // Our own rows coming back are no drop: nothing is dropped on the program's own window.
    return source == nullptr && !form_.ShowingSearchResults && !form_.BrowsedFolder.empty() &&
           !form_.HitListSpBtn->isChecked() && !FilesInMimeData(data).isEmpty();
}

// The three drag events handled here return true whether accepted or refused, so the views' own
// drop handling does not see them. Other events take the default path.
bool ClipboardActions::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter and move events both derive from QDropEvent, so one cast serves the two
            // cases.
            auto* drop = static_cast<QDropEvent*>(event);
            if (AcceptsDrop(drop->source(), drop->mimeData())) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Tested again at the drop, as the window's state may have changed since the last move
            // event.
            if (!AcceptsDrop(drop->source(), drop->mimeData())) {
                drop->ignore();
                return true;
            }
            std::vector<std::string> paths;
            for (const QByteArray& path : FilesInMimeData(drop->mimeData()))
                paths.push_back(path.toStdString());
            // Reporting a copy tells the source to keep its files, even if it had proposed a move.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // Unlike PasteFiles, a drop ignores the selected row and goes to the browsed folder,
            // which AcceptsDrop has just found to be non-empty.
            form_.files_->CopyFilesTo(form_.drives.ToNative(form_.BrowsedFolder), paths);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace kestrel
