#include "controls/number_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <algorithm>

namespace kestrel {

namespace {

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool AllDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

QString DigitsOf(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (IsDigit(c)) digits += c;
    return digits;
}

Qt::Alignment ToQtAlignment(TNumberEdit::Alignment alignment) {
    switch (alignment) {
        case TNumberEdit::etLeftJustify:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case TNumberEdit::etCenter:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case TNumberEdit::etRightJustify:
            break;
    }
    return Qt::AlignRight | Qt::AlignVCenter;
}

}  // namespace

TNumberEdit::TNumberEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(ToQtAlignment(alignment_));
}

void TNumberEdit::SetAlignment(Alignment alignment) {
    alignment_ = alignment;
    setAlignment(ToQtAlignment(alignment));
}

void TNumberEdit::SetNumberOnly(bool on) {
    numberOnly_ = on;
}

// The filter works on each piece of input rather than through a validator: a validator judges the
// whole text, so a box that already holds a letter would refuse every key, Backspace included.
void TNumberEdit::keyPressEvent(QKeyEvent* event) {
    if (numberOnly_ && !isReadOnly()) {
        if (event->matches(QKeySequence::Paste)) {
            if (!AllDigits(QApplication::clipboard()->text())) {
                event->accept();
                return;
            }
        } else if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            const QString text = event->text();
            const bool printable =
                !text.isEmpty() &&
                std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
            if (printable && !AllDigits(text)) {
                QApplication::beep();
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TNumberEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!numberOnly_ || AllDigits(event->commitString())) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(DigitsOf(event->commitString()), event->replacementStart(),
                             event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

void TNumberEdit::dropEvent(QDropEvent* event) {
    if (numberOnly_ && !AllDigits(event->mimeData()->text())) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

void TNumberEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the X11 selection.
    const QClipboard* clipboard = QApplication::clipboard();
    if (numberOnly_ && event->button() == Qt::MiddleButton && clipboard->supportsSelection() &&
        !AllDigits(clipboard->text(QClipboard::Selection))) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TNumberEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (!numberOnly_) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    QMenu* menu = createStandardContextMenu();
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste")))
        if (!AllDigits(QApplication::clipboard()->text())) paste->setEnabled(false);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace kestrel
