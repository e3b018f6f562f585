// The name and path columns of the result list show the characters of the native names: the
// escapes that the lists keep for "\" and ":" (and in CP932 for a lead byte that ends a name)
// are turned back on screen, in both code pages; the path column shows the native path, with the
// separators of the drive's directory ("/") and a "\\" inside a name as it is.
#include <QTest>

#include "app/result_model.h"
#include "platform/codepage.h"
#include "platform/drives.h"

using namespace kestrel;

namespace {

LISTDATA FileRecord(const std::string& folder, const std::string& name) {
    LISTDATA record;
    record.Kind = kKindFile;
    record.SetName(name);
    record.SetFullPath(folder + "\\" + name);
    return record;
}

}  // namespace

class ResultNamesTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { SetActiveCodePageForTesting(CodePage::Utf8); }

    void namesAndPathsShowTheNativeCharacters_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("folder");  // list bytes
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownPath");
        const int utf8 = int(CodePage::Utf8), cp932 = int(CodePage::Cp932);
        QTest::newRow("utf8 plain") << utf8 << QByteArray("C:\\a") << QByteArray("b.txt")
                                    << QStringLiteral("b.txt") << QStringLiteral("/mnt/c/a");
        QTest::newRow("utf8 drive root") << utf8 << QByteArray("C:") << QByteArray("b.txt")
                                         << QStringLiteral("b.txt") << QStringLiteral("/mnt/c");
        QTest::newRow("utf8 root drive") << utf8 << QByteArray("R:\\etc") << QByteArray("b")
                                         << QStringLiteral("b") << QStringLiteral("/etc");
        QTest::newRow("utf8 letter without a drive")
            << utf8 << QByteArray("Q:\\a") << QByteArray("b") << QStringLiteral("b")
            << QStringLiteral("Q:\\a");
        QTest::newRow("utf8 japanese") << utf8 << QByteArray("C:\\資料\\表") << QByteArray("b")
                                       << QStringLiteral("b") << QStringLiteral("/mnt/c/資料/表");
        QTest::newRow("utf8 backslash and colon")
            << utf8 << QByteArray("C:\\x\xEF\x81\x9Cy")
            << QByteArray(
                   "a\xEF\x80\xBA"
                   "b.txt")
            << QStringLiteral("a:b.txt") << QStringLiteral("/mnt/c/x\\y");
        QTest::newRow("cp932 backslash and colon")
            << cp932 << QByteArray("C:\\x\xF1\x9Cy")
            << QByteArray(
                   "a\xF0\xBA"
                   "b.txt")
            << QStringLiteral("a:b.txt") << QStringLiteral("/mnt/c/x\\y");
        QTest::newRow("cp932 lone lead byte")
            << cp932 << QByteArray("C:\\\x95\x5C\xF2\x82") << QByteArray("\xF2\x82\x83\x5C")
            << QStringLiteral("\uFFFDソ") << QStringLiteral("/mnt/c/表\uFFFD");
        // A trail byte 0x5C is no separator and stays.
        QTest::newRow("cp932 trail byte 5C")
            << cp932 << QByteArray("C:\\\x95\x5C") << QByteArray("a") << QStringLiteral("a")
            << QStringLiteral("/mnt/c/表");
    }

    void namesAndPathsShowTheNativeCharacters() {
        QFETCH(int, codePage);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, name);
        QFETCH(QString, shownName);
        QFETCH(QString, shownPath);
        SetActiveCodePageForTesting(static_cast<CodePage>(codePage));
        LISTDATA record = FileRecord(folder.toStdString(), name.toStdString());
        QCOMPARE(NameColumnText(record), shownName);
        const DriveTable drives({{'C', "/mnt/c"}, {'R', "/"}});
        QCOMPARE(PathColumnText(record, drives), shownPath);
        QCOMPARE(ToQString(record.Name()), shownName);
    }
};

QTEST_MAIN(ResultNamesTest)
#include "result_names_test.moc"
