// TBinderAddDlg: the choice of the binder that the selected folders go to, for Satchel (its
// list's lines are binder names) or Skiff (its lines are "name=data"; the name is the part before
// the first "="). A name typed that is not in the list is a new binder. Main thread.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestrel {

class TBinderAddDlg : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { Satchel, Skiff };
    TBinderAddDlg(Mode mode, const QString& companionName, QWidget* parent = nullptr);

    Mode DialogMode() const { return mode_; }
    // Satchel mode: the lines as they are; Skiff mode: the name parts of the lines.
    void SetBinders(const QStringList& lines);
    // The binder chosen or typed.
    QString BinderName() const;

  public slots:
    void Edit1Change();
    void ComboBox1Change();
    void SkiffSelectionChange();
    void SkiffEditChange();

  private:
    friend class Companions;
    Mode mode_;
    QFrame* Panel1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QComboBox* ComboBox1 = nullptr;  // Satchel mode, with Edit1 as its text
    QLineEdit* Edit1 = nullptr;
    QComboBox* SkiffComboBox = nullptr;  // Skiff mode
    QString skiffName_;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;
};

// The binder name of a list line: the text before the first "=", or the whole line.
QString BinderNamePart(const QString& line);

}  // namespace kestrel
