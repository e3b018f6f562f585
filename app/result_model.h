// The model behind ListView1: a virtual list over ResultRecords. It owns nothing; its row count
// is the list's item count, which the window sets after a producer has filled the records, and
// the texts of a row are made only when the view asks for them. Main thread.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "controls/my_list_view.h"
#include "desktop/icons.h"
#include "view/records.h"

namespace kestrel {

class DriveTable;

// Row data beside the texts and the icon: kGhostedRole (the hidden attribute, drawn ghosted,
// defined by the list control) and the overlay.
constexpr int kOverlayRole = Qt::UserRole + 2;

struct ResultDisplaySettings {
    bool sizesInKB = true;        // "sizekb"
    bool checkExistence = false;  // "chk"
};

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    ResultModel(ResultRecords& records, const DriveTable& drives, QObject* parent = nullptr);

    // The list's item count (not the record count while a producer fills the records).
    void SetItemCount(int count);
    int ItemCount() const { return itemCount_; }
    void SetColumnCaption(int column, const QString& caption);
    QString ColumnCaption(int column) const { return captions_.value(column); }
    void SetDisplaySettings(const ResultDisplaySettings& settings);
    // Icons by ImageIndex and OverlayIndex (the stand-in of the system image list).
    void SetImages(const IconTable* images) { images_ = images; }
    // Rows changed in place (icons, NotFound, order after a sort).
    void RowsChanged(int first, int last);
    void AllRowsChanged();
    // Runs `reorder`, which puts the records in a new order in place. The selection, the current
    // row and every other index the views keep follow their records to their new rows.
    void ReorderRecords(const std::function<void()>& reorder);
    // Moves on whenever a row number stops naming the record it named (a new item count, which
    // comes with every clearing and filling of the records, or a new order). A handler that pumps
    // events keeps it and a row number, never a reference into the records, and looks the row up
    // again only while it is unchanged.
    uint64_t RowsGeneration() const { return generation_; }

    // The six column texts of a record.
    QString ColumnText(const LISTDATA& record, int column) const;
    // Whether the record shows as missing under the current display settings.
    bool IsMissing(const LISTDATA& record) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    ResultRecords& records_;
    const DriveTable& drives_;
    int itemCount_ = 0;
    uint64_t generation_ = 0;
    QStringList captions_;
    ResultDisplaySettings settings_;
    const IconTable* images_ = nullptr;
};

// Column texts shared with commands that read them (copy).
QString SizeColumnText(const LISTDATA& record, bool sizesInKB);
// The row's folder as a native path ("/home/me/docs"); a drive row shows its drive's directory.
QString PathColumnText(const LISTDATA& record, const DriveTable& drives);
QString NameColumnText(const LISTDATA& record);
// "不明" when the record is missing, else its attribute letters.
QString AttrColumnText(const LISTDATA& record, bool missing);
// Engine bytes (code page) to a QString and back.
QString ToQString(std::string_view text);
std::string FromQString(const QString& text);

}  // namespace kestrel
