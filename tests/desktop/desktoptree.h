#pragma once

// A data directory for desktop tests: the shipped conf.db and data.db off the network, a
// rate.db with a gold rate for every day of the example statements (but the days a test
// leaves out), no back-fill, and the window's settings in a private place.

#include "common/testdata.h"
#include "rates/ratefetcher.h"

#include <QDate>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class DesktopTree
{
public:
    // Rates from first to last; pure gold at 4,800.00 TL on the first day, 9.00 TL more each day.
    explicit DesktopTree(const QStringList &daysWithoutRate = {}, bool withNames = true,
                         QDate first = QDate(2025, 9, 1), QDate last = QDate(2025, 12, 31))
        : data(true, withNames)
    {
        RateTuning tuning = RateFetcher::tuning();
        tuning.backFill = false;
        RateFetcher::setTuning(tuning);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("desktoptree"));
            db.setDatabaseName(data.file(QStringLiteral("rate.db")));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, "
                                      "newl INTEGER, newh INTEGER, newc INTEGER)"));
                db.transaction();
                int i = 0;
                for (QDate day = first; day <= last; day = day.addDays(1), ++i) {
                    const QString key = day.toString(Qt::ISODate);
                    if (daysWithoutRate.contains(key))
                        continue;
                    const qint64 rate = 480000 + qint64(i) * 900;
                    q.prepare(QStringLiteral("INSERT INTO currency VALUES (?, ?, ?, ?, ?)"));
                    q.addBindValue(key);
                    q.addBindValue(rate);
                    q.addBindValue(rate - 1500);
                    q.addBindValue(rate + 1500);
                    q.addBindValue(rate);
                    q.exec();
                }
                db.commit();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("desktoptree"));
    }

    TestDataDir data;
    QTemporaryDir settings;
};
