/*
 * The editable table of all stored customers. load fills it from the directory and keeps unsaved
 * new rows. Each edit marks its row in an Edits record, and save checks and writes every changed
 * row, deletes removed customers and clears the record. Row indices in Edits must follow every
 * insertion and removal, so addNew and removeCurrent change the table under a signal blocker and
 * update Edits themselves. Bad cells are reported when an editor closes, but only save refuses a
 * row.
 */
#include "customerview.h"
#include "tablewidget.h"

#include "config/turkish.h"
#include "config/user.h"

#include <QAbstractItemDelegate>
#include <QFont>
#include <QHeaderView>

using namespace customers;

namespace {

bool isFixedColumn(int column)
{
    // These columns are centred in the fixed font, both when a row is set and after every edit.
    return column == CIdent || column == CPhone;
}

} // namespace

CustomerView::CustomerView(User &user, QWidget *parent) : QTableWidget(parent), user(user)
{
    setObjectName(QStringLiteral("customerTable"));
    setColumnCount(CColumnCount);
    setHorizontalHeaderLabels({QStringLiteral("Kimlik No"), QStringLiteral("Ad Soyad"), QStringLiteral("Telefon"),
                               QStringLiteral("Şehir"), QStringLiteral("İlçe"), QStringLiteral("Vergi Dairesi"),
                               QStringLiteral("Adres")});
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    verticalHeader()->hide();
    QHeaderView *header = horizontalHeader();
    header->setFixedHeight(26);
    header->setMinimumSectionSize(60);
    header->setMaximumSectionSize(300);
    header->setDefaultAlignment(Qt::AlignCenter);
    // Widths of the six columns before the address, which stretches over the rest.
    const int widths[] = {100, 200, 100, 110, 110, 110};
    for (int c = 0; c < CAddress; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        setColumnWidth(c, widths[c]);
    }
    header->setSectionResizeMode(CAddress, QHeaderView::Stretch);
    hide();
    connect(this, &QTableWidget::itemChanged, this, &CustomerView::onItemChanged);
    connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &CustomerView::onEditorClosed);
}

QStringList CustomerView::rowTexts(int row) const
{
    QStringList texts;
    for (int c = 0; c < CColumnCount; ++c) {
        const QTableWidgetItem *cell = item(row, c);
        // A missing item reads as empty, so the list always has seven entries.
        texts.append(cell ? cell->text() : QString());
    }
    return texts;
}

void CustomerView::setRow(int row, const QStringList &texts, bool stored)
{
    for (int c = 0; c < CColumnCount; ++c) {
        // value() yields an empty text past the list's end, so an empty list makes a blank row.
        auto *cell = new QTableWidgetItem(texts.value(c));
        if (isFixedColumn(c)) {
            cell->setTextAlignment(Qt::AlignCenter);
            cell->setFont(fixedFont());
        }
        // A stored customer's number is its key: a new number is a new row.
        if (c == CIdent && stored)
            cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        setItem(row, c, cell);
    }
}

void CustomerView::load()
{
    QList<QStringList> kept;
    for (int row : std::as_const(edits.changedRows)) {
        // Only changed rows without a positive number survive a reload. Edits to rows with a
        // number are dropped, and those rows come back from the directory.
        if (row < rowCount() && rowTexts(row).value(CIdent).trimmed().toLongLong() < 1)
            kept.append(rowTexts(row));
    }
    {
        // The blocker stops the fill from firing itemChanged, so no row is marked changed.
        const QSignalBlocker block(this);
        const QList<CustomerInfo> all = user.customers().getAllCustomers();
        setRowCount(0);
        setRowCount(int(all.size() + kept.size()));
        QList<qint64> idents;
        int row = 0;
        for (const CustomerInfo &c : all) {
            setRow(row++, {QString::number(c.ident), c.name, normalizePhone(c.phone), c.city, c.district,
                           c.taxoffice, c.address},
                   true);
            idents.append(c.ident);
        }
        for (const QStringList &texts : std::as_const(kept))
            setRow(row++, texts, false);
        edits.reset(idents, int(kept.size()));
    }
}

void CustomerView::endEdit()
{
    // Moving the current cell away commits and closes an open editor.
    setCurrentItem(nullptr);
}

void CustomerView::openCell(int row, int column)
{
    selectRow(row);
    setCurrentCell(row, column);
    if (QTableWidgetItem *cell = item(row, column))
        editItem(cell);
}

bool CustomerView::save()
{
    endEdit();
    QHash<QString, int> identRows;
    // Numbers are counted over every row, hidden and unchanged ones included, so a changed row
    // sharing its number with any other row is refused.
    for (int row = 0; row < rowCount(); ++row) {
        const QString ident = rowTexts(row).value(CIdent).trimmed();
        if (!ident.isEmpty())
            identRows[ident] += 1;
    }
    for (int row : std::as_const(edits.changedRows)) {
        if (row >= rowCount() || !item(row, CIdent))
            continue;
        const QStringList texts = rowTexts(row);
        RowCheck check = checkRow(texts);
        if (check.problem == Problem::None && identRows.value(texts.value(CIdent).trimmed()) > 1) {
            check.problem = Problem::IdentTaken;
            check.column = CIdent;
        }
        if (check.problem != Problem::None) {
            // Rows written earlier in this loop stay written. Edits is not cleared, so the next
            // save writes them again.
            Q_EMIT message(problemText(check.problem, row + 1), 2);
            openCell(row, check.column);
            return false;
        }
        const qint64 old = edits.rowIdents.value(row);
        // A row whose number was changed drops the record under its old number before the new
        // record is written.
        if (old > 0 && old != check.info.ident)
            user.customers().deleteCustomer(old);
        if (!user.customers().updateCustomer(check.info)) {
            Q_EMIT message(QStringLiteral("Satır %1 güncellenemedi. Kimlik No: %2, Ad Soyad: %3")
                               .arg(row + 1)
                               .arg(check.info.ident)
                               .arg(check.info.name),
                           3);
            return false;
        }
        edits.saved(row, check.info.ident);
        // Once stored, the number is the row's key and is locked like a loaded one.
        item(row, CIdent)->setFlags(item(row, CIdent)->flags() & ~Qt::ItemIsEditable);
    }
    for (qint64 ident : std::as_const(edits.deletedIdents))
        user.customers().deleteCustomer(ident);
    edits.clear();
    return true;
}

void CustomerView::addNew()
{
    // A blank top row left by an earlier call is reused instead of adding another.
    if (rowCount() > 0 && rowTexts(0).value(CIdent).trimmed().isEmpty()
        && rowTexts(0).value(CName).trimmed().isEmpty()) {
        openCell(0, CIdent);
        return;
    }
    {
        // The row is inserted under a blocker; insertTop marks it and shifts the row indices
        // itself.
        const QSignalBlocker block(this);
        insertRow(0);
        setRow(0, QStringList(), false);
    }
    edits.insertTop();
    openCell(0, CIdent);
}

void CustomerView::removeCurrent()
{
    const int row = currentRow();
    if (row < 0 || !item(row, CIdent))
        return;
    // Edits is updated while the row still exists, so its stored number can be read and queued for
    // deletion.
    edits.removeRow(row);
    {
        const QSignalBlocker block(this);
        removeRow(row);
    }
    Q_EMIT message(QStringLiteral("Müşteri silindi."), 1);
}

void CustomerView::search(const QString &text)
{
    const QStringList pieces = searchPieces(text);
    for (int row = 0; row < rowCount(); ++row)
        setRowHidden(row, !rowMatches(rowTexts(row), pieces));
}

void CustomerView::onItemChanged(QTableWidgetItem *cell)
{
    if (!cell)
        return;
    edits.markChanged(cell->row());
    if (isFixedColumn(cell->column())) {
        // Setting alignment and font would fire itemChanged again; the blocker stops that
        // recursion.
        const QSignalBlocker block(this);
        cell->setTextAlignment(Qt::AlignCenter);
        cell->setFont(fixedFont());
    }
}

void CustomerView::onEditorClosed(QWidget *editor)
{
    // closeEditor gives only the widget, so the cell is found under the editor's centre.
    const QModelIndex index = editor ? indexAt(editor->geometry().center()) : QModelIndex();
    QTableWidgetItem *cell = index.isValid() ? item(index.row(), index.column()) : nullptr;
    if (!cell)
        return;
    const QString text = cell->text();
    switch (cell->column()) {
    case CPhone:
        // A phone without digits stays as typed, and an invalid one stays and only warns. A valid
        // one is rewritten to its ten digits, which fires itemChanged like an edit.
        if (hasDigits(text)) {
            const QString phone = normalizePhone(text);
            if (phone.isEmpty())
                Q_EMIT message(QStringLiteral("Geçersiz telefon numarası."), 2);
            else if (phone != text)
                cell->setText(phone);
        }
        break;
    case CName: {
        QString name = text;
        normalizeName(name);
        // The normalised name is written under a blocker, so the rewrite alone marks nothing.
        if (name != text) {
            const QSignalBlocker block(this);
            cell->setText(name);
        }
        if (name.isEmpty())
            Q_EMIT message(QStringLiteral("Ad Soyad boş olamaz."), 2);
        else if (name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() < 2)
            Q_EMIT message(QStringLiteral("Ad Soyad en az iki kelimeden oluşmalıdır."), 2);
        break;
    }
    case CIdent: {
        const QString ident = text.trimmed();
        // The number is only reported here, never changed; save checks it again.
        if (ident.isEmpty())
            Q_EMIT message(QStringLiteral("Kimlik numarası boş olamaz."), 2);
        else if (!isValidIdent(ident.toLongLong()))
            Q_EMIT message(QStringLiteral("Geçersiz kimlik numarası."), 2);
        break;
    }
    default:
        break;
    }
}
