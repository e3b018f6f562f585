// The file commands on the list's rows: open (and open with our application chooser), the file
// manager, properties, the send-to menu and its folder, copying files into a folder with
// progress, deleting to the trash in all three views, and bringing a browsed folder's rows up to
// date. Paths leave the program as native paths, each one argument; no shell is involved.
// Main thread.
#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <string>
#include <vector>

class QAction;

namespace kestrel {

class TOstraSearcher;

class FileActions {
  public:
    explicit FileActions(TOstraSearcher& form);
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void ListView1DblClick();
    void Explore1Click(QAction* item);
    void Property1Click();
    void SendToClick(QAction* item);
    void Delete1Click();

    // The program path of a row: its record's path ("C:\" for a drive row).
    std::string RowPath(int row) const;
    std::string NativeRowPath(int row) const;
    // The native paths of the selected rows, in row order.
    std::vector<std::string> SelectedNativePaths() const;

    void OpenFile(const std::string& nativePath);
    void OpenWith(const std::string& nativePath);
    void ShowProperties(const std::string& nativePath);
    // Creates the send-to folder with its first entries when missing and fills the submenu.
    void FillSendToMenu();
    static std::vector<std::string> ListSendToEntries(const std::string& folder);
    QIcon GetPathIcon(const std::string& nativePath);
    // Copies into the folder with a progress dialog; a copy into the browsed folder shows up in
    // the list.
    void CopyFilesTo(const std::string& nativeFolder, const std::vector<std::string>& nativePaths);
    // The rows of the paths in the browsed folder read again from the disk (new rows for new
    // names); paths that are gone keep their rows as they were.
    void RefreshBrowsedEntries(const std::vector<std::string>& nativePaths);
    void DeleteBrowsedSelection();

  private:
    void DeleteSearchHits();
    // Moves the paths to the trash after one question; the indices of those moved. A message
    // names the ones that stayed.
    std::vector<size_t> TrashAfterQuestion(const std::vector<std::string>& nativePaths,
                                           bool& declined);
    bool StartApplication(const struct DesktopApplication& application,
                          const std::vector<std::string>& nativePaths);
    // A desktop entry met among the user's files: run when trusted, else only after a question
    // that shows its command (which may offer to open it as text instead).
    void StartListedEntry(const struct ListedEntry& entry, const std::string& nativeEntry,
                          const std::vector<std::string>& nativePaths, bool offerText);
    void OpenAsText(const std::string& nativePath);
    void BrowseFolderOrShow(const std::string& nativeFolder);
    // The file manager's method on the path, else the folder opened by the desktop, else a
    // message that names what is missing.
    void ShowInFileManager(const QString& method, const std::string& nativePath,
                           const std::string& nativeFolder);

    TOstraSearcher& form_;
};

}  // namespace kestrel
