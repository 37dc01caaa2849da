#include "serverlog.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>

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

namespace logguard {

QString clean(const QString &message, int lineChars)
{
    QString out;
    const qsizetype keep = qMin<qsizetype>(message.size(), lineChars);
    out.reserve(keep + 32);
    for (qsizetype i = 0; i < keep; ++i) {
        const QChar c = message.at(i);
        const ushort u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (message.size() > keep)
        out += QStringLiteral("… (%1 more characters)").arg(message.size() - keep);
    return out;
}

QString kindOf(const char *category, const QString &line)
{
    // Digits masked first: numbers of any length make the same kind.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    QString masked = line.left(200);
    masked.replace(digits, QStringLiteral("#"));
    return QLatin1String(category) + QLatin1Char(' ') + masked.left(40);
}

bool Counter::admitIn(QHash<QString, Window> &windows, const QString &key, int most, qint64, qint64 nowMs)
{
    auto it = windows.find(key);
    if (it == windows.end())
        it = windows.insert(key, Window{nowMs, 0, 0});
    if (it->lines < most) {
        ++it->lines;
        return true;
    }
    ++it->held;
    return false;
}

bool Counter::admit(const QString &category, const QString &kind, qint64 nowMs)
{
    // The area first: a flood of lines that all differ stops there before each is remembered.
    const auto area = areas.constFind(category);
    if (area != areas.cend() && area->lines >= rules.perArea) {
        ++areas[category].held;
        return false;
    }
    if (!admitIn(kinds, kind, rules.perKind, rules.kindWindowMs, nowMs))
        return false;
    return admitIn(areas, category, rules.perArea, rules.areaWindowMs, nowMs);
}

void Counter::close(QHash<QString, Window> &windows, qint64 windowMs, qint64 nowMs, const char *what,
                    QStringList &lines)
{
    for (auto it = windows.begin(); it != windows.end();) {
        if (nowMs - it->opened < windowMs) {
            ++it;
            continue;
        }
        if (it->held > 0)
            lines.append(QStringLiteral("%1 \"%2\": %3 more lines held back in %4 s")
                             .arg(QLatin1String(what), it.key())
                             .arg(it->held)
                             .arg(windowMs / 1000));
        it = windows.erase(it);
    }
}

QStringList Counter::closeWindows(qint64 nowMs)
{
    QStringList lines;
    close(kinds, rules.kindWindowMs, nowMs, "Lines like", lines);
    close(areas, rules.areaWindowMs, nowMs, "Lines of", lines);
    return lines;
}

namespace {

struct Guard
{
    QMutex mutex;
    Rules rules;
    Counter counter;
    QElapsedTimer clock;
    QtMessageHandler next = nullptr;
};

Guard &guard()
{
    static Guard g;
    return g;
}

void write(QtMsgType type, const QMessageLogContext &context, const QString &line)
{
    if (guard().next)
        guard().next(type, context, line);
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Guard &g = guard();
    const char *category = context.category ? context.category : "default";
    const QString line = clean(message, g.rules.lineChars);
    bool admitted = true;
    QStringList summaries;
    {
        const QMutexLocker lock(&g.mutex);
        const qint64 now = g.clock.elapsed();
        summaries = g.counter.closeWindows(now);
        // A fatal line always goes out: it is the last.
        if (type != QtFatalMsg)
            admitted = g.counter.admit(QLatin1String(category), kindOf(category, line), now);
    }
    for (const QString &summary : std::as_const(summaries))
        write(QtInfoMsg, context, summary);
    if (admitted)
        write(type, context, line);
}

} // namespace

void install(const Rules &rules)
{
    Guard &g = guard();
    {
        const QMutexLocker lock(&g.mutex);
        g.rules = rules;
        g.counter = Counter(rules);
        g.clock.start();
    }
    QtMessageHandler previous = qInstallMessageHandler(handle);
    if (previous != handle)
        g.next = previous;
}

void flush()
{
    Guard &g = guard();
    QStringList summaries;
    {
        const QMutexLocker lock(&g.mutex);
        if (!g.clock.isValid())
            return;
        summaries = g.counter.closeWindows(g.clock.elapsed());
    }
    const QMessageLogContext context(nullptr, 0, nullptr, lcServer().categoryName());
    for (const QString &summary : std::as_const(summaries))
        write(QtInfoMsg, context, summary);
}

} // namespace logguard
