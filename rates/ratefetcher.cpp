#include "ratefetcher.h"
#include "exchangeanswer.h"
#include "ratememory.h"
#include "rateslog.h"

#include "config/config.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

namespace {

const QByteArray exchangeAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
const QByteArray serverAgent = "Corvina-Client/1.0";
const QString dateFormat = QStringLiteral("yyyy-MM-dd");
// Enough for a holiday week of bulletins without a previous close; stops a walk back to 2020.
constexpr int maxPreviousCloseDepth = 7;

QMutex tuningMutex;
RateTuning currentTuning;

QByteArray dateKey(const QDate &date)
{
    return date.toString(dateFormat).toLatin1();
}

// The day is still trading: its prices are not final and must not be stored.
bool notClosedYet(const QByteArray &date)
{
    const QDateTime now = Config::now();
    return date == dateKey(now.date()) && now.date().dayOfWeek() <= 5 && now.time() < QTime(17, 0);
}

bool unreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

} // namespace

RateFetcher::RateFetcher(RateMemory *memory, const RateSources &sources, int fillPause, QObject *parent)
    : QObject(parent), memory(memory), sources(sources), fillPause(fillPause)
{
}

RateFetcher::~RateFetcher()
{
    if (!connectionName.isEmpty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
    }
}

RateTuning RateFetcher::tuning()
{
    QMutexLocker lock(&tuningMutex);
    return currentTuning;
}

void RateFetcher::setTuning(const RateTuning &tuning)
{
    QMutexLocker lock(&tuningMutex);
    currentTuning = tuning;
}

bool RateFetcher::init()
{
    if (db.isOpen() && nam)
        return true;
    if (connectionName.isEmpty()) {
        connectionName = QStringLiteral("worker_%1").arg(quintptr(QThread::currentThread()));
        // A second worker on the same thread must not take over the first one's connection.
        if (QSqlDatabase::contains(connectionName))
            connectionName += QStringLiteral("_%1").arg(quintptr(this));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    }
    db.setDatabaseName(Config::dataPath(QStringLiteral("rate.db")));
    if (!db.open()) {
        qCDebug(lcRates) << "Failed to open worker database:" << db.lastError().text();
        return false;
    }
    if (!nam)
        nam = new QNetworkAccessManager(this);
    return true;
}

void RateFetcher::done()
{
    // Network objects belong to this thread: release them here, not from the destructor.
    delete nam;
    nam = nullptr;
    db.close();
}

CurrencyData RateFetcher::currencyOf(const QByteArray &date)
{
    // Only valid days up to today are cached: a hit needs no further checks.
    const CurrencyData cached = readCache(date);
    if (!cached.date.isEmpty())
        return cached;
    if (date < QByteArrayLiteral("2020-01-01"))
        return {};
    const QDate day = rateDateOf(date);
    if (!day.isValid() || day > Config::now().date())
        return {};
    const CurrencyData loaded = loadCurrency(date);
    if (loaded.date.isEmpty())
        return {};
    writeCache(loaded);
    return loaded;
}

CurrencyData RateFetcher::readCache(const QByteArray &date)
{
    QMutexLocker lock(&memory->mutex);
    return memory->cache.value(date);
}

void RateFetcher::writeCache(const CurrencyData &data)
{
    if (data.date.isEmpty())
        return;
    QMutexLocker lock(&memory->mutex);
    memory->cache.insert(data.date, data);
}

void RateFetcher::updateCurrentData()
{
    const QDateTime now = Config::now();
    {
        QMutexLocker lock(&memory->mutex);
        memory->misses.clear();
    }
    const QByteArray day = dateKey(now.date());
    if (!isTradingTime(now)) {
        writeCache(loadCurrency(day));
        return;
    }
    const qint64 cachedOldc = readCache(day).oldc;
    CurrencyData live = fetchCurrencyLive(day);
    // A holiday or a stale page shows another day's values: they are not today's rate.
    if (live.date != day)
        live = CurrencyData();
    live.oldc = cachedOldc;
    writeCache(live);
    if (cachedOldc == 0) {
        live.oldc = findPreviousClose(day);
        if (live.oldc != 0) {
            if (live.date.isEmpty())
                live.date = day;
            writeCache(live);
        }
    }
}

void RateFetcher::fillMissingData(const std::function<void()> &between)
{
    const QDate yesterday = Config::now().date().addDays(-1);
    for (int back = 0; back <= 90 && !interrupted(); ++back) {
        if (between)
            between();
        pause = fillPause;
        currencyOf(dateKey(yesterday.addDays(-back)));
        pause = 0;
    }
}

CurrencyData RateFetcher::loadCurrency(const QByteArray &date)
{
    const QDate day = rateDateOf(date);
    if (!day.isValid() || day > Config::now().date())
        return {};
    const CurrencyData stored = readStoredDay(db, date);
    if (!stored.date.isEmpty())
        return stored;
    if (isMissing(date))
        return {};
    const bool outerAnswered = answered;
    answered = false;
    CurrencyData fetched = fetchCurrencyFromServer(date);
    if (fetched.date.isEmpty())
        fetched = fetchCurrency(date);
    // Only an answer without data is a miss; an unreachable host has its own memory.
    if (fetched.date.isEmpty() && answered)
        addMiss(date);
    answered = outerAnswered || answered;
    if (fetched.date.isEmpty())
        return {};
    saveCurrency(fetched);
    return fetched;
}

CurrencyData RateFetcher::fetchCurrencyLive(const QByteArray &date)
{
    const CurrencyData linked = fetchCurrencyFromServer(date);
    if (!linked.date.isEmpty())
        return linked;
    if (sources.liveBase.isEmpty())
        return {};
    QNetworkReply *reply = wait(
        sources.liveBase + QStringLiteral("/bist-pay-indexes.php?op=fetchPayEndeksleri&mainIndexGroupId=2&subIndexGroupId=11"),
        exchangeAgent, false);
    if (!reply)
        return {};
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcRates) << "Network error:" << reply->errorString();
        return {};
    }
    return parseResponseLive(reply->readAll());
}

qint64 RateFetcher::findPreviousClose(const QByteArray &date)
{
    const QDate day = rateDateOf(date);
    if (!day.isValid() || previousCloseDepth >= maxPreviousCloseDepth)
        return 0;
    ++previousCloseDepth;
    const CurrencyData before = currencyOf(dateKey(day.addDays(-1)));
    --previousCloseDepth;
    return before.newc != 0 ? before.newc : before.oldc;
}

CurrencyData RateFetcher::fetchCurrency(const QByteArray &date)
{
    if (sources.bulletinBase.isEmpty())
        return {};
    const QString day = QString::fromLatin1(date);
    QNetworkReply *reply = wait(
        sources.bulletinBase + QStringLiteral("/periodic-bulletin.php?op=fetchDonemselVerileri&startDate=%1&endDate=%1").arg(day),
        exchangeAgent, false);
    if (!reply)
        return {};
    CurrencyData result;
    if (reply->error() != QNetworkReply::NoError)
        qCDebug(lcRates) << "Network error:" << reply->errorString();
    else
        result = parseResponse(date, reply->readAll());
    // Spaces the back-fill's requests to the exchange's site.
    if (pause != 0 && !interrupted())
        QThread::msleep(ulong(pause));
    return result;
}

CurrencyData RateFetcher::parseResponse(const QByteArray &date, const QByteArray &body)
{
    const BulletinPrices prices = parseBulletin(body);
    if (!prices.found)
        return {};
    CurrencyData c;
    c.date = date;
    c.oldc = prices.previousClose;
    if (c.oldc == 0)
        c.oldc = findPreviousClose(date);
    c.newl = prices.low;
    c.newh = prices.high;
    c.newc = prices.close;
    if (c.oldc == 0)
        return {};
    return c;
}

CurrencyData RateFetcher::fetchCurrencyFromServer(const QByteArray &date)
{
    if (sources.serverUrl.isEmpty())
        return {};
    const QString day = QString::fromLatin1(date);
    QNetworkReply *reply = wait(QStringLiteral("%1/api/currency?date=%2").arg(sources.serverUrl, day), serverAgent,
                                sources.skipPeerVerify);
    if (!reply)
        return {};
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcRates) << "Network error:" << reply->errorString();
        return {};
    }
    QList<CurrencyData> received;
    if (!parseAndSaveCurrencyRates(reply->readAll(), &received))
        return {};
    CurrencyData result = readStoredDay(db, date);
    if (result.date.isEmpty()) {
        // Today's values before the close are kept in the cache only.
        for (const CurrencyData &c : std::as_const(received)) {
            if (c.date == date)
                result = c;
        }
    }
    writeCache(result);
    return result;
}

bool RateFetcher::parseAndSaveCurrencyRates(const QByteArray &body)
{
    return parseAndSaveCurrencyRates(body, nullptr);
}

bool RateFetcher::parseAndSaveCurrencyRates(const QByteArray &body, QList<CurrencyData> *received)
{
    const ServerRates answer = parseServerRates(body);
    if (!answer.ok) {
        if (!answer.error.isEmpty())
            qCDebug(lcRates).noquote() << answer.error;
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO currency (date, oldc, newl, newh, newc) VALUES (?, ?, ?, ?, ?)"));
    int kept = 0;
    for (const CurrencyData &c : answer.rates) {
        if (notClosedYet(c.date)) {
            // The server's intraday values would otherwise stand in for the close for good.
            writeCache(c);
        } else {
            q.addBindValue(QString::fromLatin1(c.date));
            q.addBindValue(c.oldc);
            q.addBindValue(c.newl);
            q.addBindValue(c.newh);
            q.addBindValue(c.newc);
            if (!q.exec()) {
                qCDebug(lcRates) << "Failed to insert currency data for" << c.date << ":" << q.lastError().text();
                continue;
            }
            writeCache(c);
        }
        if (received)
            received->append(c);
        ++kept;
    }
    if (kept == 0) {
        qCDebug(lcRates) << "Warning: No currency rates were saved to database";
        return false;
    }
    return true;
}

CurrencyData RateFetcher::parseResponseLive(const QByteArray &body)
{
    return parseLiveIndex(body);
}

bool RateFetcher::saveCurrency(const CurrencyData &data)
{
    if (data.date.isEmpty())
        return false;
    if (notClosedYet(data.date))
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO currency (date, oldc, newl, newh, newc) VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(QString::fromLatin1(data.date));
    q.addBindValue(data.oldc);
    q.addBindValue(data.newl);
    q.addBindValue(data.newh);
    q.addBindValue(data.newc);
    if (!q.exec()) {
        qCDebug(lcRates) << "Failed to save currency data:" << q.lastError().text();
        return false;
    }
    return true;
}

qint64 RateFetcher::priceOf(const QString &text)
{
    return exchangePrice(text);
}

bool RateFetcher::isTradingTime(const QDateTime &at)
{
    if (at.date().dayOfWeek() > 5)
        return false;
    const QTime t = at.time();
    return t > QTime(9, 0) && t < QTime(17, 0);
}

QNetworkReply *RateFetcher::get(const QString &url, const QByteArray &userAgent, bool skipPeerVerify)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", userAgent);
#if QT_CONFIG(ssl)
    if (skipPeerVerify) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }
#else
    Q_UNUSED(skipPeerVerify);
#endif
    return nam->get(request);
}

QNetworkReply *RateFetcher::wait(const QString &url, const QByteArray &userAgent, bool skipPeerVerify)
{
    if (!nam || interrupted())
        return nullptr;
    const QUrl parsed(url);
    const QString host = parsed.host() + QLatin1Char(':') + QString::number(parsed.port());
    const QDateTime now = Config::now();
    {
        QMutexLocker lock(&memory->mutex);
        if (memory->misses.isHostDown(host, now.toMSecsSinceEpoch(), now.date())) {
            if (memory->misses.firstSkip(host))
                qCDebug(lcRates) << "Network error:" << host << "was unreachable a moment ago; not asked again yet";
            return nullptr;
        }
    }
    QNetworkReply *reply = await(get(url, userAgent, skipPeerVerify));
    if (!reply)
        return nullptr;
    if (!unreachable(reply->error())) {
        answered = true;
    } else if (!interrupted()) {
        const qint64 at = Config::now().toMSecsSinceEpoch();
        QMutexLocker lock(&memory->mutex);
        memory->misses.addHostDown(host, at);
    }
    return reply;
}

bool RateFetcher::isMissing(const QByteArray &date)
{
    const QDateTime now = Config::now();
    QMutexLocker lock(&memory->mutex);
    return memory->misses.isMissing(date, now.toMSecsSinceEpoch(), now.date());
}

void RateFetcher::addMiss(const QByteArray &date)
{
    if (interrupted())
        return;
    const QDateTime now = Config::now();
    QMutexLocker lock(&memory->mutex);
    memory->misses.addMiss(date, now.toMSecsSinceEpoch(), now.date());
}

QNetworkReply *RateFetcher::await(QNetworkReply *reply)
{
    if (!reply)
        return nullptr;
    // The only event loop of the rate thread, run while one request is out: nothing else is
    // delivered to that thread, so nothing re-enters here.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer timeout;
        timeout.setSingleShot(true);
        const int timeoutMs = tuning().timeoutMs;
        if (timeoutMs > 0) {
            connect(&timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
            timeout.start(timeoutMs);
        }
        QTimer poll;
        connect(&poll, &QTimer::timeout, reply, [this, reply] {
            if (interrupted())
                reply->abort();
        });
        poll.start(20);
        if (!interrupted())
            loop.exec();
        // A quitting thread leaves every event loop at once: give the request up.
        if (!reply->isFinished())
            reply->abort();
    }
    reply->deleteLater();
    return stop && stop() ? nullptr : reply;
}

bool RateFetcher::interrupted() const
{
    return QThread::currentThread()->isInterruptionRequested() || (stop && stop());
}
