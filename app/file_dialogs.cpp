/*
 * Builds three dialogs entirely in their constructors, each laid out in code. The application
 * chooser and the copy progress are passive: the caller reads the chooser's result through Choice,
 * feeds the progress dialog through Show and asks it through Cancelled. The properties dialog
 * looks its path up once while it is built, so its rows are a snapshot that does not follow later
 * changes on the disk.
 */
#include "app/file_dialogs.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include "search/size_format.h"

namespace kestrel {

// List rows are added in the order of the applications, and Choice uses the row number as an index
// into applications_. Sorting or filtering ListBox1 would break that match.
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
    // With the first row current, pressing OK at once already gives Choice an answer.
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
    // A double-click also makes its row current, so Choice finds it after the accept.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // A typed command wins over the list.
    connect(Edit1, &QLineEdit::textEdited, this,
            [this](const QString& text) { ListBox1->setEnabled(text.trimmed().isEmpty()); });
}

bool TOpenWithDlg::Choice(DesktopApplication& application) const {
    // Trimmed here as in the handler that disables the list, so a line of blanks counts as no
    // command and the list's choice stands.
    const QString command = Edit1->text().trimmed();
    if (!command.isEmpty()) {
        // Starts from an empty entry so that nothing the caller's object held before mixes with
        // the typed command.
        application = DesktopApplication{};
        application.name = command;
        // A typed line has no field codes of its own: a "%" in it is a plain character.
        application.exec = QString(command).replace(u'%', QStringLiteral("%%"));
        return true;
    }
    const int row = ListBox1->currentRow();
    // The current row is -1 when the list is empty or nothing is selected; the caller's
    // application then stays untouched.
    if (row < 0 || row >= applications_.size()) return false;
    application = applications_[row];
    return true;
}

// Cancelling only sets cancelled_ and leaves the window open, both here and in the reject override
// that Esc reaches. Whoever runs the copy has to ask Cancelled and close the dialog.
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
    // A fixed scale of thousandths, because byte counts can exceed the int range of the bar.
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

// Refreshes the texts and the bar only; unlike QWidget::show it does not make the window visible.
void TCopyProgressDlg::Show(const QString& current, uint64_t done, uint64_t total, size_t files,
                            size_t filesTotal) {
    Label1->setText(QFontMetrics(Label1->font()).elidedText(current, Qt::ElideMiddle, 370));
    // Multiplies before dividing, since the integer quotient done / total would stay 0 until the
    // end: 512 of 2048 bytes gives 250. A total of 0, as with empty files only, shows a full bar
    // instead of dividing by zero.
    ProgressBar1->setValue(total == 0 ? 1000 : static_cast<int>(done * 1000 / total));
    Label2->setText(QStringLiteral("%1 / %2 ファイル  %3 / %4")
                        .arg(files)
                        .arg(filesTotal)
                        .arg(QString::fromStdString(FormatSize("", done)),
                             QString::fromStdString(FormatSize("", total))));
}

TPropertiesDlg::TPropertiesDlg(QWidget* owner, const QByteArray& nativePath) : QDialog(owner) {
    setObjectName("PropertiesDlg");
    const qsizetype slash = nativePath.lastIndexOf('/');
    const QString name = QFile::decodeName(nativePath.mid(slash + 1));
    // "/etc/fstab" gives "/etc", while "/etc" has its slash at 0 and gives "/" instead of an empty
    // text.
    const QString location =
        QFile::decodeName(slash <= 0 ? QByteArray("/") : nativePath.left(slash));
    setWindowTitle(QStringLiteral("%1のプロパティ").arg(name));
    auto* form = new QFormLayout(this);
    auto add = [&](const QString& label, const QString& value) {
        auto* text = new QLabel(value, this);
        text->setObjectName(label);
        // Plain text keeps a file name that contains markup from being rendered as such.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, text);
    };
    struct statx st = {};
    // Looks at the link itself, so a link whose target is gone still counts as known.
    const bool known = statx(AT_FDCWD, nativePath.constData(), AT_SYMLINK_NOFOLLOW,
                             STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
    const bool link = known && S_ISLNK(st.stx_mode);
    // Starts as a copy of the link's own data, which remains in use when the target cannot be
    // reached.
    struct statx target = st;
    if (link) statx(AT_FDCWD, nativePath.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &target);
    const bool folder = S_ISDIR(target.stx_mode);
    QMimeDatabase mimes;
    // Goes by the name alone and does not read the contents; for a link to a file it is the link's
    // name that counts.
    const QMimeType type = folder ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                  : mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    add(QStringLiteral("名前:"), name);
    add(QStringLiteral("種類:"), type.comment());
    add(QStringLiteral("場所:"), location);
    // Without data from the disk, size, times and owner would be made of zeros, so the dialog ends
    // after the three rows above.
    if (!known) {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        return;
    }
    if (!folder)
        add(QStringLiteral("サイズ:"),
            QStringLiteral("%1 (%2 バイト)")
                .arg(QString::fromStdString(FormatSize("", target.stx_size)))
                .arg(QLocale(QLocale::Japanese).toString(quint64(target.stx_size))));
    const QString format = QStringLiteral("yyyy/MM/dd hh:mm:ss");
    auto time = [&](const struct statx_timestamp& stamp) {
        return QDateTime::fromSecsSinceEpoch(stamp.tv_sec).toString(format);
    };
    // The mask tells whether the file system supplied a creation time; zero seconds is treated as
    // none as well.
    if ((target.stx_mask & STATX_BTIME) && target.stx_btime.tv_sec != 0)
        add(QStringLiteral("作成日時:"), time(target.stx_btime));
    add(QStringLiteral("更新日時:"), time(target.stx_mtime));
    add(QStringLiteral("アクセス日時:"), time(target.stx_atime));
    auto userName = [](uid_t uid) {
        // The result points to storage that the next lookup may overwrite, so the name is copied
        // out at once. An id without an account is shown as its number.
        const passwd* user = getpwuid(uid);
        return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
    };
    auto groupName = [](gid_t gid) {
        const group* entry = getgrgid(gid);
        return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
    };
    add(QStringLiteral("所有者:"), userName(target.stx_uid) + u':' + groupName(target.stx_gid));
    if (link) {
        QByteArray pointed(4096, '\0');
        // readlink adds no terminating zero, so the returned length decides where the text ends;
        // on failure the row is left out.
        const ssize_t length = readlink(nativePath.constData(), pointed.data(), pointed.size());
        if (length >= 0) add(QStringLiteral("リンク先:"), QFile::decodeName(pointed.left(length)));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace kestrel
