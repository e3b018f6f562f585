// TMyListView: the result list in virtual mode, a report view and a large-icon view over one model
// and one selection model, reporting paints, clicks, keys and selection as signals. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

class QAbstractItemModel;
class QAbstractItemView;
class QItemSelection;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QStyleOptionHeader;
class QTableView;

namespace kestrel {

class TReportView;
class TIconView;
template <typename View>
class TForwardingView;

// Rows whose data for this role is true are drawn ghosted (hidden files).
constexpr int kGhostedRole = Qt::UserRole + 1;

// The icon view shows a name on at most this many lines under its icon.
constexpr int kIconNameLines = 3;
// The lines of a name in the icon view's text `width`: wrapped (anywhere, names seldom have
// blanks) and, when longer than the lines, elided in the middle, so that the start and the
// extension stay.
QStringList IconNameLines(const QString& name, const QFont& font, int width);

// The report view's header: draws a section's image, if it has one, right of its caption (the
// caption shortened with an ellipsis when both do not fit; the size hint fits both), and tells
// its owner when it has handled a mouse release (the end of a click, drag or resize).
class TListHeader : public QHeaderView {
    Q_OBJECT
  public:
    explicit TListHeader(QWidget* parent = nullptr);

    // False when a list with the same images is already attached.
    bool SetImageList(const QList<QIcon>& images);
    // imageIndex -1 removes the section's image.
    void SetSectionImage(int logicalIndex, int imageIndex);
    int SectionImage(int logicalIndex) const { return sectionImages_.value(logicalIndex, -1); }

  signals:
    void MouseReleased();

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

  private:
    QFont CaptionFont(int logicalIndex, const QStyleOptionHeader& option) const;
    QList<QIcon> images_;
    QHash<int, int> sectionImages_;
};

class TMyListView : public QWidget {
    Q_OBJECT
  public:
    enum class ViewStyle { Report, LargeIcon };
    // Above this many rows changed at once, SelectItem gives way to BulkSelectionChanged.
    static constexpr int kBulkSelectionRows = 1000;

    explicit TMyListView(QWidget* parent = nullptr);

    // Sets the model on both views and makes them share one selection model; the control does
    // not own the model.
    void SetModel(QAbstractItemModel* model);
    QAbstractItemModel* Model() const;
    QItemSelectionModel* SelectionModel() const;
    QTableView* ReportView() const;
    QListView* IconView() const;
    QAbstractItemView* CurrentView() const;

    // Switching keeps the selection and the current row.
    void SetViewStyle(ViewStyle style);
    ViewStyle GetViewStyle() const { return style_; }

    // Header images: the list is attached once (false when the same images are already there).
    QHeaderView* GetColumnHandle() const;
    bool SetColumnImageList(const QList<QIcon>& images);
    void SetColumnImage(int column, int imageIndex);  // -1 removes the image
    int ColumnImage(int column) const;

    // Type-ahead find: given the typed prefix, the row to start at and whether to wrap, returns
    // the row to make current, or -1. Letters typed within the keyboard input interval extend
    // the prefix; a new prefix starts at the row after the current one.
    std::function<int(const QString& text, int startRow, bool wrap)> DataFind;

    // Rows and geometry of the current view; positions are in its viewport's coordinates.
    int TopIndex() const;  // first visible row, -1 when empty
    // Report view: rows that fit entirely in the viewport, plus one; large icons: items in view.
    int VisibleRowCount() const;
    int RowAt(QPoint viewportPos) const;  // -1 when no row is there
    QRect VisualRect(int row) const;      // the whole row in report view
    int RowHeight() const;
    // The report view scrolls by whole rows, dy rounded to the nearest row.
    void ScrollByPixels(int dy);
    void EnsureVisible(int row, bool partialOk);
    // Only reported: painting is always double-buffered here.
    void SetDoubleBuffered(bool on) { doubleBuffered_ = on; }
    bool DoubleBuffered() const { return doubleBuffered_; }

    QList<int> SelectedRows() const;  // ascending
    int SelectedCount() const;
    // Leaves the current row where it is.
    void SelectRow(int row, bool selected);

  signals:
    void OnCmChange(QObject* sender);  // after the header released the mouse
    void ColumnClick(int column);
    // Before a view paints: the rows in view, first to last; never sent for an empty model.
    void DataHint(int first, int last);
    // One per row whose selection changed (by the user or by SelectRow), in ascending row
    // order. When more than kBulkSelectionRows rows change at once (select all, clearing a large
    // selection), only BulkSelectionChanged is sent: read SelectedRows() when needed.
    void SelectItem(int row, bool selected);
    void BulkSelectionChanged();
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);
    // After the view has handled the event (the selection is already updated on a press).
    void MouseDown(Qt::MouseButton button, QPoint pos);
    void MouseMove(Qt::MouseButtons buttons, QPoint pos);
    void MouseUp(Qt::MouseButton button, QPoint pos);
    void DblClick();
    void ContextMenuRequested(QPoint globalPos);
    void Resized();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    friend class TReportView;
    friend class TIconView;
    template <typename View>
    friend class TForwardingView;

    void AnnounceRowsInView(QAbstractItemView* view);
    std::pair<int, int> RowsInView(const QAbstractItemView* view) const;
    void FindTyped(QAbstractItemView* view, const QString& search);
    // The next letter typed starts a new prefix (a click, a key that types nothing).
    void EndTyping();
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void ApplyRowHeight();

    TReportView* report_;
    TIconView* icons_;
    TListHeader* header_;
    QStackedLayout* stack_;
    ViewStyle style_ = ViewStyle::Report;
    bool doubleBuffered_ = false;
    QString typed_;              // type-ahead text so far
    bool findingTyped_ = false;  // the type-ahead moves the current row
    QElapsedTimer typedClock_;
};

}  // namespace kestrel
