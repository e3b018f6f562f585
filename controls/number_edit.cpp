/*
 * Screens text on its way into a line edit by overriding the handlers for keys, input method
 * commits, drops, middle-button pastes and the context menu. They judge the half-width form of the
 * incoming text, then stop or alter the input or hand it to QLineEdit, which does the editing.
 * Digits-only mode rests on one flag read afresh at every event, so switching it affects later
 * input alone. Text set from code does not pass through these handlers.
 */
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

// Accepts ASCII digits alone; QChar::isDigit would also let in decimal digits of other scripts.
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool IsFullWidthDigit(QChar c) {
    return c >= u'\uFF10' && c <= u'\uFF19';
}

// True for empty text as well, so an empty clipboard or a drop without text is left to QLineEdit.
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

// Replaces one character by one, so length and positions stay the same: U+FF13 minus 0xFF10 is 3,
// which gives '3'.
QString TNumberEdit::HalfWidthNumber(const QString& text) {
    QString half = text;
    for (QChar& c : half) {
        if (IsFullWidthDigit(c))
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c == u'\uFF0C')  // ，
            c = u',';
        else if (c == u'\u3000')  // the ideographic blank
            c = u' ';
    }
    return half;
}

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
    const QString typed = event->text();
    if (!isReadOnly() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
        std::any_of(typed.begin(), typed.end(), IsFullWidthDigit)) {
        // A full-width digit is that digit: it goes in as the ASCII one, filtered as such.
        QKeyEvent half(event->type(), event->key(), event->modifiers(), HalfWidthNumber(typed),
                       event->isAutoRepeat(), static_cast<ushort>(event->count()));
        // The second pass finds no full-width digit, so the recursion ends there. The accepted
        // state is copied back because Qt reads it from the original event to decide whether the
        // parent gets the key.
        keyPressEvent(&half);
        event->setAccepted(half.isAccepted());
        return;
    }
    if (numberOnly_ && !isReadOnly()) {
        if (event->matches(QKeySequence::Paste)) {
            if (!AllDigits(HalfWidthNumber(QApplication::clipboard()->text()))) {
                event->accept();
                return;
            }
        } else if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            // Arrows and Backspace carry no printable text and go on to QLineEdit, so moving and
            // deleting still work in digits-only mode.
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
    // What is still being composed stays the input method's; what it commits is taken as typed.
    composing_ = !event->preeditString().isEmpty();
    QString commit = HalfWidthNumber(event->commitString());
    // A mixed commit is reduced, not refused as a key is: full-width 1,234 becomes "1,234" and
    // then "1234".
    if (numberOnly_) commit = DigitsOf(commit);
    if (commit == event->commitString()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    // The preedit text, attributes and replacement range are carried over, so the composition goes
    // on undisturbed and only the committed text differs.
    QInputMethodEvent converted(event->preeditString(), event->attributes());
    converted.setCommitString(commit, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&converted);
    event->accept();
}

void TNumberEdit::dropEvent(QDropEvent* event) {
    if (numberOnly_ && !AllDigits(HalfWidthNumber(event->mimeData()->text()))) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

void TNumberEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the X11 selection.
    const QClipboard* clipboard = QApplication::clipboard();
    // QLineEdit pastes the selection on release, so swallowing the release is enough to prevent
    // it.
    if (numberOnly_ && event->button() == Qt::MiddleButton && clipboard->supportsSelection() &&
        !AllDigits(HalfWidthNumber(clipboard->text(QClipboard::Selection)))) {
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
    // The menu's paste action does not come through keyPressEvent, so it needs its own clipboard
    // test.
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste")))
        if (!AllDigits(HalfWidthNumber(QApplication::clipboard()->text())))
            paste->setEnabled(false);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns while the menu is still open, so the menu has to delete itself on closing.
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace kestrel
