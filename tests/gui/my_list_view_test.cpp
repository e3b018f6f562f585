// TMyListView: shared selection across the two view styles, the header's images and release
// notice, the owner-data signals and the type-ahead find.
#include <QAbstractItemModelTester>
#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <tuple>
#include <vector>

#include "controls/my_list_view.h"

using kestrel::kGhostedRole;
using kestrel::TMyListView;

namespace {

constexpr int kBigRowCount = 100000;
// Home and End: enough rows that the ends are far out of view.
constexpr int kKeyRowCount = 2000;
constexpr int kKeyAnchorRow = 1000;

// The shape of the result model: many rows, texts made on demand.
class BigModel : public QAbstractTableModel {
  public:
    explicit BigModel(int rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return QVariant();
        return QStringLiteral("row %1 col %2").arg(index.row()).arg(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringLiteral("Column %1").arg(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

  private:
    int rows_;
};

QIcon SolidIcon(QColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A red square outline with a clear middle: a caption run under the image would show through.
QIcon FrameIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::red);
    painter.drawRect(0, 0, 15, 15);
    painter.end();
    return QIcon(pixmap);
}

// The bounding box of the pure red pixels, empty when there are none.
QRect RedBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::red)) box |= QRect(x, y, 1, 1);
    return box;
}

// A point inside column 0 of the row, in the report viewport.
QPoint RowPoint(const TMyListView& list, int row) {
    const QRect rect = list.VisualRect(row);
    return QPoint(rect.left() + 20, rect.center().y());
}

}  // namespace

class MyListViewTest : public QObject {
    Q_OBJECT

  private:
    void Show(TMyListView& list) {
        list.setFont(QFont(QStringLiteral("IPAPGothic"), 9));
        list.resize(420, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }

    // Section 0 of a header captioned as given, as drawn at the width (0: its size hint),
    // with the frame image on it or without an image.
    QImage SectionPicture(const QString& caption, int width, bool marked) {
        QStandardItemModel model(1, 2);
        model.setHorizontalHeaderLabels({caption, QStringLiteral("x")});
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        QHeaderView* header = list.GetColumnHandle();
        if (marked) {
            list.SetColumnImageList({FrameIcon()});
            list.SetColumnImage(0, 0);
        }
        header->resizeSection(0, width > 0 ? width : header->sectionSizeHint(0));
        return header
            ->grab(QRect(header->sectionViewportPosition(0), 0, header->sectionSize(0),
                         header->height()))
            .toImage();
    }

  private slots:
    void modelPassesTester() {
        BigModel model(kBigRowCount);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void bothViewsShareOneSelectionModel() {
        BigModel first(50), second(60);
        TMyListView list;
        list.SetModel(&first);
        QVERIFY(list.SelectionModel() != nullptr);
        QCOMPARE(list.ReportView()->selectionModel(), list.SelectionModel());
        QCOMPARE(list.IconView()->selectionModel(), list.SelectionModel());
        QCOMPARE(list.Model(), &first);

        list.SelectRow(7, true);
        QVERIFY(list.IconView()->selectionModel()->isRowSelected(7));

        // A new model: still one selection model, and the dropped one is gone.
        QPointer<QItemSelectionModel> former = list.SelectionModel();
        list.SetModel(&second);
        QVERIFY(former.isNull());
        QCOMPARE(list.IconView()->selectionModel(), list.ReportView()->selectionModel());
        QCOMPARE(list.SelectedCount(), 0);

        // A click in the icon view selects in the report view.
        Show(list);
        list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        QTest::qWait(0);
        const QRect item = list.IconView()->visualRect(second.index(3, 0));
        QTest::mouseClick(list.IconView()->viewport(), Qt::LeftButton, {}, item.center());
        QCOMPARE(list.SelectedRows(), QList<int>{3});
        QVERIFY(list.ReportView()->selectionModel()->isRowSelected(3));
    }

    void switchingTheStyleKeepsSelectionAndCurrentRow() {
        BigModel model(40);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        list.SelectRow(2, true);
        list.SelectRow(5, true);
        list.SelectionModel()->setCurrentIndex(model.index(5, 2), QItemSelectionModel::NoUpdate);

        list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        QCOMPARE(list.GetViewStyle(), TMyListView::ViewStyle::LargeIcon);
        QCOMPARE(list.CurrentView(), list.IconView());
        QVERIFY(list.IconView()->isVisible());
        QVERIFY(!list.ReportView()->isVisible());
        QCOMPARE(list.SelectedRows(), (QList<int>{2, 5}));
        QCOMPARE(list.IconView()->currentIndex().row(), 5);
        // The icon view shows column 0; its current item must be there.
        QCOMPARE(list.IconView()->currentIndex().column(), 0);

        list.SetViewStyle(TMyListView::ViewStyle::Report);
        QCOMPARE(list.CurrentView(), list.ReportView());
        QVERIFY(list.ReportView()->isVisible());
        QCOMPARE(list.SelectedRows(), (QList<int>{2, 5}));
        QCOMPARE(list.ReportView()->currentIndex().row(), 5);
    }

    // The icon view cut every name to two characters (the icon's width) with an ellipsis. Names
    // take the grid cell's width, wrap over up to three lines and, when longer, are elided in the
    // middle so that their start and extension stay.
    void iconViewNamesAreReadable() {
        const QString longName =
            QStringLiteral("会議資料2024年度第3四半期の最終報告書と添付資料一式_確定版.docx");
        QStandardItemModel model;
        for (const QString& name : {QStringLiteral("cat.jpg"), QStringLiteral("report-2024.txt"),
                                    QStringLiteral("会議メモ.txt"), longName})
            model.appendRow(new QStandardItem(SolidIcon(Qt::blue), name));
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        QListView* view = list.IconView();
        QApplication::processEvents();
        const QFont font = view->font();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString name = model.item(row)->text();
            const QRect cell = view->visualRect(model.index(row, 0));
            QVERIFY2(cell.width() >= view->gridSize().width() - 8,
                     qPrintable(QString::number(cell.width())));
            const QStringList lines = kestrel::IconNameLines(name, font, cell.width() - 4);
            QVERIFY(!lines.isEmpty() && lines.size() <= kestrel::kIconNameLines);
            if (name != longName) {
                QCOMPARE(lines.join(QString()), name);  // whole, at most wrapped
                continue;
            }
            const QString shown = lines.join(QString());
            QVERIFY2(shown.startsWith(QStringLiteral("会議資料")) && shown.endsWith(".docx") &&
                         shown.contains(QChar(0x2026)),
                     qPrintable(shown));
            // Drawn so: the text below the icon spans most of the cell, not the icon's 32 pixels.
            const QImage picture = view->viewport()->grab(cell).toImage();
            int left = picture.width(), right = -1;
            for (int y = 40; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (qGray(picture.pixel(x, y)) < 128) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            QVERIFY2(right - left > 48, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        }
        QCOMPARE(kestrel::IconNameLines(QStringLiteral("cat.jpg"), font, 70),
                 QStringList{"cat.jpg"});
    }

    void onCmChangeFollowsTheHeaderRelease() {
        BigModel model(10);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        QHeaderView* header = list.GetColumnHandle();
        QCOMPARE(header, list.ReportView()->horizontalHeader());
        QWidget* viewport = header->viewport();

        QStringList events;
        int sizeSeenAtChange = -1;
        connect(&list, &TMyListView::ColumnClick, this,
                [&](int column) { events << QStringLiteral("click %1").arg(column); });
        connect(&list, &TMyListView::OnCmChange, this, [&](QObject* sender) {
            events << (sender == &list ? QStringLiteral("change") : QStringLiteral("other"));
            sizeSeenAtChange = header->sectionSize(0);
        });

        // Click: press alone is not the end; the release reports the click, then the change.
        const QPoint middleOfSection1(
            header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
        QTest::mousePress(viewport, Qt::LeftButton, {}, middleOfSection1);
        QCOMPARE(events, QStringList());
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, middleOfSection1);
        QCOMPARE(events, (QStringList{"click 1", "change"}));

        events.clear();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, middleOfSection1);
        QCOMPARE(events, (QStringList{"click 1", "change"}));

        // Resize of section 0 by dragging its right edge: no click, one change at the end,
        // when the section already has its new width.
        events.clear();
        const int before = header->sectionSize(0);
        const QPoint edge(header->sectionViewportPosition(0) + before - 1, header->height() / 2);
        const QPoint dragged = edge + QPoint(30, 0);
        SendMouse(viewport, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseMove, edge + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseMove, dragged, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(events, QStringList());
        QCOMPARE(header->sectionSize(0), before + 30);
        SendMouse(viewport, QEvent::MouseButtonRelease, dragged, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(events, QStringList{"change"});
        QCOMPARE(sizeSeenAtChange, before + 30);
    }

    void columnImageListIsSetOnce() {
        TMyListView list;
        const QList<QIcon> images{SolidIcon(Qt::red), SolidIcon(Qt::blue)};
        QVERIFY(list.SetColumnImageList(images));
        QVERIFY(!list.SetColumnImageList(images));
        const QList<QIcon> copy = images;  // the same images
        QVERIFY(!list.SetColumnImageList(copy));
        QVERIFY(list.SetColumnImageList({SolidIcon(Qt::green)}));
        QVERIFY(list.SetColumnImageList(images));
    }

    void columnImageShowsOnTheHeaderAndGoes() {
        BigModel model(10);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        QHeaderView* header = list.GetColumnHandle();
        list.SetColumnImageList({SolidIcon(Qt::red), SolidIcon(Qt::blue)});
        const QImage plain = header->grab().toImage();
        QCOMPARE(list.ColumnImage(1), -1);

        list.SetColumnImage(1, 0);
        QCOMPARE(list.ColumnImage(1), 0);
        QCOMPARE(list.ColumnImage(0), -1);
        const QImage marked = header->grab().toImage();
        const qreal ratio = marked.devicePixelRatio();
        auto sectionImage = [&](const QImage& image, int section) {
            const QRect rect(header->sectionViewportPosition(section), 0,
                             header->sectionSize(section), header->height());
            return image.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
        };
        QVERIFY(sectionImage(marked, 1) != sectionImage(plain, 1));
        QCOMPARE(sectionImage(marked, 0), sectionImage(plain, 0));
        // The red square lies inside the section.
        bool red = false;
        const QImage section1 = sectionImage(marked, 1);
        for (int y = 0; y < section1.height() && !red; ++y)
            for (int x = 0; x < section1.width() && !red; ++x)
                red = section1.pixelColor(x, y) == QColor(Qt::red);
        QVERIFY(red);

        list.SetColumnImage(1, 1);
        QCOMPARE(list.ColumnImage(1), 1);
        QVERIFY(header->grab().toImage() != marked);

        list.SetColumnImage(1, -1);
        QCOMPARE(list.ColumnImage(1), -1);
        QCOMPARE(header->grab().toImage(), plain);
    }

    // A sort mark sits right of its caption. When the section is too narrow for both, the
    // caption ends at a whole character with an ellipsis: it never runs under the mark and is
    // never cut through a character. At its size hint the section shows both whole.
    void captionAndImageSitSideBySide_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");  // 0: the section's size hint
        const QString attributes = QString::fromUtf8("属性と状態");
        QTest::newRow("at its size hint") << attributes << 0;
        QTest::newRow("the column's width in the window") << attributes << 75;
        QTest::newRow("narrow") << attributes << 45;
        QTest::newRow("the narrowest section") << attributes << 20;
        QTest::newRow("Latin caption") << QStringLiteral("Size and state") << 60;
    }

    void captionAndImageSitSideBySide() {
        QFETCH(QString, caption);
        QFETCH(int, width);
        const QImage marked = SectionPicture(caption, width, /*marked=*/true);
        const int sectionWidth = qRound(marked.width() / marked.devicePixelRatio());
        const qreal ratio = marked.devicePixelRatio();
        auto left = [](const QImage& image, int columns) {
            return image.copy(0, 0, columns, image.height());
        };

        // The whole mark, inside the section.
        const QRect mark = RedBox(marked);
        QCOMPARE(mark.size(), QSize(16, 16) * ratio);
        QVERIFY(mark.left() >= 0 && mark.right() < marked.width());

        // Nothing but the section's background shows through the mark's clear middle.
        const QImage blank = SectionPicture(QString(), sectionWidth, /*marked=*/false);
        const QRect middle = mark.adjusted(ratio, ratio, -ratio, -ratio);
        QCOMPARE(marked.copy(middle), blank.copy(middle));

        // Left of the mark: the caption whole, or cut at a character with an ellipsis.
        QStringList shown{caption};
        for (qsizetype length = caption.size() - 1; length >= 0; --length)
            shown << caption.left(length) + QChar(0x2026);
        shown << QString();
        const QImage captionPart = left(marked, mark.left());
        QString match;
        for (const QString& text : shown) {
            if (left(SectionPicture(text, sectionWidth, /*marked=*/false), mark.left()) ==
                captionPart) {
                match = text;
                break;
            }
        }
        QVERIFY2(!match.isNull(), "the caption beside the mark is cut through a character");
        if (width == 0) QCOMPARE(match, caption);
    }

    void dataHintReportsTheRowsInView() {
        BigModel model(kBigRowCount);
        TMyListView list;
        list.SetModel(&model);
        QSignalSpy hints(&list, &TMyListView::DataHint);
        Show(list);
        QTRY_VERIFY(!hints.isEmpty());
        QTableView* report = list.ReportView();
        const int rowsShown = (report->viewport()->height() - 1) / list.RowHeight() + 1;
        QCOMPARE(hints.last(), (QVariantList{0, rowsShown - 1}));
        QCOMPARE(list.TopIndex(), 0);

        // Scrolled down by rows, and to the end, where the range stops at the last row.
        QScrollBar* bar = report->verticalScrollBar();
        const std::vector<std::tuple<int, int, int>> scrolls{
            // top row, expected first, expected last
            {1000, 1000, 1000 + rowsShown - 1},
            // at the end the last row sits on the bottom edge and the top row is cut
            {bar->maximum(), kBigRowCount - rowsShown, kBigRowCount - 1},
        };
        for (const auto& [top, first, last] : scrolls) {
            bar->setValue(top);
            hints.clear();
            report->viewport()->grab();
            QVERIFY(!hints.isEmpty());
            QCOMPARE(hints.last(), (QVariantList{first, last}));
            QCOMPARE(list.TopIndex(), first);
        }
        report->verticalScrollBar()->setValue(0);

        // The icon view: the last reported item is in view and the next one is not.
        list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        QListView* icons = list.IconView();
        for (int position : {0, icons->verticalScrollBar()->maximum() / 2}) {
            icons->verticalScrollBar()->setValue(position);
            hints.clear();
            icons->viewport()->grab();
            QVERIFY(!hints.isEmpty());
            const int first = hints.last().at(0).toInt();
            const int last = hints.last().at(1).toInt();
            QVERIFY(first <= last);
            const QRect area = icons->viewport()->rect();
            QVERIFY(icons->visualRect(model.index(first, 0)).intersects(area));
            QVERIFY(icons->visualRect(model.index(last, 0)).intersects(area));
            if (first > 0) QVERIFY(!icons->visualRect(model.index(first - 1, 0)).intersects(area));
            QVERIFY(!icons->visualRect(model.index(last + 1, 0)).intersects(area));
            QCOMPARE(list.TopIndex(), first);
            QCOMPARE(list.VisibleRowCount(), last - first + 1);
        }
        QVERIFY(hints.last().at(0).toInt() > 0);
    }

    void dataHintIsSilentForAnEmptyModel() {
        QStandardItemModel model(0, 3);
        TMyListView list;
        list.SetModel(&model);
        QSignalSpy hints(&list, &TMyListView::DataHint);
        Show(list);
        list.ReportView()->viewport()->grab();
        QTest::qWait(20);
        QVERIFY(hints.isEmpty());
        QCOMPARE(list.TopIndex(), -1);
        QCOMPARE(list.RowAt(QPoint(5, 5)), -1);
    }

    void selectItemReportsEachChangedRowInOrder() {
        BigModel model(20);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        QSignalSpy items(&list, &TMyListView::SelectItem);
        QSignalSpy bulk(&list, &TMyListView::BulkSelectionChanged);
        using Rows = QList<QVariantList>;

        // Three rows at once.
        list.SelectionModel()->select(QItemSelection(model.index(3, 0), model.index(5, 2)),
                                      QItemSelectionModel::Select);
        QCOMPARE(Rows(items), (Rows{{3, true}, {4, true}, {5, true}}));

        // A plain click selects its row and drops the others, lowest row first.
        items.clear();
        QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, {}, RowPoint(list, 4));
        QCOMPARE(Rows(items), (Rows{{3, false}, {5, false}}));
        items.clear();
        QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, {}, RowPoint(list, 1));
        QCOMPARE(Rows(items), (Rows{{1, true}, {4, false}}));

        // Ctrl adds and removes one row.
        items.clear();
        QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          RowPoint(list, 9));
        QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          RowPoint(list, 1));
        QCOMPARE(Rows(items), (Rows{{9, true}, {1, false}}));

        // SelectRow leaves the current row alone.
        const int current = list.SelectionModel()->currentIndex().row();
        items.clear();
        list.SelectRow(12, true);
        list.SelectRow(9, false);
        QCOMPARE(Rows(items), (Rows{{12, true}, {9, false}}));
        QCOMPARE(list.SelectionModel()->currentIndex().row(), current);
        QCOMPARE(list.SelectedRows(), QList<int>{12});

        // A lower row dropped and a higher one taken: still in row order.
        items.clear();
        QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, {}, RowPoint(list, 15));
        QCOMPARE(Rows(items), (Rows{{12, false}, {15, true}}));
        QCOMPARE(bulk.count(), 0);
    }

    void largeSelectionChangesAreOneBulkNotice() {
        BigModel model(kBigRowCount);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        QSignalSpy items(&list, &TMyListView::SelectItem);
        QSignalSpy bulk(&list, &TMyListView::BulkSelectionChanged);

        list.ReportView()->selectAll();
        QCOMPARE(bulk.count(), 1);
        QCOMPARE(items.count(), 0);
        QCOMPARE(list.SelectedCount(), kBigRowCount);
        const QList<int> rows = list.SelectedRows();
        QCOMPARE(rows.size(), kBigRowCount);
        QCOMPARE(rows.front(), 0);
        QCOMPARE(rows.back(), kBigRowCount - 1);

        list.SelectionModel()->clearSelection();
        QCOMPARE(bulk.count(), 2);
        QCOMPARE(items.count(), 0);

        // The threshold: up to kBulkSelectionRows rows are reported one by one.
        const std::vector<std::pair<int, bool>> sizes{
            {TMyListView::kBulkSelectionRows, false},
            {TMyListView::kBulkSelectionRows + 1, true},
        };
        for (const auto& [size, isBulk] : sizes) {
            list.SelectionModel()->clearSelection();
            items.clear();
            bulk.clear();
            list.SelectionModel()->select(
                QItemSelection(model.index(10, 0), model.index(10 + size - 1, 2)),
                QItemSelectionModel::Select);
            QCOMPARE(bulk.count(), isBulk ? 1 : 0);
            QCOMPARE(items.count(), isBulk ? 0 : size);
            QCOMPARE(list.SelectedCount(), size);
        }

        // In the icon view too, and the view still paints afterwards.
        list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        bulk.clear();
        list.IconView()->selectAll();
        QCOMPARE(bulk.count(), 1);
        QCOMPARE(list.SelectedCount(), kBigRowCount);
        QVERIFY(!list.IconView()->viewport()->grab().isNull());
    }

    void typeAheadAsksDataFindAndSelects() {
        BigModel model(kBigRowCount);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        struct Call {
            QString text;
            int start;
            bool wrap;
        };
        std::vector<Call> calls;
        list.DataFind = [&](const QString& text, int start, bool wrap) {
            calls.push_back({text, start, wrap});
            if (text == QLatin1String("ab")) return 42;
            if (text == QLatin1String("x")) return 10;
            return -1;
        };
        list.SelectionModel()->setCurrentIndex(
            model.index(7, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        // A new prefix looks from the row after the current one, a longer one from the current.
        QTest::keyClicks(list.ReportView(), QStringLiteral("ab"));
        QCOMPARE(calls.size(), size_t{2});
        QCOMPARE(calls[0].text, QStringLiteral("a"));
        QCOMPARE(calls[0].start, 8);
        QVERIFY(calls[0].wrap);
        QCOMPARE(calls[1].text, QStringLiteral("ab"));
        QCOMPARE(calls[1].start, 7);
        QCOMPARE(list.SelectionModel()->currentIndex().row(), 42);
        QCOMPARE(list.SelectedRows(), QList<int>{42});

        // After a pause the text starts again; nothing found leaves the selection.
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        QTest::keyClicks(list.ReportView(), QStringLiteral("c"));
        QCOMPARE(calls.back().text, QStringLiteral("c"));
        QCOMPARE(calls.back().start, 43);
        QCOMPARE(list.SelectedRows(), QList<int>{42});

        // The icon view finds the same way.
        list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        QTest::keyClicks(list.IconView(), QStringLiteral("x"));
        QCOMPARE(calls.back().text, QStringLiteral("x"));
        QCOMPARE(calls.back().start, 43);
        QCOMPARE(list.SelectionModel()->currentIndex().row(), 10);
        QCOMPARE(list.SelectedRows(), QList<int>{10});
    }

    void inputSignalsCarryViewportPositions() {
        BigModel model(30);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        QWidget* viewport = list.ReportView()->viewport();
        const QPoint point = RowPoint(list, 2);
        QCOMPARE(list.RowAt(point), 2);

        bool selectedAtDown = false;
        connect(&list, &TMyListView::MouseDown, this, [&](Qt::MouseButton, QPoint) {
            selectedAtDown = list.SelectionModel()->isRowSelected(2);
        });
        QSignalSpy downs(&list, &TMyListView::MouseDown);
        QSignalSpy ups(&list, &TMyListView::MouseUp);
        QSignalSpy moves(&list, &TMyListView::MouseMove);
        QSignalSpy doubles(&list, &TMyListView::DblClick);
        QTest::mousePress(viewport, Qt::LeftButton, {}, point);
        QCOMPARE(downs.count(), 1);
        QCOMPARE(downs.last(), (QVariantList{QVariant::fromValue(Qt::LeftButton), point}));
        QVERIFY(selectedAtDown);  // the view handled the press first
        SendMouse(viewport, QEvent::MouseMove, point + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(moves.count(), 1);
        QCOMPARE(moves.last().at(1).toPoint(), point + QPoint(3, 0));
        QCOMPARE(moves.last().at(0).value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::LeftButton));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, point + QPoint(3, 0));
        QCOMPARE(ups.count(), 1);
        QCOMPARE(ups.last().at(1).toPoint(), point + QPoint(3, 0));
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, point);
        QCOMPARE(doubles.count(), 1);

        QSignalSpy keyDowns(&list, &TMyListView::KeyDown);
        QSignalSpy keyUps(&list, &TMyListView::KeyUp);
        QTest::keyClick(list.ReportView(), Qt::Key_Backspace);
        QCOMPARE(keyDowns.count(), 1);
        QCOMPARE(keyDowns.last().at(0).toInt(), int(Qt::Key_Backspace));
        QCOMPARE(keyUps.count(), 1);
        QCOMPARE(keyUps.last().at(0).toInt(), int(Qt::Key_Backspace));

        QSignalSpy menus(&list, &TMyListView::ContextMenuRequested);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &menuEvent);
        QCOMPARE(menus.count(), 1);
        QCOMPARE(menus.last().at(0).toPoint(), viewport->mapToGlobal(point));

        QSignalSpy resized(&list, &TMyListView::Resized);
        list.resize(list.width() + 20, list.height());
        QTRY_VERIFY(!resized.isEmpty());
    }

    void rowGeometryAndScrolling() {
        BigModel model(kBigRowCount);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        if (QFontInfo(list.font()).family() == QLatin1String("IPAPGothic"))
            QCOMPARE(list.RowHeight(), 17);  // the list font's rows
        const int rowHeight = list.RowHeight();
        QCOMPARE(list.ReportView()->iconSize(), QSize(16, 16));
        QCOMPARE(list.IconView()->iconSize(), QSize(32, 32));

        // A viewport that shows a partial row at its bottom.
        QWidget* viewport = list.ReportView()->viewport();
        if (viewport->height() % rowHeight == 0) {
            list.resize(list.width(), list.height() + rowHeight / 2);
            QTRY_VERIFY(viewport->height() % rowHeight != 0);
        }
        const int fits = viewport->height() / rowHeight;
        QCOMPARE(list.VisibleRowCount(), fits + 1);
        QCOMPARE(list.VisualRect(3).top(), 3 * rowHeight);
        QCOMPARE(list.VisualRect(3).height(), rowHeight);
        QCOMPARE(list.RowAt(QPoint(5, 3 * rowHeight + 2)), 3);
        QVERIFY(!list.VisualRect(kBigRowCount).isValid());

        // Pixels round to the nearest whole row.
        const std::vector<std::pair<int, int>> scrolls{
            // dy, rows moved
            {3 * rowHeight, 3},
            {rowHeight / 2, 0},
            {rowHeight / 2 + 1, 1},
            {-rowHeight, -1},
            {0, 0},
        };
        for (const auto& [dy, rows] : scrolls) {
            const int top = list.TopIndex();
            list.ScrollByPixels(dy);
            QCOMPARE(list.TopIndex(), top + rows);
        }

        // The partly shown bottom row: enough when partial rows will do, else scrolled in.
        const int top = list.TopIndex();
        const int partial = top + fits;
        list.EnsureVisible(partial, /*partialOk=*/true);
        QCOMPARE(list.TopIndex(), top);
        list.EnsureVisible(partial, /*partialOk=*/false);
        QVERIFY(list.TopIndex() > top);
        QVERIFY(list.VisualRect(partial).bottom() < viewport->height());
        list.EnsureVisible(50000, /*partialOk=*/true);
        const QRect far = list.VisualRect(50000);
        QVERIFY(far.top() >= 0 && far.bottom() < viewport->height());

        list.SetDoubleBuffered(true);
        QVERIFY(list.DoubleBuffered());
    }

    // Home and End go to the first and the last row in both styles, with or without Ctrl: the
    // row becomes current and the only one selected, and comes into view; with Shift the
    // selection runs from the row clicked last. The list is the main thing the window shows,
    // so its keys move the selection, not a focus cell of their own.
    void homeAndEndMoveTheSelection_data() {
        QTest::addColumn<bool>("icons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("firstSelected");  // the selection is one run of rows

        const int last = kKeyRowCount - 1;
        const int anchor = kKeyAnchorRow;
        for (bool icons : {false, true}) {
            const char* style = icons ? "icons" : "report";
            auto row = [&](const char* name, int key, Qt::KeyboardModifiers modifiers, int current,
                           int firstSelected) {
                QTest::addRow("%s: %s", style, name)
                    << icons << key << int(modifiers) << current << firstSelected;
            };
            row("Home", Qt::Key_Home, Qt::NoModifier, 0, 0);
            row("End", Qt::Key_End, Qt::NoModifier, last, last);
            row("Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, 0);
            row("Ctrl+End", Qt::Key_End, Qt::ControlModifier, last, last);
            row("Shift+Home", Qt::Key_Home, Qt::ShiftModifier, 0, anchor);
            row("Shift+End", Qt::Key_End, Qt::ShiftModifier, last, anchor);
            row("Ctrl+Shift+Home", Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 0,
                anchor);
            row("Ctrl+Shift+End", Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, last,
                anchor);
        }
    }

    void homeAndEndMoveTheSelection() {
        QFETCH(bool, icons);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, current);
        QFETCH(int, firstSelected);
        BigModel model(kKeyRowCount);
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        if (icons) list.SetViewStyle(TMyListView::ViewStyle::LargeIcon);
        QAbstractItemView* view = list.CurrentView();
        view->setFocus();
        // Start in the middle, the view scrolled there, by a click as a user does.
        list.EnsureVisible(kKeyAnchorRow, /*partialOk=*/false);
        QTest::qWait(0);
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, {},
            icons ? list.VisualRect(kKeyAnchorRow).center() : RowPoint(list, kKeyAnchorRow));
        QCOMPARE(list.SelectedRows(), QList<int>{kKeyAnchorRow});

        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view->currentIndex().row(), current);
        const int low = std::min(firstSelected, current), high = std::max(firstSelected, current);
        QList<int> expected;
        for (int row = low; row <= high; ++row) expected.append(row);
        QCOMPARE(list.SelectedRows(), expected);
        const QRect shown = list.VisualRect(current);
        QVERIFY(shown.top() >= 0 && shown.bottom() < view->viewport()->height());
    }

    void ghostedRowsAreDrawnDifferently() {
        QStandardItemModel model(4, 1);
        for (int row = 0; row < 4; ++row) {
            auto* item = new QStandardItem(SolidIcon(Qt::darkGreen), QStringLiteral("same"));
            item->setData(row == 1, kGhostedRole);
            model.setItem(row, 0, item);
        }
        TMyListView list;
        list.SetModel(&model);
        Show(list);
        list.SelectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        const QImage image = list.ReportView()->viewport()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        auto rowImage = [&](int row) {
            const QRect rect = list.VisualRect(row);
            return image.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio));
        };
        QCOMPARE(rowImage(2), rowImage(3));  // same text, both plain
        QVERIFY(rowImage(1) != rowImage(2));
    }
};

QTEST_MAIN(MyListViewTest)
#include "my_list_view_test.moc"
