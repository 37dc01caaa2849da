#include "goldrates.h"
#include "rateslog.h"

#include "config/config.h"
#include "config/threaddatabases.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtDebug>

#include <chrono>

namespace {

constexpr qint64 storeMissMs = 60 * 1000;
constexpr qsizetype storeMissCapacity = 4096;

QString exchangeBase(const Config &config, const char *hostKey)
{
    const QString host = config[QLatin1String(hostKey)];
    if (host.isEmpty())
        return QString();
    QString scheme = config[QStringLiteral("exchange.schm")];
    if (scheme.isEmpty())
        scheme = QStringLiteral("https");
    return scheme + QStringLiteral("://") + host;
}

} // namespace

RateSources rateSourcesOf(const Config &config)
{
    RateSources sources;
    sources.bulletinBase = exchangeBase(config, "exchange.host");
    sources.liveBase = exchangeBase(config, "exchange.livehost");
    sources.serverUrl = config.desktopMode ? config.serverUrl : QString();
    sources.skipPeerVerify = config.testMode;
    return sources;
}

GoldRates::GoldRates(const RateSources &sources) : from(sources)
{
    ownName = QStringLiteral("goldrates_%1").arg(quintptr(this));
    ownDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ownName);
    ownDb.setDatabaseName(Config::dataPath(QStringLiteral("rate.db")));
    ownDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    ready = ownDb.open();
    if (!ready)
        qCDebug(lcRates) << "Failed to open rate database:" << ownDb.lastError().text();
    thread = QThread::create([this] { serve(); });
    thread->start(QThread::InheritPriority);
}

GoldRates::~GoldRates()
{
    {
        std::lock_guard lock(jobsMutex);
        stopping = true;
        if (current)
            current->cancel();
        for (Job &job : jobs)
            job.handle->cancel();
    }
    jobsChanged.notify_all();
    // The back-fill checks for interruption between requests; quit ends its waits.
    thread->requestInterruption();
    thread->quit();
    thread->wait();
    delete thread;
    ownDb.close();
    ownDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(ownName);
}

RateConfig GoldRates::rangeOf(const CurrencyData &r)
{
    RateConfig rate;
    rate.low = r.newl == 0 ? r.oldc * 99 / 100 : r.oldc == 0 ? r.newl : qMin(r.oldc, r.newl);
    rate.high = r.newh == 0 ? r.oldc * 101 / 100 : r.oldc == 0 ? r.newh : qMax(r.oldc, r.newh);
    return rate;
}

RateConfig GoldRates::rateOf(const QByteArray &date)
{
    return rangeOf(currencyRateOf(date));
}

CurrencyData GoldRates::currencyRateOf(const QByteArray &date)
{
    // The cache holds only days that were valid and past when stored; a statement's rows
    // mostly meet it, and need neither the clock nor the date's parsing then.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker lock(&shared.mutex);
        const auto it = shared.cache.constFind(date);
        if (it != shared.cache.constEnd())
            return it.value();
        const auto missed = shared.storeMisses.constFind(date);
        if (missed != shared.storeMisses.constEnd() && nowMs < missed.value())
            return {};
    }
    const QDate day = QDate::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-dd"));
    if (date < QByteArrayLiteral("2020-01-01") || !day.isValid() || day > Config::now().date()
        || day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() != date)
        return {};
    CurrencyData found;
    // The making thread and a thread with connections of its own read through them; others
    // open one for the look-up.
    if (QThread::currentThread() == home.thread()) {
        found = readStoredDay(ownDb, date);
    } else if (const QSqlDatabase own = ThreadDatabases::rateDb(); own.isValid()) {
        found = readStoredDay(own, date);
    } else {
        const QString name = QStringLiteral("rates_%1").arg(quintptr(QThread::currentThread()));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(Config::dataPath(QStringLiteral("rate.db")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open())
                found = readStoredDay(db, date);
        }
        QSqlDatabase::removeDatabase(name);
    }
    QMutexLocker lock(&shared.mutex);
    if (!found.date.isEmpty()) {
        shared.cache.insert(found.date, found);
    } else {
        // Asked again after a while: another process may fill rate.db meanwhile. Whatever
        // this one learns reaches the cache, which is asked first.
        if (shared.storeMisses.size() >= storeMissCapacity)
            shared.storeMisses.clear();
        shared.storeMisses.insert(date, nowMs + storeMissMs);
    }
    return found;
}

QList<QByteArray> GoldRates::daysWithoutRate(const QList<QByteArray> &days)
{
    QList<QByteArray> without;
    QSet<QByteArray> seen;
    for (const QByteArray &day : days) {
        if (seen.contains(day))
            continue;
        seen.insert(day);
        if (rateOf(day).low == 0)
            without.append(day);
    }
    return without;
}

QJsonArray GoldRates::getAllCurrencyRates(int limit)
{
    QJsonArray rates;
    QSqlQuery q(ownDb);
    q.prepare(QStringLiteral("SELECT date, oldc, newl, newh, newc FROM currency ORDER BY date DESC LIMIT ?"));
    q.addBindValue(limit);
    if (!q.exec())
        return rates;
    while (q.next()) {
        rates.append(QJsonObject{
            {QStringLiteral("date"), QString::fromLatin1(q.value(0).toByteArray())},
            {QStringLiteral("oldc"), q.value(1).toLongLong()},
            {QStringLiteral("newl"), q.value(2).toLongLong()},
            {QStringLiteral("newh"), q.value(3).toLongLong()},
            {QStringLiteral("newc"), q.value(4).toLongLong()},
        });
    }
    return rates;
}

std::shared_ptr<RateFetchHandle> GoldRates::fetch(const QList<QByteArray> &days, QObject *context, FetchDone done)
{
    Job job;
    job.days = days;
    job.handle = std::make_shared<RateFetchHandle>();
    job.context = context;
    job.withContext = context != nullptr;
    job.done = std::move(done);
    auto handle = job.handle;
    {
        std::lock_guard lock(jobsMutex);
        if (stopping)
            return handle;
        jobs.push_back(std::move(job));
    }
    jobsChanged.notify_all();
    return handle;
}

void GoldRates::deliver(Job &job, RateFetch result)
{
    if (!job.done)
        return;
    if (!job.withContext) {
        job.done(result);
        return;
    }
    // The context is checked on its own thread, where it can go.
    QMetaObject::invokeMethod(&home, [context = job.context, done = std::move(job.done), result = std::move(result)] {
        if (context)
            done(result);
    }, Qt::QueuedConnection);
}

void GoldRates::runJobs(RateFetcher &fetcher)
{
    for (;;) {
        Job job;
        {
            std::lock_guard lock(jobsMutex);
            if (jobs.empty() || stopping)
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            current = job.handle;
        }
        const auto handle = job.handle;
        fetcher.setStop([handle] { return handle->cancelled(); });
        RateFetch result;
        for (const QByteArray &day : std::as_const(job.days)) {
            if (result.found.contains(day) || result.missing.contains(day))
                continue;
            const CurrencyData rate = handle->cancelled() ? CurrencyData() : fetcher.currencyOf(day);
            if (rate.date.isEmpty())
                result.missing.append(day);
            else
                result.found.insert(day, rate);
        }
        result.cancelled = handle->cancelled();
        fetcher.setStop({});
        {
            std::lock_guard lock(jobsMutex);
            current.reset();
        }
        deliver(job, std::move(result));
        // The replies of the job, given up with deleteLater, go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void GoldRates::serve()
{
    const RateTuning tuning = RateFetcher::tuning();
    RateFetcher fetcher(&shared, from, tuning.threadFillPauseMs);
    if (!fetcher.init())
        qCDebug(lcRates) << "Failed to initialize the rate thread's database";
    const auto refreshEvery = std::chrono::milliseconds(qMax(1, tuning.refreshMs));
    auto nextRefresh = std::chrono::steady_clock::now() + refreshEvery;
    if (tuning.backFill) {
        fetcher.updateCurrentData();
        runJobs(fetcher);
        fetcher.fillMissingData([this, &fetcher] { runJobs(fetcher); });
        nextRefresh = std::chrono::steady_clock::now() + refreshEvery;
    }
    for (;;) {
        {
            std::unique_lock lock(jobsMutex);
            const auto ready = [this] { return stopping || !jobs.empty(); };
            if (tuning.backFill)
                jobsChanged.wait_until(lock, nextRefresh, ready);
            else
                jobsChanged.wait(lock, ready);
            if (stopping)
                break;
        }
        runJobs(fetcher);
        if (tuning.backFill && std::chrono::steady_clock::now() >= nextRefresh) {
            fetcher.updateCurrentData();
            nextRefresh = std::chrono::steady_clock::now() + refreshEvery;
        }
    }
    // Fetches left when the rates go report nothing: their contexts go with them.
    fetcher.done();
}
