// TOstraSearcher: the result list (sorting, rows, selection, mouse and keys) and the menus'
// enabling rules and selection commands.

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTableView>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "platform/codepage.h"
#include "view/sorting.h"

namespace kestrel {

// ---- sorting

void TOstraSearcher::ListView1ColumnClick(int column) {
    if (!flags.SearchIdle) return;  // the records belong to the search thread
    if (column < 0 || column >= static_cast<int>(SortToggles.size())) return;
    SortAscending = SortToggles[static_cast<size_t>(column)];
    SortRecords(ResultRecords, column, SortAscending);
    SortToggles[static_cast<size_t>(column)] = !SortToggles[static_cast<size_t>(column)];
    if (column != SortColumn) SetSortMark(SortColumn, -1);
    SortColumn = column;
    SortDirection = SortAscending ? 1 : 0;
    SetSortMark(column, SortDirection);
    model_->RowsReordered();
}

void TOstraSearcher::SetSortMark(int column, int direction) {
    if (!ListView1->GetColumnHandle()) return;
    int image = -1;
    if (direction == 0) image = kImageSortDescending;
    if (direction > 0) image = kImageSortAscending;
    ListView1->SetColumnImage(column, image);
}

int TOstraSearcher::SortMarkOf(int column) const {
    return ListView1->ColumnImage(column);
}

// ---- rows

void TOstraSearcher::ListView1DataHint(int first, int last) {
    HintFirst = first;
    HintLast = last;
    // Icons of their own come with the icon lookups; the default icons stand until then.
}

void TOstraSearcher::FetchVisibleIcons() {
    QCoreApplication::processEvents();
    // The item count first: while it is 0 a search thread may be filling the records.
    if (model_->ItemCount() == 0 || ResultRecords.empty()) return;
    int first, last;
    if (ListView1->GetViewStyle() == TMyListView::ViewStyle::LargeIcon) {
        first = HintFirst;
        last = HintLast;
    } else {
        first = ListView1->TopIndex();
        last = first + ListView1->VisibleRowCount();
    }
    if (first < 0) return;
    last = std::min(last, model_->ItemCount() - 1);
    for (int row = first; row <= last; ++row) {
        LISTDATA& record = *ResultRecords[static_cast<size_t>(row)];
        // Without the shell's icons a record keeps its default icon and is not asked again.
        record.IconDone = true;
    }
    model_->RowsChanged(first, last);
}

void TOstraSearcher::ListView1SelectItem(int row, bool selected) {
    if (BulkSelecting) return;
    PlaceOpenFolderButton(row);
    if (!selected || row < 0 || row >= model_->ItemCount()) return;
    bool iconDone = false;
    {
        LISTDATA& record = *ResultRecords[static_cast<size_t>(row)];
        // Selecting a row checks it again.
        record.NotFound = !PathExists(drives, record.FullPath);
        iconDone = record.IconDone;
    }
    if (!settings.IconsFromFiles && !HitListSpBtn->isChecked() && !iconDone) {
        // The icon fetch pumps events: a queued search or sort may have cleared or reordered the
        // records meanwhile, and the row then names another record or none.
        const uint64_t generation = model_->RowsGeneration();
        FetchVisibleIcons();
        if (model_->RowsGeneration() != generation || row >= model_->ItemCount()) return;
    }
    model_->RowsChanged(row, row);
    StatusPanel1->setText(PathColumnText(*ResultRecords[static_cast<size_t>(row)]));
}

void TOstraSearcher::PlaceOpenFolderButton(int row) {
    bool placed = false;
    if (row >= 0 && row < model_->ItemCount()) {
        if (ListView1->GetViewStyle() == TMyListView::ViewStyle::Report) {
            const int height = ListView1->RowHeight() > 0 ? ListView1->RowHeight() : 17;
            QRect rect = ListView1->VisualRect(row);
            // The strip beside the list starts level with the header.
            int y = rect.top() + ListView1->GetColumnHandle()->height();
            int r = y / height;
            if (r * height > height - 1 && r * height < ListView1->height() - height) {
                SpeedButton1->move(0, r * height + 3);
                placed = true;
            }
        } else {
            SpeedButton1->move(0, HitListSpBtn->height());
            placed = true;
        }
    }
    SpeedButton1->setVisible(placed && ListView1->SelectedCount() == 1);
}

void TOstraSearcher::ListView1MouseDown(Qt::MouseButton, QPoint position) {
    int row = ListView1->RowAt(position);
    if (row >= 0) DragAnchor = row;
    // The image preview follows with its own part of the program.
}

void TOstraSearcher::ListView1MouseMove(Qt::MouseButtons buttons, QPoint position) {
    if (!(buttons & Qt::LeftButton)) return;
    int row = ListView1->RowAt(position);
    if (row >= 0 && position.x() > 16) SelectRowRange(DragAnchor, row);
}

void TOstraSearcher::ListView1MouseUp() {
    DragAnchor = -1;
}

void TOstraSearcher::SelectRowRange(int anchor, int current) {
    if (anchor < 0 || current < 0) return;
    const int low = std::min(anchor, current);
    const int high = std::max(anchor, current);
    const int count = model_->ItemCount();
    for (int row = std::max(low - 5, 0); row <= std::min(high + 4, count - 1); ++row)
        ListView1->SelectRow(row, row >= low && row <= high);
    const int top = ListView1->TopIndex();
    const int visible = ListView1->VisibleRowCount();
    const int step = QFontMetrics(ListView1->font()).height() + 1;
    if (current >= top + visible - 1)
        ListView1->ScrollByPixels(step);
    else if (top >= current)
        ListView1->ScrollByPixels(-step);
}

void TOstraSearcher::ListView1KeyDown(int key) {
    if (key == Qt::Key_Backspace && SpeedButton4->isEnabled()) SpeedButton4Click();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) ListView1DblClick();
}

void TOstraSearcher::ListView1KeyUp(int) {
    // Up and down refresh the image preview, which comes with its own part of the program.
}

int TOstraSearcher::ListView1DataFind(const QString& text, int start, bool wrap) {
    // Names are held in their list form, where a "\" or ":" of the name is an escape.
    const std::string wanted = ToListName(FromQString(text));
    const int count = std::min<int>(model_->ItemCount(), static_cast<int>(ResultRecords.size()));
    start = std::clamp(start, 0, std::max(count, 0));
    for (int row = start; row < count; ++row)
        if (ResultRecords[static_cast<size_t>(row)]->Name == wanted) return row;
    if (wrap && start != 0)
        for (int row = 0; row < start; ++row)
            if (ResultRecords[static_cast<size_t>(row)]->Name == wanted) return row;
    return -1;
}

void TOstraSearcher::SpeedButton5Click() {
    if (SpeedButton5->isChecked()) {
        ListView1->SetViewStyle(TMyListView::ViewStyle::LargeIcon);
    } else {
        ListView1->SetViewStyle(TMyListView::ViewStyle::Report);
        SetSortMark(SortColumn, SortDirection);
    }
}

// ---- menus

void TOstraSearcher::File1Click() {
    SearchNewMenu->setEnabled(flags.BuilderIdle);
}

void TOstraSearcher::Edit2Click() {
    const bool enabled = model_->ItemCount() > 0 && flags.SearchIdle;
    AllSelMenu->setEnabled(enabled);
    SelChgMenu->setEnabled(enabled);
    N5->setEnabled(enabled);
}

void TOstraSearcher::Tool1Click() {
    const bool a = flags.BuilderIdle || settings.SearchWhileUpdating;
    N7->setEnabled(a && (CheckBox3->isChecked() || CheckBox4->isChecked() ||
                         CheckBox6->isChecked() || CheckBox8->isChecked()));
    N13->setEnabled(a && CheckBox9->isChecked());
    N14->setEnabled(a && CheckBox10->isChecked());
    // The maintenance commands change the live lists: never while a build runs.
    NotFileMenu->setEnabled(model_->ItemCount() > 0 && flags.SearchIdle && flags.BuilderIdle);
    N19->setEnabled(flags.BuilderIdle);
    Satchel1->setEnabled(!settings.SatchelPath.empty());
    N20->setVisible(searchMode != SearchMode::ByName);
}

void TOstraSearcher::PopupMenu1Popup() {
    const int selected = ListView1->SelectedCount();
    Copy1->setEnabled(selected > 0);
    Open1->setEnabled(selected > 0);
    N4->setEnabled(selected > 0);
    Explore1->setEnabled(selected > 0);
    N21->setVisible(selected > 0);
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    Paste1->setVisible(!ShowingSearchResults && !BrowsedFolder.empty() && clipboard &&
                       clipboard->hasUrls());
    Delete1->setEnabled(!ShowingSearchResults || (selected > 0 && flags.SearchIdle));
    Delete1->setVisible(ShowingSearchResults || HitListSpBtn->isChecked() ||
                        !BrowsedFolder.empty());
    SendToMenu->menuAction()->setVisible(selected > 0);
    Property1->setVisible(selected == 1);
    N15->setVisible(selected > 0 && !HitListSpBtn->isChecked());
}

void TOstraSearcher::AllSelMenuClick(QAction* item) {
    const int tag = item->property("tag").toInt();
    BulkSelecting = true;
    SetWaitCursor(true);
    const int count = model_->ItemCount();
    int firstSelected = -1;
    QItemSelection selection;
    QItemSelectionModel* model = ListView1->SelectionModel();
    const int lastColumn = model_->columnCount() - 1;
    // Runs of rows become one selection range each, so that 100,000 rows stay quick.
    int runStart = -1;
    auto closeRun = [&](int end) {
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
                select = !model->isRowSelected(row, QModelIndex());
                break;
            case kSelectMissing:
                select = model_->IsMissing(*ResultRecords[static_cast<size_t>(row)]);
                break;
        }
        if (select) {
            if (firstSelected < 0) firstSelected = row;
            if (runStart < 0) runStart = row;
        } else {
            closeRun(row - 1);
        }
    }
    closeRun(count - 1);
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    SetWaitCursor(false);
    if (tag == kSelectMissing && firstSelected >= 0)
        ListView1->EnsureVisible(firstSelected, /*partialOk=*/false);
    BulkSelecting = false;
}

void TOstraSearcher::Exit1Click() {
    close();
}

}  // namespace kestrel
