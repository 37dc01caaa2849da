#pragma once

#include "rowtablemodel.h"

#include <QByteArray>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTableWidgetItem>

class TableWidget;

// The row table: a table whose items point at rows of the window's working set.

class TableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit TableWidget(QWidget *parent = nullptr);

    // Ends the open text editor, keeping (commit) or dropping (cancel) what was typed.
    void commit();
    void cancel();

    QWidget *editor = nullptr;   // the delegate's open editor, not owned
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

private:
    TableWidget *table;
};

// One cell of the row table. Its type is the index of its row in the working set, which
// stays right however the table is sorted or filtered.
class TableItem : public QTableWidgetItem
{
public:
    TableItem(int rowIndex, const ColumnSpec &column);

    bool operator<(const QTableWidgetItem &other) const override;

    // Ordering keys from a displayed text: "1.234,56" orders as 1234.56, a date by its year
    // and then its whole text, a name by its bytes. They are worked out when first compared:
    // a table is sorted by one column, and most items are never compared at all.
    void setSortKey(const QString &text);
    // A spin box's number orders the cell; the text key stays as it was.
    void setSortValue(double number);
    double sortValue() const;
    QByteArray sortKey() const;

    int kind = 0;
    QWidget *editorWidget = nullptr;   // the cell's editor, owned by the table

private:
    void makeKeys() const;

    QString keyText;
    mutable bool keyed = true;
    mutable SortKey key;
};
