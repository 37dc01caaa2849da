#pragma once

// The first-name and surname table of data.db: for each word, how much it counts as a
// first name and as a surname (0..31 each). Stored as 5-bit units: first-name points,
// surname points, letter count, then the letters as (byte - 64), bit-packed high bit first.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>

// First-name and surname points of one word of the name table.
using NamePoints = QPair<quint8, quint8>;

QHash<QByteArray, NamePoints> unpackNameTable(const QByteArray &bytes);
// Packs words of the bytes 64..95 with points 0..31; the inverse of unpackNameTable.
QByteArray packNameTable(const QList<QPair<QByteArray, NamePoints>> &entries);
