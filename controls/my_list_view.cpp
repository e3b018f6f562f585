#include "controls/my_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyleOptionHeaderV2>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace kestrel {

namespace {

constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

// Ghosted rows stay selectable and readable when selected: only their text and icon are dimmed.
class TGhostDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(kGhostedRole).toBool()) return;
        const QPalette::ColorGroup group =
            (option->state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            option->palette.setBrush(QPalette::Disabled, role, option->palette.brush(group, role));
        option->state &= ~QStyle::State_Enabled;
    }
};

// Wrapped at word boundaries where there are some, anywhere else (names seldom have blanks).
QStringList WrapLines(const QString& text, const QFont& font, int width) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The icon view's items: the icon above the name, the name wrapped over at most kIconLines lines
// of the grid cell's width and, when even that is too short, elided in the middle so that its
// start and its extension stay readable. The style's own layout gives a name only the icon's
// width in a uniform grid (two characters).
class TIconDelegate final : public TGhostDelegate {
  public:
    explicit TIconDelegate(QListView* view) : TGhostDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize grid = view_->gridSize();
        if (!grid.isValid()) return TGhostDelegate::sizeHint(option, index);
        return grid - QSize(2 * kCellMargin, 2 * kCellMargin);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& given,
               const QModelIndex& index) const override {
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        const QString text = option.text;
        option.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Background, selection, focus and the icon, with the name left to us.
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
        const QRect iconRect =
            style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget);
        const QRect textRect(option.rect.left() + kTextMargin, iconRect.bottom() + 1 + kTextMargin,
                             option.rect.width() - 2 * kTextMargin,
                             option.rect.bottom() - iconRect.bottom() - kTextMargin);
        const QStringList lines = IconNameLines(text, option.font, textRect.width());
        const QPalette::ColorGroup group =
            !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, (option.state & QStyle::State_Selected)
                                                        ? QPalette::HighlightedText
                                                        : QPalette::Text));
        painter->setClipRect(option.rect);
        const int lineHeight = option.fontMetrics.lineSpacing();
        if (option.state & QStyle::State_Selected) {
            // The style highlights the icon only when the name is not its own: the lines get
            // the highlight behind them here.
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, option.fontMetrics.horizontalAdvance(line));
            const int width = std::min(textRect.width(), widest) + 2 * kTextMargin;
            painter->fillRect(QRect(textRect.center().x() - width / 2, textRect.top(), width,
                                    static_cast<int>(lines.size()) * lineHeight),
                              option.palette.brush(group, QPalette::Highlight));
        }
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter->drawText(
                QRect(textRect.left(), textRect.top() + static_cast<int>(i) * lineHeight,
                      textRect.width(), lineHeight),
                Qt::AlignHCenter | Qt::AlignTop, lines[i]);
        painter->restore();
    }

    static constexpr int kCellMargin = 2;
    static constexpr int kTextMargin = 2;

  private:
    QListView* view_;
};

// Merged [first, last] row intervals of a selection, ascending.
std::vector<std::pair<int, int>> RowIntervals(const QItemSelection& selection) {
    std::vector<std::pair<int, int>> intervals;
    intervals.reserve(selection.size());
    for (const QItemSelectionRange& range : selection)
        if (range.isValid()) intervals.emplace_back(range.top(), range.bottom());
    std::sort(intervals.begin(), intervals.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& interval : intervals) {
        if (!merged.empty() && interval.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    return merged;
}

}  // namespace

QStringList IconNameLines(const QString& name, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QStringList lines = WrapLines(name, font, width);
    if (lines.size() <= kIconNameLines) return lines;
    // Elided in the middle to the room of the lines, less as long as the wrap needs more.
    for (int room = width * kIconNameLines; room > 0; room -= metrics.averageCharWidth()) {
        lines = WrapLines(metrics.elidedText(name, Qt::ElideMiddle, room), font, width);
        if (lines.size() <= kIconNameLines) return lines;
    }
    return lines.mid(0, kIconNameLines);
}

// Both views hand their paints, typing and input to the control, which turns them into the
// signals the main window listens to. Input signals go out after the view has handled the event,
// so that a press has already moved the selection; keys go out before, so that the window sees
// Enter and Backspace first.
template <typename View>
class TForwardingView : public View {
  public:
    explicit TForwardingView(TMyListView* owner) : View(owner), owner_(owner) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        owner_->AnnounceRowsInView(this);
        View::paintEvent(event);
    }
    void keyboardSearch(const QString& search) override {
        if (owner_->DataFind)
            owner_->FindTyped(this, search);
        else
            View::keyboardSearch(search);
    }
    void keyPressEvent(QKeyEvent* event) override {
        emit owner_->KeyDown(event->key(), event->modifiers());
        // A key that types nothing (an arrow, Home) ends the type-ahead prefix; Shift and the
        // other modifiers only go with the letters.
        const int key = event->key();
        const bool modifier = key == Qt::Key_Shift || key == Qt::Key_Control ||
                              key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr ||
                              key == Qt::Key_CapsLock;
        if (!modifier && (event->text().isEmpty() || !event->text().front().isPrint()))
            owner_->EndTyping();
        View::keyPressEvent(event);
    }
    // Home and End go to the first and the last row: a table's own Home and End stay in the
    // row and go to its first or last cell, which a list of whole rows does not show.
    QModelIndex moveCursor(QAbstractItemView::CursorAction action,
                           Qt::KeyboardModifiers modifiers) override {
        if (action != QAbstractItemView::MoveHome && action != QAbstractItemView::MoveEnd)
            return View::moveCursor(action, modifiers);
        QAbstractItemModel* model = View::model();
        const int count = model ? model->rowCount(View::rootIndex()) : 0;
        if (count == 0) return {};
        const QModelIndex current = View::currentIndex();
        return model->index(action == QAbstractItemView::MoveHome ? 0 : count - 1,
                            current.isValid() ? current.column() : 0, View::rootIndex());
    }
    // Ctrl with an arrow moves only the focus, so that Ctrl+Space can pick rows one by one;
    // Ctrl+Home and Ctrl+End move the selection as Home and End do.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        if (event && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
                (key->modifiers() & Qt::ControlModifier)) {
                const QKeyEvent plain(key->type(), key->key(),
                                      key->modifiers() & ~Qt::ControlModifier, key->text(),
                                      key->isAutoRepeat(), key->count());
                return View::selectionCommand(index, &plain);
            }
        }
        return View::selectionCommand(index, event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat()) emit owner_->KeyUp(event->key(), event->modifiers());
        View::keyReleaseEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        owner_->EndTyping();
        View::mousePressEvent(event);
        emit owner_->MouseDown(event->button(), event->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        View::mouseMoveEvent(event);
        emit owner_->MouseMove(event->buttons(), event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        View::mouseReleaseEvent(event);
        emit owner_->MouseUp(event->button(), event->position().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        View::mouseDoubleClickEvent(event);
        // The second press of a double click arrives only as this event.
        emit owner_->DblClick();
        emit owner_->MouseDown(event->button(), event->position().toPoint());
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        emit owner_->ContextMenuRequested(event->globalPos());
        event->accept();
    }

    TMyListView* owner_;
};

class TReportView final : public TForwardingView<QTableView> {
  public:
    using TForwardingView::TForwardingView;

    std::pair<int, int> RowsInView() const {
        const int count = model() ? model()->rowCount(rootIndex()) : 0;
        if (count == 0) return {-1, -1};
        const int first = std::max(rowAt(0), 0);
        int last = rowAt(viewport()->height() - 1);
        if (last < 0) last = count - 1;
        return {first, std::max(first, last)};
    }
};

class TIconView final : public TForwardingView<QListView> {
  public:
    using TForwardingView::TForwardingView;

    std::pair<int, int> RowsInView() {
        const int count = model() ? model()->rowCount(rootIndex()) : 0;
        if (count == 0) return {-1, -1};
        executeDelayedItemsLayout();
        // Items flow left to right in rows, so their rectangles never move up as the row
        // grows: both ends are found by bisection.
        const int height = viewport()->height();
        auto rectOf = [this](int row) { return visualRect(model()->index(row, 0, rootIndex())); };
        int low = 0, high = count;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (rectOf(middle).bottom() < 0)
                low = middle + 1;
            else
                high = middle;
        }
        const int first = std::min(low, count - 1);
        high = count;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (rectOf(middle).top() < height)
                low = middle + 1;
            else
                high = middle;
        }
        return {first, std::max(first, low - 1)};
    }
};

// ---- TListHeader

TListHeader::TListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setStretchLastSection(true);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

bool TListHeader::SetImageList(const QList<QIcon>& images) {
    const bool same =
        std::equal(images.begin(), images.end(), images_.begin(), images_.end(),
                   [](const QIcon& a, const QIcon& b) { return a.cacheKey() == b.cacheKey(); });
    if (same && !images_.isEmpty()) return false;
    images_ = images;
    viewport()->update();
    return true;
}

void TListHeader::SetSectionImage(int logicalIndex, int imageIndex) {
    if (imageIndex < 0) {
        if (sectionImages_.remove(logicalIndex) == 0) return;
    } else {
        if (SectionImage(logicalIndex) == imageIndex) return;
        sectionImages_.insert(logicalIndex, imageIndex);
    }
    updateSection(logicalIndex);
}

// The caption's font as the style draws it: the section's own font, bold while highlighted.
QFont TListHeader::CaptionFont(int logicalIndex, const QStyleOptionHeader& option) const {
    QFont font = this->font();
    const QVariant own =
        model() ? model()->headerData(logicalIndex, orientation(), Qt::FontRole) : QVariant();
    if (own.canConvert<QFont>()) font = own.value<QFont>();
    if (option.state & QStyle::State_On) font.setBold(true);
    return font;
}

void TListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const int image = SectionImage(logicalIndex);
    if (image < 0 || image >= images_.size() || !rect.isValid()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The section is drawn in its two parts so that the caption gets the room the image leaves
    // on its right. A caption too long for it ends at a whole character with an ellipsis:
    // clipped, its last character would be cut through right against the image.
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    const QPointF brushOrigin = painter->brushOrigin();
    painter->setBrushOrigin(rect.topLeft());
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    QStyleOptionHeaderV2 label = option;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    label.rect.setRight(label.rect.right() - kSmallIcon - margin);
    const QFont font = CaptionFont(logicalIndex, option);
    painter->setFont(font);
    label.fontMetrics = QFontMetrics(font);
    label.text =
        label.fontMetrics.elidedText(option.text, Qt::ElideRight, std::max(0, label.rect.width()));
    label.textElideMode = Qt::ElideNone;
    if (!label.text.isEmpty()) style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);

    const int textWidth = label.fontMetrics.horizontalAdvance(label.text);
    int textLeft = label.rect.left();
    if (label.textAlignment & Qt::AlignRight)
        textLeft = label.rect.right() + 1 - textWidth;
    else if (label.textAlignment & Qt::AlignHCenter)
        textLeft = label.rect.left() + (label.rect.width() - textWidth) / 2;
    const int gap = label.text.isEmpty() ? 0 : margin;
    const int x = std::clamp(textLeft + textWidth + gap, rect.left(),
                             std::max(rect.left(), rect.right() + 1 - kSmallIcon - margin));
    const int y = rect.top() + (rect.height() - kSmallIcon) / 2;
    // A section narrower than the image keeps it to itself.
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    images_[image].paint(painter, QRect(x, y, kSmallIcon, kSmallIcon));
    painter->restore();
    painter->setBrushOrigin(brushOrigin);
}

QSize TListHeader::sectionSizeFromContents(int logicalIndex) const {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    const int image = SectionImage(logicalIndex);
    if (image < 0 || image >= images_.size()) return size;
    // Room for the image and the gap before it, so that a section at its size hint shows the
    // caption and the image whole, side by side.
    QStyleOptionHeader option;
    initStyleOption(&option);
    size.rwidth() += kSmallIcon + style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    return size;
}

bool TListHeader::viewportEvent(QEvent* event) {
    const bool handled = QHeaderView::viewportEvent(event);
    if (event->type() == QEvent::MouseButtonRelease) emit MouseReleased();
    return handled;
}

// ---- TMyListView

TMyListView::TMyListView(QWidget* parent)
    : QWidget(parent),
      report_(new TReportView(this)),
      icons_(new TIconView(this)),
      header_(new TListHeader(report_)),
      stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(report_);
    stack_->addWidget(icons_);

    report_->setHorizontalHeader(header_);
    report_->verticalHeader()->hide();
    report_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    report_->setSelectionBehavior(QAbstractItemView::SelectRows);
    report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    report_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    report_->setShowGrid(true);
    report_->setWordWrap(false);
    report_->setTextElideMode(Qt::ElideRight);
    report_->setIconSize(QSize(kSmallIcon, kSmallIcon));
    report_->setCornerButtonEnabled(false);
    report_->setTabKeyNavigation(false);
    report_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    report_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    report_->setMouseTracking(true);
    report_->setItemDelegate(new TGhostDelegate(report_));

    icons_->setViewMode(QListView::IconMode);
    icons_->setMovement(QListView::Static);
    icons_->setFlow(QListView::LeftToRight);
    icons_->setWrapping(true);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setUniformItemSizes(true);
    icons_->setIconSize(QSize(kLargeIcon, kLargeIcon));
    icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    icons_->setSelectionBehavior(QAbstractItemView::SelectRows);  // rows as the report shows them
    icons_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    icons_->setWordWrap(true);
    icons_->setTextElideMode(Qt::ElideRight);
    icons_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    icons_->setSelectionRectVisible(true);
    icons_->setMouseTracking(true);
    icons_->setItemDelegate(new TIconDelegate(icons_));

    connect(header_, &TListHeader::MouseReleased, this, [this] { emit OnCmChange(this); });
    connect(header_, &QHeaderView::sectionClicked, this, &TMyListView::ColumnClick);

    stack_->setCurrentWidget(report_);
    setFocusProxy(report_);
    ApplyRowHeight();
}

void TMyListView::SetModel(QAbstractItemModel* model) {
    if (model == Model() && SelectionModel()) return;
    QItemSelectionModel* formerShared = report_->selectionModel();
    report_->setModel(model);
    icons_->setModel(model);
    QItemSelectionModel* iconOwn = icons_->selectionModel();
    QItemSelectionModel* shared = report_->selectionModel();
    icons_->setSelectionModel(shared);
    // Views do not delete a selection model they drop, as it may be shared.
    if (iconOwn != shared) delete iconOwn;
    if (formerShared && formerShared != shared) delete formerShared;
    connect(shared, &QItemSelectionModel::selectionChanged, this, &TMyListView::SelectionChanged);
    // Moving to another row by any other way starts a new prefix.
    connect(shared, &QItemSelectionModel::currentChanged, this, [this] {
        if (!findingTyped_) EndTyping();
    });
}

QAbstractItemModel* TMyListView::Model() const {
    return report_->model();
}
QItemSelectionModel* TMyListView::SelectionModel() const {
    return report_->selectionModel();
}
QTableView* TMyListView::ReportView() const {
    return report_;
}
QListView* TMyListView::IconView() const {
    return icons_;
}

QAbstractItemView* TMyListView::CurrentView() const {
    if (style_ == ViewStyle::LargeIcon) return icons_;
    return report_;
}

void TMyListView::SetViewStyle(ViewStyle style) {
    if (style == style_) return;
    QAbstractItemView* former = CurrentView();
    const bool hadFocus = former->hasFocus();
    style_ = style;
    QAbstractItemView* view = CurrentView();
    // The icon view shows column 0 only; a current cell in another column would leave it
    // without a current item.
    QItemSelectionModel* selection = SelectionModel();
    const QModelIndex current = selection ? selection->currentIndex() : QModelIndex();
    if (current.isValid() && current.column() != 0)
        selection->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
    stack_->setCurrentWidget(view);
    setFocusProxy(view);
    if (hadFocus) view->setFocus();
    if (current.isValid()) view->scrollTo(current.siblingAtColumn(0));
}

QHeaderView* TMyListView::GetColumnHandle() const {
    return header_;
}
bool TMyListView::SetColumnImageList(const QList<QIcon>& images) {
    return header_->SetImageList(images);
}
void TMyListView::SetColumnImage(int column, int imageIndex) {
    header_->SetSectionImage(column, imageIndex);
}
int TMyListView::ColumnImage(int column) const {
    return header_->SectionImage(column);
}

std::pair<int, int> TMyListView::RowsInView(const QAbstractItemView* view) const {
    if (view == icons_) return icons_->RowsInView();
    return report_->RowsInView();
}

void TMyListView::AnnounceRowsInView(QAbstractItemView* view) {
    const auto [first, last] = RowsInView(view);
    if (first >= 0) emit DataHint(first, last);
}

int TMyListView::TopIndex() const {
    return RowsInView(CurrentView()).first;
}

int TMyListView::VisibleRowCount() const {
    if (style_ == ViewStyle::LargeIcon) {
        const auto [first, last] = RowsInView(icons_);
        return first < 0 ? 0 : last - first + 1;
    }
    return report_->viewport()->height() / RowHeight() + 1;
}

int TMyListView::RowAt(QPoint viewportPos) const {
    const QModelIndex index = CurrentView()->indexAt(viewportPos);
    return index.isValid() ? index.row() : -1;
}

QRect TMyListView::VisualRect(int row) const {
    QAbstractItemModel* model = Model();
    if (!model || row < 0 || row >= model->rowCount()) return QRect();
    if (style_ == ViewStyle::LargeIcon) return icons_->visualRect(model->index(row, 0));
    return QRect(-header_->offset(), report_->rowViewportPosition(row),
                 report_->horizontalHeader()->length(), report_->rowHeight(row));
}

int TMyListView::RowHeight() const {
    return report_->verticalHeader()->defaultSectionSize();
}

void TMyListView::ScrollByPixels(int dy) {
    QScrollBar* bar = CurrentView()->verticalScrollBar();
    if (style_ == ViewStyle::LargeIcon) {
        bar->setValue(bar->value() + dy);
        return;
    }
    const int height = RowHeight();
    const int rows = (std::abs(dy) + height / 2) / height;
    bar->setValue(bar->value() + (dy < 0 ? -rows : rows));
}

void TMyListView::EnsureVisible(int row, bool partialOk) {
    QAbstractItemModel* model = Model();
    if (!model || row < 0 || row >= model->rowCount()) return;
    QAbstractItemView* view = CurrentView();
    const QRect rect = VisualRect(row);
    const int height = view->viewport()->height();
    if (partialOk && rect.bottom() >= 0 && rect.top() < height) return;
    // Only the vertical position is the caller's business.
    const int horizontal = view->horizontalScrollBar()->value();
    view->scrollTo(model->index(row, 0), QAbstractItemView::EnsureVisible);
    if (style_ == ViewStyle::Report) view->horizontalScrollBar()->setValue(horizontal);
}

QList<int> TMyListView::SelectedRows() const {
    QList<int> rows;
    if (!SelectionModel()) return rows;
    for (const auto& [first, last] : RowIntervals(SelectionModel()->selection()))
        for (int row = first; row <= last; ++row) rows.append(row);
    return rows;
}

int TMyListView::SelectedCount() const {
    if (!SelectionModel()) return 0;
    int count = 0;
    for (const auto& [first, last] : RowIntervals(SelectionModel()->selection()))
        count += last - first + 1;
    return count;
}

void TMyListView::SelectRow(int row, bool selected) {
    QAbstractItemModel* model = Model();
    if (!model || !SelectionModel() || row < 0 || row >= model->rowCount()) return;
    const QItemSelectionModel::SelectionFlags command =
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
        QItemSelectionModel::Rows;
    SelectionModel()->select(model->index(row, 0), command);
}

void TMyListView::SelectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
    qint64 changed = 0;
    for (const QItemSelectionRange& range : selected) changed += range.height();
    for (const QItemSelectionRange& range : deselected) changed += range.height();
    if (changed > kBulkSelectionRows) {
        emit BulkSelectionChanged();
        return;
    }
    std::vector<std::pair<int, bool>> rows;
    for (const auto& [first, last] : RowIntervals(selected))
        for (int row = first; row <= last; ++row) rows.emplace_back(row, true);
    for (const auto& [first, last] : RowIntervals(deselected))
        for (int row = first; row <= last; ++row) rows.emplace_back(row, false);
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [row, isSelected] : rows) emit SelectItem(row, isSelected);
}

void TMyListView::EndTyping() {
    typed_.clear();
    typedClock_.invalidate();
}

void TMyListView::FindTyped(QAbstractItemView* view, const QString& search) {
    if (search.isEmpty()) {
        EndTyping();
        return;
    }
    // Keys typed within the input interval of each other make one prefix; the first key of a
    // prefix looks from the row after the current one, so that it moves on, while a longer
    // prefix may stay on the current row.
    bool fromNextRow = false;
    if (typed_.isEmpty() || !typedClock_.isValid() ||
        typedClock_.elapsed() > QApplication::keyboardInputInterval()) {
        typed_.clear();
        fromNextRow = true;
    }
    typed_ += search;
    typedClock_.start();
    // The same letter again and again ("rrr") goes through the rows starting with it.
    QString text = typed_;
    if (text.size() > 1 && text.count(text.back()) == text.size()) {
        text = text.back();
        fromNextRow = true;
    }

    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    const int count = model ? model->rowCount(view->rootIndex()) : 0;
    if (!selection || count == 0) return;
    const QModelIndex current = view->currentIndex();
    int start = current.isValid() ? current.row() + (fromNextRow ? 1 : 0) : 0;
    if (start >= count) start = 0;
    const int row = DataFind(text, start, /*wrap=*/true);
    if (row < 0 || row >= count) return;
    const QModelIndex found = model->index(row, 0, view->rootIndex());
    findingTyped_ = true;
    selection->setCurrentIndex(found,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    findingTyped_ = false;
    view->scrollTo(found);
}

void TMyListView::ApplyRowHeight() {
    // 17 pixels with the 13-pixel list font; room for the 16-pixel icons at any font.
    const QFontMetrics metrics = fontMetrics();
    const int rowHeight = std::max(metrics.height() + 4, kSmallIcon + 1);
    QHeaderView* rows = report_->verticalHeader();
    rows->setMinimumSectionSize(std::min(rows->minimumSectionSize(), rowHeight));
    rows->setDefaultSectionSize(rowHeight);
    // Names of up to three lines under a 32-pixel icon, about twelve characters wide.
    icons_->setGridSize(QSize(std::max(80, metrics.averageCharWidth() * 13),
                              kLargeIcon + kIconNameLines * metrics.lineSpacing() +
                                  2 * TIconDelegate::kCellMargin + 3 * TIconDelegate::kTextMargin));
}

void TMyListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit Resized();
}

void TMyListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) ApplyRowHeight();
}

}  // namespace kestrel
