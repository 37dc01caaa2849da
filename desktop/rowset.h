#pragma once

#include "records/row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

class User;

// Status categories of a row, in the order of the window's six switches.
enum RowCategory : int {
    CategoryReady = 0,
    CategoryPending,
    CategoryDraft,
    CategoryInvoiced,
    CategoryInvalid,
    CategoryRemoved,
    CategoryCount
};

using CategoryFlags = std::array<bool, CategoryCount>;

RowCategory rowCategory(const Row &row);
// The categories a table shows for these checked switches: with none checked, every
// category but invalid and removed rows.
CategoryFlags shownCategories(const CategoryFlags &checked);

// The texts of the four column filters (date, payer kind, identity, product); the first
// entry of every list, "Tümü", and an empty text filter nothing.
struct ColumnFilter
{
    QString date;
    QString kind;
    QString ident;
    QString product;
};

struct ColumnEntries
{
    QStringList date;
    QStringList kind;
    QStringList ident;
    QStringList product;
};

extern const QString allEntries;   // "Tümü"

// The desktop's working set of payment rows and the three passes that decide which of them
// a table shows. A row's position in `rows` is its index everywhere; rows are never reordered.
class RowSet
{
public:
    explicit RowSet(User *user = nullptr) : user(user) {}

    void clear();

    // Rows of the shown categories, in list order.
    void makeIndices(const CategoryFlags &checked);
    // The entries the four filter combos offer for statusIndices; `date` is the date
    // filter's current text, which opens its months and days below it.
    ColumnEntries columnEntries(const QString &date) const;
    // columnIndices: the rows of statusIndices that every set filter accepts.
    void filterColumns(const ColumnFilter &filter);
    // The rows of columnIndices that match the search and survive the exclusion; both texts
    // hold terms separated by ';', compared with the display texts folded to upper-case Latin.
    QList<int> searchResult(const QString &search, const QString &exclusion) const;
    // shownIndices becomes the search result; false when it already was that list.
    bool showSearchResult(const QString &search, const QString &exclusion);

    // Texts of the totals row over the given rows (all 13 columns; the combo columns empty).
    QStringList totals(const QList<int> &indices) const;
    // "Toplam n kayıt", with the count before the column and text filters when they hid rows.
    QString countText() const;

    User *user = nullptr;
    QList<Row> rows;
    QList<int> statusIndices;
    QList<int> columnIndices;
    QList<int> shownIndices;

private:
    const QByteArray &foldedTexts(int index) const;

    // Folded display texts per row, rebuilt when a row's texts change.
    struct Folded
    {
        QList<QString> texts;
        QByteArray folded;
    };
    mutable QList<Folded> foldCache;
};

// Text of the payer kind as the "Gönderen" filter shows it.
QString kindText(int kind);
// The status column's text of a row.
QString statusText(const Row &row);
// Every automatically chosen product is moved, where the row allows it, so that each enabled
// product line reaches its minimum share of the day's money.
void optimizeCarats(QList<Row> &rows, const User &user);
// Dates of the rows to invoice that have no gold rate, ascending.
QStringList datesWithoutRate(const QList<Row> &rows);
// value / 100 with two decimals in the Turkish locale, zero as "0,00".
QString totalText(qint64 value);
