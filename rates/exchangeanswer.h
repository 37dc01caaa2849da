#pragma once

// Reading the answers of the gold-rate sources: the exchange's daily bulletin (text or
// XML), its live index (JSON) and a linked server's /api/currency (JSON). Pure functions
// of the answer's bytes; storing and caching is the rate fetcher's.

#include "currency.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

// Exchange price text ("2.345.678,90", "2,345,678.90") to kuruş per gram (the exchange
// quotes lira per kilogram); 0 when the text is no price.
qint64 exchangePrice(const QString &text);

// The four prices of a bulletin: previous close, low, high, close. found is false when
// the page holds no price line; a price that is not readable is 0.
struct BulletinPrices
{
    bool found = false;
    qint64 previousClose = 0;
    qint64 low = 0;
    qint64 high = 0;
    qint64 close = 0;
};
BulletinPrices parseBulletin(const QByteArray &body);

// The live index's record: the day of its time stamp with low, high and current value;
// an empty record when the page holds none.
CurrencyData parseLiveIndex(const QByteArray &body);

// The records of a linked server's answer (an array of records, or one record), each with
// a canonical "yyyy-MM-dd" date; records with another date are left out. ok is false when
// the answer is no such JSON; error then says why.
struct ServerRates
{
    bool ok = false;
    QList<CurrencyData> rates;
    QString error;
};
ServerRates parseServerRates(const QByteArray &body);

// The canonical key form of a date, or an invalid date for anything else.
QDate rateDateOf(const QByteArray &date);
