#pragma once

#include "currency.h"
#include "ratefetcher.h"
#include "ratememory.h"

#include "pricing/caratconfig.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class Config;
class QThread;

// The sources a store's parameters name ("exchange.*"; the linked server only for a desktop).
RateSources rateSourcesOf(const Config &config);

// What one fetch brought: the rates found for the days asked, and the days still without one.
struct RateFetch
{
    QHash<QByteArray, CurrencyData> found;
    QList<QByteArray> missing;
    bool cancelled = false;
};

// Gives a fetch up: its current request is aborted, the days not yet asked stay missing.
class RateFetchHandle
{
public:
    void cancel() { flag = true; }
    bool cancelled() const { return flag; }

private:
    std::atomic<bool> flag{false};
};

// The gold rates of the days payments were made on. Look-ups answer from what is stored
// (cache, rate.db) on any thread and never wait; fetches ask the linked server or the
// exchange on the rate thread and report back once. The rate thread also refreshes today's
// rate and back-fills the last ninety days (RateTuning::backFill).
class GoldRates
{
public:
    explicit GoldRates(const RateSources &sources);
    ~GoldRates();
    GoldRates(const GoldRates &) = delete;
    GoldRates &operator=(const GoldRates &) = delete;

    // rate.db could be opened.
    bool ok() const { return ready; }

    // Range of pure-gold prices (kuruş per gram) a payment of the date was made at; zeros
    // when the store has no rate of the date.
    RateConfig rateOf(const QByteArray &date);
    CurrencyData currencyRateOf(const QByteArray &date);
    // The newest stored days first; on the thread that made the rates.
    QJsonArray getAllCurrencyRates(int limit);
    // The days of `days` without a stored rate, each once.
    QList<QByteArray> daysWithoutRate(const QList<QByteArray> &days);

    using FetchDone = std::function<void(const RateFetch &)>;
    // Asks the sources for the days on the rate thread. `done` runs once: on the context's
    // thread while the context lives (it must live on the thread that made the rates), or on
    // the rate thread when there is no context.
    std::shared_ptr<RateFetchHandle> fetch(const QList<QByteArray> &days, QObject *context, FetchDone done);

    // The memory the look-ups and fetchers share; a fetcher of a test or tool uses it too.
    RateMemory &memory() { return shared; }
    const RateSources &sources() const { return from; }

    static RateConfig rangeOf(const CurrencyData &rate);

private:
    struct Job
    {
        QList<QByteArray> days;
        std::shared_ptr<RateFetchHandle> handle;
        QPointer<QObject> context;
        bool withContext = false;
        FetchDone done;
    };
    void serve();
    void runJobs(RateFetcher &fetcher);
    void deliver(Job &job, RateFetch result);

    RateSources from;
    RateMemory shared;
    QSqlDatabase ownDb;   // the making thread's read connection
    QString ownName;
    QObject home;         // lives on the making thread: reports reach it there
    bool ready = false;
    QThread *thread = nullptr;
    std::mutex jobsMutex;
    std::condition_variable jobsChanged;
    std::deque<Job> jobs;
    std::shared_ptr<RateFetchHandle> current;
    bool stopping = false;
};
