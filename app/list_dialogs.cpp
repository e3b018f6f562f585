/*
 * Builds the dialogs of the list update and maintenance; two just ask, while the third runs a
 * caller's work on the main thread while it is open. Showing it starts Timer1, whose first tick
 * runs Work and then accepts the dialog. Cancelling raises the caller's stop flag, and Work has to
 * poll that flag and process events itself, or neither the button nor the turning symbol responds.
 */
#include "app/list_dialogs.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrel {

// The constructor does not set this; the code that opens a dialog does, and the destructor clears
// it. Work may find it null and has to check.
TMsgCanselDlg* MsgCanselDlg = nullptr;

namespace {
// One turning symbol for every dialog, kept for the program's lifetime.
bool gShowSecondSymbol = false;
}  // namespace

TAppExitDlg::TAppExitDlg(QWidget* owner) : QDialog(owner) {
    setObjectName("AppExitDlg");
    setWindowTitle(QStringLiteral("検索リストの更新"));
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setObjectName("Bevel1");
    frame->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(frame);
    Label1 = new QLabel(QStringLiteral("検索リストを更新しますか？"), frame);
    Label1->setObjectName("Label1");
    CheckBox1 =
        new QCheckBox(QStringLiteral("更新終了後にコンピューターをシャットダウンする"), frame);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox2 = new QCheckBox(QStringLiteral("強制的に終了する"), frame);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setEnabled(false);
    inner->addWidget(Label1);
    inner->addWidget(CheckBox1);
    inner->addWidget(CheckBox2);
    layout->addWidget(frame);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    // clicked comes from the user alone, toggled also from setChecked. A click calls the slot
    // twice, which just sets the same state again.
    connect(CheckBox1, &QCheckBox::clicked, this, &TAppExitDlg::CheckBox1Click);
    connect(CheckBox1, &QCheckBox::toggled, this, &TAppExitDlg::CheckBox1Click);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Disabling leaves the tick of CheckBox2 as it was, so it can still be checked after CheckBox1 is
// cleared.
void TAppExitDlg::CheckBox1Click() {
    CheckBox2->setEnabled(CheckBox1->isChecked());
}

TYesNoChkDlg::TYesNoChkDlg(QWidget* owner) : QDialog(owner) {
    setObjectName("YesNoChkDlg");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(397, 115);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    // Fills the width between the margins: 397 - 14 - 14 = 369.
    Label1->setFixedSize(369, 33);
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout();
    CheckBox1 = new QCheckBox(QStringLiteral("存在しないドライブは除く"), this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    OKBtn = new QPushButton(QStringLiteral("はい"), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("いいえ"), this);
    CancelBtn->setObjectName("CancelBtn");
    row->addWidget(CheckBox1, 1);
    row->addWidget(OKBtn);
    row->addWidget(CancelBtn);
    layout->addLayout(row);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TMsgCanselDlg::TMsgCanselDlg(QWidget* owner, std::atomic<bool>& stopFlag)
    : QDialog(owner), stopFlag_(stopFlag) {
    setObjectName("MsgCanselDlg");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(313, 82);
    setCursor(Qt::WaitCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    auto* top = new QHBoxLayout();
    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setChecked(true);
    CheckBox1->setVisible(false);
    CheckBox1->setToolTip(QStringLiteral("情報表示"));
    Panel1 = new QLabel(this);
    Panel1->setObjectName("Panel1");
    top->addWidget(CheckBox1);
    top->addWidget(Panel1, 1);
    layout->addLayout(top);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);
    auto* bottom = new QHBoxLayout();
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(Label1, 1);
    bottom->addWidget(CancelBtn);
    layout->addLayout(bottom);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Gives the dialog a moment to appear before Work takes over the main thread.
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    connect(CheckBox1, &QCheckBox::toggled, this, &TMsgCanselDlg::CheckBox1Click);
    connect(CancelBtn, &QPushButton::clicked, this, &TMsgCanselDlg::CancelBtnClick);
    connect(Timer1, &QTimer::timeout, this, &TMsgCanselDlg::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TMsgCanselDlg::Timer2Timer);
}

TMsgCanselDlg::~TMsgCanselDlg() {
    // Another dialog may have taken the pointer since; then it is left alone.
    if (MsgCanselDlg == this) MsgCanselDlg = nullptr;
}

void TMsgCanselDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Set here because MessageText is filled in after construction.
    Panel1->setText(QStringLiteral("∴ ") + MessageText);
    Timer1->start();
    Timer2->start(1000);
}

void TMsgCanselDlg::CheckBox1Click() {
    Label1->setVisible(CheckBox1->isChecked());
}

// The dialog stays open until Work notices the flag and returns.
void TMsgCanselDlg::CancelBtnClick() {
    stopFlag_ = true;
}

void TMsgCanselDlg::reject() {
    stopFlag_ = true;
    // While Work runs the dialog stays up, because Timer1Timer accepts it once Work returns.
    if (!running_) QDialog::reject();
}

void TMsgCanselDlg::Timer1Timer() {
    ProgressBar1->setValue(0);
    // Timer1 repeats, so it is stopped before Work: Work may process events, and another tick
    // would start it a second time inside itself.
    Timer1->stop();
    running_ = true;
    if (Work) Work();
    running_ = false;
    Timer2->stop();
    // Accepted after a cancel too, so the dialog's result does not tell whether the operation
    // finished.
    accept();
}

// The symbol state carries over between dialogs. It starts false, so the program's first tick
// shows ∴ again and the second ∵.
void TMsgCanselDlg::Timer2Timer() {
    Panel1->setText((gShowSecondSymbol ? QStringLiteral("∵ ") : QStringLiteral("∴ ")) +
                    MessageText);
    gShowSecondSymbol = !gShowSecondSymbol;
}

}  // namespace kestrel
