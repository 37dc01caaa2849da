#pragma once

// From statement files to payment rows: the one path that the server, the desktop and
// the tools take. Each file is read by its content and parsed on its own; the rows of all
// files are then merged and filtered with the user's settings and priced.

#include "records/lookup.h"
#include "records/row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class User;

// A statement file's name (for messages only) and its bytes.
struct StatementFile
{
    QString name;
    QByteArray data;
};

enum class SkipReason {
    Unreadable,     // the file could not be opened or read, or no reader makes sense of it
    NotStatement,   // no table of dated entries in it
    NoPayments,     // entries, but no incoming payment among them
    TooLarge,       // more than maxStatementBytes: refused before it is read
};

// A bank's statement of a year is a few megabytes; a file beyond this is no statement, and
// reading it would take several times its size in memory.
constexpr qint64 maxStatementBytes = 32 * 1024 * 1024;

// A file that gave no payment, and why.
struct SkippedStatement
{
    QString name;
    SkipReason reason = SkipReason::NotStatement;
    QString detail;   // the system's own error text where there is one
};

// Turkish text for people.
QString skipReasonText(SkipReason reason);
// English words for logs.
QString skipReasonWord(SkipReason reason);

struct ImportOptions
{
    bool merge = true;   // the user's combine mode and, when on, the auto filter
    bool price = true;   // rate, customer and carat candidates of every row, on the thread pool
    RateLookup rates;    // the stored rate of a day; without it rows are priced without a rate
};

struct StatementImport
{
    QList<Row> rows;
    QList<SkippedStatement> skipped;
};

// The normalised statement text of one file's bytes; empty when nothing in it is a statement.
// The text above the table (the holder's name, the account) goes to header when given;
// readable becomes false when no reader could make sense of the bytes.
QByteArray statementText(const QByteArray &data, QByteArray *header = nullptr, bool *readable = nullptr);

StatementImport importStatements(const QList<StatementFile> &files, User *user, const ImportOptions &options = {});
// Files from disk; a path that cannot be read is reported, the others are imported.
StatementImport importStatementPaths(const QStringList &paths, User *user, const ImportOptions &options = {});
// Statement text already normalised (one entry per line).
StatementImport importText(const QByteArray &text, User *user, const ImportOptions &options = {},
                           const QByteArray &header = QByteArray());

// Merges and filters the rows with the user's settings.
void mergeRows(QList<Row> &rows, const User &user);
// Prices every row (its carat candidates) on the global thread pool; asks nothing outside the
// rows: lookUpRows comes first.
void priceRows(QList<Row> &rows);
