#include "tablewidget.h"

#include "config/config.h"

#include <QEvent>
#include <QFont>

#include <charconv>
#include <cstring>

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
    if (value != that->value)
        return value < that->value;
    const qsizetype common = qMin(key.size(), that->key.size());
    const int order = common ? std::memcmp(key.constData(), that->key.constData(), size_t(common)) : 0;
    return order != 0 ? order < 0 : key.size() < that->key.size();
}

void TableItem::setSortKey(const QString &text)
{
    keyText = text;
    keyed = false;
}

void TableItem::setSortValue(double number)
{
    makeKeys();
    value = number;
}

double TableItem::sortValue() const
{
    makeKeys();
    return value;
}

QByteArray TableItem::sortKey() const
{
    makeKeys();
    return key;
}

void TableItem::makeKeys() const
{
    if (keyed)
        return;
    keyed = true;
    QString text = keyText;
    text.remove(QLatin1Char('.'));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    key = text.toLatin1();
    // The leading number as atof reads it, but in the C locale whatever the process's locale.
    const char *begin = key.constData();
    const char *end = begin + key.size();
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc())
        value = 0;
}
