#pragma once

#include "records/row.h"

#include <QByteArray>
#include <QList>

#include <functional>

// The day's gold rate range, as the rate store answers it; zeros when it has none.
using RateLookup = std::function<RateConfig(const QByteArray &day)>;

// The one step before pricing that asks outside the row: the rate of the row's day and,
// from the user's customer directory, the identity number of a known name or the name of
// a known number. Forgets the row's candidates; pricing (Row::operator()) asks nothing.
void lookUp(Row &row, const RateLookup &rateOf);
void lookUpRows(QList<Row> &rows, const RateLookup &rateOf);
