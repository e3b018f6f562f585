// The dialogs of the file commands: the application chooser of "open with", the progress of a
// copy, and the properties of a file when no file manager shows them. Main thread.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "desktop/applications.h"

namespace kestrel {

// Lists the applications for the file's type and takes a command line of the user's own.
class TOpenWithDlg : public QDialog {
    Q_OBJECT
  public:
    TOpenWithDlg(QWidget* owner, const QString& fileName, const QString& typeName,
                 const QList<DesktopApplication>& applications);
    // The chosen application, or the typed command as an application of its own; false when
    // neither is given.
    bool Choice(DesktopApplication& application) const;

    QLabel* Label1;
    QListWidget* ListBox1;
    QLineEdit* Edit1;  // a command line; the file is added as one argument
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

  private:
    QList<DesktopApplication> applications_;
};

// Progress of a copy: the file being copied, a bar of the bytes and a cancel button.
class TCopyProgressDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TCopyProgressDlg(QWidget* owner);
    void Show(const QString& current, uint64_t done, uint64_t total, size_t files,
              size_t filesTotal);
    bool Cancelled() const { return cancelled_; }

    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;

  protected:
    void reject() override { cancelled_ = true; }

  private:
    bool cancelled_ = false;
};

// Name, type, location, size, times and permissions of one file or folder.
class TPropertiesDlg : public QDialog {
    Q_OBJECT
  public:
    // The path as native bytes: a name that is not valid UTF-8 still names its file.
    TPropertiesDlg(QWidget* owner, const QByteArray& nativePath);
};

}  // namespace kestrel
