#include "app/file_dialogs.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include "search/size_format.h"

namespace kestrel {

TOpenWithDlg::TOpenWithDlg(QWidget* owner, const QString& fileName, const QString& typeName,
                           const QList<DesktopApplication>& applications)
    : QDialog(owner), applications_(applications) {
    setObjectName("OpenWithDlg");
    setWindowTitle(QStringLiteral("開くアプリケーションを選択"));
    resize(420, 380);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("「%1」(%2) を開くアプリケーションを選んでください。")
                            .arg(fileName, typeName),
                        this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    for (const DesktopApplication& application : applications) {
        auto* item =
            new QListWidgetItem(QIcon::fromTheme(application.icon), application.name, ListBox1);
        item->setToolTip(application.exec);
    }
    if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(new QLabel(QStringLiteral("コマンドを指定する:"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setPlaceholderText(QStringLiteral("例: gimp --new-instance"));
    layout->addWidget(Edit1);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName("CancelBtn");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // A typed command wins over the list.
    connect(Edit1, &QLineEdit::textEdited, this,
            [this](const QString& text) { ListBox1->setEnabled(text.trimmed().isEmpty()); });
}

bool TOpenWithDlg::Choice(DesktopApplication& application) const {
    const QString command = Edit1->text().trimmed();
    if (!command.isEmpty()) {
        application = DesktopApplication{};
        application.name = command;
        // A typed line has no field codes of its own: a "%" in it is a plain character.
        application.exec = QString(command).replace(u'%', QStringLiteral("%%"));
        return true;
    }
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= applications_.size()) return false;
    application = applications_[row];
    return true;
}

TCopyProgressDlg::TCopyProgressDlg(QWidget* owner) : QDialog(owner) {
    setObjectName("CopyProgressDlg");
    setWindowTitle(QStringLiteral("コピー"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(400, 120);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    layout->addWidget(Label1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 1000);
    layout->addWidget(ProgressBar1);
    auto* bottom = new QHBoxLayout();
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName("CancelBtn");
    bottom->addWidget(Label2, 1);
    bottom->addWidget(CancelBtn);
    layout->addLayout(bottom);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { cancelled_ = true; });
}

void TCopyProgressDlg::Show(const QString& current, uint64_t done, uint64_t total, size_t files,
                            size_t filesTotal) {
    Label1->setText(QFontMetrics(Label1->font()).elidedText(current, Qt::ElideMiddle, 370));
    ProgressBar1->setValue(total == 0 ? 1000 : static_cast<int>(done * 1000 / total));
    Label2->setText(QStringLiteral("%1 / %2 ファイル  %3 / %4")
                        .arg(files)
                        .arg(filesTotal)
                        .arg(QString::fromStdString(FormatSize("", done)),
                             QString::fromStdString(FormatSize("", total))));
}

TPropertiesDlg::TPropertiesDlg(QWidget* owner, const QString& nativePath) : QDialog(owner) {
    setObjectName("PropertiesDlg");
    const QFileInfo info(nativePath);
    setWindowTitle(QStringLiteral("%1のプロパティ").arg(info.fileName()));
    auto* form = new QFormLayout(this);
    auto add = [&](const QString& label, const QString& value) {
        auto* text = new QLabel(value, this);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, text);
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    add(QStringLiteral("名前:"), info.fileName());
    add(QStringLiteral("種類:"), type.comment());
    add(QStringLiteral("場所:"), info.absolutePath());
    if (!info.isDir())
        add(QStringLiteral("サイズ:"),
            QStringLiteral("%1 (%2 バイト)")
                .arg(QString::fromStdString(FormatSize("", static_cast<uint64_t>(info.size()))))
                .arg(QLocale(QLocale::Japanese).toString(info.size())));
    const QString format = QStringLiteral("yyyy/MM/dd hh:mm:ss");
    if (info.birthTime().isValid())
        add(QStringLiteral("作成日時:"), info.birthTime().toString(format));
    add(QStringLiteral("更新日時:"), info.lastModified().toString(format));
    add(QStringLiteral("アクセス日時:"), info.lastRead().toString(format));
    add(QStringLiteral("所有者:"), info.owner() + u':' + info.group());
    if (info.isSymLink()) add(QStringLiteral("リンク先:"), info.symLinkTarget());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace kestrel
