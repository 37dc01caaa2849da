#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class Row;

// Priced rows as a client receives them, written as bytes: the same bytes as
// QJsonDocument(...).toJson(Compact) of Row::toJO(), without the object tree on the way
// (for a statement of ten thousand rows that tree was most of the answer's time and memory).
void appendJsonLatin1(QByteArray &out, QByteArrayView latin1);
// `splits`: at most this many of the row's candidate splits in "cl" (the first is the one
// chosen); negative: all of them.
void appendRowJson(QByteArray &out, const Row &row, int splits = -1);
// The rows a client sees (not invalid, not excluded) as one array.
QByteArray rowListJson(const QList<Row> &rows, int splits = -1);
