// The window and kestrel-find take one search path: a table of queries, each run through the
// window's controls and through kestrel-find on the same list, must give the same rows in the
// same order and the same hit count.

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <functional>

#include "app/main_window.h"
#include "index/list_files.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

// The first date is the same for every entry, so a date query can tell entries apart only by
// `written`.
EntryInfo Info(const char* written, uint8_t attr, uint64_t kb) {
    return EntryInfo{PackTimeText("2025/03/01 08:00"), PackTimeText(written), attr, kb};
}

// Two drives of folders and files with names, attributes, dates and sizes that the queries
// below tell apart; more "file" hits than the hit limit of 100.
void WriteList(const std::string& appDir) {
    SearchList list;
    const EntryInfo folder = Info("2026/02/01 10:00", 0x20, 0);
    list.AppendDriveRoot("C:");
    list.AppendFolder("C:\\docs", folder);
    list.AppendFolder("C:\\docs\\report dir", folder);
    list.AppendFolder("C:\\報告書", folder);
    const char* names[] = {"report.txt",  "Report-2026.md", "ＲＥＰＯＲＴ.txt", "reporter.log",
                           "port-re.txt", "報告書.docx",    "ほうこく.txt",     "ホウコク.txt",
                           "memo.txt",    "re.port"};
    // Folders are numbered in the order they were appended, the drive root included: 0 is C:, 1 is
    // C:\docs, 2 is C:\docs\report dir and 3 is C:\報告書. Each gets the ten names, 40 files in
    // total.
    for (uint32_t folderNumber = 0; folderNumber < 4; ++folderNumber)
        for (size_t i = 0; i < std::size(names); ++i) {
            // The first test that fits decides: i = 9 passes both i % 3 == 0 and i % 4 == 1 and
            // gets 0x12. Only i = 4 and i = 8 fall through to 0x10.
            const uint8_t attr =
                i % 3 == 0 ? 0x12 : (i % 4 == 1 ? 0x11 : (i % 5 == 2 ? 0x14 : 0x10));
            // Odd i falls within the dates of the "updated within dates" query, even i before
            // them. The size spreads over 0 to 39, on both sides of the 20 KB query: i = 3 in
            // folder 0 gives 21, i = 6 in folder 1 gives 43 % 40 = 3.
            const char* written = i % 2 ? "2026/01/15 09:00" : "2025/07/20 18:30";
            list.AppendFile(folderNumber, names[i],
                            Info(written, attr, (i * 7 + folderNumber) % 40));
        }
    // 150 files in C:\docs against max=100 below, so the query "file" has more hits than rows.
    for (int i = 0; i < 150; ++i)
        list.AppendFile(1, "file" + std::to_string(i) + ".dat",
                        Info(i % 2 ? "2026/03/03 03:03" : "2024/12/31 23:59", 0x10,
                             static_cast<uint64_t>(i % 30)));
    list.AppendDriveRoot("D:");
    // Read before the next folder is appended, while the root of D: is still the last one: d is 4,
    // and "report archive" becomes d + 1.
    const uint32_t d = static_cast<uint32_t>(list.FolderCount() - 1);
    list.AppendFolder("D:\\report archive", folder);
    list.AppendFile(d, "report-d.txt", Info("2026/04/04 04:04", 0x10, 3));
    list.AppendFile(d + 1, "old report.zip", Info("2023/05/05 05:05", 0x10, 900));
    // Comes after the last append and before the save, so that the saved counts cover the whole
    // list.
    RebuildDriveCounts(list);
    testing::SaveAppFolder(appDir, list, {{'C', appDir + "c"}, {'D', appDir + "d"}});
    testing::WriteFile(appDir + "data/searchdata.ini", "[DATA]\r\nmax=100\r\n");
}

// One query told twice: `setUp` puts the window's controls into the state that `arguments` asks of
// kestrel-find. A new case must keep the two equal in meaning, or the rows differ for no fault of
// the search.
struct Query {
    const char* name;
    std::function<void(TOstraSearcher&)> setUp;  // everything but the query text
    QString text;
    QStringList arguments;  // kestrel-find's, before the query text
};

}  // namespace

class SearchPathTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempDir> dir_;
    // Ends with a slash, because WriteList joins "c", "d" and "data/searchdata.ini" straight to
    // it.
    std::string appDir_;

    QStringList FindLines(const QStringList& arguments) {
        QProcess find;
        find.start(KESTREL_FIND_PATH,
                   QStringList{"--appdir", QString::fromStdString(appDir_)} + arguments);
        // A line of text instead of an empty list, so that a timeout shows up in the failed
        // comparison of rows.
        if (!find.waitForFinished(30000)) return {"(kestrel-find did not end)"};
        // Skipping empty parts drops the piece after the final newline; one line of output is one
        // element.
        return QString::fromUtf8(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // The window's rows as native paths, from what its list shows: path column, then name.
    static QStringList WindowRows(const QAbstractItemModel& model) {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows << model.index(row, 5).data().toString() + "/" +
                        model.index(row, 0).data().toString();
        return rows;
    }

  private slots:
    // Qt Test runs this before each row of the table, so every query starts from a newly written
    // list.
    void init() {
        dir_ = std::make_unique<testing::TempDir>();
        appDir_ = dir_->Path() + "/";
        WriteList(appDir_);
    }
    // The window is a local of the test function and is gone before its folder is released here.
    void cleanup() { dir_.reset(); }

    void windowAndCommandLineListTheSameRows_data() {
        QTest::addColumn<int>("row");
        // The row carries only an index: a Query holds a std::function and would otherwise need a
        // metatype to be a test column.
        for (int row = 0; row < static_cast<int>(Queries().size()); ++row)
            QTest::newRow(Queries()[static_cast<size_t>(row)].name) << row;
    }
    void windowAndCommandLineListTheSameRows() {
        QFETCH(int, row);
        const Query& query = Queries()[static_cast<size_t>(row)];
        TOstraSearcher window(testing::WindowOptions(appDir_));
        window.LoadSearchList();
        auto* model = window.findChild<QAbstractItemModel*>("ResultModel");
        QVERIFY(model);
        // The conditions go in before the text. The "counting on" query changes a setting
        // directly, with no control to announce it, so it must be in place before the text
        // changes.
        query.setUp(window);
        window.findChild<QLineEdit*>("Edit1")->setText(query.text);
        // No button is pressed: the search follows from the changed controls while this wait runs
        // the event loop. The caption gets its bracket with the hit count once there is a result.
        QTRY_VERIFY_WITH_TIMEOUT(
            model->headerData(0, Qt::Horizontal).toString().startsWith(QStringLiteral("名前  [")),
            10000);

        const QStringList expected =
            FindLines(QStringList{"--sort"} + query.arguments + QStringList{query.text});
        // Two empty lists would compare equal and prove nothing, so each query must hit something.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(WindowRows(*model), expected);
        // The caption says how many rows there are and, past the limit (where the scan stops),
        // that there were more: --count counts every hit.
        const QStringList count =
            FindLines(QStringList{"--count"} + query.arguments + QStringList{query.text});
        QCOMPARE(count.size(), 1);
        const qsizetype rows = expected.size();
        const qlonglong all = count.first().toLongLong();
        const bool countsOn = query.arguments.contains("--no-stop");
        // For "file", with 150 hits and 100 rows, the caption reads "100 < 101" when the scan
        // stops at the limit and "100 < 150" with --no-stop. Without surplus hits it is the row
        // count alone.
        QString caption = all > rows
                              ? QStringLiteral("%1 < %2").arg(rows).arg(countsOn ? all : rows + 1)
                              : QString::number(rows);
        // Puts a comma after a digit followed by whole groups of three: 1234567 becomes 1,234,567,
        // while 100 stays as it is.
        caption.replace(QRegularExpression("(\\d)(?=(\\d{3})+\\b)"), "\\1,");
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("名前  [ %1 ]").arg(caption));
    }

  private:
    // Built on the first call and kept, so an index taken by the data function means the same
    // query in the test.
    static const std::vector<Query>& Queries() {
        // The returned function outlives this call, so it captures by value; `name` points to a
        // string literal.
        auto check = [](const char* name, bool on) {
            return [name, on](TOstraSearcher& window) {
                window.findChild<QCheckBox*>(name)->setChecked(on);
            };
        };
        auto all = [](std::vector<std::function<void(TOstraSearcher&)>> steps) {
            return [steps](TOstraSearcher& window) {
                for (const auto& step : steps) step(window);
            };
        };
        // Does nothing, but can be called; an empty std::function would throw.
        auto none = [](TOstraSearcher&) {};
        static const std::vector<Query> queries = {
            {"one term", none, "report", {}},
            {"any of two terms", none, "memo/port", {}},
            {"all terms", check("CheckBox5", true), "re/port", {"--and"}},
            {"from the start", check("CheckBox7", true), "rep", {"--prefix"}},
            {"width and kana folded", check("CheckBox11", true), "ＲＥＰ", {"--fold"}},
            {"kana folded", check("CheckBox11", true), "ほうこく", {"--fold"}},
            {"folders only",
             all({check("CheckBox1", true), check("CheckBox2", false)}),
             "re",
             {"--folders", "--no-files"}},
            {"hidden and system too",
             all({check("CheckBox3", true), check("CheckBox4", true)}),
             "re",
             {"--attr", "S,H,R"}},
            {"one drive",
             [](TOstraSearcher& window) { window.findChild<QLineEdit*>("Edit3")->setText("d"); },
             "report",
             {"--drives", "d"}},
            {"past the hit limit", none, "file", {}},
            {"regular expression", none, "regex:^(rep|mem).*\\.(txt|md)$", {}},
            {"wildcard", none, "*report*.???", {}},
            {"whole paths", check("PathSearchBox", true), "docs/report", {"--path"}},
            {"updated within dates",
             [](TOstraSearcher& window) {
                 // click() also emits clicked(), which setChecked() does not. It toggles, so it
                 // relies on the box starting unchecked.
                 window.findChild<QCheckBox*>("CheckBox9")->click();
                 window.findChild<QComboBox*>("ComboBox1")->setCurrentIndex(1);
                 window.findChild<QDateEdit*>("DateTimePicker1")->setDate(QDate(2026, 1, 1));
                 // Leaves out report-d.txt, written 2026/04/04, just as the start date leaves out
                 // the even "file" entries of 2024/12/31.
                 window.findChild<QDateEdit*>("DateTimePicker2")->setDate(QDate(2026, 3, 31));
             },
             "e",
             {"--date", "updated", "--from", "2026-01-01", "--to", "2026-03-31"}},
            {"larger than 20 KB",
             [](TOstraSearcher& window) {
                 window.findChild<QCheckBox*>("CheckBox10")->click();
                 window.findChild<QComboBox*>("ComboBox2")->setCurrentIndex(1);
                 auto* number = window.findChild<QLineEdit*>("NumberEdit2");
                 // Selected first, so that the typed digits replace what the field holds; Return
                 // then ends the edit as a user would, with signals that setText() does not send.
                 number->selectAll();
                 QTest::keyClicks(number, "20");
                 QTest::keyClick(number, Qt::Key_Return);
             },
             "e",
             {"--size", "larger", "--size-from", "20KB"}},
            {"past the hit limit, counting on",
             [](TOstraSearcher& window) { window.ForTesting().settings.StopAtMax = false; },
             "file",
             {"--no-stop"}},
        };
        return queries;
    }
};

QTEST_MAIN(SearchPathTest)
#include "search_path_test.moc"
