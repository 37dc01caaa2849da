#include "tablewidget.h"

#include "config/config.h"

#include <QEvent>
#include <QFont>


TableWidget::TableWidget(QWidget *parent) : QTableWidget(parent)
{
    setItemDelegate(new ItemDelegate(this));
}

void TableWidget::commit()
{
    const QModelIndex current = currentIndex();
    if (editor && current.isValid() && model())
        Q_EMIT itemDelegate()->commitData(editor);
    if (editor && current.isValid() && model())
        Q_EMIT itemDelegate()->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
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

TableItem::TableItem(int rowIndex, const ColumnSpec &column) : QTableWidgetItem(rowIndex), kind(column.kind)
{
    if (column.monospace)
        setData(Qt::FontRole, fixedFont());
    setData(Qt::TextAlignmentRole, int(Qt::Alignment(column.alignment) | Qt::AlignVCenter));
    setFlags(flags() & ~Qt::ItemIsEditable);
}

bool TableItem::operator<(const QTableWidgetItem &other) const
{
    const auto *that = dynamic_cast<const TableItem *>(&other);
    if (!that)
        return QTableWidgetItem::operator<(other);
    makeKeys();
    that->makeKeys();
    return key < that->key;
}

void TableItem::setSortKey(const QString &text)
{
    keyText = text;
    keyed = false;
}

void TableItem::setSortValue(double number)
{
    makeKeys();
    key.value = number;
}

double TableItem::sortValue() const
{
    makeKeys();
    return key.value;
}

QByteArray TableItem::sortKey() const
{
    makeKeys();
    return key.bytes;
}

void TableItem::makeKeys() const
{
    if (keyed)
        return;
    keyed = true;
    key = sortKeyOf(keyText);
}
