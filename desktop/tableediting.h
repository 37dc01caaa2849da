#pragma once

#include "records/row.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSet>

#include <functional>

class CellDelegate;
class ComboBox;
class GoldRates;
class LineDelegate;
class QCompleter;
class QKeyEvent;
class RowTableModel;
class TableWidget;
struct ColumnSpec;

// The row table's editing: only the current cell carries an editor, a typed text or a chosen
// value goes straight into its row, and the row is drawn again. The window routes keys and
// mouse clicks here and shows what this reports.
class TableEditing : public QObject
{
    Q_OBJECT

public:
    TableEditing(TableWidget *table, RowTableModel *model, QList<Row> &rows, const QList<ColumnSpec> &columns,
                 GoldRates &rates, const QHash<QString, QList<qint64>> &nameIdentities, QObject *parent);

    // One delegate per kind of cell makes the cells' editors; `keys` filters their events.
    void setupCellDelegates(QObject *keys, QCompleter *nameCompleter);

    // What the keyboard edits: 0 the table, 1 the current cell's editor, 2 a typed text.
    int editMode() const { return editState; }
    void setEditMode(int mode) { editState = mode; }

    Row *rowOf(const QModelIndex &cell);
    // The cell shows its row's text, or the current cell its editor.
    void showCell(const QModelIndex &cell);
    void removeWidget(const QModelIndex &cell);
    // Draws the row's cells again, all but `column` (0: the cell's own, -1: none).
    void refreshRow(const QModelIndex &cell, int column);
    void refreshShown(const QSet<int> &changed);
    void onCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    // A text typed into a cell's text editor.
    void onCellEdited(const QModelIndex &cell, const QString &text);
    void onCloseEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

    void editItem(const QModelIndex &cell, const QString &text);
    void editItem(const QModelIndex &cell);
    void editLine(const QModelIndex &cell);
    void editCombo(ComboBox *combo);
    void editCurrentItem();
    void openCurrentItem();
    void focusTable();
    void leaveCurrent();
    void selectCurrent();

    // The keys and clicks of the table and of the current cell's editor, as the window's event
    // filter receives them; true when taken. A key the scheme leaves alone goes to `shortcut`.
    bool filterEvent(QObject *object, QEvent *event);
    std::function<bool(QKeyEvent *)> shortcut = [](QKeyEvent *) { return false; };

Q_SIGNALS:
    void warned(const QString &text);
    void messageCleared();
    // The current cell moved to this row (null: to none).
    void currentShown(const Row *row);
    // A row was drawn again: the totals are due.
    void rowRefreshed();
    // A row took a customer's name the directory knows.
    void nameChosen(int tableRow, int rowIndex, const QString &name);

private:
    // The editor of a cell, only for the current one; none shows the cell's text.
    QWidget *widget(const QModelIndex &cell);
    void setRowText(Row &row, int column, const QString &text);
    // A cell's text into the row, as Row::set takes it; a date with its day's rate.
    // True when the typed date waits for its day's rate.
    bool setCellText(Row &row, int column, const QString &text);
    bool fetchDate(Row &row, const QByteArray &day, const QString &typed);
    void editSender(const QModelIndex &cell);
    void openSender(const QModelIndex &cell);
    void openItem(const QModelIndex &cell);
    static void postKey(QWidget *target, QEvent::Type type, int key);

    TableWidget *const table;
    RowTableModel *const model;
    QList<Row> &rows;
    const QList<ColumnSpec> &columns;
    GoldRates &rates;
    const QHash<QString, QList<qint64>> &nameIdentities;

    int editState = 0;
    LineDelegate *lineDelegate = nullptr;      // also every cell of a locked row
    QList<CellDelegate *> cellDelegates;        // by column; null: the table's own
    // The text a cell's text editor opened with or took, which the edit's end applies.
    QPersistentModelIndex typedCell;
    QString typed;
};
