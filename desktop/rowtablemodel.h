#pragma once

#include "rowset.h"

#include "config/columnspec.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QPersistentModelIndex>

class QFont;

// The font of the number columns: identity numbers and amounts line up digit under digit.
const QFont &fixedFont();

// How a cell's text orders: "1.234,56" as 1234.56 first, then the text's bytes with the
// thousands dots dropped and the decimal comma a point (a date by its year, then its whole
// text; a name by its bytes).
struct SortKey
{
    double value = 0;
    QByteArray bytes;
};
SortKey sortKeyOf(const QString &text);
bool operator<(const SortKey &a, const SortKey &b);

// The row table's model: one table row per shown row of the working set, one column per
// column of the rows. The table's order is its own: sorting reorders the table rows, never
// the working set or its shown indices.
class RowTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Beyond the display and edit texts: what a cell's list offers (the payer's names and the
    // statement's other tokens for the name; the row's products for the product) and which
    // entry the row holds.
    enum Role : int { ChoicesRole = Qt::UserRole + 1, ChoiceRole };

    RowTableModel(RowSet &set, const QList<ColumnSpec> &columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A text typed into a cell: reported as `edited`; the window decides what the row takes.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Stable: equal keys keep their order, descending too.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The row of the working set a table row shows; -1 outside the table.
    int rowIndex(int tableRow) const;
    int rowIndex(const QModelIndex &index) const { return index.isValid() ? rowIndex(index.row()) : -1; }

    // The table shows the set's shown rows anew, in their order.
    void reload();
    void insertShown(int tableRow, int rowIndex);
    void removeShown(int tableRow);
    // A table row's row changed: its cells (or the one cell) are drawn again.
    void rowChanged(int tableRow, int column = -1);

    // The cell under the current cell's editor widget shows no text of its own.
    void setBlank(const QModelIndex &index);
    QModelIndex blankCell() const { return blank; }
    // The one cell whose text editor may be opened; none when invalid.
    void setEditable(const QModelIndex &index) { editable = index; }

Q_SIGNALS:
    void edited(const QModelIndex &index, const QString &text);

private:
    const Row *rowAt(int tableRow) const;

    RowSet &set;
    QList<ColumnSpec> columns;
    QList<int> order;   // table row → row index
    QPersistentModelIndex blank;
    QPersistentModelIndex editable;
};
