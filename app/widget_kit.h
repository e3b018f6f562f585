// Small builders the window's units share: the "short|long" hints, the flat speed buttons and the
// tagged check boxes. Main thread.
#pragma once

#include <QString>

class QAction;
class QCheckBox;
class QToolButton;
class QWidget;

namespace kestrel {

// The short part of a hint goes to the tooltip, the long part to the status bar.
void SetHint(QWidget* widget, const QString& hint);
void SetHint(QAction* action, const QString& hint);

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption = {});
// The "tag" tells Edit1Change which search mode the box belongs to.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, int tag);

}  // namespace kestrel
