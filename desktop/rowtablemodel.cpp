#include "rowtablemodel.h"

#include <QFont>

#include <algorithm>
#include <charconv>
#include <cstring>

const QFont &fixedFont()
{
    // Menlo where it exists; elsewhere the platform's fixed-pitch family.
    static const QFont font = [] {
        QFont f(QStringLiteral("Menlo"));
        f.setStyleHint(QFont::Monospace);
        return f;
    }();
    return font;
}

SortKey sortKeyOf(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char('.'));
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    SortKey key;
    key.bytes = plain.toLatin1();
    // The leading number as atof reads it, but in the C locale whatever the process's locale.
    const char *begin = key.bytes.constData();
    const char *end = begin + key.bytes.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (std::from_chars(begin, end, key.value).ec != std::errc())
        key.value = 0;
    return key;
}

bool operator<(const SortKey &a, const SortKey &b)
{
    if (a.value != b.value)
        return a.value < b.value;
    const qsizetype common = qMin(a.bytes.size(), b.bytes.size());
    const int order = common ? std::memcmp(a.bytes.constData(), b.bytes.constData(), size_t(common)) : 0;
    return order != 0 ? order < 0 : a.bytes.size() < b.bytes.size();
}

RowTableModel::RowTableModel(RowSet &set, const QList<ColumnSpec> &columns, QObject *parent)
    : QAbstractTableModel(parent), set(set), columns(columns)
{
}

int RowTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(order.size());
}

int RowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns.size());
}

const Row *RowTableModel::rowAt(int tableRow) const
{
    const int index = rowIndex(tableRow);
    return index >= 0 && index < set.rows.size() ? &set.rows.at(index) : nullptr;
}

int RowTableModel::rowIndex(int tableRow) const
{
    return tableRow >= 0 && tableRow < order.size() ? order.at(tableRow) : -1;
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const
{
    const Row *row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row || index.column() >= columns.size())
        return {};
    const ColumnSpec &column = columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (index == blank)
            return QString();
        return row->texts.value(index.column());
    case Qt::EditRole:
        return row->texts.value(index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::Alignment(column.alignment) | Qt::AlignVCenter);
    case Qt::FontRole:
        return column.monospace ? QVariant(fixedFont()) : QVariant();
    case ChoicesRole:
        if (index.column() == ColName) {
            QStringList entries;
            for (const QByteArray &name : row->names + row->tokens)
                entries.append(QString::fromUtf8(name));
            return entries;
        }
        return index.column() == ColProduct ? QVariant(QStringList(row->caratNames())) : QVariant();
    case ChoiceRole:
        return index.column() == ColProduct ? row->uindex() : 0;
    default:
        return {};
    }
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns.at(section).title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index == editable ? flags | Qt::ItemIsEditable : flags;
}

bool RowTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || rowIndex(index) < 0)
        return false;
    Q_EMIT edited(index, value.toString());
    return true;
}

void RowTableModel::sort(int column, Qt::SortOrder sortOrder)
{
    if (column < 0 || column >= columns.size())
        return;
    struct Keyed
    {
        SortKey key;
        int tableRow;
    };
    QList<Keyed> keyed;
    keyed.reserve(order.size());
    for (int r = 0; r < order.size(); ++r)
        keyed.append({sortKeyOf(rowAt(r) ? rowAt(r)->texts.value(column) : QString()), r});
    if (sortOrder == Qt::AscendingOrder)
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return b.key < a.key; });

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<int> sorted;
    sorted.reserve(order.size());
    QList<int> newRowOf(order.size());
    for (int r = 0; r < keyed.size(); ++r) {
        sorted.append(order.at(keyed.at(r).tableRow));
        newRowOf[keyed.at(r).tableRow] = r;
    }
    order = sorted;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(this->index(newRowOf.at(index.row()), index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RowTableModel::reload()
{
    beginResetModel();
    order = set.shownIndices;
    endResetModel();
}

void RowTableModel::insertShown(int tableRow, int rowIndex)
{
    tableRow = qBound(0, tableRow, int(order.size()));
    beginInsertRows({}, tableRow, tableRow);
    order.insert(tableRow, rowIndex);
    endInsertRows();
}

void RowTableModel::removeShown(int tableRow)
{
    if (tableRow < 0 || tableRow >= order.size())
        return;
    beginRemoveRows({}, tableRow, tableRow);
    order.removeAt(tableRow);
    endRemoveRows();
}

void RowTableModel::rowChanged(int tableRow, int column)
{
    if (tableRow < 0 || tableRow >= order.size())
        return;
    const int first = column < 0 ? 0 : column;
    const int last = column < 0 ? int(columns.size()) - 1 : column;
    Q_EMIT dataChanged(index(tableRow, first), index(tableRow, last));
}

void RowTableModel::setBlank(const QModelIndex &index)
{
    if (index == blank)
        return;
    const QModelIndex old = blank;
    blank = index;
    if (old.isValid())
        Q_EMIT dataChanged(old, old, {Qt::DisplayRole});
    if (index.isValid())
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole});
}
