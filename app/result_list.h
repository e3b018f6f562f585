// The result list and its sorting: the list with the left strip (pickup and open-folder buttons),
// the columns and their sort marks, the rows' icons and the path in the status bar, selection by
// mouse, keys and the Edit menu's commands, the view switch and the list's background colour.
// Owns the result model and the sort and display state. Main thread.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <array>

#include "view/records.h"
#include "view/sorting.h"

class QAction;
class QHBoxLayout;
class QWidget;

namespace kestrel {

class ResultModel;
class TOstraSearcher;

class ResultList {
  public:
    explicit ResultList(TOstraSearcher& form);
    ResultList(const ResultList&) = delete;
    ResultList& operator=(const ResultList&) = delete;

    // The list row of the window; Wire after the whole window is built.
    QHBoxLayout* Build(QWidget* parent);
    void Wire();

    void ListView1ColumnClick(int column);
    void SetSortMark(int column, int direction);
    void ListView1DataHint(int first, int last);
    void ListView1SelectItem(int row, bool selected);
    void ListView1KeyDown(int key);
    void ListView1KeyUp(int key);
    void ListView1MouseDown(Qt::MouseButton button, QPoint position);
    void ListView1MouseMove(Qt::MouseButtons buttons, QPoint position);
    void ListView1MouseUp();
    int ListView1DataFind(const QString& text, int start, bool wrap);
    void SpeedButton5Click();
    void FetchVisibleIcons();
    void PlaceOpenFolderButton(int row);
    void SelectRowRange(int anchor, int current);
    void AllSelMenuClick(QAction* item);

    // A finished search or a listed folder is sorted by name, ascending: the name column carries
    // the ascending mark, and its next click sorts descending.
    void ShowNameSort();
    // While set, selection changes start none of the per-row work (a command selects many rows).
    void SetBulkSelecting(bool bulk) { BulkSelecting = bulk; }
    ResultModel* Model() const { return model_; }
    int SortMarkOf(int column) const;
    QColor ListBackground() const { return listBackground_; }
    void SetListBackground(const QColor& color);
    QString Caption0() const;

  private:
    // Rows listed by anything but a search or the pickup list (a folder, the drive list, files
    // dropped, pasted or deleted there): the name header counts them.
    void CountListedRows();
    // The row's own icon, overlay and type name (the per-extension cache for files and drives).
    void LookUpIcon(LISTDATA& record, bool useCache);

    TOstraSearcher& form_;
    ResultModel* model_ = nullptr;  // a child of the form
    bool SortAscending = true;
    std::array<bool, kColumnCount> SortToggles{};
    int SortColumn = kColumnName;
    int SortDirection = 1;
    int HintFirst = -1, HintLast = -1;
    int DragAnchor = -1;
    bool BulkSelecting = false;
    QColor listBackground_ = QColor(255, 255, 255);
};

}  // namespace kestrel
