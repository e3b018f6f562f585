/*
 * Builds the application folders that the window tests run over, and drives and reads the windows
 * made there. A fixture lays out a portable or an installed copy, SaveList fills it with a search
 * list and a drive table, and MakeLoadedWindow opens a window on it; the other functions type,
 * click and select in that window and read its rows through the model. The dialogs and
 * XDG_DATA_HOME belong to the whole process, so file-level state records who holds them and what
 * to put back. Save the list before making the window, because the list is loaded while the window
 * is made.
 */
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <optional>

#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "index/list_files.h"
#include "window_child.h"

namespace kestrel::testing {

EntryInfo FixtureEntry(uint8_t attributes, uint64_t kilobytes) {
    return EntryInfo{PackTimeText("2026/01/01 00:00"), PackTimeText("2026/01/01 00:00"), attributes,
                     kilobytes};
}

MainWindowOptions WindowOptions(const std::string& appDir) {
    MainWindowOptions options;
    options.appDir = QString::fromStdString(appDir);
    options.listenForCompanions = false;
    return options;
}

std::unique_ptr<TOstraSearcher> MakeLoadedWindow(const std::string& appDir) {
    auto window = std::make_unique<TOstraSearcher>(WindowOptions(appDir));
    window->LoadSearchList();
    return window;
}

void SaveAppFolder(const std::string& dataRoot, const SearchList& list,
                   const std::vector<std::pair<char, std::string>>& drives) {
    // QVERIFY returns from this helper alone when it fails: drives.ini is then not written, the
    // test is marked failed, and the caller still goes on.
    QVERIFY(SaveSearchList(dataRoot, list));
    WriteDrivesIni(dataRoot, drives);
}

namespace {
// The fixture whose dialogs are installed.
const WindowFixture* dialogsOwner = nullptr;

// XDG_DATA_HOME as it was before the first installed fixture, and the folders of the installed
// fixtures alive, oldest first: the newest one's is the variable's value.
std::optional<std::string> dataHomeBefore;
std::vector<std::string> dataHomes;

// Brings the variable in line with the list: the newest folder while a fixture is alive, else the
// value from before, where an empty optional means that it was unset and is unset again.
void SetDataHome() {
    const std::optional<std::string>& value =
        dataHomes.empty() ? dataHomeBefore : std::optional<std::string>(dataHomes.back());
    if (value)
        setenv("XDG_DATA_HOME", value->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
}  // namespace

WindowFixture::WindowFixture(Dialogs* dialogs, Copy copy) {
    if (copy == Copy::Portable) {
        appDir_ = dir_.Path();
        dataRoot_ = dir_.Path() + "/";
    } else {
        appDir_ = dir_ / "program";
        MakeDir(appDir_);
        // Only the first of overlapping fixtures saves the variable; a later one would save a
        // fixture's folder instead of the outer value.
        if (dataHomes.empty()) {
            const char* before = std::getenv("XDG_DATA_HOME");
            dataHomeBefore = before ? std::optional<std::string>(before) : std::nullopt;
        }
        installed_ = true;
        dataHomes.push_back(dir_ / "xdg");
        SetDataHome();
        dataRoot_ = dir_ / "xdg/kestrel/";
        MakeDir(dataRoot_ + "data");
    }
    if (!dialogs) return;
    SetDialogsForTesting(dialogs);
    dialogsOwner = this;
}

WindowFixture::~WindowFixture() {
    if (installed_) {
        // Removes by value, not from the end, since the older fixture may go first: with A and B
        // alive, the end of A leaves B's folder in force, and the end of B restores the old value.
        std::erase(dataHomes, dir_ / "xdg");
        SetDataHome();
    }
    // A newer fixture has put its own dialogs in place; clearing them here would take them from
    // it.
    if (dialogsOwner != this) return;
    SetDialogsForTesting(nullptr);
    dialogsOwner = nullptr;
}

std::string WindowFixture::DriveFolder(char letter) const {
    // Expects an upper-case letter: 'C' - 'A' + 'a' is 'c'.
    return dir_.Path() + "/" + static_cast<char>(letter - 'A' + 'a');
}

void WindowFixture::SaveList(const SearchList& list, std::string_view letters) const {
    std::vector<std::pair<char, std::string>> drives;
    for (char letter : letters) {
        MakeDir(DriveFolder(letter));
        drives.emplace_back(letter, DriveFolder(letter));
    }
    SaveAppFolder(dataRoot_, list, drives);
}

QStringList Column(const TOstraSearcher& window, int column) {
    QStringList texts;
    const QAbstractItemModel& model = *window.Model();
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, column), Qt::DisplayRole).toString();
    return texts;
}

QStringList Names(const TOstraSearcher& window) {
    return Column(window, 0);
}

void WaitForSearch(const TOstraSearcher& window) {
    QTRY_VERIFY_WITH_TIMEOUT(window.Flags().SearchIdle.load(), 10000);
}

void Search(TOstraSearcher& window, const QString& text) {
    auto* edit = Child<QLineEdit>(window, "Edit1");
    edit->clear();
    QTest::keyClicks(edit, text);
    WaitForSearch(window);
}

void ClickHeader(TOstraSearcher& window, int column) {
    QHeaderView* header = Child<TMyListView>(window, "ListView1")->GetColumnHandle();
    // The middle of the section in viewport coordinates: a section at x 100 that is 60 wide is
    // clicked at x 130.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void ClickRow(TOstraSearcher& window, const QString& name, Qt::KeyboardModifiers modifiers) {
    const int row = static_cast<int>(Names(window).indexOf(name));
    QVERIFY2(row >= 0, qPrintable(name));
    QAbstractItemView* view = Child<TMyListView>(window, "ListView1")->CurrentView();
    const QModelIndex index = window.Model()->index(row, 0);
    // Scroll first: visualRect depends on the scroll position, and a click outside the viewport
    // would miss the row.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      view->visualRect(index).center());
}

void SelectNames(TOstraSearcher& window, const QStringList& names) {
    QItemSelectionModel* selection = Child<TMyListView>(window, "ListView1")->SelectionModel();
    selection->clearSelection();
    const QStringList all = Names(window);
    for (const QString& name : names) {
        const int row = static_cast<int>(all.indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        selection->select(window.Model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QStringList SelectedNames(const TOstraSearcher& window) {
    QStringList names;
    const QStringList all = Names(window);
    for (int row : Child<TMyListView>(window, "ListView1")->SelectedRows()) names << all[row];
    names.sort();
    return names;
}

QString CurrentName(const TOstraSearcher& window) {
    const QModelIndex current =
        Child<TMyListView>(window, "ListView1")->SelectionModel()->currentIndex();
    // The current row is the one with the keyboard focus; it need not be selected.
    return current.isValid() ? Names(window)[current.row()] : QString();
}

}  // namespace kestrel::testing
