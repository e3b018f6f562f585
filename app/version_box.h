// The version box: TAboutDialog, the component whose properties carry what the box shows and
// what the update check needs, and TVersionBox, the dialog it builds for one Execute, with its
// animated icon, the link to the maker's home page and the update check with its download.
// Main thread; the download runs on its event loop while the box stays modal.
#pragma once

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace kestrel {

class UpdateDownload;
class UpdatePageFetch;

// What the box hands to the desktop; tests replace it.
class UpdateShell {
  public:
    virtual ~UpdateShell() = default;
    // The folder to save into, empty when the person cancels.
    virtual QString ChooseSaveFolder(QWidget* owner, const QString& title);
    virtual void OpenFolder(const QString& folder);
    virtual void OpenAddress(const QUrl& address);
};
UpdateShell& GetUpdateShell();
void SetUpdateShellForTesting(UpdateShell* shell);  // nullptr restores the real one

class TAboutDialog : public QObject {
    Q_OBJECT
  public:
    explicit TAboutDialog(QObject* parent = nullptr) : QObject(parent) {}

    // Builds the box, shows it modally and frees it; does nothing while one is open.
    void Execute(QWidget* owner);
    bool Executing() const { return executing_; }

    QString ApplicationTitle, VerNo, VerNoMain, ProgramerName, Year, Corp, UpdateName, VerStr,
        UpdateFileName;
    QString UpdateFolderName = QStringLiteral("DownLoadHtml");
    QString UpdateDownFolder = QStringLiteral("UpdateFile");
    QColor BackColor = QColor(241, 255, 191);
    QColor DateColor = QColor(96, 96, 96);
    QColor TitleFontColor = Qt::black;
    QColor VerFontColor = QColor(96, 96, 96);
    int JumpXY = 2;
    int StretchMax = 5;
    bool NoChkDownLoad = false;

  private:
    bool executing_ = false;
};

class TVersionBox : public QDialog {
    Q_OBJECT
  public:
    explicit TVersionBox(QWidget* parent = nullptr);
    ~TVersionBox() override;

    // Filled by TAboutDialog::Execute.
    QString UpdatePageName, UpdateName, UpdateFolderName, UpdateDownFolder, VerStr;
    bool NoChkDownLoad = false;
    int JumpXY = 2, StretchMax = 5;
    void SetPanelColor(const QColor& color);

    bool Downloading() const { return !idle_; }
    bool Checking() const { return check_ != nullptr; }
    const QString& ArchiveName() const { return archiveName_; }
    int Growth() const { return growth_; }
    int Frame() const { return frame_; }

  public slots:
    void FormShow();
    void Timer1Timer();
    void Label4Click();
    void UpdateChkBtnClick();
    void DownloadUpdate();
    // OK, Escape and the window's close button: they end a running check at once; during a
    // download they are refused (it is left through its abort or its end).
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class TAboutDialog;
    void Build();
    void PaintIcon(int frame);
    void Message(const QString& text);
    void ShowDownloadState(bool running);
    // The page of the update site, or empty with nothing more to say when the person stopped
    // the check; any other failure has been told.
    bool CheckPage(QByteArray& page);

    QWidget* Panel1 = nullptr;
    QLabel *Image1 = nullptr, *StaticText1 = nullptr, *Label2 = nullptr, *StaticText2 = nullptr,
           *Label3 = nullptr, *Label4 = nullptr;
    QPixmap Image2;  // two 64 x 64 frames side by side
    QPushButton *OKButton = nullptr, *UpdateChkBtn = nullptr;
    QProgressBar* ColorProgressBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    UpdatePageFetch* check_ = nullptr;    // while the page is read
    UpdateDownload* download_ = nullptr;  // while a download runs
    QColor panelColor_;
    QString archiveName_;
    bool idle_ = true;  // no download runs; set during one, it asks for the abort
    int frame_ = 0;
    QPoint home_;
    int growth_ = 0;
    bool pressed_ = false;
};

}  // namespace kestrel
