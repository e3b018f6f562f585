// TOptionDlg, the options dialog ("設定"), and the options command that runs it over the main
// window's settings and the desktop shortcut. Main thread.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <functional>
#include <string>

#include "search/settings.h"

namespace kestrel {

class TShellLink;

class TOptionDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TOptionDlg(QWidget* owner = nullptr);

    QFrame* Panel1;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox8, *CheckBox9;  // above Bevel1
    QFrame* Bevel1;
    QCheckBox *CheckBox3, *CheckBox4, *CheckBox5, *CheckBox6, *CheckBox7;  // below it
    QPushButton *OKBtn, *CancelBtn;

  public slots:
    // Bound to CheckBox2 and CheckBox9: CheckBox8 is usable only while CheckBox2 is ticked.
    void CheckBox2Click();

  protected:
    void showEvent(QShowEvent* event) override;
};

// The options command. Fills the dialog from settings, doubleBuffered (the list's double
// buffering) and the desktop, runs it through exec (default: the modal loop), and on OK copies
// the boxes back (CheckBox9 to doubleBuffered and settings.DoubleBuffered) and writes or removes
// the desktop shortcut named applicationTitle (code-page text) to executablePath (native). Nothing
// changes on Cancel. Returns whether OK was pressed; the caller then applies the new values.
bool RunOptionDialog(QWidget* owner, Settings& settings, bool& doubleBuffered,
                     const std::string& executablePath, const std::string& applicationTitle,
                     const TShellLink& link,
                     const std::function<int(QDialog&)>& exec = std::function<int(QDialog&)>());

}  // namespace kestrel
