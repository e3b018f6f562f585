/*
 * Pairs two stacked arrow buttons with a bounded integer position that can be mirrored in a line
 * edit. Clicks become steps, and steps and range changes go through SetPosition, which clamps,
 * rewrites the buddy's text and then signals. Typing takes a separate path that updates the
 * position but leaves the text alone until editing ends.
 */
#include "controls/up_down.h"

#include "controls/number_edit.h"

#include <QVBoxLayout>
#include <algorithm>

namespace kestrel {

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up_, down_}) {
        // While a button is held, Qt repeats pressed, released and clicked, so the signals
        // connected below repeat too.
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        connect(button, &QToolButton::pressed, this, &TSpinButton::MouseDown);
        connect(button, &QToolButton::released, this, &TSpinButton::MouseUp);
    }
    connect(up_, &QToolButton::clicked, this, &TSpinButton::UpClick);
    connect(down_, &QToolButton::clicked, this, &TSpinButton::DownClick);
    setFixedWidth(16);
}

TUpDown::TUpDown(QWidget* parent) : TSpinButton(parent) {
    connect(this, &TSpinButton::UpClick, this, [this] { Step(1); });
    connect(this, &TSpinButton::DownClick, this, [this] { Step(-1); });
}

void TUpDown::SetBuddy(QLineEdit* buddy) {
    buddy_ = buddy;
    if (buddy_) buddy_->setText(QString::number(position_));
    // A number typed into the buddy moves the position, bounded to the range; the text itself
    // is left alone until the typing ends, so that every number can be typed digit by digit.
    connect(buddy_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        // Parsing as 64-bit lets a number too large for int be clamped before it is narrowed. With
        // a range of 0 to 100, typing 250 gives position 100 while the box still shows 250.
        const qlonglong typed =
            TNumberEdit::HalfWidthNumber(text).trimmed().remove(',').toLongLong(&ok);
        if (!ok) return;
        const int value = static_cast<int>(std::clamp<qlonglong>(typed, minimum_, maximum_));
        if (value != position_) {
            position_ = value;
            emit PositionChanged(position_);
        }
    });
    // Replaces leftover text such as 250 or an empty box with the position in force.
    connect(buddy_, &QLineEdit::editingFinished, this, [this] { SetPosition(position_); });
}

// Needs minimum <= maximum, as std::clamp requires.
void TUpDown::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    SetPosition(position_);
}

int TUpDown::Position() const {
    return position_;
}

void TUpDown::SetPosition(int position) {
    position = std::clamp(position, minimum_, maximum_);
    bool changed = position != position_;
    position_ = position;
    // setText does not emit textEdited, so this does not re-enter the typing handler.
    if (buddy_ && buddy_->text() != QString::number(position_))
        buddy_->setText(QString::number(position_));
    if (changed) emit PositionChanged(position_);
}

void TUpDown::Step(int direction) {
    // No wrap: the position stops at the ends.
    SetPosition(position_ + direction * increment_);
}

}  // namespace kestrel
