#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class Row;

// Priced rows as a client receives them, written as bytes: the same bytes as
// QJsonDocument(...).toJson(Compact) of Row::toJO(), without the object tree on the way
// (for a statement of ten thousand rows that tree was most of the answer's time and memory).
void appendJsonLatin1(QByteArray &out, QByteArrayView latin1);
void appendRowJson(QByteArray &out, const Row &row);
// The rows a client sees (not invalid, not excluded) as one array.
QByteArray rowListJson(const QList<Row> &rows);
