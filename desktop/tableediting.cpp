// The row table's cell editors and the keyboard scheme that drives them: only the current
// cell carries an editor; every change goes straight into its Row and the row's cells are
// drawn again from its texts.

#include "tableediting.h"

#include "celleditors.h"
#include "quiet.h"
#include "tablewidget.h"

#include "config/config.h"
#include "rates/goldrates.h"
#include "records/lookup.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QSignalBlocker>

namespace {

// A tax or personal number whose check digits hold: anything else must not replace the
// row's number (letters would read as "no number", a failing number as an unknown person).
bool isIdentText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || !std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); }))
        return false;
    const quint64 n = t.toULongLong();
    return isValidTaxNo(n) || isValidNationalNo(n);
}

} // namespace

TableEditing::TableEditing(TableWidget *table, RowTableModel *model, QList<Row> &rows,
                           const QList<ColumnSpec> &columns, GoldRates &rates,
                           const QHash<QString, QList<qint64>> &nameIdentities, QObject *parent)
    : QObject(parent), table(table), model(model), rows(rows), columns(columns), rates(rates),
      nameIdentities(nameIdentities)
{
}

Row *TableEditing::rowOf(const QModelIndex &cell)
{
    const int index = model ? model->rowIndex(cell) : -1;
    return index >= 0 && index < rows.size() ? &rows[index] : nullptr;
}

// ---- the cells' editors ----

void TableEditing::setupCellDelegates(QObject *keys, QCompleter *nameCompleter)
{
    lineDelegate = new LineDelegate(table, keys);
    auto *names = new NamesDelegate(table, keys, nameCompleter);
    auto *products = new ProductsDelegate(table, keys);
    auto *counts = new IntSpinDelegate(table, keys);
    auto *figures = new RealSpinDelegate(table, keys, false);
    auto *amounts = new RealSpinDelegate(table, keys, true);
    auto *identities = new IdentityDelegate(table, keys, [this](const QString &name) { return nameIdentities.value(name); });
    // By the columns' cell kinds; a column of no kind keeps the table's delegate.
    const QList<CellDelegate *> kinds{nullptr, names, products, counts, figures, amounts, lineDelegate};
    for (int c = 0; c < columns.size(); ++c) {
        CellDelegate *delegate = c == ColIdent ? identities : kinds.value(columns.at(c).kind);
        cellDelegates.append(delegate);
        if (delegate)
            table->setItemDelegateForColumn(c, delegate);
    }
    for (CellDelegate *delegate : kinds + QList<CellDelegate *>{identities}) {
        if (delegate)
            connect(delegate, &QAbstractItemDelegate::closeEditor, this, &TableEditing::onCloseEditor);
    }

    connect(names, &CellDelegate::chosen, this, [this](const QModelIndex &at, int, const QString &text) {
        if (Row *row = rowOf(at)) {
            setCellText(*row, at.column(), text);
            refreshRow(at, -1);
            const QString name = row->texts.value(ColName);
            if (at.column() == ColName && nameIdentities.contains(name))
                Q_EMIT nameChosen(at.row(), model->rowIndex(at), name);
        }
    });
    connect(identities, &CellDelegate::chosen, this, [this](const QModelIndex &at, int, const QString &number) {
        // The menu outlives nothing: a cell gone meanwhile is not current any more.
        if (!at.isValid() || table->currentIndex() != at)
            return;
        if (Row *row = rowOf(at))
            row->set(ColIdent, number.toLongLong());
        focusTable();
        refreshRow(at, -1);
        Q_EMIT messageCleared();
    });
    connect(products, &CellDelegate::chosen, this, [this](const QModelIndex &at, int index) {
        if (Row *row = rowOf(at)) {
            row->set(at.column(), qint64(index));
            refreshRow(at, -1);
        }
    });
    for (CellDelegate *spin : {static_cast<CellDelegate *>(counts), static_cast<CellDelegate *>(figures),
                               static_cast<CellDelegate *>(amounts)}) {
        // A step goes to the row, which applies its own increments.
        connect(spin, &CellDelegate::stepped, this, [this](const QModelIndex &at, int steps, qint64 value) {
            if (Row *row = rowOf(at)) {
                row->set(at.column(), steps, value);
                refreshRow(at, -1);
            }
        });
        connect(spin, &CellDelegate::typed, this, [this](const QModelIndex &at, qint64 value) {
            if (Row *row = rowOf(at)) {
                // The row refuses to lower a payment under the minimum; say so.
                if (at.column() == ColPrice && value < Row::minimumPrice && value < row->price)
                    Q_EMIT warned(QStringLiteral("Tutar %1 TL'den az olamaz.").arg(totalText(Row::minimumPrice)));
                row->set(at.column(), value);
                refreshRow(at, -1);
            }
        });
    }
}

QWidget *TableEditing::widget(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    // Only the current cell carries an editor, and none while several rows are selected.
    if (!row || cell != table->currentIndex() || table->selectedRowCount() >= 2)
        return nullptr;
    QWidget *existing = table->indexWidget(cell);
    if (row->locked())
        return lineDelegate->editorFor(existing, cell);
    CellDelegate *delegate = cellDelegates.value(cell.column());
    return delegate ? delegate->editorFor(existing, cell) : nullptr;
}

// ---- cells ----

void TableEditing::refreshRow(const QModelIndex &cell, int column)
{
    const Row *row = rowOf(cell);
    if (!row)
        return;
    if (column == 0)
        column = cell.column();
    {
        const Quiet quiet(table);
        // Copied: the cells' editors may be made anew meanwhile.
        const QModelIndex at = cell;
        for (int c = 0; c < row->texts.size(); ++c) {
            if (c != column)
                showCell(at.siblingAtColumn(c));
        }
    }
    Q_EMIT rowRefreshed();
}

void TableEditing::onCellEdited(const QModelIndex &cell, const QString &text)
{
    typedCell = cell;
    typed = text;
    Row *row = rowOf(cell);
    if (!row || text.isEmpty())
        return;
    setRowText(*row, cell.column(), text);
    refreshRow(cell, cell.column());
}

bool TableEditing::setCellText(Row &row, int column, const QString &text)
{
    if (column != ColDate) {
        row.set(column, text);
        return false;
    }
    if (row.locked())
        return false;
    // A typed date takes the stored rate of its day. A day the store lacks is fetched; the
    // row takes the date when its rate comes, or says why not.
    const QByteArray day = Row::dayOf(text.trimmed().toLatin1());
    if (!day.isEmpty()) {
        const RateConfig rate = rates.rateOf(day);
        if (rate.low == 0 && day != row.date)
            return fetchDate(row, day, text.trimmed());
        row.setDate(day, rate);
    }
    row.refresh();
    return false;
}

bool TableEditing::fetchDate(Row &row, const QByteArray &day, const QString &typed)
{
    const int index = int(&row - rows.constData());
    if (index < 0 || index >= rows.size())
        return false;
    // The row is known again by its place and its payment: rows may go meanwhile.
    const QByteArray raw = row.raw;
    const qint64 price = row.price;
    rates.fetch({day}, this, [this, index, raw, price, day, typed](const RateFetch &) {
        const RateConfig rate = rates.rateOf(day);
        if (index >= rows.size() || rows.at(index).raw != raw || rows.at(index).price != price
            || rows.at(index).locked())
            return;
        if (rate.low == 0) {
            Q_EMIT warned(QStringLiteral("%1 tarihi için altın kuru bulunamadı.").arg(typed));
            return;
        }
        rows[index].setDate(day, rate);
        rows[index].refresh();
        refreshShown({index});
    });
    return true;
}

void TableEditing::refreshShown(const QSet<int> &changed)
{
    for (int r = 0; r < table->rowCount() && !changed.isEmpty(); ++r) {
        if (changed.contains(model->rowIndex(r)))
            refreshRow(table->cell(r, 0), -1);
    }
}

void TableEditing::setRowText(Row &row, int column, const QString &text)
{
    if (row.locked()) {
        Q_EMIT warned(QStringLiteral("Taslağa kaydedilmiş satır değiştirilemez."));
        return;
    }
    if (column == ColIdent && !isIdentText(text)) {
        Q_EMIT warned(QStringLiteral("Geçersiz kimlik numarası: %1").arg(text.trimmed()));
        return;
    }
    const bool fetching = setCellText(row, column, text);
    // The row keeps the old value for what it cannot take; say why.
    if (column == ColDate && !fetching && QString::fromLatin1(row.date) != text.trimmed()) {
        const QDate day = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid()
                              ? QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"))
                              : QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!day.isValid())
            Q_EMIT warned(QStringLiteral("Geçersiz tarih: %1").arg(text.trimmed()));
        else if (day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() != row.date)
            Q_EMIT warned(QStringLiteral("%1 tarihi için altın kuru bulunamadı.").arg(text.trimmed()));
    }
}

void TableEditing::onCloseEditor(QWidget *, QAbstractItemDelegate::EndEditHint hint)
{
    const QModelIndex item = table->currentIndex();
    bool named = false;
    if (hint != QAbstractItemDelegate::RevertModelCache && item.isValid()) {
        // What the cell holds: the typed text, or else what it shows (nothing under an editor).
        const QString text = item == typedCell ? typed : item.data().toString();
        // An emptied cell changes nothing; the refresh below shows the old value again.
        if (!text.isEmpty() && rowOf(item) && (item.column() != ColIdent || isIdentText(text))) {
            setCellText(*rowOf(item), item.column(), text);
            named = item.column() == ColName;
        }
    }
    // A customer's name takes the customer's number.
    if (named && !rowOf(item)->locked()) {
        const QString name = rowOf(item)->texts.value(ColName);
        if (nameIdentities.contains(name))
            Q_EMIT nameChosen(item.row(), model->rowIndex(item), name);
    }
    if (hint == QAbstractItemDelegate::SubmitModelCache || hint == QAbstractItemDelegate::RevertModelCache) {
        showCell(item);
        editState = 0;
        table->commit();
        table->setFocus();
        if (item.isValid() && !table->selectionModel()->isSelected(item))
            table->setCurrentIndex(item);
    }
}

void TableEditing::showCell(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    if (!row)
        return;
    QWidget *editor = widget(cell);
    if (!editor) {
        removeWidget(cell);
        return;
    }
    if (table->indexWidget(cell) != editor)
        table->setIndexWidget(cell, editor);
    // The cell shows only its editor.
    model->setBlank(cell);
}

void TableEditing::removeWidget(const QModelIndex &cell)
{
    if (!cell.isValid())
        return;
    const Quiet quiet(table);
    if (table->indexWidget(cell))
        table->setIndexWidget(cell, nullptr);
    if (model->blankCell() == cell)
        model->setBlank(QModelIndex());
    else
        model->rowChanged(cell.row(), cell.column());
}

void TableEditing::onCurrentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    {
        const Quiet quiet(table);
        showCell(previous);
        showCell(current);
        if (!previous.isValid() || !current.isValid() || previous.row() != current.row())
            editState = 0;
    }
    // Editing carries along the row: a text edit goes on in the next cell to the right,
    // any other edit gives the new cell's editor the focus.
    if (editState != 0 && current.isValid()) {
        if (editState == 2 && previous.isValid() && current.column() == previous.column() + 1)
            editItem(current);
        else if (QWidget *editor = table->indexWidget(current))
            editor->setFocus();
    }
    Q_EMIT currentShown(rowOf(current));
}

// ---- editing ----

void TableEditing::editItem(const QModelIndex &cell, const QString &text)
{
    const Row *row = rowOf(cell);
    if (!row || table->selectedRowCount() >= 2 || row->locked())
        return;
    {
        const Quiet quiet(table);
        removeWidget(cell);
        typedCell = cell;
        typed = text;
        // The one cell whose text editor may open, for as long as it opens.
        model->setEditable(cell);
        table->edit(cell);
        model->setEditable(QModelIndex());
    }
    editState = 2;
}

void TableEditing::editLine(const QModelIndex &cell)
{
    if (auto *line = qobject_cast<LineEdit *>(table->indexWidget(cell)))
        editItem(cell, line->text());
}

void TableEditing::editCombo(ComboBox *combo)
{
    editItem(combo->cell, combo->currentText());
}

void TableEditing::editSender(const QModelIndex &cell)
{
    QWidget *editor = table->indexWidget(cell);
    if (auto *line = qobject_cast<LineEdit *>(editor))
        editItem(cell, line->text());
    else if (auto *combo = qobject_cast<ComboBox *>(editor))
        editItem(cell, combo->currentText());
}

void TableEditing::openSender(const QModelIndex &cell)
{
    QWidget *editor = table->indexWidget(cell);
    if (auto *line = qobject_cast<LineEdit *>(editor))
        editItem(cell, line->text());
    else if (auto *combo = qobject_cast<ComboBox *>(editor))
        combo->showPopup();
}

void TableEditing::editItem(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    if (!row || table->selectedRowCount() >= 2 || row->locked())
        return;
    const int kind = columns.value(cell.column()).kind;
    if (kind == 6) {
        editLine(cell);
    } else if (kind == 1) {
        editSender(cell);
    } else if (QWidget *editor = table->indexWidget(cell)) {
        editor->setFocus();
        editState = 1;
    }
}

void TableEditing::openItem(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    if (!row || table->selectedRowCount() >= 2 || row->locked())
        return;
    const int kind = columns.value(cell.column()).kind;
    if (kind == 6)
        editLine(cell);
    else if (kind == 1)
        openSender(cell);
}

void TableEditing::editCurrentItem()
{
    if (table->currentIndex().isValid())
        editItem(table->currentIndex());
}

void TableEditing::openCurrentItem()
{
    if (table->currentIndex().isValid())
        openItem(table->currentIndex());
}

// ---- the current cell ----

void TableEditing::leaveCurrent()
{
    editState = 0;
    table->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void TableEditing::focusTable()
{
    editState = 0;
    table->commit();
    table->setFocus();
}

void TableEditing::selectCurrent()
{
    focusTable();
    if (const QModelIndex item = table->currentIndex(); item.isValid()) {
        table->clearSelection();
        table->selectRow(item.row());
    }
}

// ---- the keyboard and mouse scheme ----

bool TableEditing::filterEvent(QObject *object, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn) {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
            QMetaObject::invokeMethod(spin, &QAbstractSpinBox::selectAll, Qt::QueuedConnection);
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress)
        return false;

    // The inner line of a spin box or of a name list: its keys reach its owner.
    if (qobject_cast<QLineEdit *>(object) && !qobject_cast<LineEdit *>(object)) {
        event->ignore();
        return type != QEvent::KeyPress;
    }
    auto *view = qobject_cast<QAbstractItemView *>(object);
    const bool popup = view && view != table;
    const QModelIndex item = table->currentIndex();
    QWidget *editor = item.isValid() ? table->indexWidget(item) : nullptr;
    if (!editor) {
        if (view)
            return type == QEvent::KeyPress && shortcut(static_cast<QKeyEvent *>(event));
        event->ignore();
        return editState != 0;
    }
    if (!view && object != editor) {
        event->ignore();
        return false;
    }
    auto *line = qobject_cast<LineEdit *>(editor);
    auto *spin = qobject_cast<QAbstractSpinBox *>(editor);
    auto *combo = qobject_cast<ComboBox *>(editor);
    const bool editableCombo = combo && combo->isEditable();
    if (!line && !spin && !combo)
        return false;
    if (object == table && !table->hasFocus())
        return false;

    auto focusEditor = [this, editor] {
        editor->setFocus();
        editState = 1;
    };
    if (type == QEvent::MouseButtonPress) {
        if (!(view && editState == 0))
            focusEditor();
        return false;
    }
    if (type == QEvent::MouseButtonDblClick) {
        if (line) {
            editItem(item, line->text());
            return true;
        }
        if (editableCombo) {
            editCombo(combo);
            return true;
        }
        focusEditor();
        return false;
    }

    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return shortcut(static_cast<QKeyEvent *>(event));
    // Return on a spin box or a plain list starts editing from the table and ends it elsewhere.
    auto enter = [&] {
        if (line)
            editLine(item);
        else if (editableCombo)
            editCombo(combo);
        else if (object == table)
            focusEditor();
        else
            focusTable();
    };
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (popup)
            return false;
        postKey(table, QEvent::KeyPress, key->key() == Qt::Key_Right ? Qt::Key_Tab : Qt::Key_Backtab);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (view || spin || (combo && !editableCombo))
            return false;
        editState = 0;
        event->ignore();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (popup) {
            focusTable();
            return false;
        }
        enter();
        return true;
    case Qt::Key_Space:
        if (popup)
            postKey(view, QEvent::KeyPress, Qt::Key_Return);
        else if (combo)
            combo->showPopup();
        else
            enter();
        return true;
    case Qt::Key_Escape:
        editState = 0;
        if (popup) {
            if (combo)
                combo->hidePopup();
        } else if (object == table) {
            removeWidget(item);
        } else {
            focusTable();
        }
        return true;
    default:
        return shortcut(static_cast<QKeyEvent *>(event));
    }
}

void TableEditing::postKey(QWidget *target, QEvent::Type type, int key)
{
    QCoreApplication::postEvent(target, new QKeyEvent(type, key, Qt::NoModifier, QString()));
}
