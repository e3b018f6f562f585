// The companion programs Satchel, Skiff and Plover: whether Satchel and Skiff are there (their
// menu items show only then), their launch buttons (kept current by TAppChkThread while the
// criteria panel is open), registering the selected rows in a binder (by message to the running
// companion, else in its data files) and the merge into Plover's folder. Main thread; the
// checking thread reaches it only through Synchronize.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <string>

#include "desktop/companion_files.h"
#include "platform/thread.h"

class QAction;

namespace kestrel {

class TOstraSearcher;
class Companions;

// Once a second, hands the launch buttons' check to the main thread.
class TAppChkThread : public Thread {
  public:
    explicit TAppChkThread(Companions& host) : host_(host) {}
    ~TAppChkThread() override;
    void Terminate() { terminated_ = true; }

  protected:
    void Execute() override;

  private:
    Companions& host_;
    std::atomic<bool> terminated_{false};
};

class Companions {
  public:
    explicit Companions(TOstraSearcher& form);
    ~Companions();                           // stops the checking thread
    Companions(const Companions&) = delete;  // owns the thread
    Companions& operator=(const Companions&) = delete;

    // After the form's components exist: the merge item, the hints, the buttons, the thread.
    void Wire();
    void StopChecking();

    bool SatchelAvailable() const;
    bool SkiffAvailable() const;
    QString PloverDir() const { return ploverDir_; }

    // ---- handlers
    void SendBinderMenuClick();
    void SkiffMenuClick();
    void Satchel1Click();
    void SpeedButton8Click(int tag);
    void N10Click();
    void Timer1Timer();
    // Inside PopupMenu1Popup: the binder items for the first selected row.
    void UpdateBinderMenu(int selected);
    void UpdateCompanionButtons();
    // The checking thread's pass: the buttons, while the criteria panel shows them.
    void CheckWhileShown();

    bool SendToSatchel(uint32_t code, const QByteArray& text);
    bool SendToSkiff(uint32_t code, const QString& text);
    void RegisterInSatchelFiles(const QString& path, const QString& name);
    void RegisterInSkiffFiles(const QString& path, const QString& name);

  private:
    void SetBinderMenuHint(QAction* item, const std::string& path);
    // The selected rows as binder items (a file's folder and name, a folder alone), native.
    template <class Text>
    QList<BinderItem<Text>> SelectedItems() const;
    QStringList SelectedNativePaths() const;
    void LearnPath(const QString& windowClass, const QString& exeName, std::string& stored,
                   QAction* item);
    void FileProblem(const QString& path, CompanionFile problem);
    // Runs the binder dialog modally; a binder list that arrives meanwhile opens no second one.
    int ExecBinderDialog(QDialog& dialog);

    TOstraSearcher& form_;
    QString ploverDir_;
    std::unique_ptr<TAppChkThread> checker_;
    bool binderDialogOpen_ = false;
};

}  // namespace kestrel
