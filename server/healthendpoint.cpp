#include "healthendpoint.h"

#include "config/config.h"
#include "config/version.h"

#include <QJsonObject>
#include <QSqlQuery>

namespace {

// A read of each database the server writes: an open handle alone says nothing when the
// file underneath was removed or damaged.
bool answers(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && q.next() && q.value(0).toInt() > 0;
}

} // namespace

ApiAnswer health(Config &config)
{
    const bool store = config.ok && answers(config.userDb) && answers(config.rateDb) && answers(config.configDb);
    const QJsonObject body{
        {"status", store ? QStringLiteral("ok") : QStringLiteral("unavailable")},
        {"version", QString::fromLatin1(corvinaVersion())},
        {"store", store},
    };
    return ApiAnswer::ok(QJsonArray{body}, store ? 200 : 503);
}
