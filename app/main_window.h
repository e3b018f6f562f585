// TOstraSearcher, the main window: owner of the settings, the search list, the result records
// and the worker threads. Every member runs on the main thread; the workers reach it through
// their hand-offs (Synchronize, OnTerminate). Components keep their names as members and as
// objectName, so tests and scripts find them.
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

#include "app/companion_channel.h"
#include "app/update_control.h"
#include "index/engine_flags.h"
#include "index/list_builder.h"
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

class TOstraSearcher : public QMainWindow, private SearchThreadHost {
    Q_OBJECT
  public:
    explicit TOstraSearcher(const MainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~TOstraSearcher() override;

    // ---- shared state (other parts of the program read it)
    std::string AppDir;  // native folder with a trailing "/"
    Settings settings;
    EngineFlags flags;
    SearchList searchList;
    DriveTable drives;
    kestrel::ResultRecords ResultRecords;
    SearchMode searchMode = SearchMode::ByName;
    bool ListChanged = false;
    bool ShowingSearchResults = false;
    std::string BrowsedFolder;
    bool BulkSelecting = false;
    bool MergedIntoPlover = false;
    bool OpenedByPlover = false;
    bool ParseMaxText = false;
    int64_t HitCount = 0;
    bool BelowMaxHits = true;
    DefaultIcons icons;
    // Sorting.
    bool SortAscending = true;
    std::array<bool, kColumnCount> SortToggles{};
    int SortColumn = kColumnName;
    int SortDirection = 1;
    // List display.
    int HintFirst = -1, HintLast = -1;
    int DragAnchor = -1;
    // Started with "-search": no window is shown and the program ends after the update.
    bool Unattended() const { return unattended_; }
    TCreateListThread* ListBuilder() const { return update_->Builder(); }
    const UpdateControl& Update() const { return *update_; }

    ResultModel* Model() const { return model_; }
    int32_t MaxHits() const { return static_cast<int32_t>(settings.MaxHits); }
    // The search thread, while one exists (tests wait on it).
    TSearchThread* SearchThread() const { return searchThread_.get(); }

    // ---- components
    QMenuBar* MainMenu1;
    QMenu *File1, *Edit2, *Tool1, *Help1;
    QAction *SearchNewMenu, *Exit1, *AllSelMenu, *SelChgMenu, *N5, *N7, *N20, *N13, *N14,
        *NotFileMenu, *N19, *Satchel1, *N12, *N10, *OptionMenu, *Help2, *N1, *N50;
    QMenu* PopupMenu1;
    QAction *Open1, *N4, *Explore1, *SendBinderMenu, *SkiffMenu, *N15, *Copy1, *Paste1, *N21,
        *Delete1, *Property1;
    QMenu *N18, *SendToMenu;
    QFrame* Panel1;
    QLineEdit* Edit1;
    QLabel* Label1;
    QToolButton *SpeedButton3, *SpeedButton7, *SpeedButton5, *SpeedButton4, *SpeedButton6,
        *SpeedButton2;
    QLineEdit* Edit3;
    TNumberEdit* NumberEdit1;
    TSpinButton* CSpinButton1;
    QGroupBox* Panel2;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox6, *CheckBox8, *CheckBox5,
        *CheckBox7;
    QLabel* StaticText1;
    QFrame* Panel3;
    QPushButton* CancelBtn;
    QLabel* ProgressLabel;
    QFrame* Panel4;
    QToolButton *HitListSpBtn, *SpeedButton1;
    TMyListView* ListView1;
    QStatusBar* StatusBar1;
    QLabel *StatusPanel0, *StatusPanel1;
    QFrame* Panel5;
    QCheckBox* CheckBox9;
    QComboBox* ComboBox1;
    QDateEdit *DateTimePicker1, *DateTimePicker2;
    QLabel *Label5, *Label7;
    QCheckBox* CheckBox10;
    QComboBox *ComboBox2, *ComboBox3, *ComboBox4;
    TNumberEdit *NumberEdit2, *NumberEdit3;
    TUpDown *UpDown2, *UpDown3;
    QLabel* StaticText2;
    QCheckBox* CheckBox11;
    QToolButton *SpeedButton8, *SpeedButton9;
    QFrame* Panel6;
    QTimer *Timer1, *Timer2, *Timer3, *Timer4;
    QLabel* NoticeLabel;  // the update notice beside the "|" item of the menu bar
    std::vector<QIcon> ImageList1;
    TShellLink ShellLink1;

  public slots:
    // ---- search (query, run, criteria)
    void Edit1Change(QObject* sender);
    void StopSearchThreads();
    void SearchFinished();
    void ShowHitCount();
    void CheckBox1MouseUp(QCheckBox* clicked);
    void CheckBox3MouseUp(QCheckBox* clicked);
    void SpeedButton2Click();
    void SpeedButton3Click();
    void CheckBox9Click();
    void ComboBox1Change();
    void CheckBox10Click();
    void ComboBox2Change();
    void ComboBox3Change(QObject* sender);
    void N7Click(QAction* item);
    void NumberEdit1Change();
    void CSpinButton1UpClick();
    void CSpinButton1DownClick();
    // ---- list display and sorting
    void ListView1ColumnClick(int column);
    void SetSortMark(int column, int direction);
    void ListView1DataHint(int first, int last);
    void ListView1SelectItem(int row, bool selected);
    void ListView1KeyDown(int key);
    void ListView1KeyUp(int key);
    void ListView1MouseDown(Qt::MouseButton button, QPoint position);
    void ListView1MouseMove(Qt::MouseButtons buttons, QPoint position);
    void ListView1MouseUp();
    void ListView1DblClick();
    int ListView1DataFind(const QString& text, int start, bool wrap);
    void SpeedButton5Click();
    void FetchVisibleIcons();
    void PlaceOpenFolderButton(int row);
    void SelectRowRange(int anchor, int current);
    // ---- menus
    void File1Click();
    void Edit2Click();
    void Tool1Click();
    void PopupMenu1Popup();
    void AllSelMenuClick(QAction* item);
    void Exit1Click();
    // Commands whose work comes with later parts of the program.
    void SearchNewMenuClick() { update_->SearchNewMenuClick(); }
    void NotFileMenuClick();
    void N19Click();
    void Satchel1Click();
    void N12Click() { update_->N12Click(); }
    void N10Click();
    void OptionMenuClick();
    void Help2Click();
    void N1Click();
    void Explore1Click(QAction* item);
    void SendBinderMenuClick();
    void SkiffMenuClick();
    void N15Click();
    void Copy1Click();
    void Paste1Click();
    void N21Click();
    void Delete1Click();
    void Property1Click();
    void HitListSpBtnClick();
    void SpeedButton4Click();
    void SpeedButton6Click();
    void CancelBtnClick() { update_->CancelBtnClick(); }
    // ---- lifecycle and timers
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void Timer2Timer();
    void Timer3Timer();
    // The list update's handlers live in its unit (UpdateControl).
    void Timer4Timer() { update_->Timer4Timer(); }
    void ListBuilderDone() { update_->ListBuilderDone(); }
    void StopListBuilder() { update_->StopListBuilder(); }
    void NotifyPlover(uint32_t code, const QByteArray& text) { update_->NotifyPlover(code, text); }
    void PaintMenuBarNotice(const QString& text) { update_->PaintMenuBarNotice(text); }
    void ApplicationHint(const QString& hint);
    // The companion message (codes 1, 2, 4); returns the answer, always 1.
    int32_t CompanionMessageReceived(const CompanionMessage& message);

  public:
    bool LoadSearchList();
    void StartListUpdate() { update_->StartListUpdate(); }
    // The sort mark a header column carries (-1 none), for tests.
    int SortMarkOf(int column) const;
    // The list background colour of the current search mode.
    QColor ListBackground() const;
    QString Caption0() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void ScanEnded() override;
    void RestoreCursor() override;
    friend class UpdateControl;  // the form's unit for the list update
    void ShowListInfo();
    void SetStartValues();
    void ListenForCompanions();
    void BuildLayout();
    QHBoxLayout* BuildQueryRow(QWidget* parent);
    void BuildSearchTargets(QHBoxLayout* row);
    void BuildInfoColumn(QHBoxLayout* row);
    QHBoxLayout* BuildListArea(QWidget* parent);
    void BuildStatusBar();
    void BuildTimers();
    void WireQueryAndSearch();
    void WireList();
    void BuildCriteriaPanel();
    void BuildDateCriteria(QHBoxLayout* criteria);
    void BuildSizeCriteria(QHBoxLayout* criteria);
    void WireCriteriaPanel();
    void BuildMenus();
    void WireMainMenu();
    void BuildPopupMenu();
    // A menu item with its objectName, tag and image (-1: none).
    QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, int image,
                      int tag = 0);
    static void MenuSeparator(QMenu* menu, const char* name);
    void BuildImageList();
    void SetHint(QWidget* widget, const QString& hint);
    void SetHint(QAction* action, const QString& hint);
    void SetWaitCursor(bool wait);
    void SetListBackground(const QColor& color);
    SearchInputs TakeInputs() const;
    // The control that searches again in the current mode (nameSender in the name search).
    QObject* ModeSender(QObject* nameSender) const;
    void FormCloseQuery();
    bool DataFolderWritable() const;
    // A message for the person at the window; an unattended update has nobody there, so it
    // goes to stderr instead of a box that would wait for ever.
    void Report(const QString& text);

    ResultModel* model_ = nullptr;
    // Shared, not unique: a stop nested in another stop's wait may drop the member while the outer
    // wait still runs on the object.
    std::shared_ptr<TSearchThread> searchThread_;
    std::unique_ptr<UpdateControl> update_;
    bool unattended_ = false;
    bool listSaveFailed_ = false;       // the close could not save the list
    QTimer* maxTypingTimer_ = nullptr;  // the end of typing in NumberEdit1
    ScanOutcome scanOutcome_;
    std::unique_ptr<CompanionChannel> companion_;
    bool shown_ = false;
    bool closing_ = false;
    bool waitCursor_ = false;
    QColor listBackground_ = QColor(255, 255, 255);
};

}  // namespace kestrel
