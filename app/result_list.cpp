/*
 * Builds the result list with its left strip and turns what the user does there into work on the
 * form's records: sorting, icon look-up, selection, find by name and the view switch. Build makes
 * the widgets and the model; Wire connects to them and so has to come second. A row number from
 * the view is also an index into the form's ResultRecords, so the handlers check it against the
 * model's item count before they use it. Code that pumps events must take its row numbers as stale
 * afterwards. SortToggles, SortColumn and SortDirection hold the sort state, from which the
 * header's mark can be set again at any time.
 */
#include "app/result_list.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include "app/folder_browser.h"
#include "app/main_window.h"
#include "app/result_model.h"
#include "app/widget_kit.h"
#include "controls/my_list_view.h"
#include "platform/codepage.h"
#include "search/size_format.h"
#include "view/sorting.h"

namespace kestrel {

ResultList::ResultList(TOstraSearcher& form) : form_(form) {}

// The left strip, the result list with its columns, and the preview panel beside it.
QHBoxLayout* ResultList::Build(QWidget* parent) {
    // The list with the left strip.
    auto* middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    form_.Panel4 = new QFrame(parent);
    form_.Panel4->setObjectName("Panel4");
    form_.Panel4->setFixedWidth(21);
    form_.HitListSpBtn = MakeSpeedButton(form_.Panel4, "HitListSpBtn");
    form_.HitListSpBtn->setCheckable(true);
    form_.HitListSpBtn->setIcon(form_.ImageList1[kImagePickup]);
    form_.HitListSpBtn->setGeometry(0, 0, 21, 22);
    SetHint(form_.HitListSpBtn,
            QStringLiteral("ピックアップ|ピックアップリストのファイルを表示する"));
    form_.SpeedButton1 = MakeSpeedButton(form_.Panel4, "SpeedButton1");
    form_.SpeedButton1->setIcon(form_.ImageList1[kImageExplore]);
    form_.SpeedButton1->setGeometry(0, 22, 21, 17);
    // Hidden until PlaceOpenFolderButton finds a single selected row to put it beside.
    form_.SpeedButton1->setVisible(false);
    SetHint(form_.SpeedButton1, QStringLiteral("フォルダを開く"));
    middle->addWidget(form_.Panel4);

    form_.ListView1 = new TMyListView(parent);
    form_.ListView1->setObjectName("ListView1");
    // The model reads the form's own record vector and drive table, not a copy, so a sort of
    // ResultRecords must go through the model. The form is its QObject parent and deletes it.
    model_ = new ResultModel(form_.ResultRecords, form_.drives, &form_);
    model_->setObjectName("ResultModel");
    form_.ListView1->SetModel(model_);
    middle->addWidget(form_.ListView1, 1);

    // The list's columns.
    QHeaderView* header = form_.ListView1->GetColumnHandle();
    header->resizeSection(kColumnName, 200);
    header->setMinimumSectionSize(20);
    header->resizeSection(kColumnDate, 120);
    // "属性と状態" and a sort mark need about 88 px in this font: the column's widest allowed.
    header->resizeSection(kColumnAttr, 90);
    header->resizeSection(kColumnType, 80);
    form_.ListView1->SetColumnImageList(
        QList<QIcon>(form_.ImageList1.begin(), form_.ImageList1.end()));
    return middle;
}

// The lambdas capture this but have the form as their context, so Qt drops these connections when
// the form is destroyed. Until then this object must stay alive.
void ResultList::Wire() {
    QObject::connect(form_.ListView1, &TMyListView::ColumnClick, &form_,
                     &TOstraSearcher::ListView1ColumnClick);
    QObject::connect(form_.ListView1, &TMyListView::DataHint, &form_,
                     &TOstraSearcher::ListView1DataHint);
    QObject::connect(form_.ListView1, &TMyListView::SelectItem, &form_,
                     &TOstraSearcher::ListView1SelectItem);
    // Many rows at once (select all): no per-row work, only the open-folder button follows.
    QObject::connect(form_.ListView1, &TMyListView::BulkSelectionChanged, &form_, [this] {
        QList<int> rows = form_.ListView1->SelectedRows();
        PlaceOpenFolderButton(rows.isEmpty() ? -1 : rows.first());
    });
    QObject::connect(form_.ListView1, &TMyListView::KeyDown, &form_,
                     [this](int key, Qt::KeyboardModifiers) { ListView1KeyDown(key); });
    QObject::connect(form_.ListView1, &TMyListView::KeyUp, &form_,
                     [this](int key, Qt::KeyboardModifiers) { ListView1KeyUp(key); });
    QObject::connect(form_.ListView1, &TMyListView::MouseDown, &form_,
                     &TOstraSearcher::ListView1MouseDown);
    QObject::connect(form_.ListView1, &TMyListView::MouseMove, &form_,
                     &TOstraSearcher::ListView1MouseMove);
    QObject::connect(form_.ListView1, &TMyListView::MouseUp, &form_,
                     [this](Qt::MouseButton, QPoint) { ListView1MouseUp(); });
    QObject::connect(form_.ListView1, &TMyListView::DblClick, &form_,
                     &TOstraSearcher::ListView1DblClick);
    // The mark is set again after a resize, but not for the resizes that come before the window is
    // shown.
    QObject::connect(form_.ListView1, &TMyListView::Resized, &form_, [this] {
        if (form_.isVisible()) SetSortMark(SortColumn, SortDirection);
    });
    QObject::connect(form_.ListView1, &TMyListView::ContextMenuRequested, &form_,
                     [this](QPoint global) {
                         form_.PopupMenu1Popup();
                         form_.PopupMenu1->popup(global);
                     });
    // Every refill of the rows comes with a new item count.
    QObject::connect(model_, &QAbstractItemModel::modelReset, &form_,
                     [this] { CountListedRows(); });
    form_.ListView1->DataFind = [this](const QString& text, int start, bool wrap) {
        return ListView1DataFind(text, start, wrap);
    };
}

// Both views get the colour, since the view switch can bring up either one. Only the Base role of
// each palette is replaced; its other colours stay.
void ResultList::SetListBackground(const QColor& color) {
    listBackground_ = color;
    QAbstractItemView* views[] = {form_.ListView1->ReportView(), form_.ListView1->IconView()};
    for (QAbstractItemView* view : views) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, color);
        view->setPalette(palette);
    }
}

QString ResultList::Caption0() const {
    return model_->ColumnCaption(kColumnName);
}

// Sorts the records by the clicked column, then flips that column's toggle so that the next click
// goes the other way. An unknown column or a search still running leaves rows, toggles and marks
// as they were.
void ResultList::ListView1ColumnClick(int column) {
    if (!form_.flags.SearchIdle) return;  // the records belong to the search thread
    if (column < 0 || column >= static_cast<int>(SortToggles.size())) return;
    // A listed folder's rows sort by their sizes, dates and attributes only once all are there.
    if (column == kColumnSize || column == kColumnDate || column == kColumnAttr)
        form_.browser_->FinishDetails();
    // The toggle holds the direction for the coming click. The toggles start as false, so the
    // first click on the size column sorts descending and sets its toggle to true, and the second
    // sorts ascending.
    SortAscending = SortToggles[static_cast<size_t>(column)];
    // The selection stays on the records chosen, wherever the sort moves them: a command acts
    // on the files the user picked, not on whatever now lies at their row positions.
    model_->ReorderRecords(
        [&] { SortRecords(form_.ResultRecords, column, SortAscending, &form_.drives); });
    SortToggles[static_cast<size_t>(column)] = !SortToggles[static_cast<size_t>(column)];
    // The old column's mark must go before SortColumn is overwritten, or nothing would remember
    // which column to clear.
    if (column != SortColumn) SetSortMark(SortColumn, -1);
    SortColumn = column;
    SortDirection = SortAscending ? 1 : 0;
    SetSortMark(column, SortDirection);
}

// Moves no rows: it only sets state and marks, so the records must already be in name order. The
// other columns keep their toggles; a size column clicked once before still sorts ascending at its
// next click.
void ResultList::ShowNameSort() {
    SortAscending = true;
    // In the icon view too: the header shows the mark again when the report view comes back.
    if (SortColumn != kColumnName) SetSortMark(SortColumn, -1);
    SortToggles[kColumnName] = false;
    SortDirection = 1;
    SortColumn = kColumnName;
    SetSortMark(kColumnName, 1);
}

// Runs inside the model's reset. ShowingSearchResults and the pickup button must therefore have
// their new state before SetItemCount is called, or the header gets the wrong kind of caption.
void ResultList::CountListedRows() {
    // A search shows its own hit count, the pickup list its name.
    if (form_.ShowingSearchResults || form_.HitListSpBtn->isChecked()) return;
    const int count = model_->ItemCount();
    model_->SetColumnCaption(kColumnName,
                             QString::fromUtf8(HitCountCaption(static_cast<size_t>(count), count,
                                                               /*belowMaxHits=*/true)));
}

// A negative direction clears the column's mark, 0 shows the descending one and anything above 0
// the ascending one.
void ResultList::SetSortMark(int column, int direction) {
    if (!form_.ListView1->GetColumnHandle()) return;
    int image = -1;
    if (direction == 0) image = kImageSortDescending;
    if (direction > 0) image = kImageSortAscending;
    form_.ListView1->SetColumnImage(column, image);
}

int ResultList::SortMarkOf(int column) const {
    return form_.ListView1->ColumnImage(column);
}

// Looks up the icons of the rows about to be shown. The range is stored ahead of the early returns
// because FetchVisibleIcons needs it for the icon view, even when this method itself looks nothing
// up.
void ResultList::ListView1DataHint(int first, int last) {
    HintFirst = first;
    HintLast = last;
    if (!form_.settings.IconsFromFiles && !form_.HitListSpBtn->isChecked()) return;
    // The records belong to a running search until its end.
    if (!form_.flags.SearchIdle) return;
    // Limits the range to rows that both the model and the records have: with 40 of each, a hint
    // of 30 to 60 ends at 39. With no rows last becomes -1 and the loop does not run.
    last = std::min(
        last, std::min<int>(model_->ItemCount(), static_cast<int>(form_.ResultRecords.size())) - 1);
    bool changed = false;
    for (int row = std::max(first, 0); row <= last; ++row) {
        LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
        if (record.IconDone) continue;
        LookUpIcon(record, /*useCache=*/record.Kind != kKindFolder);
        changed = true;
    }
    // Repaints only after a look-up. Should the repaint bring the same hint again, the rows are
    // IconDone by then and the cycle ends.
    if (changed) model_->RowsChanged(first, last);
}

// Fills in the record's icon, overlay and type name. When the look-up gives -1 the record keeps
// the values it had, and IconDone is set all the same.
void ResultList::LookUpIcon(LISTDATA& record, bool useCache) {
    const int32_t index =
        form_.shellIcons.GetIconCached(form_.drives.ToNative(record.FullPath()), useCache);
    if (index != -1) {
        // LastOverlay and LastTypeName belong to the latest look-up, so they are copied before
        // another one can replace them.
        record.OverlayIndex = form_.shellIcons.LastOverlay;
        record.ImageIndex = index;
        record.TypeName = form_.shellIcons.LastTypeName;
    }
    // A failed lookup is not tried again.
    record.IconDone = true;
}

// Looks up the icons of the rows on screen without the cache. Pending events run first and may
// change the records, so a caller must not hold a record reference across this call and has to
// check its row again.
void ResultList::FetchVisibleIcons() {
    QCoreApplication::processEvents();
    // The item count first: while it is 0 a search thread may be filling the records.
    if (model_->ItemCount() == 0 || form_.ResultRecords.empty()) return;
    int first, last;
    // The icon view takes the range from the last data hint; the report view works it out from its
    // scroll position. Before any hint has come the range starts at -1 and the method returns
    // below.
    if (form_.ListView1->GetViewStyle() == TMyListView::ViewStyle::LargeIcon) {
        first = HintFirst;
        last = HintLast;
    } else {
        first = form_.ListView1->TopIndex();
        // Reaches one row past the visible count, which takes in a row cut off at the bottom: top
        // row 10 with 20 visible gives 10 to 30. The two limits below trim it to the rows there
        // are.
        last = first + form_.ListView1->VisibleRowCount();
    }
    if (first < 0) return;
    last = std::min(last, model_->ItemCount() - 1);
    last = std::min(last, static_cast<int>(form_.ResultRecords.size()) - 1);
    for (int row = first; row <= last; ++row) {
        LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
        if (!record.IconDone) LookUpIcon(record, /*useCache=*/false);
    }
    model_->RowsChanged(first, last);
}

void ResultList::ListView1SelectItem(int row, bool selected) {
    if (BulkSelecting) return;
    // Comes before the check for a deselection, because losing a row also changes the selected
    // count on which the button depends.
    PlaceOpenFolderButton(row);
    if (!selected || row < 0 || row >= model_->ItemCount()) return;
    bool iconDone = false;
    {
        // The reference lives only in this block. The icon fetch below can run events that free
        // the record, so just the flag is carried on.
        LISTDATA& record = *form_.ResultRecords[static_cast<size_t>(row)];
        // Selecting a row checks it again.
        record.NotFound = !PathExists(form_.drives, record.FullPath());
        iconDone = record.IconDone;
    }
    // This is the case in which ListView1DataHint returns early, so the icons are fetched here, at
    // the first selection of a row that has none yet.
    if (!form_.settings.IconsFromFiles && !form_.HitListSpBtn->isChecked() && !iconDone) {
        // The icon fetch pumps events: a queued search or sort may have cleared or reordered the
        // records meanwhile, and the row then names another record or none.
        const uint64_t generation = model_->RowsGeneration();
        FetchVisibleIcons();
        if (model_->RowsGeneration() != generation || row >= model_->ItemCount()) return;
    }
    model_->RowsChanged(row, row);
    form_.StatusPanel1->setText(
        PathColumnText(*form_.ResultRecords[static_cast<size_t>(row)], form_.drives));
}

// Puts the open-folder button level with the given row in the report view, or right under the
// pickup button in the icon view. It shows only while exactly one row is selected; a row of -1
// hides it.
void ResultList::PlaceOpenFolderButton(int row) {
    bool placed = false;
    if (row >= 0 && row < model_->ItemCount()) {
        if (form_.ListView1->GetViewStyle() == TMyListView::ViewStyle::Report) {
            // The fallback also keeps the division below from dividing by zero when the list has
            // no row height.
            const int height = form_.ListView1->RowHeight() > 0 ? form_.ListView1->RowHeight() : 17;
            QRect rect = form_.ListView1->VisualRect(row);
            // The strip beside the list starts level with the header.
            int y = rect.top() + form_.ListView1->GetColumnHandle()->height();
            // Snaps the button to whole row heights. With rows of 17, a header of 20 and a row top
            // of 34, y is 54, r is 3 and the button goes to 3 * 17 + 3 = 54.
            int r = y / height;
            // Needs r to be at least 1, which leaves out rows scrolled up out of view, and more
            // than one row height of room at the bottom: in a list 400 high with rows of 17, r may
            // be at most 22.
            if (r * height > height - 1 && r * height < form_.ListView1->height() - height) {
                form_.SpeedButton1->move(0, r * height + 3);
                placed = true;
            }
        } else {
            form_.SpeedButton1->move(0, form_.HitListSpBtn->height());
            placed = true;
        }
    }
    form_.SpeedButton1->setVisible(placed && form_.ListView1->SelectedCount() == 1);
}

void ResultList::ListView1MouseDown(Qt::MouseButton, QPoint position) {
    int row = form_.ListView1->RowAt(position);
    // A press on empty space leaves the anchor at -1, where the last release put it, and
    // SelectRowRange then ignores the whole drag.
    if (row >= 0) DragAnchor = row;
    form_.UpdateImagePreview();
}

void ResultList::ListView1MouseMove(Qt::MouseButtons buttons, QPoint position) {
    if (!(buttons & Qt::LeftButton)) return;
    int row = form_.ListView1->RowAt(position);
    if (row >= 0 && position.x() > 16) SelectRowRange(DragAnchor, row);
}

void ResultList::ListView1MouseUp() {
    DragAnchor = -1;
}

void ResultList::SelectRowRange(int anchor, int current) {
    if (anchor < 0 || current < 0) return;
    const int low = std::min(anchor, current);
    const int high = std::max(anchor, current);
    const int count = model_->ItemCount();
    // Also deselects 5 rows above and 4 below the range, so that a drag turning back gives up the
    // rows it has just left. Anchor 10 and current 12 touch rows 5 to 16 and select 10 to 12.
    for (int row = std::max(low - 5, 0); row <= std::min(high + 4, count - 1); ++row)
        form_.ListView1->SelectRow(row, row >= low && row <= high);
    const int top = form_.ListView1->TopIndex();
    const int visible = form_.ListView1->VisibleRowCount();
    const int step = QFontMetrics(form_.ListView1->font()).height() + 1;
    // Scrolls about one text line per mouse move once the drag reaches the edge: with top row 0
    // and 20 visible, row 19 scrolls down and row 0 scrolls up.
    if (current >= top + visible - 1)
        form_.ListView1->ScrollByPixels(step);
    else if (top >= current)
        form_.ListView1->ScrollByPixels(-step);
}

void ResultList::ListView1KeyDown(int key) {
    // The handler is called directly, not through a click, so the button's disabled state has to
    // be checked here.
    if (key == Qt::Key_Backspace && form_.SpeedButton4->isEnabled()) form_.SpeedButton4Click();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) form_.ListView1DblClick();
}

void ResultList::ListView1KeyUp(int key) {
    if (key == Qt::Key_Up || key == Qt::Key_Down) form_.UpdateImagePreview();
}

// Returns the first row from start on whose name begins with the text, or -1. An empty text
// matches the first row tried.
int ResultList::ListView1DataFind(const QString& text, int start, bool wrap) {
    // Names are held in their list form, where a "\" or ":" of the name is an escape. Latin
    // letters match in either case; other characters keep their bytes.
    const std::string wanted = LowerText(ToListName(FromQString(text)));
    const int count =
        std::min<int>(model_->ItemCount(), static_cast<int>(form_.ResultRecords.size()));
    // A start past the end becomes count: the first loop is then empty, and with wrap the second
    // covers every row. Start 12 in 10 rows becomes 10, and rows 0 to 9 are searched.
    start = std::clamp(start, 0, std::max(count, 0));
    auto startsWithWanted = [&](int row) {
        const std::string_view name =
            RecordNameView(*form_.ResultRecords[static_cast<size_t>(row)]);
        return name.size() >= wanted.size() && LowerText(name.substr(0, wanted.size())) == wanted;
    };
    for (int row = start; row < count; ++row)
        if (startsWithWanted(row)) return row;
    if (wrap && start != 0)
        for (int row = 0; row < start; ++row)
            if (startsWithWanted(row)) return row;
    return -1;
}

void ResultList::SpeedButton5Click() {
    if (form_.SpeedButton5->isChecked()) {
        form_.ListView1->SetViewStyle(TMyListView::ViewStyle::LargeIcon);
    } else {
        form_.ListView1->SetViewStyle(TMyListView::ViewStyle::Report);
        SetSortMark(SortColumn, SortDirection);
    }
}

void ResultList::AllSelMenuClick(QAction* item) {
    const int tag = item->property("tag").toInt();
    // Makes ListView1SelectItem return at once for selection changes made here; without it each
    // row could cost an existence check and an icon fetch. It must be cleared again at the end.
    BulkSelecting = true;
    form_.SetWaitCursor(true);
    const int count = model_->ItemCount();
    int firstSelected = -1;
    QItemSelection selection;
    QItemSelectionModel* model = form_.ListView1->SelectionModel();
    const int lastColumn = model_->columnCount() - 1;
    // Runs of rows become one selection range each, so that 100,000 rows stay quick.
    int runStart = -1;
    auto closeRun = [&](int end) {
        // The range spans all columns, because isRowSelected counts a row as selected only when
        // its every column is.
        if (runStart >= 0)
            selection.select(model_->index(runStart, 0), model_->index(end, lastColumn));
        runStart = -1;
    };
    for (int row = 0; row < count; ++row) {
        bool select = false;
        switch (tag) {
            case kSelectAll:
                select = true;
                break;
            case kSelectInverse:
                // Reads the selection as it was before the command: the new one is only collected
                // in this loop and applied after it.
                select = !model->isRowSelected(row, QModelIndex());
                break;
            case kSelectMissing:
                select = model_->IsMissing(*form_.ResultRecords[static_cast<size_t>(row)]);
                break;
        }
        if (select) {
            if (firstSelected < 0) firstSelected = row;
            if (runStart < 0) runStart = row;
        } else {
            closeRun(row - 1);
        }
    }
    // Closes a run that reaches the last row. If rows 2, 3, 4 and 7 of 8 are chosen, the loop
    // closes 2 to 4 and this call adds 7. With no run open it does nothing.
    closeRun(count - 1);
    // Replaces the old selection in one step, so a command that finds no rows leaves nothing
    // selected.
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    form_.SetWaitCursor(false);
    if (tag == kSelectMissing && firstSelected >= 0)
        form_.ListView1->EnsureVisible(firstSelected, /*partialOk=*/false);
    BulkSelecting = false;
}

}  // namespace kestrel
