/*
 * Turns records into the texts, icons and flags that the result views draw, and keeps Qt informed
 * about a record vector that is filled elsewhere. SetItemCount announces the rows; the count and
 * the vector's size can differ for a time, so reads by row are checked against both. A sort runs
 * inside ReorderRecords, which lets the selection follow its records. Both calls raise
 * generation_, which tells a caller that its row numbers may be out of date. For display, data
 * goes through ColumnText to the free function that formats the column.
 */
#include "app/result_model.h"

#include <unordered_map>

#include "platform/codepage.h"
#include "platform/drives.h"
#include "search/size_format.h"
#include "view/sorting.h"

namespace kestrel {

namespace {

// What the attribute column shows for a missing record.
const QString kMissingText = QStringLiteral("不明");

}  // namespace

QString ToQString(std::string_view text) {
    // Names and paths on screen show the characters their escapes stand for.
    std::string utf8 = ToDisplayUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    // FromUtf8 gets only a view, so the bytes need a named local that outlives the call.
    return FromUtf8(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// A drive shows its own name, anything else the last component of its path: "C:\a\b.txt" gives
// "b.txt".
QString NameColumnText(const LISTDATA& record) {
    if (record.Kind == kKindDrive) return ToQString(record.Name());
    std::string_view path(record.FullPath());
    return ToQString(path.substr(LastComponentStart(path)));
}

// Blank for folders, for drives whose size is 0 and for records whose details are still to come.
// Drives keep the form with a unit even when sizes are set to KB. SizeKB counts units of 1024
// bytes, so 3 becomes 3072 bytes for FormatSize.
QString SizeColumnText(const LISTDATA& record, bool sizesInKB) {
    if (record.Kind == kKindFolder || (record.Kind == kKindDrive && record.SizeKB == 0) ||
        record.DetailsPending)
        return {};
    if (sizesInKB && record.Kind != kKindDrive)
        return QString::fromUtf8(FormatGrouped(static_cast<int64_t>(record.SizeKB), false)) + "KB";
    // A size so large that its bytes overflow 64 bits keeps its unit: clamp rather than wrap.
    uint64_t bytes = record.SizeKB > (UINT64_MAX >> 10) ? UINT64_MAX : record.SizeKB << 10;
    return QString::fromUtf8(FormatSize("", bytes));
}

QString PathColumnText(const LISTDATA& record, const DriveTable& drives) {
    // A drive row shows its drive's directory, the letter stays in its name.
    std::string_view path(record.FullPath());
    if (record.Kind != kKindDrive) {
        // "C:\a\b.txt" -> "C:\a"; "C:\b.txt" -> "C:\" -> "C:", the drive's directory.
        path = path.substr(0, LastComponentStart(path));
        if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    }
    const std::string utf8 = drives.ToDisplay(path);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Missing is tested before pending, so a missing record says so even while its details are
// outstanding.
QString AttrColumnText(const LISTDATA& record, bool missing) {
    if (missing) return kMissingText;
    // Until the details come the read-only bit is unknown: no letters rather than wrong ones.
    if (record.DetailsPending) return {};
    return QString::fromLatin1(AttrText(record.Attr));
}

// The captions are looked up by column number, so their order has to match the kColumn constants.
ResultModel::ResultModel(ResultRecords& records, const DriveTable& drives, QObject* parent)
    : QAbstractTableModel(parent),
      records_(records),
      drives_(drives),
      captions_{QStringLiteral("名前"),       QStringLiteral("サイズ"), QStringLiteral("更新日"),
                QStringLiteral("属性と状態"), QStringLiteral("種類"),   QStringLiteral("パス")} {}

// The reset makes the views drop their selection and read everything anew. With a count of 0, data
// returns before it touches the records, which leaves them free for a search to fill.
void ResultModel::SetItemCount(int count) {
    beginResetModel();
    ++generation_;
    itemCount_ = count;
    endResetModel();
}

// An unchanged caption sends no signal, and a column out of range is ignored.
void ResultModel::SetColumnCaption(int column, const QString& caption) {
    if (column < 0 || column >= captions_.size() || captions_[column] == caption) return;
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// The settings go into the texts only when data is asked for them, so a repaint of all rows is
// enough.
void ResultModel::SetDisplaySettings(const ResultDisplaySettings& settings) {
    settings_ = settings;
    AllRowsChanged();
}

// Callers may pass a range that sticks out at either end. With 10 rows, -1 to 12 becomes 0 to 9,
// while 12 to 15 lies wholly outside and sends nothing.
void ResultModel::RowsChanged(int first, int last) {
    if (itemCount_ == 0) return;
    first = std::max(first, 0);
    last = std::min(last, itemCount_ - 1);
    if (first > last) return;
    emit dataChanged(index(first, kColumnName), index(last, kColumnCount - 1));
}

void ResultModel::AllRowsChanged() {
    RowsChanged(0, itemCount_ - 1);
}

// The reorder function may only permute the records. They are followed by address, so it must not
// free, add or replace any.
void ResultModel::ReorderRecords(const std::function<void()>& reorder) {
    // Must be sent before the persistent indexes are read, since the selection model saves its
    // selection as persistent indexes in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The records behind the kept indexes (the selection keeps one per selected run of a row
    // after a vertical sort hint, not one per cell), found again after the reorder in one pass.
    const QModelIndexList kept = persistentIndexList();
    const int rows = std::min<int>(itemCount_, static_cast<int>(records_.size()));
    std::vector<const LISTDATA*> keptRecords;
    keptRecords.reserve(static_cast<size_t>(kept.size()));
    std::unordered_map<const LISTDATA*, int> newRows;
    for (const QModelIndex& index : kept) {
        // An index beyond the rows gets no record; it turns invalid below and so drops out of the
        // selection.
        const LISTDATA* record =
            index.row() < rows ? records_[static_cast<size_t>(index.row())].get() : nullptr;
        keptRecords.push_back(record);
        // Each record is entered once, however many kept indexes name it; -1 stands until the pass
        // after the reorder finds its new row.
        if (record) newRows.emplace(record, -1);
    }
    reorder();
    ++generation_;
    if (!newRows.empty())
        for (int row = 0; row < rows; ++row) {
            auto found = newRows.find(records_[static_cast<size_t>(row)].get());
            if (found != newRows.end()) found->second = row;
        }
    QModelIndexList moved;
    moved.reserve(kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const LISTDATA* record = keptRecords[static_cast<size_t>(i)];
        const int row = record ? newRows[record] : -1;
        // Only the row changes, the column stays: if the record at row 2 has moved to row 7, its
        // index becomes row 7 in the same column.
        moved << (row >= 0 ? index(row, kept[i].column()) : QModelIndex());
    }
    // Qt pairs the two lists by position, so moved needs one entry for every kept index, even an
    // invalid one.
    changePersistentIndexList(kept, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : itemCount_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool ResultModel::IsMissing(const LISTDATA& record) const {
    return RecordMissing(record, drives_, settings_.checkExistence);
}

QString ResultModel::ColumnText(const LISTDATA& record, int column) const {
    switch (column) {
        case kColumnName:
            return NameColumnText(record);
        case kColumnSize:
            return SizeColumnText(record, settings_.sizesInKB);
        case kColumnDate:
            return ToQString(record.Date());
        case kColumnAttr:
            return AttrColumnText(record, IsMissing(record));
        case kColumnType:
            // A missing record shows no type, though it may still hold one from an earlier
            // look-up.
            return IsMissing(record) ? QString() : ToQString(record.TypeName);
        case kColumnPath:
            return PathColumnText(record, drives_);
    }
    return {};
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    // A row request outside the records is ignored.
    if (!index.isValid() || index.row() >= itemCount_ ||
        static_cast<size_t>(index.row()) >= records_.size())
        return {};
    const LISTDATA& record = *records_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return ColumnText(record, index.column());
        case Qt::DecorationRole:
            // Until an image list has been set, the name column has no icon.
            if (index.column() == kColumnName && images_)
                return images_->Icon(record.ImageIndex, record.OverlayIndex);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == kColumnSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case kGhostedRole:
            return (record.Attr & kAttrHidden) != 0;
        case kOverlayRole:
            return record.OverlayIndex;
    }
    return {};
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // value gives an empty string for a section out of range, where an index operator would not be
    // allowed.
    if (role == Qt::DisplayRole) return captions_.value(section);
    if (role == Qt::TextAlignmentRole && section == kColumnSize)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

}  // namespace kestrel
