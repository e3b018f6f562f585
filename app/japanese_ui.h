// Qt's own texts (message box buttons, the calendar, standard dialogs) in Japanese and the
// Japanese locale as the default, whatever LANG says: the window speaks Japanese everywhere,
// also when it is made without the program's main() (as the tests make it). Main thread.
#pragma once

class QWidget;

namespace kestrel {

// Installs Qt's Japanese translations and the Japanese default locale once per application
// object; later calls do nothing. Needs the QApplication. Returns parent, so that a widget's
// constructor can call it before its base class is made (a widget takes the default locale
// when it is made).
QWidget* UseJapaneseUi(QWidget* parent = nullptr);

}  // namespace kestrel
