// Companions: registration through the companions' data files, and the merge into Plover.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/binder_dialog.h"
#include "app/companions.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "platform/atomic_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel {

namespace {

// Looks the effective user up in the account database and falls back to the USER variable when
// there is no entry. RegisterInSkiffFiles uses the result as a folder name: for user "hana" the
// files are sought under data/hana/.
QString UserName() {
    if (const passwd* entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString MissingTitles(const QString& path) {
    return path + QStringLiteral("\nファイルが見つかりません！");
}

QString CreationQuestion(const QString& binder) {
    return QStringLiteral("'") + binder +
           QStringLiteral("' の名前で新しいバインダーを作成しますか？");
}

// A copy that never leaves a half file under the target's name; an executable stays one.
bool CopyFileAtomically(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = source.readAll();
    // readAll hands back whatever it got even when reading broke off, so the error is asked for
    // separately. Without this test a truncated copy could be committed over a good target.
    if (source.error() != QFile::NoError) return false;
    AtomicFile target(QFile::encodeName(to).toStdString());
    if (!target.Open() || !target.Write(std::string_view(bytes.constData(), bytes.size())) ||
        !target.Finish())
        return false;
    // The mode goes onto the temporary file before Commit, so the target's name never shows a
    // program that lacks its execute bits. The mask drops the file type and keeps the permission
    // bits: 0100755 becomes 0755. A failed stat does not stop the copy.
    struct stat info {};
    if (::stat(QFile::encodeName(from).constData(), &info) == 0)
        ::chmod(target.TemporaryPath().c_str(), info.st_mode & 07777);
    return target.Commit();
}

}  // namespace

// A folder row gives its whole path and an empty file name; a file row is split at the last slash.
// "/home/a/b.txt" gives "/home/a" and "b.txt", while "/b.txt" has its slash at 0 and gives "/" and
// "b.txt". Rows out of range or without a native path are skipped, so the result can be shorter
// than the selection. The split is done on bytes and decoded only for the QString form.
template <class Text>
QList<BinderItem<Text>> Companions::SelectedItems() const {
    QList<BinderItem<Text>> items;
    for (int row : form_.ListView1->SelectedRows()) {
        if (row < 0 || row >= static_cast<int>(form_.ResultRecords.size())) continue;
        const LISTDATA& record = *form_.ResultRecords[row];
        QByteArray native = QByteArray::fromStdString(form_.drives.ToNative(record.FullPath()));
        if (native.isEmpty()) continue;
        BinderItem<QByteArray> item{native, {}};
        if (record.Kind == kKindFile) {
            const qsizetype slash = native.lastIndexOf('/');
            item.fileName = native.mid(slash + 1);
            item.folder = slash <= 0 ? QByteArray("/") : native.left(slash);
        }
        if constexpr (std::is_same_v<Text, QByteArray>)
            items.append(item);
        else
            items.append({QFile::decodeName(item.folder), QFile::decodeName(item.fileName)});
    }
    return items;
}

void Companions::FileProblem(const QString& path, CompanionFile problem) {
    if (problem == CompanionFile::Missing)
        GetDialogs().ShowMessage(&form_, MissingTitles(path));
    else
        GetDialogs().ShowMessage(&form_, QStringLiteral("「%1」を読み込めません。").arg(path));
}

// Works in the data folder beside the program at path. The title list must load before the dialog
// can open; cancelling, an empty binder name or a declined question leaves before the first write.
void Companions::RegisterInSatchelFiles(const QString& path, const QString& name) {
    const QString data = QFileInfo(path).path() + QStringLiteral("/data/");
    const QString titlesPath = data + QStringLiteral("titlelist.txt");
    QList<QByteArray> titles;
    if (const CompanionFile read = ReadCodePageLines(titlesPath, titles);
        read != CompanionFile::Loaded)
        return FileProblem(titlesPath, read);
    TBinderAddDlg dialog(TBinderAddDlg::Mode::Satchel, name, &form_);
    QStringList titleTexts;
    for (const QByteArray& title : titles) titleTexts << ToQString(title.toStdString());
    dialog.SetBinders(titleTexts);
    if (ExecBinderDialog(dialog) != QDialog::Accepted) return;
    const QByteArray binder = QByteArray::fromStdString(FromQString(dialog.BinderName()));
    if (binder.isEmpty()) return;

    // Both INI files are read whole before anything is written: one that cannot be read is
    // never replaced by what little was understood of it.
    IniLines<QByteArray> folders, selections;
    const QString foldersPath = data + QStringLiteral("folderlist.ini");
    const QString selectionsPath = data + QStringLiteral("selectlist.ini");
    // Unlike the title list, either INI file may be missing, as for a first registration; any
    // other reading problem ends the method with the disk untouched.
    for (const auto& [file, lines] :
         {std::pair{foldersPath, &folders.lines}, std::pair{selectionsPath, &selections.lines}}) {
        const CompanionFile read = ReadCodePageLines(file, *lines);
        if (read != CompanionFile::Loaded && read != CompanionFile::Missing)
            return FileProblem(file, read);
    }
    // The question depends on the section in the folder list, not on the title list, so a binder
    // that has a title but no section is still asked about.
    if (!folders.HasSection(binder) &&
        !GetDialogs().AskYesNo(&form_, QStringLiteral("作成確認"),
                               CreationQuestion(dialog.BinderName())))
        return;
    if (!titles.contains(binder)) {
        titles.append(binder);
        WriteCodePageLines(titlesPath, titles);
    }
    // Registration works on the lines held in memory; the two writes after it carry the result to
    // disk.
    RegisterInBinder(folders, selections, binder, SelectedItems<QByteArray>());
    WriteCodePageLines(selectionsPath, selections.lines);
    WriteCodePageLines(foldersPath, folders.lines);
}

// Follows the same course as RegisterInSatchelFiles with UTF-16 files in a folder per user. The
// difference is in what a "no" does: cancelling the dialog or giving no name writes nothing, but
// declining to create the binder skips only the registration and still reaches the two writes at
// the end.
void Companions::RegisterInSkiffFiles(const QString& path, const QString& name) {
    const QString data =
        QFileInfo(path).path() + QStringLiteral("/data/") + UserName() + QLatin1Char('/');
    const QString titlesPath = data + QStringLiteral("titlelist.utx");
    QStringList titles;
    if (const CompanionFile read = ReadUtf16Lines(titlesPath, titles, /*titleFile=*/true);
        read != CompanionFile::Loaded)
        return FileProblem(titlesPath, read);
    TBinderAddDlg dialog(TBinderAddDlg::Mode::Skiff, name, &form_);
    dialog.SetBinders(titles);

    IniLines<QString> folders, selections;
    const QString foldersPath = data + QStringLiteral("folderlist.inu");
    const QString selectionsPath = data + QStringLiteral("selectlist.inu");
    for (const auto& [file, lines] :
         {std::pair{foldersPath, &folders.lines}, std::pair{selectionsPath, &selections.lines}}) {
        const CompanionFile read = ReadUtf16Lines(file, *lines);
        if (read != CompanionFile::Loaded && read != CompanionFile::Missing)
            return FileProblem(file, read);
    }
    if (ExecBinderDialog(dialog) != QDialog::Accepted) return;
    const QString binder = dialog.BinderName();
    if (binder.isEmpty()) return;
    const bool create =
        folders.HasSection(binder) ||
        GetDialogs().AskYesNo(&form_, QStringLiteral("作成確認"), CreationQuestion(binder));
    if (create) {
        bool listed = false;
        // A title line can hold more than the binder's name, so only its name part is compared.
        // Comparing whole lines would list an existing binder a second time.
        for (const QString& title : titles) listed = listed || BinderNamePart(title) == binder;
        if (!listed) {
            titles.append(binder);
            WriteUtf16Lines(titlesPath, titles);
        }
        RegisterInBinder(folders, selections, binder, SelectedItems<QString>());
    }
    // Skiff expects both files rewritten, also when nothing was added.
    WriteUtf16Lines(foldersPath, folders.lines);
    WriteUtf16Lines(selectionsPath, selections.lines);
}

// Copies the running program into Plover's folder, replacing one of the same name. If that copy
// fails the method stops there: no data is copied, no message appears and the menu item stays.
void Companions::N10Click() {
    const QDir plover(ploverDir_);
    if (!plover.exists()) return;
    const QString program = QCoreApplication::applicationFilePath();
    if (!CopyFileAtomically(program, plover.filePath(QFileInfo(program).fileName()))) return;
    const QString appDir = QString::fromStdString(form_.AppDir);
    for (const char* file : {"data/searchdata.ini", "data/sachfile.txt", "data/sach.txt",
                             "data/sachinfo1.txt", "data/sachinfo2.txt"}) {
        // Data files already in Plover's folder are kept, so merging again does not overwrite
        // settings made there; the help page below is copied each time. AppDir is joined without a
        // separator and so has to end in a slash.
        const QString target = plover.filePath(QLatin1String(file));
        if (!QFileInfo::exists(target)) CopyFileAtomically(appDir + QLatin1String(file), target);
    }
    CopyFileAtomically(appDir + QStringLiteral("Help/Kestrel.htm"),
                       plover.filePath(QStringLiteral("Help/Kestrel.htm")));
    const QString title = QString::fromUtf8(kTitle);
    GetDialogs().ShowMessage(
        &form_, QStringLiteral("Plover") + QStringLiteral("との統合が終わりました。\n") + title +
                    QStringLiteral("は、") + QStringLiteral("Plover") +
                    QStringLiteral("のタスクトレイアイコンのメニューから開くことができます。\n尚、"
                                   "現在ご使用の") +
                    title + QStringLiteral("は、フォルダごと削除して下さい"));
    form_.N10->setVisible(false);
}

// The template's body is visible only in this source file. These instantiations give other source
// files something to link against; a further text type needs its own line here.
template QList<BinderItem<QByteArray>> Companions::SelectedItems<QByteArray>() const;
template QList<BinderItem<QString>> Companions::SelectedItems<QString>() const;

}  // namespace kestrel
