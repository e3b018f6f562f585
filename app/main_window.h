// TOstraSearcher, the main window: the form that owns the components, the settings, the search
// list and the result records, and the units that carry out each area (query_panel, result_list,
// main_menus, update_control, companion_channel). The handlers keep their names here and hand the
// work to their unit. Every member runs on the main thread; the workers reach the units through
// their hand-offs. Components keep their names as members and as objectName, so tests and
// scripts find them.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <memory>
#include <string>

#include "app/clipboard_actions.h"
#include "app/companion_channel.h"
#include "app/companions.h"
#include "app/file_actions.h"
#include "app/folder_browser.h"
#include "app/help_version.h"
#include "app/image_check.h"
#include "app/image_preview.h"
#include "app/list_maintenance.h"
#include "app/main_menus.h"
#include "app/pickup_list.h"
#include "app/query_panel.h"
#include "app/result_list.h"
#include "app/update_control.h"
#include "desktop/icons.h"
#include "index/engine_flags.h"
#include "index/list_builder.h"
#include "index/list_owner.h"
#include "index/search_list.h"
#include "platform/drives.h"
#include "platform/shell_link.h"
#include "search/query.h"
#include "search/scan.h"
#include "search/search_thread.h"
#include "search/settings.h"
#include "view/records.h"
#include "view/sorting.h"

class QHBoxLayout;

namespace kestrel {

inline constexpr const char* kTitle = "Kestrel";  // the application title

class CompanionEndpoint;
struct CompanionMessage;
class ResultModel;
class TMyListView;
class TNumberEdit;
class TSpinButton;
class TUpDown;

// Message boxes go through this, so that tests answer them and a start without a display
// prints them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void ShowMessage(QWidget* owner, const QString& text);
    virtual bool AskYesNo(QWidget* owner, const QString& title, const QString& text);
    // Runs a dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int ExecDialog(QDialog& dialog);
};
Dialogs& GetDialogs();
void SetDialogs(Dialogs* dialogs);  // nullptr restores the real ones
inline void SetDialogsForTesting(Dialogs* dialogs) {
    SetDialogs(dialogs);
}

// The "tag" property of the controls and commands that start a search: it tells Edit1Change
// which search mode the sender belongs to. Controls of the name search carry kTagNameSearch.
enum SearchTag : int {
    kTagNameSearch = 0,
    // The commands that switch to a mode (N7, N13, N14); every tag from here on belongs to a mode.
    kTagAttributesCommand = 100,
    kTagDateCommand = 101,
    kTagSizeCommand = 102,
    // The criteria controls of a mode: they search in their mode only while it is the current one.
    kTagAttributesControl = 110,
    kTagDateControl = 120,
    kTagSizeControl = 130,
};

// The "tag" property of the selection commands, which share AllSelMenuClick.
enum SelectionTag : int {
    kSelectAll = 0,
    kSelectInverse = 1,
    kSelectMissing = 2,
};

// The "tag" of the commands that share Explore1Click.
enum OpenTag : int {
    kOpenTagFolder = 0,
    kOpenTagChooseApplication = 1,
};

// Indices into ImageList1, shared by the menus, the buttons and the header's sort marks.
enum WindowImage : int {
    kImageCopy = 2,
    kImageExplore = 3,
    kImageHelp = 4,
    kImageDelete = 5,
    kImageSelectAll = 6,
    kImageVersion = 7,
    kImageUpdate = 8,
    kImageMissing = 9,
    kImageSchedule = 10,
    kImageMerge = 11,
    kImageCriteria = 12,
    kImageProperties = 13,
    kImageSearchAgain = 14,
    kImagePaste = 15,
    kImageSatchel = 16,
    kImageOpenWith = 17,
    kImageOpen = 18,
    kImageSendTo = 19,
    kImageInvert = 20,
    kImagePickup = 21,
    kImageSkiff = 22,
    kImageSortDescending = 23,
    kImageSortAscending = 24,
    kImageCount
};

struct MainWindowOptions {
    QString appDir;  // empty: the executable's folder
    QStringList arguments;
    bool listenForCompanions = true;
};

class TOstraSearcher : public QMainWindow {
    Q_OBJECT
  public:
    explicit TOstraSearcher(const MainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~TOstraSearcher() override;

    // ---- what the rest of the program and the tests read
    // Started with "-search": no window is shown and the program ends after the update.
    bool Unattended() const { return unattended_; }
    const SearchList& List() const { return owner_->List(); }
    const kestrel::ResultRecords& Records() const { return ResultRecords; }
    const Settings& CurrentSettings() const { return settings; }
    const EngineFlags& Flags() const { return flags; }
    // Something of the list in memory is not on disk yet (an update whose save still runs, a
    // change the journal has not written yet).
    bool HasUnsavedList() const { return owner_->Changed(); }
    SearchMode Mode() const;
    ResultModel* Model() const;
    int32_t MaxHits() const { return static_cast<int32_t>(settings.MaxHits); }
    // The search thread, while one exists.
    TSearchThread* SearchThread() const;
    TCreateListThread* ListBuilder() const;
    const UpdateControl& Update() const { return *update_; }
    const FolderBrowser& Browser() const { return *browser_; }
    const ClipboardActions& Clipboard() const { return *clipboard_; }
    const PickupList& Pickup() const { return *pickup_; }
    const ShellIcons& Icons() const { return shellIcons; }
    // The folder the list shows (program path), empty while it shows no folder.
    const std::string& Browsed() const { return BrowsedFolder; }
    // The sort mark a header column carries (-1 none).
    int SortMarkOf(int column) const;
    // The list background colour of the current search mode.
    QColor ListBackground() const;
    QString Caption0() const;

    // What tests and benchmarks set that no control reaches: the settings as the options dialog
    // would, the engine's flags (a search "in progress" holds a build at its yields) and the
    // owner of the list (a benchmark installs a generated list through it).
    struct Internals {
        Settings& settings;
        EngineFlags& flags;
        ListOwner& owner;
    };
    Internals ForTesting() { return {settings, flags, *owner_}; }

  public slots:
    // ---- search (query, run, criteria): QueryPanel
    void Edit1Change(QObject* sender) { query_->Edit1Change(sender); }
    void StopSearchThreads() { query_->StopSearchThreads(); }
    // Before the search list changes or the window goes: no scan reads the list afterwards.
    void StopSearchThreadsAndWait() { query_->StopSearchThreadsAndWait(); }
    void SearchFinished() { query_->SearchFinished(); }
    void ShowHitCount() { query_->ShowHitCount(); }
    void CheckBox1MouseUp(QCheckBox* clicked) { query_->CheckBox1MouseUp(clicked); }
    void CheckBox3MouseUp(QCheckBox* clicked) { query_->CheckBox3MouseUp(clicked); }
    void SpeedButton2Click() { query_->SpeedButton2Click(); }
    void SpeedButton3Click() { query_->SpeedButton3Click(); }
    void CheckBox9Click() { query_->CheckBox9Click(); }
    void ComboBox1Change() { query_->ComboBox1Change(); }
    void CheckBox10Click() { query_->CheckBox10Click(); }
    void ComboBox2Change() { query_->ComboBox2Change(); }
    void ComboBox3Change(QObject* sender) { query_->ComboBox3Change(sender); }
    void N7Click(QAction* item) { query_->N7Click(item); }
    void NumberEdit1Change() { query_->NumberEdit1Change(); }
    void CSpinButton1UpClick() { query_->CSpinButton1UpClick(); }
    void CSpinButton1DownClick() { query_->CSpinButton1DownClick(); }
    // ---- list display, sorting and selection: ResultList
    void ListView1ColumnClick(int column) { list_->ListView1ColumnClick(column); }
    void SetSortMark(int column, int direction) { list_->SetSortMark(column, direction); }
    void ListView1DataHint(int first, int last) { list_->ListView1DataHint(first, last); }
    void ListView1SelectItem(int row, bool selected) { list_->ListView1SelectItem(row, selected); }
    void ListView1KeyDown(int key) { list_->ListView1KeyDown(key); }
    void ListView1KeyUp(int key) { list_->ListView1KeyUp(key); }
    void ListView1MouseDown(Qt::MouseButton button, QPoint position) {
        list_->ListView1MouseDown(button, position);
    }
    void ListView1MouseMove(Qt::MouseButtons buttons, QPoint position) {
        list_->ListView1MouseMove(buttons, position);
    }
    void ListView1MouseUp() { list_->ListView1MouseUp(); }
    int ListView1DataFind(const QString& text, int start, bool wrap) {
        return list_->ListView1DataFind(text, start, wrap);
    }
    void SpeedButton5Click() { list_->SpeedButton5Click(); }
    void FetchVisibleIcons() { list_->FetchVisibleIcons(); }
    void PlaceOpenFolderButton(int row) { list_->PlaceOpenFolderButton(row); }
    void SelectRowRange(int anchor, int current) { list_->SelectRowRange(anchor, current); }
    void AllSelMenuClick(QAction* item) { list_->AllSelMenuClick(item); }
    // ---- menus: MainMenus
    void File1Click() { menus_->File1Click(); }
    void Edit2Click() { menus_->Edit2Click(); }
    void Tool1Click() { menus_->Tool1Click(); }
    void PopupMenu1Popup() { menus_->PopupMenu1Popup(); }
    void Exit1Click() { close(); }
    // ---- the list update: UpdateControl
    void SearchNewMenuClick() { update_->SearchNewMenuClick(); }
    void N12Click() { update_->N12Click(); }
    void CancelBtnClick() { update_->CancelBtnClick(); }
    void Timer4Timer() { update_->Timer4Timer(); }
    void ListBuilderDone() { update_->ListBuilderDone(); }
    void StopListBuilder() { update_->StopListBuilder(); }
    void NotifyPlover(uint32_t code, const QByteArray& text) { update_->NotifyPlover(code, text); }
    void PaintMenuBarNotice(const QString& text) { update_->PaintMenuBarNotice(text); }
    void StartListUpdate() { update_->StartListUpdate(); }
    // ---- the companion message (codes 1, 2, 4): CompanionChannel; the answer is always 1
    int32_t CompanionMessageReceived(const CompanionMessage& message);
    // ---- the companion programs: Companions
    void Satchel1Click() { companions_->Satchel1Click(); }
    void N10Click() { companions_->N10Click(); }
    void SendBinderMenuClick() { companions_->SendBinderMenuClick(); }
    void SkiffMenuClick() { companions_->SkiffMenuClick(); }
    void SpeedButton8Click(int tag) { companions_->SpeedButton8Click(tag); }
    void Timer1Timer() { companions_->Timer1Timer(); }
    // ---- help and the version box: HelpVersion
    void Help2Click() { help_->Help2Click(); }
    void N1Click() { help_->N1Click(); }
    void ShowHelpPage(const QString& page) { help_->ShowHelpPage(page); }
    // ---- the settings command (main_window_settings.cpp)
    void OptionMenuClick();
    // A setting changed: it is written a moment later, several changes at once.
    void SettingsChanged();
    // ---- the image preview: ImagePreview
    void SpeedButton6Click() { preview_->SpeedButton6Click(); }
    void UpdateImagePreview() { preview_->UpdateImagePreview(); }
    void Image1MouseMove() { preview_->Image1MouseMove(); }
    // ---- the pickup list: PickupList
    void N15Click() { pickup_->N15Click(); }
    void HitListSpBtnClick() { pickup_->HitListSpBtnClick(); }
    // ---- open, file manager, properties, send to, delete: FileActions
    void ListView1DblClick() { files_->ListView1DblClick(); }
    void Explore1Click(QAction* item) { files_->Explore1Click(item); }
    void Property1Click() { files_->Property1Click(); }
    void SendToClick(QAction* item) { files_->SendToClick(item); }
    void Delete1Click() { files_->Delete1Click(); }
    // ---- copy, paste, drag and drop of files: ClipboardActions
    void Copy1Click() { clipboard_->Copy1Click(); }
    void N21Click() { clipboard_->N21Click(); }
    void Paste1Click() { clipboard_->Paste1Click(); }
    // ---- survey, clean-up and removal of list entries: ListMaintenance
    void NotFileMenuClick() { maintenance_->NotFileMenuClick(); }
    void N19Click() { maintenance_->N19Click(); }
    // ---- folder browsing and the drive list: FolderBrowser
    void SpeedButton4Click() { browser_->GoUpOneFolder(); }
    void StopIconThread() {
        if (browser_) browser_->StopIconThread();  // the units go before the form
    }
    // ---- lifecycle and timers
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void Timer2Timer();
    void Timer3Timer();
    void ApplicationHint(const QString& hint);

  public:
    // Loads the list files; a damage found is told and the update offered (only when asked to
    // at start, where the question about a missing list is asked too).
    bool LoadSearchList(bool askAboutDamage = false);
    // What the close saves, without closing (the session's logout asks for it): the settings,
    // and whatever of the list is not on disk yet (the journal folded into the list files),
    // unless an update is filling it. False when the list could not be saved.
    bool SavePending();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // The form's units reach its components and shared state.
    friend class HelpVersion;
    friend class Companions;
    friend class QueryPanel;
    friend class ResultList;
    friend class MainMenus;
    friend class UpdateControl;
    friend class CompanionChannel;
    friend class FolderBrowser;
    friend class ListMaintenance;
    friend class FileActions;
    friend class ClipboardActions;
    friend class PickupList;
    friend class ImagePreview;

    void ShowListInfo();
    void BuildLayout();
    // The start size within the screen it opens on.
    void FitScreen();
    void BuildStatusBar();
    void BuildTimers();
    void BuildImageList();
    void SetDefaultIcons();
    void SetWaitCursor(bool wait);
    void FormCloseQuery();
    // Writes the settings (at close, and soon after a change); says once when the file is kept
    // because it could not be read.
    void SaveSettings();
    // A save of the list that did not write it is told once, naming the data folder.
    void ReportListSave(SaveOutcome outcome);
    // A message for the person at the window; an unattended update has nobody there, so it
    // goes to stderr instead of a box that would wait for ever.
    void Report(const QString& text);

    // ---- shared state
    std::string AppDir;  // native folder with a trailing "/"
    // The folder whose data/ holds the lists and settings (AppDir for a portable copy, the XDG
    // data folder for an installed one; platform/data_folder.h), with a trailing "/". The list
    // and settings functions take it where they say appDir.
    std::string DataHome;
    Settings settings;
    Settings writtenSettings_;  // as the file holds them, as far as this window knows
    bool settingsKeptTold_ = false;
    QTimer* settingsTimer_ = nullptr;
    EngineFlags flags;
    // The live search list and its saves: the only code that changes the list.
    std::unique_ptr<ListOwner> owner_;
    DriveTable drives;
    kestrel::ResultRecords ResultRecords;
    bool ShowingSearchResults = false;
    std::string BrowsedFolder;
    bool MergedIntoPlover = false;
    bool OpenedByPlover = false;
    DefaultIcons icons;
    ShellIcons shellIcons;  // the image table and the icon and type lookups
    bool unattended_ = false;
    bool listSaveFailed_ = false;                // the close could not save the list
    SaveOutcome toldSave_ = SaveOutcome::Saved;  // the last outcome told
    bool shown_ = false;
    bool closing_ = false;
    bool waitCursor_ = false;

    // ---- components
    QMenuBar* MainMenu1 = nullptr;
    QMenu *File1 = nullptr, *Edit2 = nullptr, *Tool1 = nullptr, *Help1 = nullptr;
    QAction *SearchNewMenu = nullptr, *Exit1 = nullptr, *AllSelMenu = nullptr,
            *SelChgMenu = nullptr, *N5 = nullptr, *N7 = nullptr, *N20 = nullptr, *N13 = nullptr,
            *N14 = nullptr, *NotFileMenu = nullptr, *N19 = nullptr, *Satchel1 = nullptr,
            *N12 = nullptr, *N10 = nullptr, *OptionMenu = nullptr, *Help2 = nullptr, *N1 = nullptr,
            *N50 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Open1 = nullptr, *N4 = nullptr, *Explore1 = nullptr, *SendBinderMenu = nullptr,
            *SkiffMenu = nullptr, *N15 = nullptr, *Copy1 = nullptr, *Paste1 = nullptr,
            *N21 = nullptr, *Delete1 = nullptr, *Property1 = nullptr;
    QMenu *N18 = nullptr, *SendToMenu = nullptr;
    QFrame* Panel1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QToolButton *SpeedButton3 = nullptr, *SpeedButton7 = nullptr, *SpeedButton5 = nullptr,
                *SpeedButton4 = nullptr, *SpeedButton6 = nullptr, *SpeedButton2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    TNumberEdit* NumberEdit1 = nullptr;
    TSpinButton* CSpinButton1 = nullptr;
    QGroupBox* Panel2 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr,
              *CheckBox4 = nullptr, *CheckBox6 = nullptr, *CheckBox8 = nullptr,
              *CheckBox5 = nullptr, *CheckBox7 = nullptr;
    QCheckBox* PathSearchBox = nullptr;  // match whole native paths instead of names
    QLabel* StaticText1 = nullptr;
    QFrame* Panel3 = nullptr;
    QPushButton* CancelBtn = nullptr;
    QLabel* ProgressLabel = nullptr;
    QFrame* Panel4 = nullptr;
    QToolButton *HitListSpBtn = nullptr, *SpeedButton1 = nullptr;
    TMyListView* ListView1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
    QFrame* Panel5 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr, *DateTimePicker2 = nullptr;
    QLabel *Label5 = nullptr, *Label7 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QComboBox *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    TNumberEdit *NumberEdit2 = nullptr, *NumberEdit3 = nullptr;
    TUpDown *UpDown2 = nullptr, *UpDown3 = nullptr;
    QLabel* StaticText2 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QToolButton *SpeedButton8 = nullptr, *SpeedButton9 = nullptr;
    QFrame* Panel6 = nullptr;
    QLabel* Image1 = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr, *Timer4 = nullptr;
    QLabel* NoticeLabel = nullptr;  // the update notice beside the "|" item of the menu bar
    std::vector<QIcon> ImageList1;
    TShellLink ShellLink1;

    // ---- the units, last: they go before the state they work on
    std::unique_ptr<HelpVersion> help_;
    std::unique_ptr<Companions> companions_;
    std::unique_ptr<ResultList> list_;
    std::unique_ptr<QueryPanel> query_;
    std::unique_ptr<MainMenus> menus_;
    std::unique_ptr<UpdateControl> update_;
    std::unique_ptr<CompanionChannel> companion_;
    std::unique_ptr<FolderBrowser> browser_;
    std::unique_ptr<ListMaintenance> maintenance_;
    std::unique_ptr<FileActions> files_;
    std::unique_ptr<ClipboardActions> clipboard_;
    std::unique_ptr<PickupList> pickup_;
    std::unique_ptr<ImagePreview> preview_;
    std::unique_ptr<ListImageCheck> imageCheck_;
};

}  // namespace kestrel
