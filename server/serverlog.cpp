#include "serverlog.h"

Q_LOGGING_CATEGORY(lcServer, "corvina.server")
Q_LOGGING_CATEGORY(lcRequests, "corvina.server.requests", QtInfoMsg)

bool LogLimiter::admit(const QString &cause, qint64 nowMs)
{
    const auto it = windows.find(cause);
    if (it == windows.end() || nowMs - it->opened >= windowMs) {
        windows.insert(cause, Window{nowMs, 0});
        return true;
    }
    ++it->repeats;
    return false;
}

QStringList LogLimiter::closeWindows(qint64 nowMs)
{
    QStringList lines;
    for (auto it = windows.begin(); it != windows.end();) {
        if (nowMs - it->opened < windowMs) {
            ++it;
            continue;
        }
        if (it->repeats > 0)
            lines.append(QStringLiteral("%1: %2 more in %3 s").arg(it.key()).arg(it->repeats).arg(windowMs / 1000));
        it = windows.erase(it);
    }
    return lines;
}
