// The row table's cell editors and the keyboard scheme that drives them: only the current
// cell carries an editor; every change goes straight into its Row and the row's cells are
// drawn again from its texts.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "celleditors.h"
#include "quiet.h"
#include "tablewidget.h"

#include "config/config.h"
#include "rates/goldrates.h"
#include "records/lookup.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QDate>
#include <QKeyEvent>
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

Row *MainWindow::rowOf(const QModelIndex &cell)
{
    const int index = tableModel ? tableModel->rowIndex(cell) : -1;
    return index >= 0 && index < rows.size() ? &rows[index] : nullptr;
}

// ---- the cells' editors ----

void MainWindow::setupCellDelegates()
{
    lineDelegate = new LineDelegate(table, this);
    auto *names = new NamesDelegate(table, this, nameCompleter);
    auto *products = new ProductsDelegate(table, this);
    auto *counts = new IntSpinDelegate(table, this);
    auto *figures = new RealSpinDelegate(table, this, false);
    auto *amounts = new RealSpinDelegate(table, this, true);
    auto *identities = new IdentityDelegate(table, this, [this](const QString &name) { return identitiesOf(name); });
    // By the columns' cell kinds; a column of no kind keeps the table's delegate.
    const QList<CellDelegate *> kinds{nullptr, names, products, counts, figures, amounts, lineDelegate};
    for (int c = 0; c < config->columns.size(); ++c) {
        CellDelegate *delegate = c == ColIdent ? identities : kinds.value(config->columns.at(c).kind);
        cellDelegates.append(delegate);
        if (delegate)
            table->setItemDelegateForColumn(c, delegate);
    }
    for (CellDelegate *delegate : kinds + QList<CellDelegate *>{identities}) {
        if (delegate)
            connect(delegate, &QAbstractItemDelegate::closeEditor, this, &MainWindow::onCloseEditor);
    }

    connect(names, &CellDelegate::chosen, this, [this](const QModelIndex &at, int, const QString &text) {
        if (Row *row = rowOf(at)) {
            setCellText(*row, at.column(), text);
            refreshRow(at, -1);
            const QString name = row->texts.value(ColName);
            if (at.column() == ColName && nameIdentities.contains(name))
                scheduleIdentSelection(at.row(), tableModel->rowIndex(at), name);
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
        showMsg(QString());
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
                    showWarn(QStringLiteral("Tutar %1 TL'den az olamaz.").arg(totalText(Row::minimumPrice)));
                row->set(at.column(), value);
                refreshRow(at, -1);
            }
        });
    }
}

QWidget *MainWindow::widget(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    // Only the current cell carries an editor, and none while several rows are selected.
    if (!row || cell != table->currentIndex() || selectedRowCount() >= 2)
        return nullptr;
    QWidget *existing = table->indexWidget(cell);
    if (row->locked())
        return lineDelegate->editorFor(existing, cell);
    CellDelegate *delegate = cellDelegates.value(cell.column());
    return delegate ? delegate->editorFor(existing, cell) : nullptr;
}

// ---- cells ----

void MainWindow::refreshRow(const QModelIndex &cell, int column)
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
    updateTimer.start(300);
}

void MainWindow::onCellEdited(const QModelIndex &cell, const QString &text)
{
    typedCell = cell;
    typed = text;
    Row *row = rowOf(cell);
    if (!row || text.isEmpty())
        return;
    setRowText(*row, cell.column(), text);
    refreshRow(cell, cell.column());
}

bool MainWindow::setCellText(Row &row, int column, const QString &text)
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
        const RateConfig rate = rates->rateOf(day);
        if (rate.low == 0 && day != row.date)
            return fetchDate(row, day, text.trimmed());
        row.setDate(day, rate);
    }
    row.refresh();
    return false;
}

bool MainWindow::fetchDate(Row &row, const QByteArray &day, const QString &typed)
{
    const int index = int(&row - rows.constData());
    if (index < 0 || index >= rows.size())
        return false;
    // The row is known again by its place and its payment: rows may go meanwhile.
    const QByteArray raw = row.raw;
    const qint64 price = row.price;
    rates->fetch({day}, this, [this, index, raw, price, day, typed](const RateFetch &) {
        const RateConfig rate = rates->rateOf(day);
        if (index >= rows.size() || rows.at(index).raw != raw || rows.at(index).price != price
            || rows.at(index).locked())
            return;
        if (rate.low == 0) {
            showWarn(QStringLiteral("%1 tarihi için altın kuru bulunamadı.").arg(typed));
            return;
        }
        rows[index].setDate(day, rate);
        rows[index].refresh();
        refreshShown({index});
    });
    return true;
}

void MainWindow::takeRates(const QList<QByteArray> &days)
{
    if (days.isEmpty())
        return;
    const RateLookup rateOf = [this](const QByteArray &day) { return rates->rateOf(day); };
    QSet<int> changed;
    for (int i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        if (row.locked() || row.rate.low != 0 || !days.contains(row.date))
            continue;
        lookUp(row, rateOf);
        row();
        changed.insert(i);
    }
    refreshShown(changed);
}

void MainWindow::refreshShown(const QSet<int> &changed)
{
    for (int r = 0; r < table->rowCount() && !changed.isEmpty(); ++r) {
        if (changed.contains(tableModel->rowIndex(r)))
            refreshRow(table->cell(r, 0), -1);
    }
}

void MainWindow::setRowText(Row &row, int column, const QString &text)
{
    if (row.locked()) {
        showWarn(QStringLiteral("Taslağa kaydedilmiş satır değiştirilemez."));
        return;
    }
    if (column == ColIdent && !isIdentText(text)) {
        showWarn(QStringLiteral("Geçersiz kimlik numarası: %1").arg(text.trimmed()));
        return;
    }
    const bool fetching = setCellText(row, column, text);
    // The row keeps the old value for what it cannot take; say why.
    if (column == ColDate && !fetching && QString::fromLatin1(row.date) != text.trimmed()) {
        const QDate day = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid()
                              ? QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"))
                              : QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!day.isValid())
            showWarn(QStringLiteral("Geçersiz tarih: %1").arg(text.trimmed()));
        else if (day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() != row.date)
            showWarn(QStringLiteral("%1 tarihi için altın kuru bulunamadı.").arg(text.trimmed()));
    }
}

void MainWindow::onCloseEditor(QWidget *, QAbstractItemDelegate::EndEditHint hint)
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
            scheduleIdentSelection(item.row(), tableModel->rowIndex(item), name);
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

// ---- editing ----

void MainWindow::editItem(const QModelIndex &cell, const QString &text)
{
    const Row *row = rowOf(cell);
    if (!row || selectedRowCount() >= 2 || row->locked())
        return;
    {
        const Quiet quiet(table);
        removeWidget(cell);
        typedCell = cell;
        typed = text;
        // The one cell whose text editor may open, for as long as it opens.
        tableModel->setEditable(cell);
        table->edit(cell);
        tableModel->setEditable(QModelIndex());
    }
    editState = 2;
}

void MainWindow::editLine(const QModelIndex &cell)
{
    if (auto *line = qobject_cast<LineEdit *>(table->indexWidget(cell)))
        editItem(cell, line->text());
}

void MainWindow::editCombo(ComboBox *combo)
{
    editItem(combo->cell, combo->currentText());
}

void MainWindow::editSender(const QModelIndex &cell)
{
    QWidget *editor = table->indexWidget(cell);
    if (auto *line = qobject_cast<LineEdit *>(editor))
        editItem(cell, line->text());
    else if (auto *combo = qobject_cast<ComboBox *>(editor))
        editItem(cell, combo->currentText());
}

void MainWindow::openSender(const QModelIndex &cell)
{
    QWidget *editor = table->indexWidget(cell);
    if (auto *line = qobject_cast<LineEdit *>(editor))
        editItem(cell, line->text());
    else if (auto *combo = qobject_cast<ComboBox *>(editor))
        combo->showPopup();
}

void MainWindow::editItem(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    if (!row || selectedRowCount() >= 2 || row->locked())
        return;
    const int kind = config->columns.value(cell.column()).kind;
    if (kind == 6) {
        editLine(cell);
    } else if (kind == 1) {
        editSender(cell);
    } else if (QWidget *editor = table->indexWidget(cell)) {
        editor->setFocus();
        editState = 1;
    }
}

void MainWindow::openItem(const QModelIndex &cell)
{
    const Row *row = rowOf(cell);
    if (!row || selectedRowCount() >= 2 || row->locked())
        return;
    const int kind = config->columns.value(cell.column()).kind;
    if (kind == 6)
        editLine(cell);
    else if (kind == 1)
        openSender(cell);
}

void MainWindow::editCurrentItem()
{
    if (table->currentIndex().isValid())
        editItem(table->currentIndex());
}

void MainWindow::openCurrentItem()
{
    if (table->currentIndex().isValid())
        openItem(table->currentIndex());
}

void MainWindow::postKey(QWidget *target, QEvent::Type type, int key)
{
    QCoreApplication::postEvent(target, new QKeyEvent(type, key, Qt::NoModifier, QString()));
}

// ---- the keyboard and mouse scheme ----

bool MainWindow::eventFilter(QObject *object, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (object == table && type == QEvent::Resize) {
        resizeSections();
        return QMainWindow::eventFilter(object, event);
    }
    if (!tableReady)
        return QMainWindow::eventFilter(object, event);
    // The wheel never changes a value, and the editors have no menus.
    if (type == QEvent::Wheel || type == QEvent::ContextMenu) {
        event->ignore();
        return true;
    }
    if (type == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding F1 repeats press and release; only the real release hides the overlay.
        if (key->key() == Qt::Key_F1) {
            if (!key->isAutoRepeat())
                hideOverlay();
            return true;
        }
        return false;
    }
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
            return type == QEvent::KeyPress && runShortcut(static_cast<QKeyEvent *>(event));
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
        return runShortcut(static_cast<QKeyEvent *>(event));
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
        return runShortcut(static_cast<QKeyEvent *>(event));
    }
}

// ---- rows ----

void MainWindow::removeSelectedRows()
{
    if (!tableReady)
        return;
    const QList<int> selected = selectedRows();
    if (selected.isEmpty())
        return;
    const int column = qMax(table->currentColumn(), 0);
    {
        const Quiet quiet(table);
        for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
            const int index = tableModel->rowIndex(*it);
            if (index < 0)
                continue;
            // Deleting a deleted row, shown under "Silinen", brings it back.
            rows[index].excluded = !rows[index].excluded;
            rowSet.statusIndices.removeOne(index);
            rowSet.columnIndices.removeOne(index);
            rowSet.shownIndices.removeOne(index);
            tableModel->removeShown(*it);
        }
    }
    if (table->rowCount() > 0)
        table->setCurrentCell(qMin(selected.first(), table->rowCount() - 1), column);
    statusFilter();
    searchFilter();
    updateStatusBar();
}

void MainWindow::addNew()
{
    if (!tableReady || customerView)
        return;
    clearFilters();
    addRow(QByteArray(), 0);
    table->setCurrentCell(0, ColName);
    editCurrentItem();
}

void MainWindow::addRow(const QByteArray &name, qint64 ident)
{
    User *user = &config->localUser;
    const Quiet quiet(table);
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    const RateConfig rate = rates->rateOf(today);
    Row row(user, today, name, 0, ident, rate);
    if (rate.low == 0)
        rates->fetch({today}, this, [this](const RateFetch &fetched) { takeRates(fetched.found.keys()); });
    if (user->autodesc)
        row.note = user->description;
    rows.append(row);
    const int index = int(rows.size() - 1);
    rowSet.statusIndices.prepend(index);
    rowSet.columnIndices.prepend(index);
    rowSet.shownIndices.prepend(index);
    tableModel->insertShown(0, index);
    updateStatusBar();
}

void MainWindow::addNewWithCustomer(const QString &name, qint64 ident)
{
    if (!tableReady)
        return;
    clearSelection();
    addRow(name.toUtf8(), ident);
    editState = 0;
    table->commit();
    table->setFocus();
    table->setCurrentCell(0, ColPrice);
    editCurrentItem();
}
