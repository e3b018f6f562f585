// TOstraSearcher: construction, layout, menus, start-up, close and the companion message.

#include "app/main_window.h"

#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "controls/number_edit.h"
#include "controls/up_down.h"
#include "desktop/companion.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "platform/thread.h"

namespace kestrel {

namespace {

Dialogs gRealDialogs;
Dialogs* gDialogs = &gRealDialogs;

// The short part of a "short|long" hint goes to the tooltip, the long part to the status bar.
QString ShortHint(const QString& hint) {
    return hint.section('|', 0, 0);
}
QString LongHint(const QString& hint) {
    int bar = hint.indexOf('|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption = {}) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, int tag) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setProperty("tag", tag);
    return box;
}

QIcon TriangleIcon(bool up) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 90, 90));
    QPolygonF triangle;
    if (up)
        triangle << QPointF(4, 11) << QPointF(12, 11) << QPointF(8, 5);
    else
        triangle << QPointF(4, 5) << QPointF(12, 5) << QPointF(8, 11);
    painter.drawPolygon(triangle);
    return QIcon(pixmap);
}

}  // namespace

void Dialogs::ShowMessage(QWidget* owner, const QString& text) {
    QMessageBox::information(owner, QString::fromUtf8(kTitle), text);
}

bool Dialogs::AskYesNo(QWidget* owner, const QString& title, const QString& text) {
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

int Dialogs::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

Dialogs& GetDialogs() {
    return *gDialogs;
}
void SetDialogs(Dialogs* dialogs) {
    gDialogs = dialogs ? dialogs : &gRealDialogs;
}

// ---- construction

TOstraSearcher::TOstraSearcher(const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName("OstraSearcher");
    update_ = std::make_unique<UpdateControl>(*this);
    companion_ = std::make_unique<CompanionChannel>(*this);
    // Workers hand calls to the main thread through the dispatcher; the event loop runs them.
    MainThreadDispatcher& dispatcher = MainThreadDispatcher::Instance();
    dispatcher.BindToCurrentThread();
    dispatcher.SetWakeup([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { MainThreadDispatcher::Instance().ProcessPending(); },
                Qt::QueuedConnection);
    });

    // AppDir and the data folder.
    QString appDir =
        options.appDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.appDir;
    AppDir = QDir(appDir).absolutePath().toStdString();
    if (AppDir.empty() || AppDir.back() != '/') AppDir += '/';
    MakeDirectories(DataDir(AppDir));
    drives = DriveTable::Load(AppDir);

    setWindowTitle(QString::fromUtf8(kTitle));
    resize(968, 493);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    setFont(font);

    BuildImageList();
    BuildLayout();
    BuildMenus();

    // "-open" and "-search" count only when the program runs from Plover's folder. Known this
    // early so that no message of the construction waits for a person who is not there.
    MergedIntoPlover = QString::fromStdString(AppDir).contains(QStringLiteral("Ostra/Plover"));
    if (MergedIntoPlover && !options.arguments.isEmpty()) {
        if (options.arguments.first() == QStringLiteral("-open")) OpenedByPlover = true;
        unattended_ = options.arguments.first() == QStringLiteral("-search");
    }

    // The data folder must take the list files and the settings.
    if (!DataFolderWritable())
        Report(QString::fromUtf8(kTitle) +
               QStringLiteral(" は、管理者として実行して下さい。\nこのまま実行した場合、環境"
                              "設定やファイル等の操作を正しく行うことはできません。"));

    // Default icons of new records.
    QFileIconProvider provider;
    model_->SetImages(
        {provider.icon(QFileIconProvider::Folder), provider.icon(QFileIconProvider::File)});
    icons = DefaultIcons{0, 1};

    SetStartValues();

    settings = ReadSettings(AppDir);
    ListView1->SetDoubleBuffered(settings.DoubleBuffered);
    model_->SetDisplaySettings({settings.SizesInKB, settings.CheckExistence});

    // The stored maximum goes through the field's own bounding and formatting.
    ParseMaxText = false;
    NumberEdit1->setText(QString::number(settings.MaxHits));
    NumberEdit1Change();

    FormCreate();

    // The unattended update runs without showing the window; its end closes the program.
    if (unattended_) Timer3->start();
    N12->setEnabled(MergedIntoPlover &&
                    !FindWindowByClass(QStringLiteral("TOstraPlover")).isEmpty());

    if (options.listenForCompanions) ListenForCompanions();
}

// The hints made at run time and the criteria's values at start.
void TOstraSearcher::SetStartValues() {
    SetHint(N7, QStringLiteral("指定の属性値に一致するファイルを検索する"));
    SetHint(N13, QStringLiteral("指定の日付に一致するファイルを検索する"));
    SetHint(N14, QStringLiteral("指定のサイズに一致するファイルを検索する"));
    SetHint(SpeedButton7,
            QStringLiteral("インクリメンタル検索|一文字、入力する度に一致するテキストを検索する"));
    SetHint(SpeedButton8, QStringLiteral("Skiff|開く"));
    SetHint(SpeedButton9, QStringLiteral("Satchel|開く"));

    ComboBox1->setCurrentIndex(1);
    ComboBox1Change();
    ComboBox2->setCurrentIndex(0);
    ComboBox3->setCurrentIndex(0);
    ComboBox4->setCurrentIndex(0);
    DateTimePicker2->setDate(QDate::currentDate());
    DateTimePicker1->setDate(QDate::currentDate().addDays(-1));
}

void TOstraSearcher::ListenForCompanions() {
    companion_->Listen();
}

TOstraSearcher::~TOstraSearcher() {
    FormDestroy();
}

void TOstraSearcher::Report(const QString& text) {
    if (unattended_)
        std::fprintf(stderr, "kestrel: %s\n", text.toUtf8().constData());
    else
        GetDialogs().ShowMessage(this, text);
}

bool TOstraSearcher::DataFolderWritable() const {
    return access(DataDir(AppDir).c_str(), W_OK | X_OK) == 0;
}

void TOstraSearcher::BuildImageList() {
    QStyle* s = style();
    ImageList1.assign(kImageCount, QIcon());
    ImageList1[kImageCopy] = s->standardIcon(QStyle::SP_FileDialogDetailedView);
    ImageList1[kImageExplore] = s->standardIcon(QStyle::SP_DirOpenIcon);
    ImageList1[kImageHelp] = s->standardIcon(QStyle::SP_DialogHelpButton);
    ImageList1[kImageDelete] = s->standardIcon(QStyle::SP_TrashIcon);
    ImageList1[kImageSelectAll] = s->standardIcon(QStyle::SP_DialogApplyButton);
    ImageList1[kImageVersion] = s->standardIcon(QStyle::SP_MessageBoxInformation);
    ImageList1[kImageUpdate] = s->standardIcon(QStyle::SP_BrowserReload);
    ImageList1[kImageMissing] = s->standardIcon(QStyle::SP_MessageBoxQuestion);
    ImageList1[kImageSchedule] = s->standardIcon(QStyle::SP_FileDialogInfoView);
    ImageList1[kImageMerge] = s->standardIcon(QStyle::SP_ArrowRight);
    ImageList1[kImageCriteria] = s->standardIcon(QStyle::SP_FileDialogContentsView);
    ImageList1[kImageProperties] = s->standardIcon(QStyle::SP_FileDialogInfoView);
    ImageList1[kImageSearchAgain] = s->standardIcon(QStyle::SP_BrowserReload);
    ImageList1[kImagePaste] = s->standardIcon(QStyle::SP_DialogSaveButton);
    ImageList1[kImageSatchel] = s->standardIcon(QStyle::SP_DirIcon);
    ImageList1[kImageOpenWith] = s->standardIcon(QStyle::SP_FileDialogListView);
    ImageList1[kImageOpen] = s->standardIcon(QStyle::SP_DialogOpenButton);
    ImageList1[kImageSendTo] = s->standardIcon(QStyle::SP_ArrowForward);
    ImageList1[kImageInvert] = s->standardIcon(QStyle::SP_BrowserStop);
    ImageList1[kImagePickup] = s->standardIcon(QStyle::SP_FileDialogStart);
    ImageList1[kImageSkiff] = s->standardIcon(QStyle::SP_DriveHDIcon);
    ImageList1[kImageSortDescending] = TriangleIcon(/*up=*/false);
    ImageList1[kImageSortAscending] = TriangleIcon(/*up=*/true);
}

void TOstraSearcher::SetHint(QWidget* widget, const QString& hint) {
    widget->setProperty("hint", hint);
    widget->setToolTip(ShortHint(hint));
    widget->setStatusTip(LongHint(hint));
}

void TOstraSearcher::SetHint(QAction* action, const QString& hint) {
    action->setProperty("hint", hint);
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(LongHint(hint));
}

void TOstraSearcher::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QHBoxLayout* row = BuildQueryRow(central);
    BuildSearchTargets(row);
    BuildInfoColumn(row);
    outer->addWidget(Panel1);
    BuildCriteriaPanel();
    outer->addWidget(Panel5);
    outer->addLayout(BuildListArea(central), 1);
    BuildStatusBar();
    BuildTimers();
    WireQueryAndSearch();
    WireList();
}

// Panel1's query, drive and maximum-hit columns; returns the row the other parts join.
QHBoxLayout* TOstraSearcher::BuildQueryRow(QWidget* parent) {
    // Panel1: the query row.
    Panel1 = new QFrame(parent);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(51);
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    auto* queryColumn = new QVBoxLayout();
    queryColumn->setSpacing(1);
    Label1 = new QLabel(QStringLiteral("検索ファイル名"), Panel1);
    Label1->setObjectName("Label1");
    auto* queryRow = new QHBoxLayout();
    queryRow->setSpacing(2);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName("Edit1");
    Edit1->setProperty("tag", kTagNameSearch);
    Edit1->setMinimumWidth(130);
    SetHint(Edit1, QStringLiteral("複数は半角スラッシュ(/)で区切る"));
    SpeedButton3 = MakeSpeedButton(Panel1, "SpeedButton3");
    SpeedButton3->setIcon(ImageList1[kImageSearchAgain]);
    SetHint(SpeedButton3, QStringLiteral("再検索"));
    SpeedButton7 = MakeSpeedButton(Panel1, "SpeedButton7", QStringLiteral("I"));
    SpeedButton7->setCheckable(true);
    SpeedButton7->setChecked(true);
    queryRow->addWidget(Edit1, 1);
    queryRow->addWidget(SpeedButton3);
    queryRow->addWidget(SpeedButton7);
    queryColumn->addWidget(Label1);
    queryColumn->addLayout(queryRow);
    row->addLayout(queryColumn, 3);

    auto* driveColumn = new QVBoxLayout();
    driveColumn->setSpacing(1);
    auto* driveLabel = new QLabel(QStringLiteral("ドライブ"), Panel1);
    driveLabel->setObjectName("DriveLabel");
    Edit3 = new QLineEdit(Panel1);
    Edit3->setObjectName("Edit3");
    Edit3->setProperty("tag", kTagNameSearch);
    Edit3->setFixedWidth(44);
    SetHint(Edit3,
            QStringLiteral("検索するドライブの一文字を指定する（複数なら続けて入力、空なら全て）"));
    driveColumn->addWidget(driveLabel);
    driveColumn->addWidget(Edit3);
    row->addLayout(driveColumn);

    auto* maxColumn = new QVBoxLayout();
    maxColumn->setSpacing(1);
    auto* maxLabel = new QLabel(QStringLiteral("最大数"), Panel1);
    maxLabel->setObjectName("MaxLabel");
    auto* maxRow = new QHBoxLayout();
    maxRow->setSpacing(0);
    NumberEdit1 = new TNumberEdit(Panel1);
    NumberEdit1->setObjectName("NumberEdit1");
    NumberEdit1->setText(QStringLiteral("500"));
    NumberEdit1->setFixedWidth(58);
    SetHint(NumberEdit1, QStringLiteral("検索したファイルの最大列挙数"));
    CSpinButton1 = new TSpinButton(Panel1);
    CSpinButton1->setObjectName("CSpinButton1");
    SetHint(CSpinButton1, QStringLiteral("100～100,000"));
    maxRow->addWidget(NumberEdit1);
    maxRow->addWidget(CSpinButton1);
    maxColumn->addWidget(maxLabel);
    maxColumn->addLayout(maxRow);
    row->addLayout(maxColumn);
    return row;
}

// Panel2: what to search for (folders, files, attributes, AND, from the start).
void TOstraSearcher::BuildSearchTargets(QHBoxLayout* row) {
    Panel2 = new QGroupBox(QStringLiteral(" 検索対象"), Panel1);
    Panel2->setObjectName("Panel2");
    auto* targets = new QHBoxLayout(Panel2);
    targets->setContentsMargins(2, 0, 2, 0);
    targets->setSpacing(3);
    // Tighter boxes: the query row must fit the window's design width of 968.
    Panel2->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    CheckBox1 = MakeCheckBox(Panel2, "CheckBox1", QStringLiteral("フォルダ"), kTagNameSearch);
    SetHint(CheckBox1, QStringLiteral("フォルダを検索する"));
    CheckBox2 = MakeCheckBox(Panel2, "CheckBox2", QStringLiteral("ファイル"), kTagNameSearch);
    SetHint(CheckBox2, QStringLiteral("ファイルを検索する"));
    CheckBox2->setChecked(true);
    CheckBox3 = MakeCheckBox(Panel2, "CheckBox3", QStringLiteral("S"), kTagAttributesControl);
    SetHint(CheckBox3, QStringLiteral("システム属性"));
    CheckBox4 = MakeCheckBox(Panel2, "CheckBox4", QStringLiteral("H"), kTagAttributesControl);
    SetHint(CheckBox4, QStringLiteral("隠し属性"));
    CheckBox6 = MakeCheckBox(Panel2, "CheckBox6", QStringLiteral("SH"), kTagAttributesControl);
    SetHint(CheckBox6, QStringLiteral("システムと隠し属性"));
    CheckBox8 = MakeCheckBox(Panel2, "CheckBox8", QStringLiteral("R"), kTagAttributesControl);
    SetHint(CheckBox8, QStringLiteral("読み出し専用"));
    CheckBox8->setChecked(true);
    CheckBox5 = MakeCheckBox(Panel2, "CheckBox5", QStringLiteral("AND"), kTagNameSearch);
    SetHint(CheckBox5, QStringLiteral("複数の文字を全て含むファイルを検索する"));
    CheckBox7 = MakeCheckBox(Panel2, "CheckBox7", QStringLiteral("先頭"), kTagNameSearch);
    SetHint(CheckBox7, QStringLiteral("名前の先頭から一致するファイルを検索する"));
    for (QCheckBox* box :
         {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox6, CheckBox8, CheckBox5, CheckBox7})
        targets->addWidget(box);
    row->addWidget(Panel2);
}

// The Option button, the list information field with the update's progress in its place, and
// the view buttons.
void TOstraSearcher::BuildInfoColumn(QHBoxLayout* row) {
    SpeedButton2 = MakeSpeedButton(Panel1, "SpeedButton2", QStringLiteral("Option"));
    SpeedButton2->setCheckable(true);
    SetHint(SpeedButton2, QStringLiteral("検索オプション"));
    row->addWidget(SpeedButton2);

    auto* infoColumn = new QVBoxLayout();
    infoColumn->setSpacing(1);
    StaticText1 = new QLabel(Panel1);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setFrameShape(QFrame::Panel);
    StaticText1->setFrameShadow(QFrame::Sunken);
    // A fixed minimum and an ignored text width: a long count or progress text is cut and never
    // widens the window. 220 px hold the cancel button and "C: ドライブのリストを作成中 ∵ ", which
    // take the field's place during an update.
    StaticText1->setMinimumWidth(220);
    StaticText1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Panel3 = new QFrame(Panel1);
    Panel3->setObjectName("Panel3");
    Panel3->setVisible(false);
    auto* progress = new QHBoxLayout(Panel3);
    progress->setContentsMargins(0, 0, 0, 0);
    CancelBtn = new QPushButton(QStringLiteral("中止"), Panel3);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setFixedWidth(44);
    Panel3->setMinimumWidth(220);  // it stands in for StaticText1, at the same width
    ProgressLabel = new QLabel(Panel3);
    ProgressLabel->setObjectName("ProgressLabel");
    ProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress->addWidget(CancelBtn);
    progress->addWidget(ProgressLabel, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(1);
    SpeedButton5 = MakeSpeedButton(Panel1, "SpeedButton5");
    SpeedButton5->setCheckable(true);
    SpeedButton5->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    SetHint(SpeedButton5, QStringLiteral("表示の切換"));
    SpeedButton4 = MakeSpeedButton(Panel1, "SpeedButton4");
    SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    SetHint(SpeedButton4, QStringLiteral("一つ上のフォルダ"));
    SpeedButton6 = MakeSpeedButton(Panel1, "SpeedButton6");
    SpeedButton6->setIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    SetHint(SpeedButton6, QStringLiteral("画像表示"));
    buttons->addWidget(SpeedButton5);
    buttons->addWidget(SpeedButton4);
    buttons->addWidget(SpeedButton6);
    buttons->addStretch(1);
    infoColumn->addWidget(StaticText1);
    infoColumn->addWidget(Panel3);
    infoColumn->addLayout(buttons);
    row->addLayout(infoColumn, 2);
}

// The left strip, the result list with its columns, and the preview panel beside it.
QHBoxLayout* TOstraSearcher::BuildListArea(QWidget* parent) {
    // The list with the left strip.
    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    Panel4 = new QFrame(parent);
    Panel4->setObjectName("Panel4");
    Panel4->setFixedWidth(21);
    HitListSpBtn = MakeSpeedButton(Panel4, "HitListSpBtn");
    HitListSpBtn->setCheckable(true);
    HitListSpBtn->setIcon(ImageList1[kImagePickup]);
    HitListSpBtn->setGeometry(0, 0, 21, 22);
    SetHint(HitListSpBtn, QStringLiteral("ピックアップ|ピックアップリストのファイルを表示する"));
    SpeedButton1 = MakeSpeedButton(Panel4, "SpeedButton1");
    SpeedButton1->setIcon(ImageList1[kImageExplore]);
    SpeedButton1->setGeometry(0, 22, 21, 17);
    SpeedButton1->setVisible(false);
    SetHint(SpeedButton1, QStringLiteral("フォルダを開く"));
    middle->addWidget(Panel4);

    ListView1 = new TMyListView(parent);
    ListView1->setObjectName("ListView1");
    model_ = new ResultModel(ResultRecords, drives, this);
    model_->setObjectName("ResultModel");
    ListView1->SetModel(model_);
    middle->addWidget(ListView1, 1);
    Panel6 = new QFrame(parent);
    Panel6->setObjectName("Panel6");
    Panel6->setVisible(false);
    middle->addWidget(Panel6);

    // The list's columns.
    QHeaderView* header = ListView1->GetColumnHandle();
    header->resizeSection(kColumnName, 200);
    header->setMinimumSectionSize(20);
    header->resizeSection(kColumnDate, 120);
    // "属性と状態" and a sort mark need about 88 px in this font: the column's widest allowed.
    header->resizeSection(kColumnAttr, 90);
    header->resizeSection(kColumnType, 80);
    ListView1->SetColumnImageList(QList<QIcon>(ImageList1.begin(), ImageList1.end()));
    return middle;
}

void TOstraSearcher::BuildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(true);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName("StatusPanel0");
    StatusPanel0->setFixedWidth(50);
    StatusPanel0->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName("StatusPanel1");
    StatusPanel1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1, 1);
    setStatusBar(StatusBar1);
}

void TOstraSearcher::BuildTimers() {
    // All off at first.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    Timer2 = new QTimer(this);
    Timer2->setObjectName("Timer2");
    Timer2->setInterval(500);
    Timer3 = new QTimer(this);
    Timer3->setObjectName("Timer3");
    Timer3->setInterval(500);
    Timer4 = new QTimer(this);
    Timer4->setObjectName("Timer4");
    Timer4->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TOstraSearcher::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TOstraSearcher::Timer3Timer);
    connect(Timer4, &QTimer::timeout, this, &TOstraSearcher::Timer4Timer);
}

void TOstraSearcher::WireQueryAndSearch() {
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(Edit1); });
    connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit1Change(Edit3); });
    connect(SpeedButton3, &QToolButton::clicked, this, &TOstraSearcher::SpeedButton3Click);
    // "I" and the view switch are one group in which all may be up: pressing one releases
    // the other without running its handler.
    connect(SpeedButton7, &QToolButton::toggled, this, [this](bool down) {
        if (down && SpeedButton5->isChecked()) {
            QSignalBlocker block(SpeedButton5);
            SpeedButton5->setChecked(false);
        }
    });
    connect(SpeedButton5, &QToolButton::toggled, this, [this](bool down) {
        if (down && SpeedButton7->isChecked()) {
            QSignalBlocker block(SpeedButton7);
            SpeedButton7->setChecked(false);
        }
        SpeedButton5Click();
    });
    for (QCheckBox* box : {CheckBox1, CheckBox2})
        connect(box, &QCheckBox::clicked, this, [this, box] { CheckBox1MouseUp(box); });
    for (QCheckBox* box : {CheckBox3, CheckBox4, CheckBox6, CheckBox8})
        connect(box, &QCheckBox::clicked, this, [this, box] { CheckBox3MouseUp(box); });
    // "AND" and "先頭" exclude each other when set with the mouse.
    connect(CheckBox5, &QCheckBox::clicked, this, [this] {
        if (CheckBox5->isChecked()) CheckBox7->setChecked(false);
    });
    connect(CheckBox7, &QCheckBox::clicked, this, [this] {
        if (CheckBox7->isChecked()) CheckBox5->setChecked(false);
    });
    connect(SpeedButton2, &QToolButton::clicked, this, &TOstraSearcher::SpeedButton2Click);
    // Typed text is bounded and reformatted when the typing ends (Enter, leaving the field or a
    // pause): reformatting after every key turned "2500" into 100,000 on its way. Text set by the
    // program (the spin button, the settings) is taken at once.
    maxTypingTimer_ = new QTimer(this);
    maxTypingTimer_->setSingleShot(true);
    maxTypingTimer_->setInterval(1000);
    connect(maxTypingTimer_, &QTimer::timeout, this, &TOstraSearcher::NumberEdit1Change);
    connect(NumberEdit1, &QLineEdit::textChanged, this, [this] {
        if (NumberEdit1->isModified())
            maxTypingTimer_->start();
        else
            NumberEdit1Change();
    });
    connect(NumberEdit1, &QLineEdit::editingFinished, this, [this] {
        if (maxTypingTimer_->isActive()) NumberEdit1Change();
    });
    connect(CSpinButton1, &TSpinButton::UpClick, this, &TOstraSearcher::CSpinButton1UpClick);
    connect(CSpinButton1, &TSpinButton::DownClick, this, &TOstraSearcher::CSpinButton1DownClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TOstraSearcher::CancelBtnClick);
    connect(HitListSpBtn, &QToolButton::clicked, this, &TOstraSearcher::HitListSpBtnClick);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { Explore1Click(Explore1); });
    connect(SpeedButton4, &QToolButton::clicked, this, &TOstraSearcher::SpeedButton4Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &TOstraSearcher::SpeedButton6Click);
}

void TOstraSearcher::WireList() {
    connect(ListView1, &TMyListView::ColumnClick, this, &TOstraSearcher::ListView1ColumnClick);
    connect(ListView1, &TMyListView::DataHint, this, &TOstraSearcher::ListView1DataHint);
    connect(ListView1, &TMyListView::SelectItem, this, &TOstraSearcher::ListView1SelectItem);
    // Many rows at once (select all): no per-row work, only the open-folder button follows.
    connect(ListView1, &TMyListView::BulkSelectionChanged, this, [this] {
        QList<int> rows = ListView1->SelectedRows();
        PlaceOpenFolderButton(rows.isEmpty() ? -1 : rows.first());
    });
    connect(ListView1, &TMyListView::KeyDown, this,
            [this](int key, Qt::KeyboardModifiers) { ListView1KeyDown(key); });
    connect(ListView1, &TMyListView::KeyUp, this,
            [this](int key, Qt::KeyboardModifiers) { ListView1KeyUp(key); });
    connect(ListView1, &TMyListView::MouseDown, this, &TOstraSearcher::ListView1MouseDown);
    connect(ListView1, &TMyListView::MouseMove, this, &TOstraSearcher::ListView1MouseMove);
    connect(ListView1, &TMyListView::MouseUp, this,
            [this](Qt::MouseButton, QPoint) { ListView1MouseUp(); });
    connect(ListView1, &TMyListView::DblClick, this, &TOstraSearcher::ListView1DblClick);
    connect(ListView1, &TMyListView::Resized, this, [this] {
        if (isVisible()) SetSortMark(SortColumn, SortDirection);
    });
    connect(ListView1, &TMyListView::ContextMenuRequested, this, [this](QPoint global) {
        PopupMenu1Popup();
        PopupMenu1->popup(global);
    });
    ListView1->DataFind = [this](const QString& text, int start, bool wrap) {
        return ListView1DataFind(text, start, wrap);
    };
}

void TOstraSearcher::BuildCriteriaPanel() {
    Panel5 = new QFrame(centralWidget());
    Panel5->setObjectName("Panel5");
    Panel5->setFrameShape(QFrame::StyledPanel);
    Panel5->setVisible(false);
    // Two rows, so that the panel fits the window's design width: the criteria above, the
    // folding option below, the companion buttons beside both.
    auto* row = new QHBoxLayout(Panel5);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto* rows = new QVBoxLayout();
    rows->setSpacing(2);
    auto* criteria = new QHBoxLayout();
    criteria->setSpacing(4);
    auto* options = new QHBoxLayout();
    rows->addLayout(criteria);
    rows->addLayout(options);
    row->addLayout(rows);

    BuildDateCriteria(criteria);
    BuildSizeCriteria(criteria);
    CheckBox11 =
        MakeCheckBox(Panel5, "CheckBox11",
                     QStringLiteral("全角と半角、ひらがなとカタカナを区別しない"), kTagNameSearch);
    SpeedButton8 = MakeSpeedButton(Panel5, "SpeedButton8");
    SpeedButton9 = MakeSpeedButton(Panel5, "SpeedButton9");
    SpeedButton8->setIconSize(QSize(32, 32));
    SpeedButton9->setIconSize(QSize(32, 32));
    SpeedButton8->setIcon(ImageList1[kImageSkiff]);
    SpeedButton9->setIcon(ImageList1[kImageSatchel]);

    options->addWidget(CheckBox11);
    options->addStretch(1);
    row->addStretch(1);
    row->addWidget(SpeedButton8);
    row->addWidget(SpeedButton9);

    // Every combo box and picker starts disabled.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ComboBox1, DateTimePicker1, DateTimePicker2, ComboBox2, NumberEdit2, UpDown2,
             ComboBox3, NumberEdit3, UpDown3, ComboBox4})
        widget->setEnabled(false);
    WireCriteriaPanel();
}

void TOstraSearcher::BuildDateCriteria(QHBoxLayout* criteria) {
    CheckBox9 = MakeCheckBox(Panel5, "CheckBox9", QStringLiteral("日付"), kTagNameSearch);
    ComboBox1 = new QComboBox(Panel5);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setProperty("tag", kTagDateControl);
    ComboBox1->addItems({QStringLiteral("作成日"), QStringLiteral("更新日")});
    auto makeDate = [this](const char* name) {
        auto* picker = new QDateEdit(Panel5);
        picker->setObjectName(name);
        picker->setProperty("tag", kTagDateControl);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        picker->setReadOnly(false);
        picker->setFixedWidth(100);
        return picker;
    };
    DateTimePicker1 = makeDate("DateTimePicker1");
    Label5 = new QLabel(QStringLiteral("～"), Panel5);
    Label5->setObjectName("Label5");
    DateTimePicker2 = makeDate("DateTimePicker2");
    for (QWidget* widget : std::initializer_list<QWidget*>{CheckBox9, ComboBox1, DateTimePicker1,
                                                           Label5, DateTimePicker2})
        criteria->addWidget(widget);
}

void TOstraSearcher::BuildSizeCriteria(QHBoxLayout* criteria) {
    CheckBox10 = MakeCheckBox(Panel5, "CheckBox10", QStringLiteral("サイズ"), kTagNameSearch);
    ComboBox2 = new QComboBox(Panel5);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setProperty("tag", kTagSizeControl);
    ComboBox2->addItems(
        {QStringLiteral("小さい"), QStringLiteral("大きい"), QStringLiteral("範囲")});
    auto makeSize = [this](const char* editName, const char* upDownName, const char* unitName,
                           TNumberEdit*& edit, TUpDown*& upDown, QComboBox*& unit) {
        edit = new TNumberEdit(Panel5);
        edit->setObjectName(editName);
        edit->setText(QStringLiteral("1"));
        edit->SetNumberOnly(true);  // a size is a count of KB or MB, nothing else
        edit->setFixedWidth(48);
        upDown = new TUpDown(Panel5);
        upDown->setObjectName(upDownName);
        upDown->SetRange(1, 1024);
        upDown->SetPosition(1);
        upDown->SetBuddy(edit);
        unit = new QComboBox(Panel5);
        unit->setObjectName(unitName);
        unit->setProperty("tag", kTagSizeControl);
        unit->addItems({QStringLiteral("KB"), QStringLiteral("MB")});
        connect(upDown, &TSpinButton::MouseDown, this, [upDown] { upDown->SetIncrement(16); });
        connect(upDown, &TSpinButton::MouseUp, this, [upDown] { upDown->SetIncrement(1); });
    };
    makeSize("NumberEdit2", "UpDown2", "ComboBox3", NumberEdit2, UpDown2, ComboBox3);
    Label7 = new QLabel(QStringLiteral("～"), Panel5);
    Label7->setObjectName("Label7");
    makeSize("NumberEdit3", "UpDown3", "ComboBox4", NumberEdit3, UpDown3, ComboBox4);
    StaticText2 = new QLabel(Panel5);
    StaticText2->setObjectName("StaticText2");
    StaticText2->setAlignment(Qt::AlignCenter);
    StaticText2->setFrameShape(QFrame::Box);
    StaticText2->setAutoFillBackground(true);
    QPalette white = StaticText2->palette();
    white.setColor(QPalette::Window, Qt::white);
    StaticText2->setPalette(white);
    StaticText2->setMinimumWidth(90);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{CheckBox10, ComboBox2, NumberEdit2, UpDown2, ComboBox3,
                                         Label7, NumberEdit3, UpDown3, ComboBox4, StaticText2})
        criteria->addWidget(widget);
}

void TOstraSearcher::WireCriteriaPanel() {
    connect(CheckBox9, &QCheckBox::clicked, this, &TOstraSearcher::CheckBox9Click);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TOstraSearcher::ComboBox1Change);
    connect(CheckBox10, &QCheckBox::clicked, this, &TOstraSearcher::CheckBox10Click);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TOstraSearcher::ComboBox2Change);
    // Only a change by the user searches: activated, not currentIndexChanged.
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(ComboBox3); });
    connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox3Change(ComboBox4); });
}

QAction* TOstraSearcher::MenuItem(QMenu* menu, const char* name, const QString& caption, int image,
                                  int tag) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setProperty("tag", tag);
    if (image >= 0) action->setIcon(ImageList1[static_cast<size_t>(image)]);
    return action;
}

void TOstraSearcher::MenuSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(name);
}

void TOstraSearcher::BuildMenus() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    File1 = MainMenu1->addMenu(QStringLiteral("ファイル(&F)"));
    File1->setObjectName("File1");
    SearchNewMenu =
        MenuItem(File1, "SearchNewMenu", QStringLiteral("検索リストの更新"), kImageUpdate);
    MenuSeparator(File1, "N6");
    Exit1 = MenuItem(File1, "Exit1", QStringLiteral("終了(&X)"), -1);

    Edit2 = MainMenu1->addMenu(QStringLiteral("編集(&E)"));
    Edit2->setObjectName("Edit2");
    AllSelMenu =
        MenuItem(Edit2, "AllSelMenu", QStringLiteral("全て選択(&A)"), kImageSelectAll, kSelectAll);
    SelChgMenu = MenuItem(Edit2, "SelChgMenu", QStringLiteral("選択の切り替え(&I)"), kImageInvert,
                          kSelectInverse);
    N5 = MenuItem(Edit2, "N5", QStringLiteral("不明の選択"), kImageMissing, kSelectMissing);

    Tool1 = MainMenu1->addMenu(QStringLiteral("ツール(&T)"));
    Tool1->setObjectName("Tool1");
    N7 = MenuItem(Tool1, "N7", QStringLiteral("ファイル属性で検索"), kImageCriteria,
                  kTagAttributesCommand);
    N20 =
        MenuItem(Tool1, "N20", QStringLiteral("ファイル名で検索"), kImageCriteria, kTagNameSearch);
    N13 = MenuItem(Tool1, "N13", QStringLiteral("日付で検索"), kImageCriteria, kTagDateCommand);
    N14 = MenuItem(Tool1, "N14", QStringLiteral("サイズで検索"), kImageCriteria, kTagSizeCommand);
    MenuSeparator(Tool1, "N11");
    NotFileMenu =
        MenuItem(Tool1, "NotFileMenu", QStringLiteral("不明リストを調べる"), kImageMissing);
    N19 = MenuItem(Tool1, "N19", QStringLiteral("検索リストの掃除"), kImageDelete);
    SetHint(N19, QStringLiteral("検索リストから存在しないファイル名を削除"));
    MenuSeparator(Tool1, "N17");
    Satchel1 = MenuItem(Tool1, "Satchel1", QStringLiteral("Satchel"), kImageSatchel);
    N12 = MenuItem(Tool1, "N12", QStringLiteral("スケジュール"), kImageSchedule);
    SetHint(N12, QStringLiteral("検索リストを更新するスケジュールを作成する"));
    N10 = MenuItem(Tool1, "N10", QStringLiteral("統合"), kImageMerge);
    SetHint(N10, QStringLiteral("Ploverに統合する"));
    OptionMenu = MenuItem(Tool1, "OptionMenu", QStringLiteral("設定(&O)"), -1);

    Help1 = MainMenu1->addMenu(QStringLiteral("ヘルプ(&H)"));
    Help1->setObjectName("Help1");
    Help2 = MenuItem(Help1, "Help2", QStringLiteral("ヘルプ(&H)"), kImageHelp);
    N1 = MenuItem(Help1, "N1", QStringLiteral("バージョン"), kImageVersion);
    // The notice anchor: a bar at the end of the menu bar, beside which the update notice
    // is painted.
    N50 = MainMenu1->addAction(QStringLiteral("|"));
    N50->setObjectName("N50");
    N50->setEnabled(false);
    N20->setVisible(false);
    NoticeLabel = new QLabel(MainMenu1);
    NoticeLabel->setObjectName("NoticeLabel");
    NoticeLabel->setVisible(false);
    WireMainMenu();
    BuildPopupMenu();
}

void TOstraSearcher::WireMainMenu() {
    connect(File1, &QMenu::aboutToShow, this, &TOstraSearcher::File1Click);
    connect(Edit2, &QMenu::aboutToShow, this, &TOstraSearcher::Edit2Click);
    connect(Tool1, &QMenu::aboutToShow, this, &TOstraSearcher::Tool1Click);
    connect(SearchNewMenu, &QAction::triggered, this, &TOstraSearcher::SearchNewMenuClick);
    connect(Exit1, &QAction::triggered, this, &TOstraSearcher::Exit1Click);
    for (QAction* action : {AllSelMenu, SelChgMenu, N5})
        connect(action, &QAction::triggered, this, [this, action] { AllSelMenuClick(action); });
    for (QAction* action : {N7, N13, N14})
        connect(action, &QAction::triggered, this, [this, action] { N7Click(action); });
    connect(N20, &QAction::triggered, this, [this] { Edit1Change(N20); });
    connect(NotFileMenu, &QAction::triggered, this, &TOstraSearcher::NotFileMenuClick);
    connect(N19, &QAction::triggered, this, &TOstraSearcher::N19Click);
    connect(Satchel1, &QAction::triggered, this, &TOstraSearcher::Satchel1Click);
    connect(N12, &QAction::triggered, this, &TOstraSearcher::N12Click);
    connect(N10, &QAction::triggered, this, &TOstraSearcher::N10Click);
    connect(OptionMenu, &QAction::triggered, this, &TOstraSearcher::OptionMenuClick);
    connect(Help2, &QAction::triggered, this, &TOstraSearcher::Help2Click);
    connect(N1, &QAction::triggered, this, &TOstraSearcher::N1Click);
}

// The list's context menu; its shortcuts work while the list has the focus.
void TOstraSearcher::BuildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Open1 = MenuItem(PopupMenu1, "Open1", QStringLiteral("開く(&O)"), kImageOpen);
    N4 = MenuItem(PopupMenu1, "N4", QStringLiteral("開くアプリケーションを選択(&H)"),
                  kImageOpenWith, kOpenTagChooseApplication);
    Explore1 =
        MenuItem(PopupMenu1, "Explore1", QStringLiteral("エクスプローラ(&E)"), kImageExplore);
    MenuSeparator(PopupMenu1, "N16");
    N18 = PopupMenu1->addMenu(ImageList1[kImageSatchel], QStringLiteral("バインダーに登録(&R)"));
    N18->setObjectName("N18");
    SendBinderMenu = MenuItem(N18, "SendBinderMenu", QStringLiteral("Satchel"), kImageSatchel);
    SetHint(SendBinderMenu, QStringLiteral("選択したフォルダを登録する"));
    SkiffMenu = MenuItem(N18, "SkiffMenu", QStringLiteral("Skiff"), kImageSkiff);
    N15 = MenuItem(PopupMenu1, "N15", QStringLiteral("ピックアップリストに追加"), kImagePickup);
    MenuSeparator(PopupMenu1, "N9");
    SendToMenu = PopupMenu1->addMenu(ImageList1[kImageSendTo], QStringLiteral("送る(&N)"));
    SendToMenu->setObjectName("SendToMenu");
    MenuSeparator(PopupMenu1, "N2");
    Copy1 = MenuItem(PopupMenu1, "Copy1", QStringLiteral("コピー(&C)"), kImageCopy);
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = MenuItem(PopupMenu1, "Paste1", QStringLiteral("貼り付け(&P)"), kImagePaste);
    N21 = MenuItem(PopupMenu1, "N21", QStringLiteral("ファイルパスをコピー(&T)"), kImageCopy);
    N21->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    MenuSeparator(PopupMenu1, "N3");
    Delete1 = MenuItem(PopupMenu1, "Delete1", QStringLiteral("削除(&D)"), kImageDelete);
    Delete1->setShortcut(QKeySequence(Qt::Key_Delete));
    SetHint(Delete1, QStringLiteral("選択したファイルを削除する"));
    MenuSeparator(PopupMenu1, "N8");
    Property1 =
        MenuItem(PopupMenu1, "Property1", QStringLiteral("プロパティ(&P)"), kImageProperties);
    // The shortcuts work while the list has the focus, as the menu's own keys do.
    for (QAction* action : {Copy1, N21, Delete1}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ListView1->addAction(action);
    }
    connect(Open1, &QAction::triggered, this, &TOstraSearcher::ListView1DblClick);
    connect(N4, &QAction::triggered, this, [this] { Explore1Click(N4); });
    connect(Explore1, &QAction::triggered, this, [this] { Explore1Click(Explore1); });
    connect(SendBinderMenu, &QAction::triggered, this, &TOstraSearcher::SendBinderMenuClick);
    connect(SkiffMenu, &QAction::triggered, this, &TOstraSearcher::SkiffMenuClick);
    connect(N15, &QAction::triggered, this, &TOstraSearcher::N15Click);
    connect(Copy1, &QAction::triggered, this, &TOstraSearcher::Copy1Click);
    connect(Paste1, &QAction::triggered, this, &TOstraSearcher::Paste1Click);
    connect(N21, &QAction::triggered, this, &TOstraSearcher::N21Click);
    connect(Delete1, &QAction::triggered, this, &TOstraSearcher::Delete1Click);
    connect(Property1, &QAction::triggered, this, &TOstraSearcher::Property1Click);
}

// ---- lifecycle

void TOstraSearcher::FormCreate() {
    LoadDriveCounts(AppDir, searchList);
    ResultRecords.clear();
}

void TOstraSearcher::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // After the window is on screen, so the question has a window to belong to.
    QMetaObject::invokeMethod(this, &TOstraSearcher::FormShow, Qt::QueuedConnection);
}

void TOstraSearcher::FormShow() {
    if (!LoadSearchList()) {
        if (GetDialogs().AskYesNo(this, QStringLiteral("検索リスト"),
                                  QStringLiteral("検索リストが存在しません。新しく作成しますか？")))
            StartListUpdate();
    }
    Panel5->setVisible(false);
    Timer2->start();
}

bool TOstraSearcher::LoadSearchList() {
    bool loaded = kestrel::LoadSearchList(AppDir, searchList);
    ShowListInfo();
    return loaded;
}

void TOstraSearcher::ShowListInfo() {
    ListInfoText info = kestrel::ShowListInfo(AppDir, searchList);
    StaticText1->setText(QString::fromUtf8(info.text));
    SetHint(StaticText1, QString::fromUtf8(info.hint));
}

void TOstraSearcher::closeEvent(QCloseEvent* event) {
    // Closing is never refused.
    FormCloseQuery();
    event->accept();
}

void TOstraSearcher::FormCloseQuery() {
    if (closing_) return;
    closing_ = true;
    QCoreApplication::processEvents();
    // A running update is stopped first, so that a half-built list is never saved.
    StopListBuilder();
    StopSearchThreads();
    WriteSettings(AppDir, settings);
    if (ListChanged) {
        setWindowTitle(QString::fromUtf8(kTitle) + QStringLiteral(" [ 変更内容の保存中... ]"));
        QCoreApplication::processEvents();
        SetWaitCursor(true);
        listSaveFailed_ = !SaveSearchList(AppDir, searchList);
        SetWaitCursor(false);
        if (listSaveFailed_)
            Report(QStringLiteral("検索リストを保存できませんでした。\nデータフォルダ「%1」を確認"
                                  "して下さい。前回保存した検索リストはそのまま残っています。")
                       .arg(QString::fromStdString(DataDir(AppDir))));
    }
    model_->SetItemCount(0);
}

void TOstraSearcher::FormDestroy() {
    StopSearchThreads();
    StopListBuilder();
    model_->SetItemCount(0);
    ClearResultList(ResultRecords);
    companion_->Close();
    SetWaitCursor(false);
}

void TOstraSearcher::Timer2Timer() {
    QList<int> rows = ListView1->SelectedRows();
    PlaceOpenFolderButton(rows.isEmpty() ? -1 : rows.first());
    if (OpenedByPlover && MergedIntoPlover &&
        FindWindowByClass(QStringLiteral("TOstraPlover")).isEmpty()) {
        Timer2->stop();
        close();
    }
}

void TOstraSearcher::Timer3Timer() {
    Timer3->stop();
    if (!flags.BuilderIdle) return;  // an update already runs
    update_->ScheduledUpdate = true;
    StartListUpdate();
}

void TOstraSearcher::ApplicationHint(const QString& hint) {
    StatusPanel1->setText(hint);
}

bool TOstraSearcher::event(QEvent* event) {
    // Status tips (the long part of every hint) go to status panel 1.
    if (event->type() == QEvent::StatusTip) {
        ApplicationHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TOstraSearcher::SetWaitCursor(bool wait) {
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- the companion message

int32_t TOstraSearcher::CompanionMessageReceived(const CompanionMessage& message) {
    return companion_->MessageReceived(message);
}

// ---- commands that later parts of the program carry out

void TOstraSearcher::NotFileMenuClick() {}
void TOstraSearcher::N19Click() {}
void TOstraSearcher::Satchel1Click() {}
void TOstraSearcher::N10Click() {}
void TOstraSearcher::Help2Click() {}
void TOstraSearcher::N1Click() {}
void TOstraSearcher::Explore1Click(QAction*) {}
void TOstraSearcher::SendBinderMenuClick() {}
void TOstraSearcher::SkiffMenuClick() {}
void TOstraSearcher::N15Click() {}
void TOstraSearcher::Copy1Click() {}
void TOstraSearcher::Paste1Click() {}
void TOstraSearcher::N21Click() {}
void TOstraSearcher::Delete1Click() {}
void TOstraSearcher::Property1Click() {}
void TOstraSearcher::HitListSpBtnClick() {}
void TOstraSearcher::SpeedButton4Click() {}
void TOstraSearcher::SpeedButton6Click() {}
void TOstraSearcher::ListView1DblClick() {}

}  // namespace kestrel
