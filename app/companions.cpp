/*
 * Ties the main window to Satchel and Skiff: it switches their launch buttons and menu items and
 * registers the selected folders in their binders. Wire prepares the controls and starts a thread
 * that has the buttons refreshed about once a second. Registering with a running companion takes
 * two steps: the menu click asks for the binder list, and when the reply has started Timer1,
 * Timer1Timer shows the dialog and sends back the chosen name with the paths. If the request is
 * not delivered but the program file is there, the click handlers call the RegisterIn... functions
 * instead.
 */
#include "app/companions.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include "app/binder_dialog.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "app/widget_kit.h"
#include "controls/my_list_view.h"
#include "desktop/companion.h"

namespace kestrel {

namespace {

const QString kSatchelClass = QStringLiteral("TOstraSatchel");
const QString kSkiffClass = QStringLiteral("TOstraSkiff");
const QString kOwnClass = QStringLiteral("TOstraSearcher");
// Linux programs carry no extension: these are the companions' executables.
const QString kSatchelExe = QStringLiteral("Satchel");
const QString kSkiffExe = QStringLiteral("Skiff");
constexpr uint32_t kCodeBinderList = 4;
constexpr uint32_t kCodeRegister = 5;
constexpr int kCheckIntervalMs = 1000;
constexpr int kCheckSliceMs = 50;  // how soon a stop request is seen

// The file name has to equal exeName exactly, case included, so a stored path to some other
// program does not count.
bool IsProgram(const std::string& path, const QString& exeName) {
    const QFileInfo info(QString::fromStdString(path));
    return !path.empty() && info.fileName() == exeName && info.isFile();
}

bool WindowExists(const QString& windowClass) {
    return !FindWindowByClass(windowClass).isEmpty();
}

}  // namespace

// ---- the checking thread

TAppChkThread::~TAppChkThread() {
    Terminate();
}

// Refreshes first and waits afterwards, so the first check comes as soon as the thread runs.
void TAppChkThread::Execute() {
    while (!terminated_) {
        // The check touches widgets, which Qt allows on the main thread alone, hence the call
        // through Synchronize.
        Synchronize([this] { host_.CheckWhileShown(); });
        // The pause is cut into 20 sleeps of 50 ms. A stop request during the pause is seen after
        // one slice at most, which keeps the wait in StopChecking short.
        for (int waited = 0; waited < kCheckIntervalMs && !terminated_; waited += kCheckSliceMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kCheckSliceMs));
    }
}

// ---- start-up

Companions::Companions(TOstraSearcher& form) : form_(form) {}

Companions::~Companions() {
    StopChecking();
}

// The thread works on this object through host_, so it has to be finished before the object goes.
// Terminate must precede WaitFor, or the wait would not end. With no thread the call does nothing,
// so it can be repeated.
void Companions::StopChecking() {
    if (!checker_) return;
    checker_->Terminate();
    checker_->WaitFor();
    checker_.reset();
}

void Companions::Wire() {
    ploverDir_ = QString::fromStdString(form_.ShellLink1.GetPath(CSIDL_PROGRAM_FILES)) +
                 QStringLiteral("/Ostra/Plover");
    // The path that this program's own file name would have in Plover's folder: a program file
    // named "abc" gives ploverDir_ + "/abc".
    const QString target = ploverDir_ + QLatin1Char('/') +
                           QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const bool targetExists = QFileInfo::exists(target);
    form_.N10->setEnabled(!targetExists && QFileInfo(ploverDir_).isDir());
    // The hint tells which condition turned the item off: the program file is already in Plover's
    // folder, or that folder does not exist.
    if (!form_.N10->isEnabled())
        SetHint(form_.N10, targetExists ? QStringLiteral("外部実行")
                                        : QStringLiteral("Plover") + QStringLiteral("なし"));
    form_.N10->setVisible(!form_.MergedIntoPlover);
    SetBinderMenuHint(form_.SendBinderMenu, form_.settings.SatchelPath);
    SetBinderMenuHint(form_.SkiffMenu, form_.settings.SkiffPath);

    // Tag 1 stands for Skiff and 0 for Satchel. The click handlers below pass the same numbers as
    // constants, so both places have to agree.
    form_.SpeedButton8->setProperty("tag", 1);
    form_.SpeedButton9->setProperty("tag", 0);
    QObject::connect(form_.SpeedButton8, &QToolButton::clicked, &form_,
                     [this] { SpeedButton8Click(1); });
    QObject::connect(form_.SpeedButton9, &QToolButton::clicked, &form_,
                     [this] { SpeedButton8Click(0); });
    QObject::connect(form_.Timer1, &QTimer::timeout, &form_, [this] { Timer1Timer(); });
    // Sets the buttons once whether or not the panel is visible; the periodic check skips a hidden
    // panel.
    UpdateCompanionButtons();
    // Started last, because the thread asks for a check at once and the controls should be set up
    // by then.
    checker_ = std::make_unique<TAppChkThread>(*this);
    checker_->Start();
}

void Companions::SetBinderMenuHint(QAction* item, const std::string& path) {
    SetHint(item, QStringLiteral("選択したフォルダを登録する > [ ") + QString::fromStdString(path) +
                      QStringLiteral(" ]"));
}

bool Companions::SatchelAvailable() const {
    return IsProgram(form_.settings.SatchelPath, kSatchelExe);
}

bool Companions::SkiffAvailable() const {
    return IsProgram(form_.settings.SkiffPath, kSkiffExe);
}

// ---- the launch buttons and menus

void Companions::CheckWhileShown() {
    // Only the open criteria panel shows the buttons.
    if (form_.Panel5->isVisible()) UpdateCompanionButtons();
}

void Companions::UpdateCompanionButtons() {
    const auto exists = [](const std::string& path) {
        return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
    };
    // A companion whose window is already up cannot be launched again from its button. Here any
    // existing file at the stored path will do; its name is not compared, unlike in IsProgram.
    form_.SpeedButton9->setEnabled(exists(form_.settings.SatchelPath) &&
                                   !WindowExists(kSatchelClass));
    form_.SpeedButton8->setEnabled(exists(form_.settings.SkiffPath) && !WindowExists(kSkiffClass));
}

void Companions::UpdateBinderMenu(int selected) {
    // With nothing selected, both items are hidden and their parent menu is disabled, without
    // looking at files or windows.
    if (selected <= 0) {
        form_.SendBinderMenu->setVisible(false);
        form_.SkiffMenu->setVisible(false);
        form_.N18->menuAction()->setEnabled(false);
        return;
    }
    // The first selected row alone decides; -1 stands for no row. The upper bound is checked too,
    // because the row number indexes ResultRecords.
    const int first = form_.ListView1->SelectedRows().value(0, -1);
    const bool exists = first >= 0 && first < static_cast<int>(form_.ResultRecords.size()) &&
                        PathExists(form_.drives, form_.ResultRecords[first]->FullPath());
    // A running window is enough even if the stored path is empty or wrong, since LearnPath can
    // take the path from the running process.
    const bool satchel = exists && (SatchelAvailable() || WindowExists(kSatchelClass));
    const bool skiff = exists && (SkiffAvailable() || WindowExists(kSkiffClass));
    form_.SendBinderMenu->setVisible(satchel);
    form_.SkiffMenu->setVisible(skiff);
    form_.N18->menuAction()->setEnabled(satchel || skiff);
    // The hint is dropped only when both companions can be used; with just one of them it stays.
    SetHint(form_.N18->menuAction(),
            satchel && skiff ? QString() : QStringLiteral("初期では、各アプリの起動状態が必要"));
}

void Companions::Satchel1Click() {
    if (!SatchelAvailable()) return;
    if (WindowExists(kSatchelClass)) return;  // it is up already; it brings itself forward
    QProcess::startDetached(QString::fromStdString(form_.settings.SatchelPath), {});
}

void Companions::SpeedButton8Click(int tag) {
    const std::string& path = tag == 0 ? form_.settings.SatchelPath : form_.settings.SkiffPath;
    if (path.empty() || !QFileInfo(QString::fromStdString(path)).isFile()) return;
    // Started detached, so the companion goes on running after this program ends.
    QProcess::startDetached(QString::fromStdString(path), {});
}

// ---- sending

void Companions::LearnPath(const QString& windowClass, const QString& exeName, std::string& stored,
                           QAction* item) {
    // Takes the executable path from the process that owns the window. A path that is empty or has
    // another file name leaves the stored one as it is.
    const QString path = PeerExecutablePath(WindowProcessId(windowClass));
    if (path.isEmpty() || QFileInfo(path).fileName() != exeName) return;
    // Compared before stored is overwritten, so that SettingsChanged is called for a new path and
    // not on each send.
    const bool learned = stored != path.toStdString();
    stored = path.toStdString();
    SetBinderMenuHint(item, stored);
    if (learned) form_.SettingsChanged();
}

bool Companions::SendToSatchel(uint32_t code, const QByteArray& text) {
    // False means "no window" as well as "not delivered"; the menu handlers treat the two alike
    // and turn to the files.
    if (!WindowExists(kSatchelClass)) return false;
    LearnPath(kSatchelClass, kSatchelExe, form_.settings.SatchelPath, form_.SendBinderMenu);
    bool delivered = false;
    // Waits up to 5000 ms. The result is taken from delivered, and the peer's answer value is not
    // used.
    SendCompanionMessage(kSatchelClass, kOwnClass, code, MakeOstraPayload(text), 5000, &delivered);
    return delivered;
}

bool Companions::SendToSkiff(uint32_t code, const QString& text) {
    if (!WindowExists(kSkiffClass)) return false;
    LearnPath(kSkiffClass, kSkiffExe, form_.settings.SkiffPath, form_.SkiffMenu);
    bool delivered = false;
    // Skiff gets its text as UTF-16, where Satchel gets bytes; the rest of the steps match
    // SendToSatchel.
    SendCompanionMessage(kSkiffClass, kOwnClass, code, MakeOstraPayloadUtf16(text), 5000,
                         &delivered);
    return delivered;
}

void Companions::SendBinderMenuClick() {
    if (form_.ListView1->SelectedCount() == 0) return;
    // A running Satchel answers with its binder list; Timer1 carries on from there.
    if (!SendToSatchel(kCodeBinderList, QByteArray()) && SatchelAvailable())
        RegisterInSatchelFiles(QString::fromStdString(form_.settings.SatchelPath),
                               QStringLiteral("Satchel"));
}

void Companions::SkiffMenuClick() {
    if (form_.ListView1->SelectedCount() == 0) return;
    // SkiffAvailable is asked only after a failed send, and by then LearnPath may have corrected
    // the stored path.
    if (!SendToSkiff(kCodeBinderList, QString()) && SkiffAvailable())
        RegisterInSkiffFiles(QString::fromStdString(form_.settings.SkiffPath),
                             QStringLiteral("Skiff"));
}

QStringList Companions::SelectedNativePaths() const {
    QStringList paths;
    for (int row : form_.ListView1->SelectedRows()) {
        // A row number outside ResultRecords is skipped, so the result can be shorter than the
        // selection, or even empty.
        if (row < 0 || row >= static_cast<int>(form_.ResultRecords.size())) continue;
        paths << QFile::decodeName(
            QByteArray::fromStdString(form_.drives.ToNative(form_.ResultRecords[row]->FullPath())));
    }
    return paths;
}

int Companions::ExecBinderDialog(QDialog& dialog) {
    // The dialog runs its own event loop, in which Timer1 can fire again. The flag lets
    // Timer1Timer see that a dialog is still open.
    binderDialogOpen_ = true;
    const int result = GetDialogs().ExecDialog(dialog);
    binderDialogOpen_ = false;
    return result;
}

void Companions::Timer1Timer() {
    // Stopped before anything else, so that one start of the timer leads to one run and it does
    // not fire again behind the dialog.
    form_.Timer1->stop();
    // A peer that sends lists faster than the person answers would stack dialog on dialog.
    if (binderDialogOpen_) return;
    const bool satchel = form_.companion_->BinderSender() == kSatchelClass;
    TBinderAddDlg dialog(satchel ? TBinderAddDlg::Mode::Satchel : TBinderAddDlg::Mode::Skiff,
                         satchel ? QStringLiteral("Satchel") : QStringLiteral("Skiff"), &form_);
    QString text = ToQString(form_.companion_->BinderText());
    // With the CRs removed, lines ended by CR LF and by LF split alike: "A", CR LF, "B", CR LF
    // gives "A" and "B", and empty lines are skipped.
    text.remove(QLatin1Char('\r'));
    dialog.SetBinders(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    if (ExecBinderDialog(dialog) != QDialog::Accepted) return;
    const QString name = dialog.BinderName();
    // The selection is read after the dialog closes, not when the menu was clicked, so it may be
    // empty by now; then nothing is sent.
    const QStringList paths = SelectedNativePaths();
    if (name.isEmpty() || paths.isEmpty()) return;
    if (satchel) {
        // The payload is the name, the three characters @\@ and then the paths, each ended by CR
        // LF. Name "Work" with /a and /b gives Work@\@/a, CR LF, /b, CR LF.
        QByteArray payload = QByteArray::fromStdString(FromQString(name)) + "@\\@";
        for (const QString& path : paths) payload += QFile::encodeName(path) + "\r\n";
        SendToSatchel(kCodeRegister, payload);
    } else {
        // Here CR LF stands between the paths and not after the last one: Work@\@/a, CR LF, /b.
        SendToSkiff(kCodeRegister,
                    name + QStringLiteral("@\\@") + paths.join(QStringLiteral("\r\n")));
    }
}

}  // namespace kestrel
