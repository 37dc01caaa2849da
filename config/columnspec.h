#pragma once

#include <QList>
#include <QString>

// One column of the desktop's row table.
struct ColumnSpec
{
    QString title;
    int width = 0;
    int alignment = 0;   // Qt::Alignment flags
    int kind = 0;        // cell kind of the table item
    bool monospace = false;
};

// The 13 columns of the row table, in the order of the row's Column enum.
QList<ColumnSpec> tableColumns();
