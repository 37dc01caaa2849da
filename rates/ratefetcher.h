#pragma once

#include "currency.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>

struct RateMemory;
class QDateTime;
class QNetworkAccessManager;
class QNetworkReply;

// Timings of the rate fetching. The defaults are the production values; tests shorten them
// before constructing GoldRates (its thread starts during construction).
struct RateTuning
{
    int timeoutMs = 10000;        // one request to the exchange or the linked server
    int threadFillPauseMs = 100;  // pause after each bulletin request of the back-fill
    int refreshMs = 600000;       // today's refresh
    bool backFill = true;         // today's refresh and the back-fill; tests that drive fetchers by hand switch it off
};

// Where the rates come from: the exchange's bulletin and live index (scheme and host with an
// optional port; empty: not asked) and, for a desktop linked to a server, that server.
struct RateSources
{
    QString bulletinBase;
    QString liveBase;
    QString serverUrl;
    bool skipPeerVerify = false;   // the linked server of a test set-up has no real certificate
};

// Answers the gold rate of a date: cache, rate.db, linked server, exchange. Blocking: it
// waits for each reply, so it runs on the rate thread (GoldRates) or in a tool or test,
// never on a thread that serves anything else.
class RateFetcher : public QObject
{
    Q_OBJECT

public:
    RateFetcher(RateMemory *memory, const RateSources &sources, int fillPause, QObject *parent = nullptr);
    ~RateFetcher() override;

    static RateTuning tuning();
    static void setTuning(const RateTuning &tuning);

    bool init();
    // Releases the network objects and the connection on the thread that made them.
    void done();
    // Asked between requests and while a reply is awaited: true gives the current look-up up.
    void setStop(std::function<bool()> stop) { this->stop = std::move(stop); }

    CurrencyData currencyOf(const QByteArray &date);
    CurrencyData readCache(const QByteArray &date);
    void writeCache(const CurrencyData &data);

    void updateCurrentData();
    // `between` runs before each day, so that waiting fetches go first.
    void fillMissingData(const std::function<void()> &between = {});
    CurrencyData loadCurrency(const QByteArray &date);
    CurrencyData fetchCurrencyLive(const QByteArray &date);
    qint64 findPreviousClose(const QByteArray &date);
    CurrencyData fetchCurrency(const QByteArray &date);
    CurrencyData parseResponse(const QByteArray &date, const QByteArray &body);
    CurrencyData fetchCurrencyFromServer(const QByteArray &date);
    bool parseAndSaveCurrencyRates(const QByteArray &body);
    static CurrencyData parseResponseLive(const QByteArray &body);
    bool saveCurrency(const CurrencyData &data);

    // Exchange price text ("2.345.678,90", "2,345,678.90") to kuruş per gram.
    static qint64 priceOf(const QString &text);
    // True on Monday to Friday strictly between 09:00 and 17:00.
    static bool isTradingTime(const QDateTime &at);

    RateMemory *memory = nullptr;
    RateSources sources;
    QSqlDatabase db;
    QNetworkAccessManager *nam = nullptr;
    int pause = 0;
    int fillPause = 0;

private:
    QNetworkReply *get(const QString &url, const QByteArray &userAgent, bool skipPeerVerify);
    // Waits for a GET; null when the host is known to be down or the look-up was given up.
    QNetworkReply *wait(const QString &url, const QByteArray &userAgent, bool skipPeerVerify);
    // The reply once finished, aborted after the time-out or when stopped; null when stopped.
    QNetworkReply *await(QNetworkReply *reply);
    bool isMissing(const QByteArray &date);
    void addMiss(const QByteArray &date);
    bool interrupted() const;
    bool parseAndSaveCurrencyRates(const QByteArray &body, QList<CurrencyData> *received);

    std::function<bool()> stop;
    QString connectionName;
    int previousCloseDepth = 0;
    bool answered = false;   // a source was reached during the current lookup
};
