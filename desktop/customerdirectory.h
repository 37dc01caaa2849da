#pragma once

// The buyer directory's rules that need no window: phone numbers, identity numbers, the
// name index of the row table, the customer view's search and the checks of a save.

#include "pricing/party.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace customers {

// A mobile number as stored: ten digits beginning with 5; "+90", "0" or spaces in front are
// dropped. Empty when the text is not such a number.
QString normalizePhone(const QString &text);
bool hasDigits(const QString &text);
// The stored ten digits grouped 3-3-2-2 for the form; empty when not a valid number.
QString groupedPhone(const QString &text);

// A 10-digit tax number or an 11-digit personal number with valid check digits.
bool isValidIdent(qint64 n);

// A customer name as the row table's name column holds it.
QString nameKey(const QString &name);
using NameIndex = QHash<QString, QList<qint64>>;
// Name → the identity numbers stored under it, each once; names without a key are left out.
NameIndex nameIndex(const QList<CustomerInfo> &all);
// The index's names in the locale's order, for the name completer.
QStringList sortedNames(const NameIndex &index);

// The search text split at ';' into normalised pieces; none means every row shows.
QStringList searchPieces(const QString &text);
bool rowMatches(const QStringList &cells, const QStringList &pieces);

// The seven columns of the customer table.
enum CustomerColumn : int { CIdent = 0, CName, CPhone, CCity, CDistrict, CTaxOffice, CAddress, CColumnCount };

// IdentTaken: another row of the table holds the same number; saving both would merge them.
enum class Problem { None, IdentEmpty, IdentInvalid, NameEmpty, NameOneWord, PhoneInvalid, IdentTaken };
struct RowCheck
{
    Problem problem = Problem::None;
    int column = -1;        // the offending cell
    CustomerInfo info;      // the record to store when there is no problem
};
// A table row's seven texts checked and turned into the record a save writes.
RowCheck checkRow(const QStringList &cells);
// The status-bar text of a refused row (row numbers count from 1).
QString problemText(Problem problem, int rowNumber);

// Bookkeeping of the customer table between loads and saves: which rows changed, which
// stored customers were removed, and the identity number each row was loaded with.
class Edits
{
public:
    // A fresh load: `rows` stored customers with these numbers, then `kept` new rows.
    void reset(const QList<qint64> &idents, int kept);
    // A new row at the top: every row moves down one.
    void insertTop();
    void markChanged(int row);
    // The row leaves; a stored customer waits for deletion at the next save.
    void removeRow(int row);
    // The row was written under this number.
    void saved(int row, qint64 ident);
    void clear();
    bool pending() const { return !changedRows.isEmpty() || !deletedIdents.isEmpty(); }

    QList<int> changedRows;
    QList<qint64> deletedIdents;
    QMap<int, qint64> rowIdents;
};

} // namespace customers
