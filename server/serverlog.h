#pragma once

// Logging categories of this library: QT_LOGGING_RULES="corvina.rates.debug=false" silences one area.
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

Q_DECLARE_LOGGING_CATEGORY(lcServer)     // the REST and WebSocket server
// One line per answered request; off unless QT_LOGGING_RULES="corvina.server.requests.debug=true",
// since under load it would be most of the log.
Q_DECLARE_LOGGING_CATEGORY(lcRequests)

// One line per cause: the first occurrence of a cause is logged at once, repeats within
// the window are counted and reported in one line when it closes.
class LogLimiter
{
public:
    explicit LogLimiter(qint64 windowMs = 60000) : windowMs(windowMs) {}

    // Whether this occurrence of `cause` is to be logged now.
    bool admit(const QString &cause, qint64 nowMs);
    // The summary lines of the windows closed by `nowMs` ("<cause>: 12 more in 60 s").
    QStringList closeWindows(qint64 nowMs);

private:
    struct Window
    {
        qint64 opened = 0;
        int repeats = 0;
    };
    qint64 windowMs;
    QHash<QString, Window> windows;
};
