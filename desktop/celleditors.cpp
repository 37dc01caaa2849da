#include "celleditors.h"

#include "tablewidget.h"

#include "config/turkish.h"
#include "records/row.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QSignalBlocker>
#include <QTableWidget>

double amountStep(double value)
{
    const qint64 v = qint64(value);
    if (v < 50)
        return 1;
    qint64 m = 100;
    if (v >= 100) {
        while (m <= v)
            m *= 10;
    }
    return v < m / 2 ? double(m / 100) : double(m / 20);
}

ComboBox::ComboBox(QObject *filter, TableItem *item, bool editable) : ItemWidget(filter, item)
{
    setFrame(false);
    setEditable(editable);
    setDuplicatesEnabled(false);
    view()->installEventFilter(filter);
    if (QLineEdit *line = lineEdit()) {
        line->setReadOnly(true);
        line->installEventFilter(filter);
        line->setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("border: 1px inset palette(window); margin: 1px; background: palette(base)"));
    }
}

namespace {

Qt::Alignment alignmentOf(const TableItem *item)
{
    return Qt::Alignment(item->data(Qt::TextAlignmentRole).toInt());
}

} // namespace

RealSpinBox::RealSpinBox(QObject *filter, TableItem *item, bool editable)
    : ItemWidget(filter, item), editable(editable)
{
    setDecimals(2);
    setRange(0, 10000000000.0);
    setSingleStep(1000);
    setAccelerated(false);
    setKeyboardTracking(false);
    setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    setGroupSeparatorShown(true);
    setAlignment(alignmentOf(item));
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    if (!editable)
        lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(filter);
}

void RealSpinBox::stepBy(int steps)
{
    setSingleStep(amountStep(value()));
    {
        // The window hears a step as a direction: the row applies its own increments.
        const QSignalBlocker block(this);
        QDoubleSpinBox::stepBy(steps);
    }
    Q_EMIT stepEvent(steps);
}

IntSpinBox::IntSpinBox(QObject *filter, TableItem *item) : ItemWidget(filter, item)
{
    setAccelerated(false);
    setKeyboardTracking(false);
    setAlignment(alignmentOf(item));
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(filter);
}

void IntSpinBox::stepBy(int steps)
{
    {
        const QSignalBlocker block(this);
        QSpinBox::stepBy(steps);
    }
    Q_EMIT stepEvent(steps);
}

LineEdit::LineEdit(QObject *filter, TableItem *item) : ItemWidget(filter, item)
{
    setReadOnly(true);
    const QVariant font = item->data(Qt::FontRole);
    if (font.isValid())
        setFont(font.value<QFont>());
    setAlignment(alignmentOf(item));
    setFrame(false);
}

namespace {

template <class W, class... Flags>
W *editorOf(TableItem *item, QObject *filter, Flags... flags)
{
    if (auto *existing = qobject_cast<W *>(item->editorWidget))
        return existing;
    auto *made = new W(filter, item, flags...);
    item->editorWidget = made;
    return made;
}

// The cell shows only its widget; the change must not read as an edit of the cell.
void blankCell(TableItem *item)
{
    QTableWidget *table = item->tableWidget();
    const QSignalBlocker block(table);
    item->setData(Qt::DisplayRole, QString());
}

} // namespace

ComboBox *comboEditor(TableItem *item, QObject *filter, const QStringList &entries, int index, bool editable)
{
    auto *existing = qobject_cast<ComboBox *>(item->editorWidget);
    if (existing && existing->isEditable() != editable)
        item->editorWidget = nullptr;   // the table deletes it once the new one takes the cell
    ComboBox *combo = editorOf<ComboBox>(item, filter, editable);
    {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(entries);
        combo->setCurrentIndex(index);
    }
    item->setSortKey(entries.value(index));
    blankCell(item);
    return combo;
}

RealSpinBox *realEditor(TableItem *item, QObject *filter, double value, bool editable)
{
    auto *existing = qobject_cast<RealSpinBox *>(item->editorWidget);
    if (existing && existing->editable != editable)
        item->editorWidget = nullptr;
    RealSpinBox *spin = editorOf<RealSpinBox>(item, filter, editable);
    {
        const QSignalBlocker block(spin);
        spin->setSingleStep(amountStep(value));
        spin->setValue(value);
    }
    item->setSortValue(value);
    blankCell(item);
    return spin;
}

IntSpinBox *intEditor(TableItem *item, QObject *filter, int value)
{
    IntSpinBox *spin = editorOf<IntSpinBox>(item, filter);
    {
        const QSignalBlocker block(spin);
        spin->setValue(value);
    }
    item->setSortValue(value);
    blankCell(item);
    return spin;
}

LineEdit *lineEditor(TableItem *item, QObject *filter, const QString &text)
{
    LineEdit *line = editorOf<LineEdit>(item, filter);
    {
        const QSignalBlocker block(line);
        line->setText(text);
        line->setCursorPosition(0);
    }
    item->setSortKey(text);
    blankCell(item);
    return line;
}

QStringList NormalizedCompleter::splitPath(const QString &path) const
{
    QString normal = path;
    normalizeName(normal);
    return {QString::fromLatin1(normal.toLatin1())};
}

SenderDelegate::SenderDelegate(QCompleter *completer, QObject *parent)
    : QStyledItemDelegate(parent), completer(completer)
{
}

QWidget *SenderDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (index.column() != ColName)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *line = new QLineEdit(parent);
    line->setCompleter(completer);
    // With the name list open, Return reaches the line past the delegate's filter: the edit
    // ends once the list has put its choice in (the call is queued behind it).
    connect(
        line, &QLineEdit::returnPressed, line,
        [delegate = const_cast<SenderDelegate *>(this), line] {
            Q_EMIT delegate->commitData(line);
            Q_EMIT delegate->closeEditor(line, QAbstractItemDelegate::SubmitModelCache);
        },
        Qt::QueuedConnection);
    return line;
}

bool SenderDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The name list took the keyboard: the completer keeps the editor, which must not close
    // (and be deleted) under the list.
    if (event->type() == QEvent::FocusOut && completer->popup() && completer->popup()->isVisible())
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}
