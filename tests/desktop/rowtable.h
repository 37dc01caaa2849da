#pragma once

// The row table read as the window shows it: the row of the working set behind a table row,
// a cell's text and where the cell lies.

#include "desktop/rowtablemodel.h"

#include <QTableView>

inline int rowIndexAt(const QTableView *table, int tableRow)
{
    const auto *model = qobject_cast<const RowTableModel *>(table->model());
    return model ? model->rowIndex(tableRow) : -1;
}

inline QModelIndex cellAt(const QTableView *table, int tableRow, int column)
{
    return table->model()->index(tableRow, column);
}

inline QString cellText(const QTableView *table, int tableRow, int column)
{
    return cellAt(table, tableRow, column).data().toString();
}

inline QRect cellRect(const QTableView *table, int tableRow, int column)
{
    return table->visualRect(cellAt(table, tableRow, column));
}
