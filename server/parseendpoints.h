#pragma once

// From uploaded statements and typed payments to priced rows.

#include "apianswer.h"

#include "parser/statementimport.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>

class Config;
class Row;
struct PaymentMark;
class User;

// A multipart/form-data upload of statement files, imported with the user's settings.
ApiAnswer parseStatementUpload(const QByteArray &contentType, const QByteArray &body, User *user,
                               const RateLookup &rates);

// The same import in steps, so that a long upload keeps off the main thread except for one
// short look-up: the files of the upload, or its refusal ("NoMultipartFormData",
// "MissingBoundary", "NoTableFiles")...
struct StatementUpload
{
    ApiAnswer refusal;   // failed(): refused before any import
    QList<StatementFile> files;
};
StatementUpload statementUpload(const QByteArray &contentType, const QByteArray &body);
// ...read, parsed and merged on any thread, not yet priced...
QList<Row> readStatementRows(const QList<StatementFile> &files, User *user);
// ...the days whose gold rates the pricing needs (those the store lacks are fetched)...
QList<QByteArray> rowDays(const QList<Row> &rows);
// ...then priced and written as the answer's compact JSON, on a thread that holds
// ThreadDatabases for the customer and rate look-ups.
QByteArray pricedRowsJson(QList<Row> &rows, const RateLookup &rates, const QList<PaymentMark> *marks = nullptr);
// The page form of an upload's answer (query item "form=page"): one object whose "rows"
// carry their chosen split only (the others come with the row from /api/calc), and whose
// "skipped" names the files that gave no payment, with the reason.
// `marks`: what the record of sends says of each row (rowjson.h).
QByteArray pageJson(const QList<Row> &rows, const QList<SkippedStatement> &skipped,
                    const QList<PaymentMark> *marks = nullptr);
// One payment given by its JSON fields ("amount", "date", "name", "ident"), priced.
ApiAnswer calcPayment(const QByteArray &body, User *user, const RateLookup &rates);
