// The image preview on fixture pictures: placing a picture in the box, the cases that hide the
// panel, damaged and huge pictures, and the jump aside.

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "desktop/thumbnails.h"
#include "index/list_files.h"
#include "test_support.h"
#include "window_child.h"
#include "window_fixture.h"

using namespace kestrel;
using kestrel::testing::Child;

namespace {

const EntryInfo kInfo = testing::FixtureEntry(kAttrDirectory, 0);

uint32_t Crc32(const QByteArray& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A real PNG of side x side black pixels at one bit each: 50 MB of pixels at 20,000, a few tens
// of kilobytes on disk.
QByteArray BlackPng(uint32_t side) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](QByteArray& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        be32(png, static_cast<uint32_t>(data.size()));
        const QByteArray typed = QByteArray(type) + data;
        png += typed;
        be32(png, Crc32(typed));
    };
    QByteArray header;
    be32(header, side);
    be32(header, side);
    header += QByteArray("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey
    chunk("IHDR", header);
    const qsizetype rowBytes = 1 + (side + 7) / 8;  // a filter byte, then the bits
    const QByteArray pixels(rowBytes * side, '\0');
    chunk("IDAT", qCompress(pixels, 9).mid(4));  // a zlib stream without Qt's length prefix
    chunk("IEND", QByteArray());
    return png;
}

}  // namespace

class ImagePreviewTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<testing::WindowFixture> dir_;

    std::string Pic(const std::string& name) const { return dir_->OnDrive('C', "pics/" + name); }

    void MakeFixture() {
        testing::MakeDir(Pic(""));
        QImage wide(100, 50, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(QString::fromStdString(Pic("wide.png"))));
        QImage large(1000, 500, QImage::Format_RGB32);
        large.fill(Qt::blue);
        QVERIFY(large.save(QString::fromStdString(Pic("large.jpg")), "JPEG"));
        QImage bitmap(40, 40, QImage::Format_RGB32);
        bitmap.fill(Qt::green);
        QVERIFY(bitmap.save(QString::fromStdString(Pic("bitmap.dib")), "BMP"));
        // Damaged: half a JPEG, a PNG claiming 20,000 x 20,000 pixels, text named like a picture.
        const std::string jpeg = testing::ReadFile(Pic("large.jpg"));
        testing::WriteFile(Pic("truncated.jpg"), jpeg.substr(0, jpeg.size() / 2));
        const QByteArray huge = BlackPng(20000);
        testing::WriteFile(Pic("huge.png"), std::string(huge.constData(), huge.size()));
        const QByteArray small = BlackPng(64);
        testing::WriteFile(Pic("small.png"), std::string(small.constData(), small.size()));
        testing::WriteFile(Pic("notes.png"), "just text");
        testing::MakeDir(Pic("folder"));
        SearchList list;
        list.AppendDriveRoot("C:");
        list.AppendFolder("C:\\pics", kInfo);
        RebuildDriveCounts(list);
        dir_->SaveList(list);
    }

    std::unique_ptr<TOstraSearcher> MakeWindow() {
        auto window = dir_->MakeWindow();
        window->resize(968, 493);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        // Browse C:\pics: the empty search's one-folder-up shows the drives, then open C:.
        QTest::keyClicks(Child<QLineEdit>(*window, "Edit1"), "none");
        if (!QTest::qWaitFor([&] { return window->Flags().SearchIdle.load(); }, 10000))
            return nullptr;
        Child<QToolButton>(*window, "SpeedButton4")->click();
        SelectName(*window, QStringLiteral("ローカル ディスク (C:)"));
        window->ListView1DblClick();
        SelectName(*window, "pics");
        window->ListView1DblClick();
        return window;
    }

    static bool SelectName(TOstraSearcher& window, const QString& name) {
        auto* list = Child<TMyListView>(window, "ListView1");
        list->SelectionModel()->clearSelection();
        for (int row = 0; row < window.Model()->rowCount(); ++row)
            if (window.Model()->data(window.Model()->index(row, 0), Qt::DisplayRole) == name) {
                list->SelectRow(row, true);
                return true;
            }
        return false;
    }

    static QImage Shown(TOstraSearcher& window) {
        return Child<QLabel>(window, "Image1")->pixmap().toImage();
    }

  private slots:
    void init() {
        dir_ = std::make_unique<testing::WindowFixture>();
        MakeFixture();
    }
    void cleanup() { dir_.reset(); }

    void thumbnailsComeAtTheBoxSize() {
        // Larger pictures come scaled into the box, smaller ones at their own size.
        QCOMPARE(ExtractThumbnail(Pic("large.jpg"), QSize(287, 199)).size(), QSize(287, 143));
        QCOMPARE(ExtractThumbnail(Pic("wide.png"), QSize(287, 199)).size(), QSize(100, 50));
        QCOMPARE(ExtractThumbnail(Pic("bitmap.dib"), QSize(287, 199)).size(), QSize(40, 40));
        // Nothing for what is no picture, or claims to be too large to decode.
        QCOMPARE(ExtractThumbnail(Pic("small.png"), QSize(287, 199)).size(), QSize(64, 64));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ExtractThumbnail(Pic("huge.png"), QSize(287, 199)).isNull());
        qInfo("20,000 x 20,000 PNG refused in %lld ms", static_cast<long long>(clock.elapsed()));
        QVERIFY(ExtractThumbnail(Pic("notes.png"), QSize(287, 199)).isNull());
        QVERIFY(ExtractThumbnail(Pic("gone.png"), QSize(287, 199)).isNull());
        QVERIFY(ExtractThumbnail(Pic("folder"), QSize(287, 199)).isNull());
        // Half a JPEG: whatever the reader makes of it, never larger than asked.
        const QImage half = ExtractThumbnail(Pic("truncated.jpg"), QSize(287, 199));
        QVERIFY(half.isNull() || (half.width() <= 287 && half.height() <= 199));
    }

    void showsTheSelectedPicture() {
        auto window = MakeWindow();
        QVERIFY(window);
        auto* panel = Child<QFrame>(*window, "Panel6");
        auto* button = Child<QToolButton>(*window, "SpeedButton6");
        QVERIFY(SelectName(*window, "wide.png"));
        // Up: nothing shown.
        window->SpeedButton6Click();
        QVERIFY(!panel->isVisible());
        button->click();
        QVERIFY(button->isChecked());
        QVERIFY(panel->isVisible());
        // 100 x 50 in 289 x 201: stretched to the width, centred vertically (rows 29 to 171).
        const QImage shown = Shown(*window);
        QCOMPARE(shown.size(), QSize(289, 201));
        QCOMPARE(shown.pixelColor(144, 100), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(144, 10), QColor(Qt::white));
        QCOMPARE(shown.pixelColor(5, 100), QColor(Qt::red));

        // A large picture: the thumbnail is drawn as it comes, centred.
        QVERIFY(SelectName(*window, "large.jpg"));
        window->ListView1KeyUp(Qt::Key_Down);
        QVERIFY(panel->isVisible());
        QCOMPARE(Shown(*window).pixelColor(144, 100).blue() > 200, true);
        QCOMPARE(Shown(*window).pixelColor(144, 20), QColor(Qt::white));

        // ".dib" through the BMP reader, stretched into its place.
        QVERIFY(SelectName(*window, "bitmap.dib"));
        window->UpdateImagePreview();
        QVERIFY(panel->isVisible());
        QCOMPARE(Shown(*window).pixelColor(144, 100), QColor(Qt::green));

        // What hides it: no picture, a damaged or huge one, a folder, no row, the button up.
        for (const char* name : {"notes.png", "huge.png", "folder"}) {
            QVERIFY(SelectName(*window, name));
            window->UpdateImagePreview();
            QVERIFY2(!panel->isVisible(), name);
            QVERIFY(SelectName(*window, "wide.png"));
            window->UpdateImagePreview();
            QVERIFY(panel->isVisible());
        }
        QVERIFY(SelectName(*window, "truncated.jpg"));
        window->UpdateImagePreview();  // shown or not, but the window lives on
        Child<TMyListView>(*window, "ListView1")->SelectionModel()->clearSelection();
        window->UpdateImagePreview();
        QVERIFY(!panel->isVisible());
        QVERIFY(SelectName(*window, "wide.png"));
        window->UpdateImagePreview();
        button->click();
        QVERIFY(!panel->isVisible());
    }

    void jumpsAsideFromTheMouse() {
        auto window = MakeWindow();
        QVERIFY(window);
        auto* panel = Child<QFrame>(*window, "Panel6");
        Child<QToolButton>(*window, "SpeedButton6")->click();
        QVERIFY(SelectName(*window, "wide.png"));
        window->UpdateImagePreview();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->x(), 32);
        auto* list = Child<TMyListView>(*window, "ListView1");
        const int centre = list->mapTo(panel->parentWidget(), QPoint(0, 0)).y() +
                           list->height() / 2 - panel->height() / 2;
        QTest::mouseMove(Child<QLabel>(*window, "Image1"), QPoint(50, 50));
        QCOMPARE(panel->x(), 32 + 305 + 32);
        QCOMPARE(panel->y(), centre);
        window->Image1MouseMove();
        QCOMPARE(panel->x(), 32);
        // It keeps its place between refreshes.
        window->Image1MouseMove();
        window->UpdateImagePreview();
        QCOMPARE(panel->x(), 369);
    }
};

QTEST_MAIN(ImagePreviewTest)
#include "image_preview_test.moc"
