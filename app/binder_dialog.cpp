/*
 * Builds a small fixed-size dialog in which the user picks a binder from a list or types a name.
 * The mode given to the constructor decides which of two combo boxes is created; the other
 * pointers stay null, so later code has to branch on mode_ before touching them. SetBinders fills
 * the list, and from then on the user's edits and picks reach the four slots, which also switch
 * the OK button. In Satchel mode the result is read straight from Edit1, while in Skiff mode the
 * slots keep it in skiffName_.
 */
#include "app/binder_dialog.h"

#include <QAbstractItemView>
#include <QStyle>

namespace kestrel {

namespace {

// Skiff takes binder names of at most this many characters.
constexpr int kMaxSkiffName = 1024;

QComboBox* MakeCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setGeometry(90, 52, 205, 24);
    combo->setEditable(true);
    // Without NoInsert, pressing Enter in the editable box would add the typed text to the list as
    // if it were an existing binder.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(12);
    QPalette palette = combo->palette();
    palette.setColor(QPalette::Base, QColor(240, 248, 251));
    combo->setPalette(palette);
    return combo;
}

}  // namespace

// Just the first "=" counts: "a=b=c" gives "a", "abc" stays "abc", and "=x" gives an empty name,
// which callers have to handle.
QString BinderNamePart(const QString& line) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? line : line.left(equals);
}

TBinderAddDlg::TBinderAddDlg(Mode mode, const QString& companionName, QWidget* parent)
    : QDialog(parent), mode_(mode) {
    setObjectName(QStringLiteral("BinderAddDlg"));
    setWindowTitle(companionName + QStringLiteral(" へのフォルダ登録"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(313, 129);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    setFont(font);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(6, 6, 301, 84);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, QColor(225, 240, 247));
    Panel1->setPalette(palette);
    Label2 = new QLabel(QStringLiteral("選択したフォルダの追加先バインダーを指定"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(10, 12, 280, 18);
    Label1 = new QLabel(QStringLiteral("バインダー名"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(10, 55, 78, 18);

    if (mode == Mode::Satchel) {
        ComboBox1 = MakeCombo(Panel1, "ComboBox1");
        Edit1 = new QLineEdit(ComboBox1);
        Edit1->setObjectName(QStringLiteral("Edit1"));
        // The combo box takes ownership of Edit1 and deletes the line edit that it made for
        // itself.
        ComboBox1->setLineEdit(Edit1);
        // textEdited fires for the user's typing but not for setText, so the slots and SetBinders
        // can write to the box without calling Edit1Change.
        connect(Edit1, &QLineEdit::textEdited, this, &TBinderAddDlg::Edit1Change);
        connect(ComboBox1, &QComboBox::activated, this, &TBinderAddDlg::ComboBox1Change);
    } else {
        SkiffComboBox = MakeCombo(Panel1, "SkiffComboBox");
        SkiffComboBox->lineEdit()->setMaxLength(kMaxSkiffName);
        SkiffComboBox->setMaxVisibleItems(16);
        connect(SkiffComboBox, &QComboBox::activated, this, &TBinderAddDlg::SkiffSelectionChange);
        connect(SkiffComboBox->lineEdit(), &QLineEdit::textEdited, this,
                &TBinderAddDlg::SkiffEditChange);
    }

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(148, 98, 75, 25);
    OKBtn->setDefault(true);
    // SetBinders emits neither textEdited nor activated, so OK stays disabled until the user picks
    // or types something.
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(230, 98, 75, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// May be called again, as the old items are cleared first. In Skiff mode a line such as "=data"
// has an empty name part and is dropped, and the lines keep the order in which they came.
void TBinderAddDlg::SetBinders(const QStringList& lines) {
    QComboBox* combo = mode_ == Mode::Satchel ? ComboBox1 : SkiffComboBox;
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    QStringList names;
    for (const QString& line : lines) {
        const QString name = mode_ == Mode::Satchel ? line : BinderNamePart(line);
        if (!name.isEmpty()) names << name;
    }
    // The list is sorted, as the companions show their binders.
    if (mode_ == Mode::Satchel) names.sort();
    combo->clear();
    for (const QString& name : names) combo->addItem(icon, name);
    // A combo box makes the first item current when it is filled from empty. Resetting index and
    // text keeps that item from looking like the user's choice.
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
}

QString TBinderAddDlg::BinderName() const {
    return mode_ == Mode::Satchel ? Edit1->text() : skiffName_;
}

void TBinderAddDlg::Edit1Change() {
    const QString text = Edit1->text();
    int found = ComboBox1->findText(text, Qt::MatchExactly);
    // The second pass runs when no item equals the text as a whole: typing "work" then finds an
    // item "work=1" by its name part. If neither pass matches, found stays -1, the model index is
    // invalid and the list shows no mark.
    for (int i = 0; found < 0 && i < ComboBox1->count(); ++i)
        if (BinderNamePart(ComboBox1->itemText(i)) == text) found = i;
    // Selecting would replace the text being typed: only the list's mark moves.
    ComboBox1->view()->setCurrentIndex(ComboBox1->model()->index(found, 0));
    OKBtn->setEnabled(!text.isEmpty());
}

void TBinderAddDlg::ComboBox1Change() {
    const QString item = ComboBox1->currentText();
    const QString name = BinderNamePart(item);
    // An item "Work=3" leaves "Work" in the edit; "=3" has no name part, so the whole item is
    // kept. setText does not trigger Edit1Change, which is why OK is updated here too.
    Edit1->setText(name.isEmpty() ? item : name);
    OKBtn->setEnabled(!Edit1->text().isEmpty());
}

void TBinderAddDlg::SkiffSelectionChange() {
    skiffName_ = SkiffComboBox->currentText();
    // No check for empty text is needed after a pick, because SetBinders leaves empty names out of
    // the list.
    OKBtn->setEnabled(true);
}

void TBinderAddDlg::SkiffEditChange() {
    skiffName_ = SkiffComboBox->lineEdit()->text().left(kMaxSkiffName);
    OKBtn->setEnabled(!skiffName_.isEmpty());
}

}  // namespace kestrel
