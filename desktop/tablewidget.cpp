/*
 * The view forwards each move of its current cell as a signal and keeps in `editor` the delegate's
 * one open text editor: createEditor sets it and destroyEditor clears it. commit and cancel end
 * that editor by emitting the delegate's own signals, so the view closes it just as a user-ended
 * edit would. The delegate's focus filter does the same as commit when the editor loses the focus.
 */
#include "tablewidget.h"

#include <QEvent>

TableWidget::TableWidget(QWidget *parent) : QTableView(parent)
{
    setItemDelegate(new ItemDelegate(this));
}

void TableWidget::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Emitted after the base class has handled the move.
    Q_EMIT currentCellChanged(current, previous);
}

void TableWidget::commit()
{
    const QModelIndex current = currentIndex();
    // commitData writes the editor's text into the model first; closeEditor then has the view
    // destroy the editor, and destroyEditor clears `editor`.
    if (editor && current.isValid() && model())
        Q_EMIT itemDelegate()->commitData(editor);
    if (editor && current.isValid() && model())
        Q_EMIT itemDelegate()->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    // Cleared even when the checks skipped the close (no model or no current cell), so a later
    // commit or cancel does nothing.
    editor = nullptr;
}

void TableWidget::cancel()
{
    const QModelIndex current = currentIndex();
    if (editor && current.isValid() && model())
        Q_EMIT itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    editor = nullptr;
}

ItemDelegate::ItemDelegate(TableWidget *table) : QStyledItemDelegate(table), table(table) {}

bool ItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (auto *editor = qobject_cast<QWidget *>(object)) {
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

QWidget *ItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    table->editor = editor;
    return editor;
}

void ItemDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::destroyEditor(editor, index);
    table->editor = nullptr;
}

int TableWidget::selectedRowCount() const
{
    int count = 0;
    // Rows 2 to 4 in one range add 3, and a row inside two ranges counts twice.
    for (const QItemSelectionRange &range : selectionModel()->selection())
        count += range.height();
    return count;
}
