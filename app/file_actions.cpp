/*
 * Carries out the user's actions on the rows of the result list: opening, showing in the file
 * manager, sending, copying and moving to the trash. Handlers turn selected rows into native paths
 * through the form's drive table, then pass these to the launcher, the copy routine or the trash.
 * Paths stay bytes on their way to other programs and are decoded only for display. Actions that
 * change files then bring the form's shared records and the row count back in line. Row numbers
 * hold only until records are removed, so the deleting methods work out afterwards which rows to
 * drop.
 */
#include "app/file_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <algorithm>
#include <unordered_set>

#include "app/file_dialogs.h"
#include "app/folder_browser.h"
#include "app/list_maintenance.h"
#include "app/main_window.h"
#include "app/result_list.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/applications.h"
#include "desktop/launcher.h"
#include "index/list_files.h"
#include "index/list_maintenance.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/file_copy.h"
#include "platform/find_entry.h"
#include "platform/trash.h"
#include "view/folder_entries.h"

namespace kestrel {

namespace {

// For what a person reads; what leaves for another program stays bytes (B).
QString Q(const std::string& native) {
    return QFile::decodeName(QByteArray::fromStdString(native));
}

QByteArray B(const std::string& native) {
    return QByteArray::fromStdString(native);
}

QList<QByteArray> Bytes(const std::vector<std::string>& natives) {
    QList<QByteArray> list;
    for (const std::string& native : natives) list << B(native);
    return list;
}

// "/a/b" gives "/a" and "/a" gives "/", not an empty string. A path without a slash comes back
// unchanged.
std::string Parent(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return native;
    return slash == 0 ? "/" : native.substr(0, slash);
}

std::string BaseName(const std::string& native) {
    const size_t slash = native.find_last_of('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How often a copy lets the window breathe (the progress and the cancel button).
constexpr qint64 kCopyPumpMs = 50;

}  // namespace

FileActions::FileActions(TOstraSearcher& form) : form_(form) {}

// An index outside the records yields an empty path instead of touching the vector, which lets
// callers test for empty rather than check the row.
std::string FileActions::RowPath(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= form_.ResultRecords.size()) return {};
    return form_.ResultRecords[static_cast<size_t>(row)]->FullPath();
}

std::string FileActions::NativeRowPath(int row) const {
    return form_.drives.ToNative(RowPath(row));
}

// Rows without a native path are dropped, so positions in the result need not match positions in
// the selection. Where that match matters, as in DeleteBrowsedSelection, the caller builds its own
// pair of lists.
std::vector<std::string> FileActions::SelectedNativePaths() const {
    std::vector<std::string> paths;
    for (int row : form_.ListView1->SelectedRows()) {
        std::string native = NativeRowPath(row);
        if (!native.empty()) paths.push_back(std::move(native));
    }
    return paths;
}

// ---- open

void FileActions::ListView1DblClick() {
    const QList<int> rows = form_.ListView1->SelectedRows();
    if (rows.isEmpty()) return;
    // Folder and drive rows browse inside the list.
    if (form_.browser_->BrowseIntoRow(rows.first())) return;
    // From here on the row is a file. A link file is either an application entry, which is started
    // without paths, or a pointer to something else, which is resolved and then browsed or opened.
    // A link that does not resolve ends the action, as does a path that no longer exists.
    std::string native = NativeRowPath(rows.first());
    if (native.empty()) return;
    if (EndsWith(native, TShellLink::kLinkExtension)) {
        const ListedEntry entry = ReadListedEntry(QByteArray::fromStdString(native));
        if (entry.isApplication) {
            StartListedEntry(entry, native, {}, /*offerText=*/true);
            return;
        }
        std::string target;
        if (form_.ShellLink1.GetLinkToPath(native, target) != kLinkResolved) return;
        native = target;
        if (DirectoryExistsNative(native)) {
            BrowseFolderOrShow(native);
            return;
        }
    }
    if (FileExistsNative(native)) OpenFile(native);
}

// The list works with program paths, so a native folder must first be mapped back to one.
void FileActions::BrowseFolderOrShow(const std::string& nativeFolder) {
    if (std::optional<std::string> program = form_.drives.ToProgram(nativeFolder)) {
        form_.browser_->BrowseInto(*program);
        return;
    }
    // A folder under no drive cannot be listed here: the file manager shows it.
    ShowInFileManager(QStringLiteral("ShowFolders"), nativeFolder, nativeFolder);
}

// The desktop's own opener goes first; the dialog for choosing an application appears only when
// that reports failure.
void FileActions::OpenFile(const std::string& nativePath) {
    if (!GetLauncher().OpenPath(B(nativePath))) OpenWith(nativePath);
}

// The file's type decides both the description in the dialog and the applications offered. Nothing
// starts unless the dialog is accepted and yields a choice.
void FileActions::OpenWith(const std::string& nativePath) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(Q(nativePath));
    TOpenWithDlg dialog(&form_, Q(BaseName(nativePath)), type.comment(),
                        ApplicationsFor(type.name()));
    if (GetDialogs().ExecDialog(dialog) != QDialog::Accepted) return;
    DesktopApplication application;
    if (dialog.Choice(application)) StartApplication(application, {nativePath});
}

// Decides whether an entry's command may run. An entry that is not runnable is at most shown as
// text, a trusted one starts at once, and any other needs the user's explicit yes. nativePaths are
// the files handed to the application and may be empty; offerText is true for a double click and
// false for the send-to menu, where opening the entry as text would not be what was asked for.
void FileActions::StartListedEntry(const ListedEntry& entry, const std::string& nativeEntry,
                                   const std::vector<std::string>& nativePaths, bool offerText) {
    if (!entry.runnable) {
        if (offerText) OpenAsText(nativeEntry);
        return;
    }
    if (entry.trusted) {
        StartApplication(entry.application, nativePaths);
        return;
    }
    // Anyone can leave such a file in a download or on a stick: its command runs only when the
    // user has read it and says so.
    QMessageBox question(
        QMessageBox::Warning, QStringLiteral("起動の確認"),
        QStringLiteral("「%1」は信頼されていない起動ファイルです（実行可能でないか、他のユーザーが"
                       "書き換えられる場所にあります）。\n\n次のコマンドを実行しますか？\n%2")
            .arg(Q(nativeEntry), entry.application.exec),
        QMessageBox::Yes | QMessageBox::Cancel, &form_);
    question.setObjectName("UntrustedEntryQuestion");
    question.button(QMessageBox::Yes)->setText(QStringLiteral("実行する"));
    if (offerText) {
        question.addButton(QMessageBox::Open);
        question.button(QMessageBox::Open)->setText(QStringLiteral("テキストとして開く"));
    }
    question.button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // Enter and Escape both land on Cancel, so dismissing the question by reflex does not run the
    // command.
    question.setDefaultButton(QMessageBox::Cancel);
    question.setEscapeButton(QMessageBox::Cancel);
    const int answer = GetDialogs().ExecDialog(question);
    if (answer == QMessageBox::Yes)
        StartApplication(entry.application, nativePaths);
    else if (answer == QMessageBox::Open && offerText)
        OpenAsText(nativeEntry);
}

void FileActions::OpenAsText(const std::string& nativePath) {
    // Not the desktop's opener: some desktops run a desktop entry handed to it.
    const QList<DesktopApplication> editors = ApplicationsFor(QStringLiteral("text/plain"));
    // The first application listed for plain text gets the file; with none installed, the user is
    // asked to choose one.
    if (editors.isEmpty())
        OpenWith(nativePath);
    else
        StartApplication(editors.first(), {nativePath});
}

// Expands the entry's command line with the given paths and starts it. Each failure shows its own
// message before false is returned, so callers need not report it again.
bool FileActions::StartApplication(const DesktopApplication& application,
                                   const std::vector<std::string>& nativePaths) {
    QByteArray program;
    QList<QByteArray> arguments;
    if (!ExpandExec(application, Bytes(nativePaths), program, arguments)) {
        GetDialogs().ShowMessage(
            &form_, QStringLiteral("「%1」を起動できませんでした。").arg(application.name));
        return false;
    }
    if (application.terminal) {
        // A program that talks to a terminal shows nothing without one.
        const QByteArray terminal = FindTerminal();
        if (terminal.isEmpty()) {
            GetDialogs().ShowMessage(
                &form_, QStringLiteral("「%1」は端末の中で動くプログラムですが、端末エミュレータが"
                                       "見つかりません。\n"
                                       "x-terminal-emulator (または環境変数 TERMINAL の端末) を"
                                       "インストールしてください。")
                            .arg(application.name));
            return false;
        }
        // The program is put in front first and "-e" in front of that, so the order matters: "vi"
        // with "a.txt" becomes the terminal's arguments "-e", "vi", "a.txt".
        arguments.prepend(program);
        arguments.prepend("-e");
        program = terminal;
    }
    if (GetLauncher().StartProgram(program, arguments)) return true;
    GetDialogs().ShowMessage(
        &form_, QStringLiteral("「%1」を起動できませんでした。").arg(application.name));
    return false;
}

// ---- file manager, properties

void FileActions::Explore1Click(QAction* item) {
    const QList<int> rows = form_.ListView1->SelectedRows();
    if (rows.isEmpty()) return;
    const std::string native = NativeRowPath(rows.first());
    if (native.empty()) return;
    // The tag on the menu item tells apart two commands that share this handler. A null item is
    // accepted and takes the file manager route.
    if (item && item->property("tag").toInt() == kOpenTagChooseApplication) {
        OpenWith(native);
        return;
    }
    if (DirectoryExistsNative(native))
        ShowInFileManager(QStringLiteral("ShowFolders"), native, native);
    else  // a file: its folder, with the file picked out where the file manager can
        ShowInFileManager(QStringLiteral("ShowItems"), native, Parent(native));
}

// Asks the file manager service first, since it can pick out a single item, and otherwise opens
// nativeFolder with the desktop's opener. For a file the caller therefore passes the parent as the
// folder: the fallback must open the folder, not the file. The message appears only when both ways
// fail.
void FileActions::ShowInFileManager(const QString& method, const std::string& nativePath,
                                    const std::string& nativeFolder) {
    DesktopLauncher& launcher = GetLauncher();
    if (launcher.CallFileManager(method, {B(nativePath)}) || launcher.OpenPath(B(nativeFolder)))
        return;
    GetDialogs().ShowMessage(
        &form_,
        QStringLiteral("「%1」をファイルマネージャで開けませんでした。\n"
                       "ファイルマネージャのサービス (org.freedesktop.FileManager1) がなく、%2")
            .arg(Q(nativeFolder),
                 FindProgram("xdg-open").isEmpty()
                     ? QStringLiteral("フォルダを開くプログラム (xdg-open) もインストールされて"
                                      "いません。")
                     : QStringLiteral("xdg-open もフォルダを開けませんでした。")));
}

void FileActions::Property1Click() {
    const QList<int> rows = form_.ListView1->SelectedRows();
    if (!rows.isEmpty()) ShowProperties(NativeRowPath(rows.first()));
}

// The file manager's own property window is preferred; the built-in dialog stands in when the
// service does not answer the call. An empty path or a vanished file is ignored.
void FileActions::ShowProperties(const std::string& nativePath) {
    if (nativePath.empty() || !PathExistsNative(nativePath)) return;
    if (GetLauncher().CallFileManager(QStringLiteral("ShowItemProperties"), {B(nativePath)}))
        return;
    TPropertiesDlg dialog(&form_, B(nativePath));
    GetDialogs().ExecDialog(dialog);
}

// ---- send to

std::vector<std::string> FileActions::ListSendToEntries(const std::string& folder) {
    std::vector<std::string> entries;
    FindRecord record;
    // The loop has no step of its own: it ends at the break when no further entry is found, or
    // never starts when the first search gives no handle. Hidden and system entries are left out.
    for (FindHandlePtr find = FindFirstEntry(folder, record); find;) {
        if (!(record.attributes & (kAttrHidden | kAttrSystem)))
            entries.push_back(folder + "/" + record.name);
        if (!FindNextEntry(*find, record)) break;
    }
    return entries;
}

QIcon FileActions::GetPathIcon(const std::string& nativePath) {
    return form_.shellIcons.Images().Icon(form_.shellIcons.GetShellIcon(nativePath), -1);
}

// Rebuilds the menu from the send-to folder on each call, so entries the user adds or removes
// there show up the next time. The default entries are made only when the folder itself is missing
// and could be created; a default the user deletes is not brought back while the folder exists.
void FileActions::FillSendToMenu() {
    const std::string folder = form_.ShellLink1.GetPath(CSIDL_SENDTO);
    if (folder.empty()) return;
    if (!DirectoryExistsNative(folder) && MakeDirectories(folder)) {
        // The first start: what this desktop offers. The user's desktop and documents folders
        // (links: sending copies into them), and mail when there is a program to write it.
        const std::string home = HomeFolder();
        const std::pair<int, const char*> folders[] = {{CSIDL_DESKTOP, "/デスクトップ"},
                                                       {CSIDL_PERSONAL, "/ドキュメント"}};
        for (const auto& [csidl, name] : folders) {
            const std::string target = form_.ShellLink1.GetPath(csidl);
            // A target equal to the home folder is left out, so no entry is made that would copy
            // straight into the home folder under the name of another one.
            if (!target.empty() && target != home && DirectoryExistsNative(target)) [[maybe_unused]]
                const int made = symlink(target.c_str(), (folder + name).c_str());
        }
        // The name carries the word SendToClick recognises.
        if (!FindProgram("xdg-email").isEmpty())
            WriteFileAtomically(folder + "/メール受信者.mapimail", "");
    }
    // Clearing deletes the actions the menu owns, and their connections go with them, so the
    // action pointers captured below do not outlive their actions.
    form_.SendToMenu->clear();
    std::vector<std::string> entries = ListSendToEntries(folder);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        // The caption is the file name without its last extension: "a.b.txt" shows as "a.b". An
        // application entry that can be read shows its own name instead.
        QString caption = QFileInfo(Q(entry)).completeBaseName();
        DesktopApplication application;
        if (EndsWith(entry, TShellLink::kLinkExtension) &&
            ReadDesktopApplication(Q(entry), application))
            caption = application.name;
        QAction* action = form_.SendToMenu->addAction(GetPathIcon(entry), caption);
        action->setStatusTip(Q(entry));
        action->setToolTip(Q(entry));
        action->setData(B(entry));  // the tip's text may not hold the name's bytes
        QObject::connect(action, &QAction::triggered, &form_,
                         [this, action] { SendToClick(action); });
    }
}

// Sends the selected rows to what the menu item stands for. Application entries are settled first;
// the rest is resolved as a link and then told apart by words in its path, before the tests for a
// folder and, last, a program to start with the paths.
void FileActions::SendToClick(QAction* item) {
    std::string target = item->data().toByteArray().toStdString();
    if (target.empty()) return;
    const std::vector<std::string> paths = SelectedNativePaths();
    if (paths.empty()) return;
    ListedEntry entry;
    if (EndsWith(target, TShellLink::kLinkExtension))
        entry =
            ReadListedEntry(QByteArray::fromStdString(target),
                            {QByteArray::fromStdString(form_.ShellLink1.GetPath(CSIDL_SENDTO))});
    if (entry.isApplication) {
        StartListedEntry(entry, target, paths, /*offerText=*/false);
        return;
    }
    form_.ShellLink1.GetLinkToPath(target, target);  // unresolved: as it is
    // Lower case makes the words below match however the entry's name is written.
    const QString lower = Q(target).toLower();
    if (lower.contains(QStringLiteral("desklink"))) {
        std::string name = BaseName(paths.front());
        // A dot at position 0 is no extension: "report.txt" is cut to "report", but ".profile"
        // stays whole. Only the first selected item gets a shortcut, and overwrite is off.
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.resize(dot);
        form_.ShellLink1.CreateLink2(paths.front(), form_.ShellLink1.GetPath(CSIDL_DESKTOP) + "/",
                                     name + " へのショートカット", /*overwrite=*/false);
    } else if (lower.contains(QStringLiteral("mydocs"))) {
        CopyFilesTo(form_.ShellLink1.GetPath(CSIDL_PERSONAL), paths);
    } else if (lower.contains(QStringLiteral(".mapimail"))) {
        QList<QByteArray> arguments;
        // Each path gets its own "--attach" in front of it, so two files make four arguments.
        for (const std::string& path : paths) arguments << "--attach" << B(path);
        if (FindProgram("xdg-email").isEmpty())
            GetDialogs().ShowMessage(
                &form_, QStringLiteral("メールを作成できませんでした。\nメールを作成するプログラム "
                                       "(xdg-email) がインストールされていません。"));
        else if (!GetLauncher().StartProgram("xdg-email", arguments))
            GetDialogs().ShowMessage(&form_, QStringLiteral("メールを作成できませんでした。\n"
                                                            "xdg-email を起動できませんでした。"));
    } else if (DirectoryExistsNative(target)) {
        CopyFilesTo(target, paths);
    } else {
        if (!GetLauncher().StartProgram(B(target), Bytes(paths)))
            GetDialogs().ShowMessage(
                &form_, QStringLiteral("「%1」を起動できませんでした。").arg(Q(BaseName(target))));
    }
}

// ---- copy into a folder

void FileActions::CopyFilesTo(const std::string& nativeFolder,
                              const std::vector<std::string>& nativePaths) {
    if (nativePaths.empty() || nativeFolder.empty()) return;
    TCopyProgressDlg progress(&form_);
    progress.setModal(true);
    progress.show();
    QElapsedTimer sincePump;
    sincePump.start();
    CopyCallbacks callbacks;
    callbacks.progress = [&](const CopyProgress& state) {
        // Events are handled at most once per interval, since doing it at each report would slow
        // the copy. The cancel state is returned on each call, but a click can only register when
        // events have been processed.
        if (sincePump.elapsed() >= kCopyPumpMs) {
            progress.Show(Q(state.current), state.bytesDone, state.bytesTotal, state.filesDone,
                          state.filesTotal);
            QApplication::processEvents();
            sincePump.restart();
        }
        return !progress.Cancelled();
    };
    callbacks.askOverwrite = [&](const std::string& target) {
        QMessageBox question(
            QMessageBox::Question, QStringLiteral("上書きの確認"),
            QStringLiteral("「%1」は既に存在します。\n上書きしますか？").arg(Q(target)),
            QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::Cancel,
            &progress);
        question.setObjectName("OverwriteQuestion");
        switch (GetDialogs().ExecDialog(question)) {
            case QMessageBox::Yes:
                return OverwriteAnswer::Yes;
            case QMessageBox::YesToAll:
                return OverwriteAnswer::YesToAll;
            case QMessageBox::No:
                return OverwriteAnswer::No;
            // Escape or closing the question counts as Cancel, so an unanswered question does not
            // overwrite the file.
            default:
                return OverwriteAnswer::Cancel;
        }
    };
    CopyResult result = CopyIntoFolder(nativePaths, nativeFolder, callbacks);
    progress.hide();
    if (!result.error.empty())
        GetDialogs().ShowMessage(&form_, QStringLiteral("コピーできませんでした。\n%1")
                                             .arg(QString::fromStdString(result.error)));
    // Copied files get rows only if the list is showing the very folder they went into, not search
    // hits or another folder. This also happens after an error, as part of the files may have
    // arrived.
    const std::string browsed = form_.drives.ToNative(form_.BrowsedFolder);
    if (!form_.BrowsedFolder.empty() && !form_.ShowingSearchResults && browsed == nativeFolder)
        RefreshBrowsedEntries(result.copied);
}

// Reads the given entries afresh from disk and puts them in the list. A path outside the browsed
// folder or one that can no longer be read is passed over. A record of the same name is replaced
// in place and keeps its row; a new name is appended at the end, without sorting.
void FileActions::RefreshBrowsedEntries(const std::vector<std::string>& nativePaths) {
    if (form_.BrowsedFolder.empty()) return;
    form_.browser_->FinishDetails();  // records are replaced below
    const std::string browsed = form_.drives.ToNative(form_.BrowsedFolder);
    for (const std::string& native : nativePaths) {
        if (Parent(native) != browsed) continue;
        FindRecord entry;
        std::optional<std::string> program = form_.drives.ToProgram(native);
        if (!program || !StatEntry(native, entry)) continue;
        auto record = std::make_unique<LISTDATA>();
        StoreFoundEntry(*record, *program, entry, /*isFile=*/!entry.isDirectory);
        // GetShellIcon leaves the overlay and type name in shared fields, so both must be taken
        // before the next lookup replaces them.
        record->ImageIndex = form_.shellIcons.GetShellIcon(native);
        record->OverlayIndex = form_.shellIcons.LastOverlay;
        record->TypeName = form_.shellIcons.LastTypeName;
        record->IconDone = true;
        auto same =
            std::find_if(form_.ResultRecords.begin(), form_.ResultRecords.end(),
                         [&](const auto& row) { return RecordNameView(*row) == record->Name(); });
        if (same != form_.ResultRecords.end())
            *same = std::move(record);
        else
            form_.ResultRecords.push_back(std::move(record));
    }
    // The model is told the new count only after the records are complete, so it is not given a
    // count that runs ahead of them.
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
}

// ---- delete

void FileActions::Delete1Click() {
    // The order matters: search hits are tested first, whatever the state of the pickup button. In
    // the pickup list the command removes entries from that list, while the other two branches
    // move files to the trash.
    if (form_.ShowingSearchResults)
        DeleteSearchHits();
    else if (form_.HitListSpBtn->isChecked())
        form_.pickup_->RemoveFromPickupList();
    else
        DeleteBrowsedSelection();
}

// Returns the indices into nativePaths that were moved, in ascending order. An empty result can
// mean nothing to do, a refusal or failure of each item; declined is true only for a refusal.
std::vector<size_t> FileActions::TrashAfterQuestion(const std::vector<std::string>& nativePaths,
                                                    bool& declined) {
    declined = false;
    if (nativePaths.empty()) return {};
    const QString question =
        nativePaths.size() == 1
            ? QStringLiteral("「%1」をゴミ箱に移動しますか？").arg(Q(BaseName(nativePaths[0])))
            : QStringLiteral("%1 個の項目をゴミ箱に移動しますか？").arg(nativePaths.size());
    if (!GetDialogs().AskYesNo(&form_, QStringLiteral("削除の確認"), question)) {
        declined = true;
        return {};
    }
    form_.SetWaitCursor(true);
    std::vector<size_t> moved;
    QStringList failures;
    for (size_t i = 0; i < nativePaths.size(); ++i) {
        std::string reason;
        if (MoveToTrash(nativePaths[i], reason))
            moved.push_back(i);
        else
            failures << Q(nativePaths[i]) + QStringLiteral(" (") + QString::fromStdString(reason) +
                            u')';
    }
    form_.SetWaitCursor(false);
    // At most ten failures are listed, to keep the message box on the screen when many items fail.
    // The returned indices still cover the whole list.
    if (!failures.isEmpty())
        GetDialogs().ShowMessage(&form_, QStringLiteral("ゴミ箱に移動できませんでした。\n") +
                                             failures.mid(0, 10).join(u'\n'));
    return moved;
}

// Splits the selection by what is still on disk: missing entries leave the search list straight
// away, present ones go to the trash after a question.
void FileActions::DeleteSearchHits() {
    const QList<int> rows = form_.ListView1->SelectedRows();
    if (rows.isEmpty()) return;
    // Neither the files nor the list change while an update fills the list.
    if (!form_.maintenance_->MayChangeList(QStringLiteral("検索結果のファイルを削除"))) return;
    // Missing entries leave the search list below: no scan may read it then.
    form_.StopSearchThreadsAndWait();
    form_.SetWaitCursor(true);
    // Entries whose files are already gone leave the list at once, without a question.
    QList<int> missingRows;
    std::vector<std::string> missingFolders;
    // present and presentPaths grow together, so an index returned by TrashAfterQuestion finds the
    // record for its path.
    std::vector<const LISTDATA*> present;
    std::vector<std::string> presentPaths;
    for (int row : rows) {
        const LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
        if (PathExists(form_.drives, record.FullPath())) {
            present.push_back(&record);
            presentPaths.push_back(form_.drives.ToNative(record.FullPath()));
            continue;
        }
        if (record.Kind == kKindDrive) continue;
        // Made durable by the owner's journal within a moment; during a save of the whole list
        // it follows when that save ends.
        const ListOwner::ChangeResult removal =
            form_.owner_->RemoveMissing(record.FullPath(), record.Kind);
        // A deferred removal counts as done for the display, so the row goes now even though the
        // list follows later. If nothing was removed or deferred, the row stays.
        if (removal.status == ListOwner::ChangeStatus::Deferred || removal.removed > 0) {
            missingRows << row;
            if (record.Kind == kKindFolder) missingFolders.push_back(record.FullPath());
        }
    }
    if (!missingRows.isEmpty()) {
        // Rows beneath a missing folder went with its subtree, whether selected or not.
        form_.maintenance_->RemoveRows(
            missingRows + form_.maintenance_->RowsBeneath(missingFolders), /*hits=*/true);
        form_.ShowListInfo();
    }
    form_.SetWaitCursor(false);
    bool declined = false;
    const std::vector<size_t> moved = TrashAfterQuestion(presentPaths, declined);
    // This also covers a declined question, as nothing has been moved then either.
    if (moved.empty()) return;
    // The rows of the moved files, found again by their records (the list may have shrunk).
    std::unordered_set<const LISTDATA*> movedRecords;
    // Row numbers taken before the missing rows were removed may be off by now: with row 2 gone,
    // old row 5 is row 4. The record addresses still identify the rows, and they are only compared
    // here, not followed.
    for (size_t i : moved) movedRecords.insert(present[i]);
    QList<int> movedRows;
    for (size_t row = 0; row < form_.ResultRecords.size(); ++row)
        if (movedRecords.count(form_.ResultRecords[row].get())) movedRows << static_cast<int>(row);
    form_.maintenance_->RunRemoveRows(movedRows);
}

void FileActions::DeleteBrowsedSelection() {
    const QList<int> rows = form_.ListView1->SelectedRows();
    if (rows.isEmpty()) return;
    // paths and pathRows are filled in step, so paths[i] always belongs to row pathRows[i]
    // although some rows are skipped.
    std::vector<std::string> paths;
    QList<int> pathRows;
    for (int row : rows) {
        std::string native = NativeRowPath(row);
        // A drive row stands for a whole drive: never moved anywhere.
        if (native.empty() || form_.ResultRecords[static_cast<size_t>(row)]->Kind == kKindDrive)
            continue;
        paths.push_back(std::move(native));
        pathRows << row;
    }
    bool declined = false;
    const std::vector<size_t> moved = TrashAfterQuestion(paths, declined);
    // A refusal leaves the list untouched. If the user agreed but nothing could be moved, the
    // method goes on, so that the rows that stayed are read again.
    if (declined) return;
    QList<int> movedRows;
    std::vector<std::string> stayed;
    size_t next = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Walks both lists once, relying on the ascending indices. With four paths and moved {0,
        // 2}, the rows of 0 and 2 are collected and paths 1 and 3 stay.
        if (next < moved.size() && moved[next] == i) {
            movedRows << pathRows[static_cast<qsizetype>(i)];
            ++next;
        } else {
            stayed.push_back(paths[i]);
        }
    }
    form_.maintenance_->RemoveRows(movedRows, /*hits=*/false);
    // Set here as well because RefreshBrowsedEntries returns before its own update when no folder
    // is being browsed. The removal comes first, so the refresh looks up names among the remaining
    // records.
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
    RefreshBrowsedEntries(stayed);
}

}  // namespace kestrel
