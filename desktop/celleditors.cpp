#include "celleditors.h"

#include "config/turkish.h"
#include "records/row.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMenu>
#include <QSignalBlocker>

double turkishNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale(QLocale::Turkish, QLocale::Turkey).toDouble(text.trimmed(), &ok);
    return ok ? value : 0;
}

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

ComboBox::ComboBox(QObject *filter, const QModelIndex &cell, bool editable) : ItemWidget(filter, cell)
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

Qt::Alignment alignmentOf(const QModelIndex &cell)
{
    return Qt::Alignment(cell.data(Qt::TextAlignmentRole).toInt());
}

} // namespace

RealSpinBox::RealSpinBox(QObject *filter, const QModelIndex &cell, bool editable)
    : ItemWidget(filter, cell), editable(editable)
{
    setDecimals(2);
    setRange(0, 10000000000.0);
    setSingleStep(1000);
    setAccelerated(false);
    setKeyboardTracking(false);
    setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    setGroupSeparatorShown(true);
    setAlignment(alignmentOf(cell));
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

IntSpinBox::IntSpinBox(QObject *filter, const QModelIndex &cell) : ItemWidget(filter, cell)
{
    setAccelerated(false);
    setKeyboardTracking(false);
    setAlignment(alignmentOf(cell));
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

LineEdit::LineEdit(QObject *filter, const QModelIndex &cell) : ItemWidget(filter, cell)
{
    setReadOnly(true);
    const QVariant font = cell.data(Qt::FontRole);
    if (font.isValid())
        setFont(font.value<QFont>());
    setAlignment(alignmentOf(cell));
    setFrame(false);
}

namespace {

template <class W, class... Flags>
W *editorOf(QWidget *existing, const QModelIndex &cell, QObject *filter, Flags... flags)
{
    if (auto *same = qobject_cast<W *>(existing))
        return same;
    return new W(filter, cell, flags...);
}

} // namespace

ComboBox *comboEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, const QStringList &entries,
                      int index, bool editable)
{
    if (auto *combo = qobject_cast<ComboBox *>(existing); combo && combo->isEditable() != editable)
        existing = nullptr;   // the table deletes it once the new one takes the cell
    ComboBox *combo = editorOf<ComboBox>(existing, cell, filter, editable);
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(index);
    return combo;
}

RealSpinBox *realEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, double value, bool editable)
{
    if (auto *spin = qobject_cast<RealSpinBox *>(existing); spin && spin->editable != editable)
        existing = nullptr;
    RealSpinBox *spin = editorOf<RealSpinBox>(existing, cell, filter, editable);
    const QSignalBlocker block(spin);
    spin->setSingleStep(amountStep(value));
    spin->setValue(value);
    return spin;
}

IntSpinBox *intEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, int value)
{
    IntSpinBox *spin = editorOf<IntSpinBox>(existing, cell, filter);
    const QSignalBlocker block(spin);
    spin->setValue(value);
    return spin;
}

LineEdit *lineEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, const QString &text)
{
    LineEdit *line = editorOf<LineEdit>(existing, cell, filter);
    const QSignalBlocker block(line);
    line->setText(text);
    line->setCursorPosition(0);
    return line;
}

QStringList NormalizedCompleter::splitPath(const QString &path) const
{
    QString normal = path;
    normalizeName(normal);
    return {QString::fromLatin1(normal.toLatin1())};
}

QWidget *LineDelegate::editorFor(QWidget *existing, const QModelIndex &cell)
{
    // Read-only: names are typed, and completed, in the text editor alone.
    return lineEditor(existing, cell, filter, cell.data(Qt::EditRole).toString());
}

IdentityDelegate::IdentityDelegate(TableWidget *table, QObject *filter, Directory identitiesOf)
    : LineDelegate(table, filter), identitiesOf(std::move(identitiesOf))
{
}

QWidget *IdentityDelegate::editorFor(QWidget *existing, const QModelIndex &cell)
{
    const QList<qint64> idents = identitiesOf(cell.siblingAtColumn(ColName).data(Qt::EditRole).toString());
    if (idents.size() >= 2 && cell.data(Qt::EditRole).toString().isEmpty())
        offer(cell, idents);
    return LineDelegate::editorFor(existing, cell);
}

void IdentityDelegate::offer(const QModelIndex &cell, QList<qint64> idents)
{
    std::sort(idents.begin(), idents.end());
    auto *menu = new QMenu(table);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < idents.size(); ++i) {
        const QString number = QString::number(idents.at(i));
        connect(menu->addAction(number), &QAction::triggered, this,
                [this, at = QPersistentModelIndex(cell), i, number] { Q_EMIT chosen(at, i, number); });
    }
    const QRect rect = table->visualRect(cell);
    // Shown once the cell has its editor: the menu must not run inside the refresh.
    QMetaObject::invokeMethod(
        menu, [menu, at = table->viewport()->mapToGlobal(rect.topLeft())] { menu->popup(at); }, Qt::QueuedConnection);
}

NamesDelegate::NamesDelegate(TableWidget *table, QObject *filter, QCompleter *completer)
    : LineDelegate(table, filter), completer(completer)
{
}

QWidget *NamesDelegate::editorFor(QWidget *existing, const QModelIndex &cell)
{
    const QStringList entries = cell.data(RowTableModel::ChoicesRole).toStringList();
    if (entries.size() < 2)
        return LineDelegate::editorFor(existing, cell);
    const bool made = !qobject_cast<ComboBox *>(existing) || !qobject_cast<ComboBox *>(existing)->isEditable();
    ComboBox *combo = comboEditor(existing, cell, filter, entries, 0, true);
    if (QLineEdit *line = combo->lineEdit()) {
        line->deselect();
        line->setCursorPosition(0);
    }
    if (made) {
        connect(combo, &QComboBox::activated, this,
                [this, combo](int index) { Q_EMIT chosen(combo->cell, index, combo->itemText(index)); });
    }
    return combo;
}

QWidget *NamesDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Not the table's tracked editor: the name list may hold the keyboard while it is open.
    auto *line = new QLineEdit(parent);
    line->setCompleter(completer);
    // With the name list open, Return reaches the line past the delegate's filter: the edit
    // ends once the list has put its choice in (the call is queued behind it).
    connect(
        line, &QLineEdit::returnPressed, line,
        [delegate = const_cast<NamesDelegate *>(this), line] {
            Q_EMIT delegate->commitData(line);
            Q_EMIT delegate->closeEditor(line, QAbstractItemDelegate::SubmitModelCache);
        },
        Qt::QueuedConnection);
    return line;
}

void NamesDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool NamesDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The name list took the keyboard: the completer keeps the editor, which must not close
    // (and be deleted) under the list.
    if (event->type() == QEvent::FocusOut && completer->popup() && completer->popup()->isVisible())
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

QWidget *ProductsDelegate::editorFor(QWidget *existing, const QModelIndex &cell)
{
    const bool made = !qobject_cast<ComboBox *>(existing) || qobject_cast<ComboBox *>(existing)->isEditable();
    ComboBox *combo = comboEditor(existing, cell, filter, cell.data(RowTableModel::ChoicesRole).toStringList(),
                                  cell.data(RowTableModel::ChoiceRole).toInt(), false);
    if (made) {
        connect(combo, &QComboBox::activated, this,
                [this, combo](int index) { Q_EMIT chosen(combo->cell, index, combo->itemText(index)); });
    }
    return combo;
}

QWidget *IntSpinDelegate::editorFor(QWidget *existing, const QModelIndex &cell)
{
    const bool made = !qobject_cast<IntSpinBox *>(existing);
    IntSpinBox *spin = intEditor(existing, cell, filter, cell.data(Qt::EditRole).toString().trimmed().toInt());
    if (made) {
        connect(spin, &IntSpinBox::stepEvent, this,
                [this, spin](int steps) { Q_EMIT stepped(spin->cell, steps, qint64(spin->value()) * 100); });
        connect(spin, &QSpinBox::valueChanged, this,
                [this, spin](int value) { Q_EMIT typed(spin->cell, qint64(value) * 100); });
    }
    return spin;
}

QWidget *RealSpinDelegate::editorFor(QWidget *existing, const QModelIndex &cell)
{
    const auto *present = qobject_cast<RealSpinBox *>(existing);
    const bool made = !present || present->editable != editable;
    RealSpinBox *spin =
        realEditor(existing, cell, filter, turkishNumber(cell.data(Qt::EditRole).toString()), editable);
    if (made) {
        connect(spin, &RealSpinBox::stepEvent, this,
                [this, spin](int steps) { Q_EMIT stepped(spin->cell, steps, qRound64(spin->value() * 100)); });
        connect(spin, &QDoubleSpinBox::valueChanged, this,
                [this, spin](double value) { Q_EMIT typed(spin->cell, qRound64(value * 100)); });
    }
    return spin;
}
