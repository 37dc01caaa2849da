#pragma once

#include <QByteArray>
#include <QtGlobal>

class QSqlDatabase;

// One day's gold prices, kuruş per gram. An empty date means no record.
struct CurrencyData
{
    QByteArray date;   // "yyyy-MM-dd"
    qint64 oldc = 0;   // previous close
    qint64 newl = 0;   // the day's low
    qint64 newh = 0;   // the day's high
    qint64 newc = 0;   // the day's close, or the current value during the day
};

// The day's stored record in rate.db's currency table; an empty date when there is none or the
// read fails (logged).
CurrencyData readStoredDay(const QSqlDatabase &db, const QByteArray &date);
