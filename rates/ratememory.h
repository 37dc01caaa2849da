#pragma once

#include "currency.h"
#include "ratemisses.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

// What every rate look-up shares, whichever thread it runs on: the days found, the days
// rate.db had no row for, and the misses and resting hosts of the sources. One mutex
// guards it all.
struct RateMemory
{
    QMutex mutex;
    // Only valid days up to today, as stored or fetched.
    QHash<QByteArray, CurrencyData> cache;
    RateMisses misses;
    // Days rate.db had no row for: date -> ask again after (ms since the epoch); a
    // statement's rows of such a day ask the store once.
    QHash<QByteArray, qint64> storeMisses;
};
