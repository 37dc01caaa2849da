#pragma once

// From uploaded statements and typed payments to priced rows.

#include "apianswer.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>

class Row;
class User;

// The rows a client sees: every row that is neither invalid nor set aside, as JSON.
QJsonArray rowListToJA(const QList<Row> &rows);
// A multipart/form-data upload of statement files, imported with the user's settings.
ApiAnswer parseStatementUpload(const QByteArray &contentType, const QByteArray &body, User *user);
// One payment given by its JSON fields ("amount", "date", "name", "ident"), priced.
ApiAnswer calcPayment(const QByteArray &body, User *user);
