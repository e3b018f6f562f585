// The dialogs of the list update and the list maintenance: TAppExitDlg asks whether to update
// (and whether to power off afterwards); TYesNoChkDlg asks a yes/no question with one option;
// TMsgCanselDlg runs one long main-thread operation with a
// progress bar and a cancel button. Main thread.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <functional>

namespace kestrel {

class TAppExitDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TAppExitDlg(QWidget* owner = nullptr);
    QLabel* Label1;
    QCheckBox* CheckBox1;  // power off after the update
    QCheckBox* CheckBox2;  // forcibly
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

  public slots:
    void CheckBox1Click();
};

// The caller sets the caption and the question (up to two lines).
class TYesNoChkDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TYesNoChkDlg(QWidget* owner = nullptr);
    QLabel* Label1;
    QPushButton* OKBtn;      // "はい": accepted
    QPushButton* CancelBtn;  // "いいえ": rejected
    QCheckBox* CheckBox1;    // "存在しないドライブは除く", checked at first
};

class TMsgCanselDlg : public QDialog {
    Q_OBJECT
  public:
    // stopFlag: the flag the cancel button sets (the main window's SearchIdle).
    TMsgCanselDlg(QWidget* owner, std::atomic<bool>& stopFlag);
    ~TMsgCanselDlg() override;

    QString MessageText;
    std::function<void()> Work;

    QLabel* Panel1;
    QCheckBox* CheckBox1;  // hidden unless the operation shows information
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;
    QTimer* Timer1;
    QTimer* Timer2;

  public slots:
    void CheckBox1Click();
    void CancelBtnClick();
    void Timer1Timer();
    void Timer2Timer();

  protected:
    void showEvent(QShowEvent* event) override;
    // Escape or the frame's close button cancel like the button; the dialog closes only when
    // the operation has ended.
    void reject() override;

  private:
    std::atomic<bool>& stopFlag_;
    bool running_ = false;
};

// The dialog while one runs; the running operation reaches it through this.
extern TMsgCanselDlg* MsgCanselDlg;

}  // namespace kestrel
