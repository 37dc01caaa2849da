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

// What every line of the server's log goes through, whoever writes it: control characters
// of logged values escaped (a value cannot start a line of its own or move the terminal's
// cursor), long lines cut, and a flood of lines alike held back and counted: a few lines
// of one kind per minute, a few hundred of one area per ten seconds.
namespace logguard {

struct Rules
{
    int lineChars = 1000;
    int perKind = 10;            // lines alike per window
    qint64 kindWindowMs = 60000;
    int perArea = 200;           // lines of one category per window
    qint64 areaWindowMs = 10000;
};

// The line as it is written: control characters as \n, \r, \t or \xNN, cut after
// `lineChars` characters with the number left out.
QString clean(const QString &message, int lineChars);
// Lines alike: the category and the line's beginning with its digits masked.
QString kindOf(const char *category, const QString &line);

// Counts lines as the guard does; `nowMs` from any steady clock.
class Counter
{
public:
    explicit Counter(const Rules &rules = Rules()) : rules(rules) {}
    bool admit(const QString &category, const QString &kind, qint64 nowMs);
    // "<what>: N more lines held back in S s" for the windows closed by `nowMs`.
    QStringList closeWindows(qint64 nowMs);

private:
    struct Window
    {
        qint64 opened = 0;
        int lines = 0;
        int held = 0;
    };
    bool admitIn(QHash<QString, Window> &windows, const QString &key, int most, qint64 windowMs, qint64 nowMs);
    void close(QHash<QString, Window> &windows, qint64 windowMs, qint64 nowMs, const char *what, QStringList &lines);
    Rules rules;
    QHash<QString, Window> kinds;
    QHash<QString, Window> areas;
};

// Installs the guard as the process's message handler, in front of the one in place.
void install(const Rules &rules = Rules());
// Writes the summaries of closed windows; the server calls it once a second.
void flush();

} // namespace logguard
