// Statement uploads and single payments, priced into rows for a client.
#include "parseendpoints.h"

#include "invoicing/invoiceservice.h"
#include "gzip.h"
#include "httpserver.h"
#include "multipart.h"
#include "requestlimits.h"
#include "rowjson.h"
#include "serverlog.h"
#include "webfiles.h"

#include "parser/statementimport.h"
#include "records/row.h"
#include "config/config.h"
#include "config/threaddatabases.h"
#include "rates/goldrates.h"
#include "config/user.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QRegularExpression>
#include <QSet>

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

#include <malloc.h>

StatementUpload statementUpload(const QByteArray &contentType, const QByteArray &body)
{
    StatementUpload upload;
    if (!contentType.contains("multipart/form-data")) {
        upload.refusal = ApiAnswer::fail(400, QStringLiteral("NoMultipartFormData"));
        return upload;
    }
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=([^;\\s]+)"));
    const QRegularExpressionMatch match = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!match.hasMatch()) {
        upload.refusal = ApiAnswer::fail(400, QStringLiteral("MissingBoundary"));
        return upload;
    }
    // A quoted boundary is as valid as a bare one (Qt's own clients quote it).
    QByteArray boundary = match.captured(1).toLatin1();
    if (boundary.size() > 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QList<ParsedFile> parts = parseMultipartData(body, boundary);
    if (parts.isEmpty()) {
        upload.refusal = ApiAnswer::fail(400, QStringLiteral("NoTableFiles"));
        return upload;
    }
    upload.files.reserve(parts.size());
    for (const ParsedFile &part : parts)
        upload.files.append({part.filename, part.data});
    return upload;
}

ApiAnswer parseStatementUpload(const QByteArray &contentType, const QByteArray &body, User *user,
                               const RateLookup &rates)
{
    const StatementUpload upload = statementUpload(contentType, body);
    if (upload.refusal.failed())
        return upload.refusal;
    ImportOptions options;
    options.rates = rates;
    return ApiAnswer::json(rowListJson(importStatements(upload.files, user, options).rows));
}

QList<Row> readStatementRows(const QList<StatementFile> &files, User *user)
{
    ImportOptions options;
    options.price = false;
    return importStatements(files, user, options).rows;
}

QList<QByteArray> rowDays(const QList<Row> &rows)
{
    QList<QByteArray> days;
    QSet<QByteArray> seen;
    for (const Row &row : rows) {
        if (!seen.contains(row.date)) {
            seen.insert(row.date);
            days.append(row.date);
        }
    }
    return days;
}

QByteArray pricedRowsJson(QList<Row> &rows, const RateLookup &rates, const QList<PaymentMark> *marks)
{
    lookUpRows(rows, rates);
    priceRows(rows);
    return rowListJson(rows, -1, marks);
}

QByteArray pageJson(const QList<Row> &rows, const QList<SkippedStatement> &skipped, const QList<PaymentMark> *marks)
{
    QByteArray out = "[{\"rows\":" + rowListJson(rows, 1, marks) + ",\"skipped\":";
    QJsonArray files;
    for (const SkippedStatement &file : skipped) {
        QString text = skipReasonText(file.reason);
        if (!file.detail.isEmpty())
            text += QStringLiteral(" (%1)").arg(file.detail);
        files.append(QJsonObject{{"name", file.name}, {"reason", skipReasonWord(file.reason)}, {"text", text}});
    }
    out += QJsonDocument(files).toJson(QJsonDocument::Compact);
    out += "}]";
    return out;
}

ApiAnswer calcPayment(const QByteArray &body, User *user, const RateLookup &rates)
{
    QString errorWord;
    const QJsonDocument doc = RequestLimits::parseJson(body, &errorWord);
    if (!errorWord.isEmpty() && errorWord != QLatin1String("InvalidJSON"))
        return ApiAnswer::fail(400, errorWord);
    if (!errorWord.isEmpty() || !doc.isObject())
        return ApiAnswer::fail(400, QStringLiteral("InvalidJSON"));
    const QJsonObject object = doc.object();
    if (!object.contains("amount"))
        return ApiAnswer::fail(400, QStringLiteral("NoAmount"));
    if (!object.contains("date"))
        return ApiAnswer::fail(400, QStringLiteral("NoDate"));
    const QJsonValue amountValue = object.value("amount");
    if (!amountValue.isDouble())
        return ApiAnswer::fail(400, QStringLiteral("InvalidAmount"));
    const QString date = object.value("date").toString().trimmed();
    if (date.isEmpty())
        return ApiAnswer::fail(400, QStringLiteral("InvalidDate"));
    // Rows keep payer names as the statement reader writes them: upper case, Turkish letters
    // folded, one byte per letter. Raw UTF-8 would come back garbled from the row's JSON.
    QString name = object.value("name").toString().simplified();
    normalizeName(name);

    qint64 ident = 0;
    const QJsonValue identValue = object.value("ident");
    if (identValue.isDouble()) {
        const double value = std::trunc(identValue.toDouble());
        // Out of range means no identity number rather than an undefined conversion.
        if (std::isfinite(value) && std::fabs(value) < 9.2e18)
            ident = qint64(value);
    } else if (identValue.isString()) {
        bool ok = false;
        ident = identValue.toString().toLongLong(&ok, 10);
        if (!ok)
            ident = 0;
    }

    const double amount = amountValue.toDouble();
    const double kurus = std::trunc(std::fma(amount, 100.0, amount < 0 ? -0.5 : 0.5));
    // Amounts a client could mistype beyond any payment are refused, not saturated.
    if (!std::isfinite(kurus) || std::fabs(kurus) > 1e15)
        return ApiAnswer::fail(400, QStringLiteral("InvalidAmount"));

    const QByteArray day = date.toUtf8();
    Row row(user, day, name.toLatin1(), qint64(kurus), ident, rates ? rates(day) : RateConfig());
    QByteArray json("[");
    appendRowJson(json, row);
    json += ']';
    return ApiAnswer::json(std::move(json));
}

namespace {

// The routes answered later are GET and POST ones.
QString methodName(const ApiRequest &request)
{
    return request.http.method() == QHttpServerRequest::Method::Get ? QStringLiteral("GET") : QStringLiteral("POST");
}

} // namespace

quint64 HttpServer::park(const ApiRequest &request, QHttpServerResponder &&responder, RequestGate::Ticket &&ticket,
                         const char *path, bool large)
{
    const quint64 job = ++jobs;
    const QPointer<QTcpSocket> socket(responder.socket());
    Waiting parked{std::make_unique<QHttpServerResponder>(std::move(responder)), socket, std::move(ticket),
                   request.peer, request.user ? request.user->uid : 0, large};
    parked.method = methodName(request);
    parked.path = QLatin1String(path);
    waiting.emplace(job, std::move(parked));
    return job;
}

void HttpServer::startImport(std::function<void()> task)
{
    std::lock_guard lock(importsMutex);
    if (importsOpen)
        importPool.start(std::move(task));
}

void HttpServer::answerWithRates(const ApiRequest &request, QHttpServerResponder &&responder,
                                 RequestGate::Ticket &&ticket, const char *path, const RatedAnswer &answer)
{
    QList<QByteArray> missing;
    ApiAnswer now = answer(&missing);
    if (missing.isEmpty()) {
        QHttpServerResponse response = respond(now);
        logRequest(methodName(request), QLatin1String(path), int(response.statusCode()), request.peer,
                   request.user ? request.user->uid : 0);
        response.write(std::move(responder));
        return;
    }
    // The main thread goes on serving while the rate thread asks the sources.
    const quint64 job = park(request, std::move(responder), std::move(ticket), path);
    rates->fetch(missing, this, [this, job, answer](const RateFetch &) {
        if (!closed)
            answerLater(job, answer(nullptr), QByteArray());
    });
}

// One statement upload, from the request to its answer.
struct HttpServer::StatementJob
{
    quint64 job = 0;
    QByteArray contentType;
    QByteArray body;
    std::unique_ptr<User> user;
    QList<Row> rows;
    bool page = false;        // "form=page": pageJson's answer
    bool gzip = false;        // the client takes a gzip body
    QList<SkippedStatement> skipped;
};

void HttpServer::handleParseEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                                     RequestGate::Ticket &&ticket)
{
    const bool large = request.http.body().size() > 1024 * 1024;
    const quint64 job = park(request, std::move(responder), std::move(ticket), "/api/parse", large);

    // The upload is one job off the main thread: split, read and parsed on importPool; the
    // gold rates the store lacks fetched on the rate thread, which hands the job back to
    // importPool for the look-ups and the pricing; the main thread sees only the answer. The
    // import works on a copy of the user, so a settings change meanwhile cannot reach it.
    auto import = std::make_shared<StatementJob>();
    import->job = job;
    import->contentType = request.http.value("content-type");
    import->body = request.http.body();
    import->user = request.user->detachedCopy();
    import->page = QUrlQuery(request.http.url()).queryItemValue(QStringLiteral("form")) == QLatin1String("page");
    import->gzip = acceptsGzip(request.http.value("Accept-Encoding"));
    // The pool is drained before the server goes (close()), and calls queued to a
    // destroyed object are dropped.
    startImport([this, import] { readUpload(import); });
}

void HttpServer::readUpload(const std::shared_ptr<StatementJob> &import)
{
    HttpServer *self = this;
    const StatementUpload upload = statementUpload(import->contentType, import->body);
    import->body.clear();
    if (upload.refusal.failed()) {
        QMetaObject::invokeMethod(self, [self, job = import->job, answer = upload.refusal] {
            self->answerLater(job, answer, QByteArray());
        }, Qt::QueuedConnection);
        return;
    }
    if (import->page) {
        ImportOptions options;
        options.price = false;
        StatementImport read = importStatements(upload.files, import->user.get(), options);
        import->rows = std::move(read.rows);
        import->skipped = std::move(read.skipped);
    } else {
        import->rows = readStatementRows(upload.files, import->user.get());
    }
    QList<QByteArray> days;
    {
        const ThreadDatabases databases;
        days = rates->daysWithoutRate(rowDays(import->rows));
    }
    if (days.isEmpty()) {
        priceUpload(import);
        return;
    }
    rates->fetch(days, nullptr, [self, import](const RateFetch &) {
        self->startImport([self, import] { self->priceUpload(import); });
    });
}

void HttpServer::priceUpload(const std::shared_ptr<StatementJob> &import)
{
    HttpServer *self = this;
    QByteArray json;
    {
        const ThreadDatabases databases;
        const RateLookup stored = [self](const QByteArray &day) { return self->rates->rateOf(day); };
        // Payments already drafts or invoices (or being sent) say so in the answer.
        QList<QList<QByteArray>> lines;
        lines.reserve(import->rows.size());
        for (const Row &row : std::as_const(import->rows))
            lines.append(lineFingerprints(row));
        const QList<PaymentMark> marks = InvoiceService::marks(self->config->store, import->user->uid, lines);
        if (import->page) {
            lookUpRows(import->rows, stored);
            priceRows(import->rows);
            json = pageJson(import->rows, import->skipped, &marks);
        } else {
            json = pricedRowsJson(import->rows, stored, &marks);
        }
    }
    import->rows.clear();
    QByteArray encoding;
    // A large answer is mostly repeated keys: the fastest level shrinks it nearly as well.
    if (import->gzip && json.size() > 1024) {
        QByteArray packed = gzipCompress(json, 1);
        if (!packed.isEmpty()) {
            json = std::move(packed);
            encoding = "gzip";
        }
    }
    QMetaObject::invokeMethod(self, [self, job = import->job, json, encoding] {
        self->answerLater(job, ApiAnswer(), json, encoding);
    }, Qt::QueuedConnection);
}

namespace {

// What a large answer keeps in the socket's buffer at a time: each write is a short copy,
// and the answer is never held twice.
constexpr qint64 feedChunk = 1024 * 1024;

} // namespace

void HttpServer::answerLater(quint64 job, const ApiAnswer &answer, const QByteArray &json, const QByteArray &encoding)
{
    const auto it = waiting.find(job);
    if (it == waiting.end())
        return;
    Waiting done = std::move(it->second);
    waiting.erase(it);
    const bool connected = done.socket && done.socket->state() == QAbstractSocket::ConnectedState;
    if (!answer.failed() && json.size() > feedChunk) {
        logRequest(done.method, done.path, 200, done.peer, done.uid);
        if (connected) {
            feedAnswer(*done.responder, done.socket, json, encoding);
            return;
        }
    } else {
        QHttpServerResponse response = answer.failed() || json.isEmpty() ? respond(answer)
                                                                         : createJsonResponse(json, 200);
        if (!answer.failed() && !encoding.isEmpty()) {
            response.addHeader("Content-Encoding", encoding);
            response.addHeader("Vary", "Accept-Encoding");
        }
        logRequest(done.method, done.path, int(response.statusCode()), done.peer, done.uid);
        // A client that left meanwhile has no socket to answer on.
        if (done.socket)
            response.write(std::move(*done.responder));
    }
    // The allocator keeps the pages of a large import (a small workbook can hold many rows);
    // hand them back off the event loop.
    if (done.large || json.size() > feedChunk)
        importPool.start([] { malloc_trim(0); });
}

void HttpServer::feedAnswer(QHttpServerResponder &responder, QTcpSocket *socket, const QByteArray &json,
                            const QByteArray &encoding)
{
    struct Feed
    {
        QByteArray json;
        qsizetype sent = 0;
        QPointer<QTcpSocket> socket;
        QList<QMetaObject::Connection> connections;
        bool finished = false;
    };
    auto feed = std::make_shared<Feed>();
    feed->json = json;
    feed->socket = socket;
    writeJsonHead(responder, json.size(), 200, encoding);
    feed->sent = qMin<qsizetype>(feedChunk, json.size());
    responder.writeBody(json.constData(), feed->sent);

    // `all`: the rest at once, for a request that follows on the same connection.
    const auto pump = [feed](bool all) {
        while (feed->socket && feed->sent < feed->json.size() && (all || feed->socket->bytesToWrite() < feedChunk)) {
            const qsizetype n = qMin<qsizetype>(feedChunk, feed->json.size() - feed->sent);
            if (feed->socket->write(feed->json.constData() + feed->sent, n) != n)
                break;
            feed->sent += n;
        }
    };
    // Once the answer is in the socket's hands (or the socket is gone) its memory is freed
    // and the pages handed back, off the event loop.
    const auto finish = [this, feed] {
        if (std::exchange(feed->finished, true))
            return;
        for (const QMetaObject::Connection &connection : std::as_const(feed->connections))
            disconnect(connection);
        feed->connections.clear();
        // A closing server tears its pool down before its sockets.
        if (closed) {
            feed->json = QByteArray();
            return;
        }
        importPool.start([json = std::exchange(feed->json, QByteArray())]() mutable {
            json = QByteArray();
            malloc_trim(0);
        });
    };
    feed->connections.append(connect(socket, &QTcpSocket::bytesWritten, this, [feed, pump, finish] {
        pump(false);
        if (!feed->socket || feed->sent == feed->json.size() || feed->socket->state() != QAbstractSocket::ConnectedState)
            finish();
    }));
    feed->connections.append(connect(socket, &QAbstractSocket::disconnected, this, finish));
    feed->connections.append(connect(socket, &QObject::destroyed, this, finish));
    tcpServer.beforeNextArrival(socket, [feed, pump, finish] {
        if (feed->finished)
            return;
        pump(true);
        finish();
    });
}

void HttpServer::handleCalcEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                                    RequestGate::Ticket &&ticket)
{
    const QByteArray body = request.http.body();
    const int uid = request.user->uid;
    answerWithRates(request, std::move(responder), std::move(ticket), "/api/calc",
                    [this, body, uid](QList<QByteArray> *missing) {
        // Asked again after a fetch: the account may be gone since.
        User *user = config->getUser(uid);
        if (!user)
            return ApiAnswer::fail(401, QStringLiteral("InvalidToken"));
        return calcPayment(body, user, [this, missing](const QByteArray &day) {
            const RateConfig rate = rates->rateOf(day);
            if (rate.low == 0 && missing)
                missing->append(day);
            return rate;
        });
    });
}
