// TOstraSearcher: construction, the window's frame (image list, status bar, timers), start-up,
// close and the commands whose units come later.

#include "app/main_window.h"

#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/japanese_ui.h"
#include "app/result_model.h"
#include "app/widget_kit.h"
#include "controls/my_list_view.h"
#include "controls/number_edit.h"
#include "controls/up_down.h"
#include "desktop/companion.h"
#include "index/list_files.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/thread.h"

// A resource of a static library is registered by a call from outside any namespace.
static void RegisterProgramIcon() {
    Q_INIT_RESOURCE(kestrel);
}

namespace kestrel {

namespace {

// How soon a close put off by a running hand-off is tried again.
constexpr int kCloseRetryMs = 20;

Dialogs gRealDialogs;
Dialogs* gDialogs = &gRealDialogs;

// Drawn from its outline at 100 %, 150 %, 200 % and 300 %, so that a scaled screen gets sharp
// edges instead of a stretched 16-pixel picture.
QIcon TriangleIcon(bool up) {
    QIcon icon;
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        const int side = qRound(16 * ratio);
        QPixmap pixmap(side, side);
        pixmap.setDevicePixelRatio(ratio);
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
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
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
    : QMainWindow(UseJapaneseUi(parent)) {
    setObjectName("OstraSearcher");
    help_ = std::make_unique<HelpVersion>(*this);
    companions_ = std::make_unique<Companions>(*this);
    list_ = std::make_unique<ResultList>(*this);
    query_ = std::make_unique<QueryPanel>(*this);
    menus_ = std::make_unique<MainMenus>(*this);
    update_ = std::make_unique<UpdateControl>(*this);
    companion_ = std::make_unique<CompanionChannel>(*this);
    browser_ = std::make_unique<FolderBrowser>(*this);
    pickup_ = std::make_unique<PickupList>(*this);
    preview_ = std::make_unique<ImagePreview>(*this);
    maintenance_ = std::make_unique<ListMaintenance>(*this);
    files_ = std::make_unique<FileActions>(*this);
    clipboard_ = std::make_unique<ClipboardActions>(*this);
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
    DataHome = DataRoot(AppDir);
    // The owner's threads hand their results to the main thread through the event loop.
    owner_ = std::make_unique<ListOwner>(DataHome, [this](std::function<void()> result) {
        QMetaObject::invokeMethod(this, std::move(result), Qt::QueuedConnection);
    });
    owner_->OnListChanging([this] { StopSearchThreadsAndWait(); });
    owner_->OnListChanged([this] { ShowListInfo(); });
    owner_->OnSaveFinished([this](SaveOutcome outcome) {
        ShowListInfo();
        if (!closing_) ReportListSave(outcome);
    });
    imageCheck_ = std::make_unique<ListImageCheck>(*this, owner_->List(), [this] {
        // No search may read the list while it is replaced; the rows keep their texts.
        StopSearchThreadsAndWait();
        owner_->ReloadFromText();
        ShowListInfo();
        // The current query searched anew drops whatever the damaged image answered.
        Edit1Change(Edit1);
    });
    const bool dataFolderUsable = DataFolderUsable(DataDir(DataHome));
    drives = DriveTable::Load(DataHome);

    setWindowTitle(QString::fromUtf8(kTitle));
    RegisterProgramIcon();
    setWindowIcon(QIcon(QStringLiteral(":/kestrel/kestrel.png")));
    resize(968, 493);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(12);
    setFont(font);

    BuildImageList();
    BuildLayout();
    FitScreen();
    menus_->Build();
    query_->Wire();
    list_->Wire();
    clipboard_->Wire();

    // "-open" and "-search" count only when the program runs from Plover's folder. Known this
    // early so that no message of the construction waits for a person who is not there.
    MergedIntoPlover = QString::fromStdString(AppDir).contains(QStringLiteral("Ostra/Plover"));
    if (MergedIntoPlover && !options.arguments.isEmpty()) {
        if (options.arguments.first() == QStringLiteral("-open")) OpenedByPlover = true;
        unattended_ = options.arguments.first() == QStringLiteral("-search");
    }

    // The data folder must take the list files and the settings.
    if (!dataFolderUsable)
        Report(QStringLiteral("データフォルダ「%1」に書き込めません。\nこのまま実行した場合、環境"
                              "設定やファイル等の操作を正しく行うことはできません。")
                   .arg(QDir::cleanPath(QString::fromStdString(DataDir(DataHome)))));

    // Default icons of new records: a folder's, and a file's of no particular type.
    list_->Model()->SetImages(&shellIcons.Images());
    icons = DefaultIcons{shellIcons.GetSysIcon(AppDir), shellIcons.GetSysIcon(AppDir + "*.dat")};

    query_->SetStartValues();

    settings = ReadSettings(DataHome);
    writtenSettings_ = settings;
    ListView1->SetDoubleBuffered(settings.DoubleBuffered);
    list_->Model()->SetDisplaySettings({settings.SizesInKB, settings.CheckExistence});
    query_->ShowStoredMaxHits();
    companions_->Wire();

    FormCreate();

    // The unattended update runs without showing the window; its end closes the program.
    if (unattended_) Timer3->start();
    N12->setEnabled(MergedIntoPlover &&
                    !FindWindowByClass(QStringLiteral("TOstraPlover")).isEmpty());

    if (options.listenForCompanions) companion_->Listen();
}

TOstraSearcher::~TOstraSearcher() {
    FormDestroy();
    // The units go before the widgets: nothing a widget sends while it is destroyed may reach them.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // The query panel stops the icon thread of the folder browser as it goes, so it goes while
    // the browser is still there (the members go in reverse order, the browser first).
    query_.reset();
}

void TOstraSearcher::Report(const QString& text) {
    if (unattended_)
        std::fprintf(stderr, "kestrel: %s\n", text.toUtf8().constData());
    else
        GetDialogs().ShowMessage(this, text);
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

void TOstraSearcher::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName("ClientArea");
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    query_->Build(central, outer);
    outer->addLayout(list_->Build(central), 1);
    preview_->Build(central);
    BuildStatusBar();
    BuildTimers();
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

// ---- lifecycle

void TOstraSearcher::FormCreate() {
    // The drive-run tables come with the list they count (FormShow), never from another set.
    ResultRecords.clear();
}

void TOstraSearcher::FitScreen() {
    // The design size, but never wider or taller than the screen's free room (at 200 % a
    // 1920 x 1080 screen has 960 x 540 logical pixels), down to what the layout needs.
    const QScreen* where = screen();
    if (!where) return;
    const QSize room = where->availableGeometry().size();
    const QSize least = minimumSizeHint();
    resize(std::max(std::min(width(), room.width()), least.width()),
           std::max(std::min(height(), room.height()), least.height()));
}

void TOstraSearcher::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // After the window is on screen, so the question has a window to belong to.
    QMetaObject::invokeMethod(this, &TOstraSearcher::FormShow, Qt::QueuedConnection);
}

void TOstraSearcher::FormShow() {
    if (!LoadSearchList(/*askAboutDamage=*/true)) {
        if (GetDialogs().AskYesNo(this, QStringLiteral("検索リスト"),
                                  QStringLiteral("検索リストが存在しません。新しく作成しますか？")))
            StartListUpdate();
    }
    files_->FillSendToMenu();
    Panel5->setVisible(false);
    Timer2->start();
}

bool TOstraSearcher::LoadSearchList(bool askAboutDamage) {
    ListDamage damage = ListDamage::None;
    StopSearchThreadsAndWait();  // a search may not read the list while it is replaced
    bool loaded = owner_->Load(&damage);
    ShowListInfo();
    if (!askAboutDamage || damage == ListDamage::None) return loaded;
    const QString folder = QDir::cleanPath(QString::fromStdString(DataDir(DataHome)));
    const QString what =
        damage == ListDamage::Unreadable
            ? QStringLiteral(
                  "検索リストのファイルが壊れています（通常のファイルでないか、読み込め"
                  "ません）。")
            : QStringLiteral(
                  "検索リストのファイルが最後に保存した内容と一致しません。壊れている"
                  "可能性があり、検索結果が正しくないことがあります。");
    if (GetDialogs().AskYesNo(
            this, QStringLiteral("検索リスト"),
            what + QStringLiteral("\nデータフォルダ「%1」\n\n検索リストを新しく作成"
                                  "しますか？")
                       .arg(folder)))
        StartListUpdate();
    // The question is asked: the caller asks nothing more.
    return true;
}

void TOstraSearcher::ShowListInfo() {
    ListInfoText info = kestrel::ShowListInfo(DataHome, owner_->List());
    StaticText1->setText(QString::fromUtf8(info.text));
    SetHint(StaticText1, QString::fromUtf8(info.hint));
}

void TOstraSearcher::closeEvent(QCloseEvent* event) {
    // Closing is never refused, but a close that arrives through the events a worker's hand-off
    // pumps (the end of an update counts its drives so) is put off until the hand-off is over:
    // the close waits for the workers, and the worker waits for its hand-off.
    if (MainThreadDispatcher::Instance().InCall()) {
        event->ignore();
        QTimer::singleShot(kCloseRetryMs, this, [this] { close(); });
        return;
    }
    FormCloseQuery();
    event->accept();
}

void TOstraSearcher::FormCloseQuery() {
    if (closing_) return;
    closing_ = true;
    QCoreApplication::processEvents();
    // A running update is stopped first, so that a half-built list is never saved.
    StopListBuilder();
    query_->StopSearchThreadsForClose();
    SavePending();
    ReportListSave(owner_->LastSaveOutcome());
    list_->Model()->SetItemCount(0);
}

bool TOstraSearcher::SavePending() {
    // A maximum typed just before the close counts, as if the typing had ended.
    query_->ApplyPendingTyping();
    SaveSettings();
    // What the journal holds is folded into one full save, and a save still running ends. While
    // an update fills the live list it is half built: the owner saves nothing of it then.
    const QString title = windowTitle();
    setWindowTitle(QString::fromUtf8(kTitle) + QStringLiteral(" [ 変更内容の保存中... ]"));
    QCoreApplication::processEvents();
    SetWaitCursor(true);
    owner_->Close();
    SetWaitCursor(false);
    setWindowTitle(title);
    listSaveFailed_ = owner_->LastSaveOutcome() != SaveOutcome::Saved;
    return !listSaveFailed_;
}

void TOstraSearcher::ReportListSave(SaveOutcome outcome) {
    const SaveOutcome told = toldSave_;
    toldSave_ = outcome;
    if (outcome == SaveOutcome::Saved || outcome == told) return;
    const QString folder = QDir::cleanPath(QString::fromStdString(DataDir(DataHome)));
    if (outcome == SaveOutcome::NewerOnDisk)
        Report(QStringLiteral("データフォルダ「%1」には、別のプログラムが後から保存した検索リストが"
                              "あるため、このウィンドウの検索リストは保存しません。\n表示中の検索"
                              "リストはこのまま使えます。次回の起動時には新しい検索リストを読み"
                              "込みます。")
                   .arg(folder));
    else
        Report(QStringLiteral("検索リストを保存できませんでした。\nデータフォルダ「%1」を確認"
                              "して下さい。前回保存した検索リストはそのまま残っています。")
                   .arg(folder));
}

void TOstraSearcher::FormDestroy() {
    companions_->StopChecking();
    query_->StopSearchThreadsForClose();
    StopListBuilder();
    list_->Model()->SetItemCount(0);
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
    if (maintenance_->Running()) {
        Timer3->start();  // after the list operation in its progress dialog
        return;
    }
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

// ---- what the units know, for the rest of the program

SearchMode TOstraSearcher::Mode() const {
    return query_->Mode();
}
ResultModel* TOstraSearcher::Model() const {
    return list_->Model();
}
TSearchThread* TOstraSearcher::SearchThread() const {
    return query_->SearchThread();
}
TCreateListThread* TOstraSearcher::ListBuilder() const {
    return update_->Builder();
}
int TOstraSearcher::SortMarkOf(int column) const {
    return list_->SortMarkOf(column);
}
QColor TOstraSearcher::ListBackground() const {
    return list_->ListBackground();
}
QString TOstraSearcher::Caption0() const {
    return list_->Caption0();
}

}  // namespace kestrel
