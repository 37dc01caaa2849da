#include "healthendpoint.h"

#include "config/config.h"
#include "config/version.h"

#include <QJsonObject>

ApiAnswer health(Config &config)
{
    const bool store = config.ok && config.store.answers();
    const QJsonObject body{
        {"status", store ? QStringLiteral("ok") : QStringLiteral("unavailable")},
        {"version", QString::fromLatin1(corvinaVersion())},
        {"store", store},
    };
    return ApiAnswer::ok(QJsonArray{body}, store ? 200 : 503);
}
