// The window over a list image that is damaged behind a sound header, or cut short in place
// while it is mapped: the answers come from the text files in the end, the image is written
// anew, and the window lives on.

#include <unistd.h>

#include <QTest>

#include "app/main_window.h"
#include "index/list_files.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Names;
using kestrel::testing::Search;

class ListImageWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;
    testing::RecordingDialogs dialogs_;

    std::string ImagePath() const { return dir_->Path() + "/data/sachlist.img"; }

    // Enough names that the image spans many pages; one of them is "bravo.txt".
    void SaveList() {
        SearchList list;
        list.AppendDriveRoot("C:");
        const EntryInfo info = testing::FixtureEntry(kAttrArchive, 1);
        for (int i = 0; i < 20000; ++i)
            list.AppendFile(0, "filler" + std::to_string(i) + ".dat", info);
        list.AppendFile(0, "bravo.txt", info);
        RebuildDriveCounts(list);
        dir_->SaveList(list);
    }

    std::unique_ptr<TOstraSearcher> ShowWindow() {
        auto window = std::make_unique<TOstraSearcher>(testing::WindowOptions(dir_->Path()));
        window->show();
        return window;
    }

  private slots:
    void init() {
        dialogs_ = testing::RecordingDialogs();
        dir_ = std::make_unique<testing::WindowFixture>(&dialogs_);
        SaveList();
    }
    void cleanup() { dir_.reset(); }

    // One name changed inside the image, its header still sound: the first answer may come from
    // the damaged image, the check behind it finds the damage and the query is answered again
    // from the text files.
    void damagedBodyIsFoundAndTheQueryAnsweredAgain() {
        std::string bytes = testing::ReadFile(ImagePath());
        const size_t at = bytes.find("bravo.txt");
        QVERIFY(at != std::string::npos);
        bytes[at + 4] = 'e';  // "brave.txt"
        testing::WriteFile(ImagePath(), bytes);
        auto window = ShowWindow();
        QTRY_VERIFY(window->List().MappedImage());
        Search(*window, "bravo");
        QTRY_COMPARE(Names(*window), QStringList({"bravo.txt"}));
        QTRY_VERIFY(!window->List().MappedImage());
        // The next start maps a sound image again.
        QTRY_VERIFY(testing::ReadFile(ImagePath()).find("bravo.txt") != std::string::npos);
        QVERIFY(dialogs_.messages.isEmpty());
    }

    // Cut short in place by another program while the window reads it.
    void imageCutShortInPlaceIsSurvived() {
        auto window = ShowWindow();
        QTRY_VERIFY(window->List().MappedImage());
        Search(*window, "filler1");
        QVERIFY(!Names(*window).isEmpty());
        const off_t size = static_cast<off_t>(testing::ReadFile(ImagePath()).size());
        QCOMPARE(truncate(ImagePath().c_str(), size / 3), 0);
        Search(*window, "bravo");
        QTRY_COMPARE(Names(*window), QStringList({"bravo.txt"}));
        QTRY_VERIFY(!window->List().MappedImage());
        Search(*window, "filler19999");
        QCOMPARE(Names(*window), QStringList({"filler19999.dat"}));
    }
};

QTEST_MAIN(ListImageWindowTest)
#include "list_image_window_test.moc"
