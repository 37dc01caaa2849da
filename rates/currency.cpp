#include "currency.h"

#include "rateslog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

CurrencyData readStoredDay(const QSqlDatabase &db, const QByteArray &date)
{
    CurrencyData found;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT date, oldc, newl, newh, newc FROM currency WHERE date = ?"));
    q.addBindValue(QString::fromLatin1(date));
    if (!q.exec()) {
        qCDebug(lcRates) << "Database query error:" << q.lastError().text();
    } else if (q.next()) {
        found.date = q.value(0).toByteArray();
        found.oldc = q.value(1).toLongLong();
        found.newl = q.value(2).toLongLong();
        found.newh = q.value(3).toLongLong();
        found.newc = q.value(4).toLongLong();
    }
    return found;
}
