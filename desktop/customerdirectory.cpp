/*
 * Helpers behind the customer screens: phone and identity parsing, the name index for completion,
 * search matching, and the per-row save check with its messages. Edits keeps row indices, the
 * numbers rows were loaded with and pending deletions in step as rows are inserted, removed and
 * saved. Every name comparison goes through the same normalised Latin-1 key, so the index, the
 * search and the table compare alike.
 */
#include "customerdirectory.h"

#include "config/turkish.h"
#include "records/row.h"

#include <QCollator>
#include <QRegularExpression>

#include <algorithm>

namespace customers {

namespace {

QString latin1Key(QString text)
{
    normalizeName(text);
    return QString::fromLatin1(text.toLatin1());
}

} // namespace

bool hasDigits(const QString &text)
{
    // QChar::isDigit accepts any Unicode digit, more than the ASCII digits normalizePhone keeps.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

QString normalizePhone(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // More digits than a number with its country code can have are no phone number.
    if (digits.isEmpty() || digits.size() > 18)
        return QString();
    // At most 18 digits always fit in qint64, so this cannot overflow. Leading zeros vanish here,
    // so 05321234567 becomes 5321234567.
    qint64 n = digits.toLongLong();
    // A number of at least twelve digits, from 9 upwards, keeps only its last ten digits:
    // 905321234567 % 10000000000 = 5321234567.
    if (n >= 900000000000LL)
        n %= 10000000000LL;
    if (n < 5000000000LL || n > 5999999999LL)
        return QString();
    return QString::number(n);
}

QString groupedPhone(const QString &text)
{
    const QString d = normalizePhone(text);
    if (d.isEmpty())
        return QString();
    return QStringLiteral("%1 %2 %3 %4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 2), d.mid(8, 2));
}

bool isValidIdent(qint64 n)
{
    // The positive test keeps negative values out of the unsigned casts.
    return n > 0 && (isValidTaxNo(quint64(n)) || isValidNationalNo(quint64(n)));
}

QString nameKey(const QString &name)
{
    return latin1Key(name);
}

NameIndex nameIndex(const QList<CustomerInfo> &all)
{
    NameIndex index;
    for (const CustomerInfo &customer : all) {
        const QString key = nameKey(customer.name);
        // Customers without a positive number, or whose name normalises to nothing, are skipped.
        // index[key] creates the list on first use.
        if (customer.ident <= 0 || key.isEmpty())
            continue;
        QList<qint64> &idents = index[key];
        if (!idents.contains(customer.ident))
            idents.append(customer.ident);
    }
    return index;
}

QStringList sortedNames(const NameIndex &index)
{
    QStringList names = index.keys();
    QCollator collator;
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QStringList searchPieces(const QString &text)
{
    QStringList pieces;
    // A text that normalises to nothing gives no pieces, so every row shows. Empty pieces, as in
    // a;;b, are dropped.
    if (latin1Key(text).isEmpty())
        return pieces;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QString key = latin1Key(piece);
        if (!key.isEmpty())
            pieces.append(key);
    }
    return pieces;
}

bool rowMatches(const QStringList &cells, const QStringList &pieces)
{
    if (pieces.isEmpty())
        return true;
    for (const QString &cell : cells) {
        const QString key = latin1Key(cell);
        for (const QString &piece : pieces) {
            // One piece found in any cell is enough, because the pieces are alternatives.
            if (key.contains(piece))
                return true;
        }
    }
    return false;
}

RowCheck checkRow(const QStringList &cells)
{
    RowCheck check;
    const QString identText = cells.value(CIdent).trimmed();
    bool numeric = false;
    const qint64 n = identText.toLongLong(&numeric);
    QString name = cells.value(CName).trimmed();
    normalizeName(name);
    const QString phone = cells.value(CPhone);
    auto fail = [&check](Problem problem, int column) {
        check.problem = problem;
        check.column = column;
        return check;
    };
    // The checks stop at the first problem. A non-number such as 12a is invalid, while an empty
    // field and a number below 1 such as 0 both count as empty.
    if (!numeric || n < 1)
        return fail(identText.isEmpty() || numeric ? Problem::IdentEmpty : Problem::IdentInvalid, CIdent);
    if (!isValidIdent(n))
        return fail(Problem::IdentInvalid, CIdent);
    if (name.isEmpty())
        return fail(Problem::NameEmpty, CName);
    if (name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() < 2)
        return fail(Problem::NameOneWord, CName);
    const QString storedPhone = normalizePhone(phone);
    // A phone without digits is stored empty; one with digits must normalise.
    if (hasDigits(phone) && storedPhone.isEmpty())
        return fail(Problem::PhoneInvalid, CPhone);
    check.info.ident = n;
    check.info.name = name;
    check.info.phone = storedPhone;
    check.info.city = cells.value(CCity);
    check.info.district = cells.value(CDistrict);
    check.info.taxoffice = cells.value(CTaxOffice);
    check.info.address = cells.value(CAddress);
    check.info.country = QStringLiteral("Türkiye");
    return check;
}

QString problemText(Problem problem, int rowNumber)
{
    QString text;
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::IdentEmpty:
        text = QStringLiteral("Satır %1: Kimlik numarası boş olamaz.");
        break;
    case Problem::IdentInvalid:
        text = QStringLiteral("Satır %1: Geçersiz kimlik numarası.");
        break;
    case Problem::NameEmpty:
        text = QStringLiteral("Satır %1: Ad Soyad boş olamaz.");
        break;
    case Problem::NameOneWord:
        text = QStringLiteral("Satır %1: Ad Soyad en az iki kelimeden oluşmalıdır.");
        break;
    case Problem::PhoneInvalid:
        text = QStringLiteral("Satır %1: Geçersiz telefon numarası.");
        break;
    case Problem::IdentTaken:
        text = QStringLiteral("Satır %1: Bu kimlik numarası başka bir satırda kullanılıyor.");
        break;
    }
    return text.arg(rowNumber);
}

void Edits::reset(const QList<qint64> &idents, int kept)
{
    rowIdents.clear();
    changedRows.clear();
    deletedIdents.clear();
    int row = 0;
    for (qint64 ident : idents)
        rowIdents.insert(row++, ident);
    // Rows kept through a reload get number 0 and are marked changed, so the next save checks and
    // writes them.
    for (int i = 0; i < kept; ++i) {
        changedRows.append(row);
        rowIdents.insert(row++, 0);
    }
}

void Edits::insertTop()
{
    QMap<int, qint64> moved;
    for (auto it = rowIdents.cbegin(); it != rowIdents.cend(); ++it)
        moved.insert(it.key() + 1, it.value());
    // The new top row has no stored number and is changed from the start, so a save checks it;
    // left empty, it stops the save with IdentEmpty.
    moved.insert(0, 0);
    rowIdents = moved;
    for (int &row : changedRows)
        ++row;
    changedRows.prepend(0);
}

void Edits::markChanged(int row)
{
    if (!changedRows.contains(row))
        changedRows.append(row);
}

void Edits::removeRow(int row)
{
    const qint64 ident = rowIdents.value(row);
    if (ident > 0 && !deletedIdents.contains(ident))
        deletedIdents.append(ident);
    changedRows.removeAll(row);
    // Later rows move up one in both lists: removing row 2 turns changed rows {1, 3} into {1, 2}.
    for (int &r : changedRows) {
        if (r > row)
            --r;
    }
    QMap<int, qint64> moved;
    for (auto it = rowIdents.cbegin(); it != rowIdents.cend(); ++it) {
        if (it.key() != row)
            moved.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
    }
    rowIdents = moved;
}

void Edits::saved(int row, qint64 ident)
{
    // A later change of the row's number then deletes this number, not the one it was loaded with.
    rowIdents.insert(row, ident);
}

void Edits::clear()
{
    // rowIdents is kept, because it still holds each row's stored number for the next save.
    changedRows.clear();
    deletedIdents.clear();
}

} // namespace customers
