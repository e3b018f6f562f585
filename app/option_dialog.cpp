/*
 * Builds the fixed-size options dialog in code and runs it as one transaction over the caller's
 * settings. The constructor lays out the boxes and ties them together with signals;
 * RunOptionDialog ticks them from the current values, waits for the answer and copies them back.
 * Nothing is written before the answer is known to be Accepted. CheckBox8 follows CheckBox2
 * through the toggled signal, which also fires for changes made from code, so filling the boxes
 * sets the right enabled state as well.
 */
#include "app/option_dialog.h"

#include <QFont>
#include <QPalette>
#include <QScreen>

#include "platform/atomic_file.h"
#include "platform/shell_link.h"

namespace kestrel {

namespace {

// The panel's colour 16248801 is $00F7EFE1: blue F7, green EF, red E1.
const QColor kPanelColour(0xE1, 0xEF, 0xF7);

// The width makes the right edge land on 289 whatever the indent: 275 pixels from left 14, 255
// from left 34. That is also where Bevel1 ends (8 + 281). The panel is the parent and deletes the
// box.
QCheckBox* AddCheckBox(QWidget* panel, const char* name, const QString& caption, int left,
                       int top) {
    auto* box = new QCheckBox(caption, panel);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(left, top, 289 - left, 20);
    return box;
}

}  // namespace

TOptionDlg::TOptionDlg(QWidget* owner) : QDialog(owner) {
    setObjectName("OptionDlg");
    setWindowTitle(QStringLiteral("設定"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);  // 9 pt at 96 dots per inch
    setFont(font);
    // The sizes hang together: the panel takes 8 + 297 + 8 = 313 across, and CancelBtn ends at 230
    // + 75 = 305, flush with the panel's right edge. Moving one of them means moving the others.
    setFixedSize(313, 288);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setGeometry(8, 8, 297, 236);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, kPanelColour);
    Panel1->setPalette(palette);
    // Without this a child widget does not paint its Window colour, and the palette set above
    // would not show.
    Panel1->setAutoFillBackground(true);

    // Search options above the line, the others below it.
    CheckBox1 = AddCheckBox(Panel1, "CheckBox1",
                            QStringLiteral("ファイルからアイコンを自動的に取得"), 14, 10);
    CheckBox2 = AddCheckBox(Panel1, "CheckBox2",
                            QStringLiteral("検索時に、ファイルの存在確認を行う"), 14, 33);
    CheckBox8 =
        AddCheckBox(Panel1, "CheckBox8", QStringLiteral("不明ファイルは表示しない"), 34, 56);
    // Matches CheckBox2, which starts unticked; toggled is not emitted when a box is set to the
    // state it already has, so the start state must be right by itself.
    CheckBox8->setEnabled(false);
    CheckBox9 =
        AddCheckBox(Panel1, "CheckBox9", QStringLiteral("リスト表示のちらつきを抑える"), 14, 79);
    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 105, 281, 2);
    CheckBox3 = AddCheckBox(Panel1, "CheckBox3",
                            QStringLiteral("ヒット数が制限を超えたら検索を中止する"), 14, 114);
    CheckBox4 = AddCheckBox(Panel1, "CheckBox4", QStringLiteral("更新と検索を同時に行う"), 14, 137);
    CheckBox5 =
        AddCheckBox(Panel1, "CheckBox5", QStringLiteral("サイズはKB単位で表示する"), 14, 160);
    CheckBox6 = AddCheckBox(Panel1, "CheckBox6", QStringLiteral("ごみ箱のファイルも検索対象にする"),
                            14, 183);
    CheckBox7 = AddCheckBox(Panel1, "CheckBox7",
                            QStringLiteral("デスクトップにショートカットを作成する"), 14, 206);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setGeometry(146, 254, 75, 26);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(230, 254, 75, 26);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Changing the state from code runs the handler as a click would.
    connect(CheckBox2, &QCheckBox::toggled, this, &TOptionDlg::CheckBox2Click);
    connect(CheckBox9, &QCheckBox::toggled, this, &TOptionDlg::CheckBox2Click);

    CheckBox8->setToolTip(QStringLiteral("存在するファイルだけをリストに表示する"));
}

// Reads CheckBox2 alone, so it gives the same answer whichever box raised the signal. Only the
// enabled state changes; the tick in CheckBox8 survives.
void TOptionDlg::CheckBox2Click() {
    CheckBox8->setEnabled(CheckBox2->isChecked());
}

// Centres the window with its title bar in the screen's available area, at every show. Without a
// screen the position stays.
void TOptionDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* shown = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
}

bool RunOptionDialog(QWidget* owner, Settings& settings, bool& doubleBuffered,
                     const std::string& executablePath, const std::string& applicationTitle,
                     const TShellLink& link, const std::function<int(QDialog&)>& exec) {
    TOptionDlg dialog(owner);
    dialog.CheckBox1->setChecked(settings.IconsFromFiles);
    dialog.CheckBox2->setChecked(settings.CheckExistence);
    dialog.CheckBox3->setChecked(settings.StopAtMax);
    dialog.CheckBox4->setChecked(settings.SearchWhileUpdating);
    dialog.CheckBox5->setChecked(settings.SizesInKB);
    dialog.CheckBox6->setChecked(settings.IncludeRecycleBin);
    // Read from the desktop at every opening: the user may have removed or renamed the shortcut.
    const std::string desktop = link.GetPath(CSIDL_DESKTOP);
    dialog.CheckBox7->setChecked(
        !desktop.empty() &&
        FileExists(desktop + "/" + applicationTitle + std::string(TShellLink::kLinkExtension)));
    dialog.CheckBox8->setChecked(settings.HideMissing);
    dialog.CheckBox9->setChecked(doubleBuffered);

    // A caller can pass its own exec to drive the boxes without the modal loop; its result is
    // judged like that of QDialog::exec, so only Accepted goes on to the writes below.
    const int result = exec ? exec(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return false;

    settings.IconsFromFiles = dialog.CheckBox1->isChecked();
    settings.CheckExistence = dialog.CheckBox2->isChecked();
    settings.StopAtMax = dialog.CheckBox3->isChecked();
    settings.SearchWhileUpdating = dialog.CheckBox4->isChecked();
    settings.SizesInKB = dialog.CheckBox5->isChecked();
    settings.IncludeRecycleBin = dialog.CheckBox6->isChecked();
    // Kept while disabled: it applies again as soon as "chk" is switched back on.
    settings.HideMissing = dialog.CheckBox8->isChecked();
    doubleBuffered = dialog.CheckBox9->isChecked();
    settings.DoubleBuffered = doubleBuffered;
    // On every OK, changed or not: a shortcut deleted behind our back comes back.
    if (dialog.CheckBox7->isChecked())
        link.CreateLink(executablePath, CSIDL_DESKTOP, applicationTitle, /*overwrite=*/true);
    else
        link.DeleteLink(CSIDL_DESKTOP, executablePath, applicationTitle);
    return true;
}

}  // namespace kestrel
