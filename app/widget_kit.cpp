/*
 * Builds buttons and check boxes under a given Qt parent, and splits one hint string into a
 * widget's or action's tooltip and status tip.
 */
#include "app/widget_kit.h"

#include <QAction>
#include <QCheckBox>
#include <QToolButton>
#include <QVariant>

namespace kestrel {

namespace {

QString ShortHint(const QString& hint) {
    return hint.section('|', 0, 0);
}

// Only the first bar splits: "Open|Read a|b" gives "Read a|b" here and "Open" from ShortHint;
// without a bar both return the whole hint.
QString LongHint(const QString& hint) {
    int bar = hint.indexOf('|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

}  // namespace

void SetHint(QWidget* widget, const QString& hint) {
    // Keeps the unsplit text, which neither tip holds alone.
    widget->setProperty("hint", hint);
    widget->setToolTip(ShortHint(hint));
    widget->setStatusTip(LongHint(hint));
}

void SetHint(QAction* action, const QString& hint) {
    action->setProperty("hint", hint);
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(LongHint(hint));
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    // Clicking leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, int tag) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    // A dynamic property, read back by name through property("tag").
    box->setProperty("tag", tag);
    return box;
}

}  // namespace kestrel
