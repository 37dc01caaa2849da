#pragma once

#include "rowtablemodel.h"

#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QTableView>

// The row table: a view on the window's table model. Only its current cell carries an editor
// widget; the delegate's text editor opens over a cell while a text is typed.
class TableWidget : public QTableView
{
    Q_OBJECT

public:
    explicit TableWidget(QWidget *parent = nullptr);

    int rowCount() const { return model() ? model()->rowCount() : 0; }
    int columnCount() const { return model() ? model()->columnCount() : 0; }
    int currentRow() const { return currentIndex().row(); }
    int currentColumn() const { return currentIndex().column(); }
    QModelIndex cell(int row, int column) const { return model() ? model()->index(row, column) : QModelIndex(); }
    QWidget *cellWidget(int row, int column) const { return indexWidget(cell(row, column)); }
    // Makes the cell current, selecting as a click would.
    void setCurrentCell(int row, int column) { setCurrentIndex(cell(row, column)); }

    // Rows covered by the selection (a row selected twice counts twice).
    int selectedRowCount() const;

    // Ends the open text editor, keeping (commit) or dropping (cancel) what was typed.
    void commit();
    void cancel();

    QWidget *editor = nullptr;   // the delegate's open editor, not owned

Q_SIGNALS:
    // The current cell moved; blocked with the table's other signals.
    void currentCellChanged(const QModelIndex &current, const QModelIndex &previous);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
};

// The table's delegate: an editor that loses the focus commits what it holds.
class ItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ItemDelegate(TableWidget *table);

    bool eventFilter(QObject *object, QEvent *event) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    TableWidget *const table;
};
