#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class Row;
struct PaymentMark;

// One row as a client receives it, as an object ("dt", "pc", "id", "nn", "tn", "st", "nl",
// "al", "sl", "cl"); the reference form of the bytes below.
QJsonObject rowObject(const Row &row);
// A row's names with their scores: [[score, name], ...]; empty when they do not pair up.
QJsonArray nameListArray(const QList<QByteArray> &names, const QList<int> &scores);

// Priced rows as a client receives them, written as bytes: the same bytes as
// QJsonDocument(...).toJson(Compact) of rowObject(), without the object tree on the way
// (for a statement of ten thousand rows that tree was most of the answer's time and memory).
void appendJsonLatin1(QByteArray &out, QByteArrayView latin1);
// `splits`: at most this many of the row's candidate splits in "cl" (the first is the one
// chosen); negative: all of them.
// `mark`: what the record of sends says of the row; a row it knows gets "draft_id",
// "invoice_no", "invoiced" or "sending" too.
void appendRowJson(QByteArray &out, const Row &row, int splits = -1, const PaymentMark *mark = nullptr);
// The rows a client sees (not invalid, not excluded) as one array; `marks`, when given,
// one per row.
QByteArray rowListJson(const QList<Row> &rows, int splits = -1, const QList<PaymentMark> *marks = nullptr);
