// What the window tests share: a temporary application folder with its search list and
// data/drives.ini, windows made over it, and the reads and waits on a window's rows. Main thread
// only, like the windows.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "index/search_list.h"
#include "test_support.h"

namespace kestrel::testing {

// Answers message boxes without showing them and remembers what was said and asked; a dialog it
// is asked to run still runs (tests that meet one override ExecDialog).
class RecordingDialogs : public Dialogs {
  public:
    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    bool AskYesNo(QWidget*, const QString& title, const QString& text) override {
        titles << title;
        questions << text;
        return answer;
    }
    QStringList messages, titles, questions;
    bool answer = false;
};

// A list entry written and made on one fixed day, so that the date columns are known.
EntryInfo FixtureEntry(uint8_t attributes, uint64_t kilobytes);

// A window that does not listen for companions (a test's window must not meet the user's
// programs), over the application folder `appDir`.
MainWindowOptions WindowOptions(const std::string& appDir);
// Such a window with the folder's search list loaded.
std::unique_ptr<TOstraSearcher> MakeLoadedWindow(const std::string& appDir);

// Saves `list` as the search list of the data root `dataRoot` (a folder path ending in '/', the
// program's folder for a portable copy) and writes its data/drives.ini.
void SaveAppFolder(const std::string& dataRoot, const SearchList& list,
                   const std::vector<std::pair<char, std::string>>& drives);

// How the program under test is set up: a portable copy keeps data/ beside the program; an
// installed one has nothing there and keeps its data in $XDG_DATA_HOME/kestrel/data/.
enum class Copy { Portable, Installed };

// A fresh folder, removed with everything in it when the object goes; drive X: is its folder
// "x". A portable copy's program folder is the fixture's folder itself; an installed copy's is
// its empty "program" folder, with XDG_DATA_HOME set to its "xdg" folder while the fixture lives
// (the newest installed fixture's, when a test makes the next before the last one goes).
// Installs the given dialogs until it goes or a newer fixture installs its own (a test that
// starts over makes the next fixture before the last one goes).
class WindowFixture {
  public:
    explicit WindowFixture(Dialogs* dialogs = nullptr, Copy copy = Copy::Portable);
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;  // owns the folder and the dialogs' place
    WindowFixture& operator=(const WindowFixture&) = delete;

    const std::string& Path() const { return dir_.Path(); }
    std::string operator/(std::string_view relative) const { return dir_ / relative; }
    // The program's folder (no trailing "/"), and the folder whose data/ holds the lists and
    // settings (with a trailing "/"), as the window is to find them.
    const std::string& AppDir() const { return appDir_; }
    const std::string& DataRoot() const { return dataRoot_; }
    // A file of the data folder.
    std::string Data(std::string_view name) const {
        return dataRoot_ + "data/" + std::string(name);
    }
    // The drive's folder, and the native path of `relative` on it.
    std::string DriveFolder(char letter) const;
    std::string OnDrive(char letter, std::string_view relative) const {
        return DriveFolder(letter) + "/" + std::string(relative);
    }
    // Saves the search list and maps each of `letters` to its folder, making the empty ones.
    void SaveList(const SearchList& list, std::string_view letters = "C") const;
    std::unique_ptr<TOstraSearcher> MakeWindow() const { return MakeLoadedWindow(AppDir()); }

  private:
    TempDir dir_;
    std::string appDir_, dataRoot_;
    bool installed_ = false;
};

// The texts a column shows, top to bottom; Names is the name column.
QStringList Column(const TOstraSearcher& window, int column);
QStringList Names(const TOstraSearcher& window);
// Waits (10 s at most, else fails the test) for the running search to end.
void WaitForSearch(const TOstraSearcher& window);
// Types the query into an emptied search box and waits for its rows.
void Search(TOstraSearcher& window, const QString& text);

// The user's clicks on a shown window: a column header of the report view, and the row of `name`
// in the view shown (scrolled into view first).
void ClickHeader(TOstraSearcher& window, int column);
void ClickRow(TOstraSearcher& window, const QString& name,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Selects exactly the rows of the names, as a click and ctrl-clicks would (no need to show the
// window); a name without a row fails the test.
void SelectNames(TOstraSearcher& window, const QStringList& names);
// The names of the selected rows, sorted, and of the current row (empty when there is none).
QStringList SelectedNames(const TOstraSearcher& window);
QString CurrentName(const TOstraSearcher& window);

}  // namespace kestrel::testing
