#include "httpserver.h"
#include "cors.h"
#include "healthendpoint.h"
#include "serverlog.h"
#include "clientendpoints.h"
#include "webfiles.h"

#include "config/config.h"
#include "rates/goldrates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtDebug>

#include <sys/resource.h>


namespace {

// The gate's bounds, each replaceable by a "limits.*" parameter of conf.db.
// A positive "limits.<key>" parameter replaces `value`.
template<typename T>
void readLimit(const Config &config, const char *key, T &value)
{
    bool ok = false;
    const qint64 number = config[QLatin1String("limits.") + QLatin1String(key)].toLongLong(&ok);
    if (ok && number > 0)
        value = T(number);
}

WsLimits webSocketLimits(const Config &config)
{
    WsLimits limits;
    readLimit(config, "wsqueue", limits.peerQueue);
    readLimit(config, "wsqueueaccount", limits.accountQueue);
    readLimit(config, "wsqueuetotal", limits.totalQueue);
    readLimit(config, "wsstallms", limits.stallMs);
    readLimit(config, "wshandshakems", limits.handshakeMs);
    readLimit(config, "wsconnections", limits.connections);
    readLimit(config, "wshandshakesperpeer", limits.handshakesPerPeer);
    // The HTTP port keeps half of the descriptors; the hub a quarter, the rest stays for
    // the databases, files and the event loop, which must never run out.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        limits.connections = int(std::min<rlim_t>(rlim_t(limits.connections), files.rlim_cur / 4));
    return limits;
}

GateLimits gateLimits(const Config &config)
{
    GateLimits limits;
    const auto read = [&config](const char *key, auto &value) { readLimit(config, key, value); };
    read("idlems", limits.idleMs);
    read("headms", limits.headMs);
    read("bodystallms", limits.bodyStallMs);
    read("bodyrate", limits.bodyBytesPerSecond);
    read("inflight", limits.bodyBudget);
    read("connections", limits.maxConnections);
    read("peerinflight", limits.peerBodyBytes);
    read("openinflight", limits.openPeerBodyBytes);
    read("headsperpeer", limits.headsPerPeer);
    read("heads", limits.heads);
    // Every connection is a descriptor: take what the system allows, keep the connections
    // well below it, and evict idle ones before the process runs out.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        limits.maxConnections = int(std::min<rlim_t>(rlim_t(limits.maxConnections), files.rlim_cur / 2));
    }
    // Unfinished heads may take a quarter of the connections at most: the rest is for
    // requests that arrive whole.
    limits.heads = qBound(1, limits.heads, qMax(1, limits.maxConnections / 4));
    return limits;
}

} // namespace

HttpServer::HttpServer(const QString &hostText, quint16 port, QObject *parent)
    : QObject(parent),
      config(std::make_unique<Config>(true)),
      rates(std::make_unique<GoldRates>(rateSourcesOf(*config))),
      host(hostText),
      port(port),
      wsServer(new QWebSocketServer(QStringLiteral("Corvina"), QWebSocketServer::NonSecureMode, this))
{
    connect(&wsListener, &QTcpServer::newConnection, this, &HttpServer::onWebSocketTcpConnection);
    connect(wsServer, &QWebSocketServer::newConnection, this, &HttpServer::onWebSocketNewConnection);

    connect(this, &HttpServer::serverStarted, this, [](const QHostAddress &, quint16 p) {
        qCInfo(lcServer) << "Server successfully started on port" << p;
        qCInfo(lcServer) << "API endpoint available at" << QStringLiteral("http://localhost:%1/api/parse").arg(p);
    });
    connect(this, &HttpServer::serverStopped, this, [] {
        qCDebug(lcServer) << "Server stopped";
        QCoreApplication::quit();
    });
    connect(this, &HttpServer::error, this, [](const QString &text) {
        qCCritical(lcServer) << "Server error:" << text;
        QCoreApplication::quit();
    });
    // Refusals at the gate come in floods when someone tries: one line per cause.
    connect(&tcpServer, &RequestGate::refused, this,
            [this](const QHostAddress &peer, const QByteArray &method, const QString &path, int status,
                   const QString &word) {
        logRequest(QString::fromLatin1(method), path, status, peer, 0);
        const QString cause = QStringLiteral("Request refused: %1 (%2)").arg(word).arg(status);
        if (logLimiter.admit(cause, logClock.elapsed()))
            qCInfo(lcServer).noquote() << cause << QString::fromLatin1(method) << path << "peer:" << peer.toString();
    });
    logClock.start();
    connect(&logWindows, &QTimer::timeout, this, [this] {
        for (const QString &line : logLimiter.closeWindows(logClock.elapsed()))
            qCInfo(lcServer).noquote() << line;
        logguard::flush();
    });
    logWindows.start(1000);

    if (!config->ok || !rates->ok())
        qFatal("Konfigurasyon Hatasi!!!");

    migrateFolders();
    tcpServer.setLimits(gateLimits(*config));
    LoginThrottle::Rules loginRules;
    readLimit(*config, "accountsperpeer", loginRules.accountsPerPeer);
    readLimit(*config, "accountstotal", loginRules.accountsTotal);
    loginThrottle.setRules(loginRules);
    wsLimits = webSocketLimits(*config);
    wsClock.start();
    connect(&wsSweeper, &QTimer::timeout, this, &HttpServer::sweepWebSockets);
    wsSweeper.start(qBound(100, wsLimits.stallMs / 4, 5000));
    connect(&wsHandshakeSweeper, &QTimer::timeout, this, &HttpServer::sweepHandshakes);
    wsHandshakeSweeper.start(qBound(100, wsLimits.handshakeMs / 5, 1000));
    // Out of descriptors the listener stops for good: close the oldest handshakes and go on.
    connect(&wsListener, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketResourceError)
            return;
        if (logLimiter.admit(QStringLiteral("WebSocket port out of descriptors"), logClock.elapsed()))
            qCWarning(lcServer) << "WebSocket port out of descriptors; unfinished handshakes make room";
        sweepHandshakes();
        QTimer::singleShot(100, this, [this] { wsListener.resumeAccepting(); });
    });
    // Imports are CPU work beside their pricing on the global pool: leave a core to the rest.
    importPool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() / 2));
    hubPool.setMaxThreadCount(2);
    setupRoutes();

    connect(&cleanupTimer, &QTimer::timeout, this, &HttpServer::cleanupOldSessions);
    cleanupTimer.start(21600000);
    config->sessions.cleanupOldSessions();
}

HttpServer::~HttpServer()
{
    close();
    // The rate thread goes first: a fetch it finishes hands its job to importPool.
    rates.reset();
}

void HttpServer::migrateFolders()
{
    QList<QPair<int, QString>> accounts;
    for (const User *user : config->loadedUsers())
        accounts.append({user->uid, user->name});
    const FolderMigration migration = migrateUploadFolders(Config::dataPath(QStringLiteral("files")), accounts);
    if (!migration.moved.isEmpty())
        qCInfo(lcServer).noquote() << "Upload folders moved to their account's number:" << migration.moved.size();
    if (!migration.kept.isEmpty())
        qCWarning(lcServer).noquote() << "Upload folders left in place, their account is not certain:"
                                      << migration.kept.mid(0, 20).join(QStringLiteral(", "))
                                      << (migration.kept.size() > 20
                                              ? QStringLiteral("and %1 more").arg(migration.kept.size() - 20)
                                              : QString());
}

void HttpServer::cleanupOldSessions()
{
    config->sessions.cleanupOldSessions();
}

bool HttpServer::listen()
{
    // A flood of connections must not crowd a client's out of the system's accept queue
    // before the gate sees them.
    tcpServer.setListenBacklogSize(1024);
    wsListener.setListenBacklogSize(1024);
    if (!tcpServer.listen(host, port)) {
        Q_EMIT error(QStringLiteral("Failed to start server on %1:%2 - %3")
                         .arg(host.toString())
                         .arg(port)
                         .arg(tcpServer.errorString()));
        return false;
    }
    // Port 0 asks the system for a free port; report the real one.
    port = tcpServer.serverPort();
    httpServer.bind(&tcpServer);
    if (httpServer.servers().isEmpty()) {
        Q_EMIT error(QStringLiteral("Failed to bind HTTP server to TCP server"));
        tcpServer.close();
        return false;
    }
    closed = false;
    {
        std::lock_guard lock(importsMutex);
        importsOpen = true;
    }
    const quint16 wsPort = quint16((port + 100) % 65536);
    if (wsListener.listen(host, wsPort))
        qCInfo(lcServer) << "WebSocket server listening on port" << wsPort;
    else
        qCWarning(lcServer) << "WebSocket server failed to listen on port" << wsPort << wsListener.errorString();
    Q_EMIT serverStarted(host, port);
    return true;
}

void HttpServer::close()
{
    if (closed)
        return;
    closed = true;
    qCDebug(lcServer) << "Shutting down server...";
    // Imports under way finish; their answers go nowhere.
    {
        std::lock_guard lock(importsMutex);
        importsOpen = false;
    }
    importPool.clear();
    importPool.waitForDone();
    hubPool.clear();
    hubPool.waitForDone();
    waiting.clear();
    const QList<QWebSocket *> sockets = wsClients.keys();
    wsClients.clear();
    relayWaits.clear();
    userSockets.clear();
    for (QWebSocket *socket : sockets) {
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        socket->deleteLater();
    }
    if (wsListener.isListening())
        wsListener.close();
    if (tcpServer.isListening()) {
        tcpServer.close();
        Q_EMIT serverStopped();
    }
}

bool HttpServer::isListening() const
{
    return tcpServer.isListening();
}

QString HttpServer::getTokenFromRequest(const QHttpServerRequest &request)
{
    const QByteArray header = request.value("Authorization");
    return sessionToken(header.isEmpty() ? std::nullopt : std::optional<QByteArray>(header), request.query());
}

void HttpServer::addCorsHeaders(QHttpServerResponse &response)
{
    for (const auto &[name, value] : corsHeaders)
        response.addHeader(name, value);
}

namespace {

QByteArray httpDate()
{
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    return date.toLatin1() + " GMT";
}

} // namespace

QHttpServerResponse HttpServer::createJsonResponse(const QJsonArray &array, int status)
{
    return createJsonResponse(QJsonDocument(array).toJson(QJsonDocument::Compact), status);
}

QHttpServerResponse HttpServer::createJsonResponse(const QByteArray &json, int status)
{
    // Naming the type up front spares the MIME sniffing of the body, the largest cost of a
    // small answer.
    QHttpServerResponse response("application/json; charset=utf-8", json, QHttpServerResponse::StatusCode(status));
    addCorsHeaders(response);
    response.addHeader("Server", "Corvina-Server/1.0");
    response.addHeader("Date", httpDate());
    return response;
}

void HttpServer::writeJsonHead(QHttpServerResponder &responder, qint64 length, int status, const QByteArray &encoding)
{
    responder.writeStatusLine(QHttpServerResponder::StatusCode(status));
    responder.writeHeader("Content-Type", "application/json; charset=utf-8");
    for (const auto &[name, value] : corsHeaders)
        responder.writeHeader(name, value);
    responder.writeHeader("Server", "Corvina-Server/1.0");
    responder.writeHeader("Date", httpDate());
    if (!encoding.isEmpty()) {
        responder.writeHeader("Content-Encoding", encoding);
        responder.writeHeader("Vary", "Accept-Encoding");
    }
    responder.writeHeader("Content-Length", QByteArray::number(length));
}

QHttpServerResponse HttpServer::createErrorResponse(int status, const QString &error, const QJsonObject &detail)
{
    QJsonObject body = detail;
    body.insert("error", error);
    body.insert("status", status);
    body.insert("timestamp", QDateTime::currentDateTime().toString(Qt::ISODate).left(19));
    return createJsonResponse(QJsonArray{body}, status);
}

QHttpServerResponse HttpServer::respond(const ApiAnswer &answer)
{
    if (answer.failed()) {
        QHttpServerResponse response = createErrorResponse(answer.status, answer.error, answer.detail);
        if (!answer.retryAfter.isEmpty())
            response.addHeader("Retry-After", answer.retryAfter);
        return response;
    }
    if (answer.form == ApiAnswer::Form::Json && !answer.bytes.isEmpty())
        return createJsonResponse(answer.bytes, answer.status);
    if (answer.form == ApiAnswer::Form::Json)
        return createJsonResponse(answer.body, answer.status);
    const auto status = QHttpServerResponse::StatusCode(answer.status);
    QHttpServerResponse response = answer.contentType.isEmpty() && answer.bytes.isEmpty()
                                       ? QHttpServerResponse(status)
                                       : QHttpServerResponse(answer.contentType, answer.bytes, status);
    addCorsHeaders(response);
    if (!answer.contentEncoding.isEmpty())
        response.addHeader("Content-Encoding", answer.contentEncoding);
    return response;
}

QHttpServerResponse HttpServer::handleOptionsRequest(const QHttpServerRequest &)
{
    QHttpServerResponse response(QHttpServerResponse::StatusCode::Ok);
    addCorsHeaders(response);
    response.addHeader("Allow", "GET, POST, PUT, OPTIONS");
    return response;
}

QHttpServerResponse HttpServer::handleNotFound()
{
    return createJsonResponse(QJsonArray{QJsonObject{{"error", "EndpointNotFound"}}}, 404);
}

QHttpServerResponse HttpServer::handleHealthEndpoint(const ApiRequest &)
{
    return respond(health(*config));
}

struct HttpServer::Rule
{
    const char *path;
    QHttpServerRequest::Method method;
    const char *methodName;
    bool token;   // needs a valid session, checked by the gate on the request head
    QHttpServerResponse (HttpServer::*handler)(const ApiRequest &);   // null: pre-flight or later
    void (HttpServer::*later)(const ApiRequest &, QHttpServerResponder &&, RequestGate::Ticket &&) = nullptr;
};

namespace {

using Method = QHttpServerRequest::Method;

} // namespace

const HttpServer::Rule *HttpServer::ruleFor(const QByteArray &method, const QString &path)
{
    static const Rule rules[] = {
        {"/api/parse", Method::Post, "POST", true, nullptr, &HttpServer::handleParseEndpoint},
        {"/api/parse", Method::Options, "OPTIONS", false, nullptr},
        {"/api/calc", Method::Post, "POST", true, nullptr, &HttpServer::handleCalcEndpoint},
        {"/api/calc", Method::Options, "OPTIONS", false, nullptr},
        {"/api/currency", Method::Get, "GET", false, nullptr, &HttpServer::handleCurrencyEndpoint},
        {"/api/currency", Method::Options, "OPTIONS", false, nullptr},
        {"/api/integrations", Method::Get, "GET", false, &HttpServer::handleIntegrationsEndpoint},
        {"/api/integrations", Method::Options, "OPTIONS", false, nullptr},
        {"/api/login", Method::Post, "POST", false, &HttpServer::handleLoginEndpoint},
        {"/api/login", Method::Options, "OPTIONS", false, nullptr},
        {"/api/settings", Method::Get, "GET", true, &HttpServer::handleSettingsEndpoint},
        {"/api/settings", Method::Put, "PUT", true, &HttpServer::handleSaveSettingsEndpoint},
        {"/api/settings", Method::Options, "OPTIONS", false, nullptr},
        {"/api/action", Method::Post, "POST", true, nullptr, &HttpServer::handleActionEndpoint},
        {"/api/action", Method::Options, "OPTIONS", false, nullptr},
        {"/api/prepare", Method::Post, "POST", true, nullptr, &HttpServer::handlePrepareEndpoint},
        {"/api/prepare", Method::Options, "OPTIONS", false, nullptr},
        {"/api/sockets", Method::Get, "GET", true, &HttpServer::handleSocketsEndpoint},
        {"/api/sockets", Method::Options, "OPTIONS", false, nullptr},
        {"/api/logout", Method::Post, "POST", true, &HttpServer::handleLogoutEndpoint},
        {"/api/logout", Method::Options, "OPTIONS", false, nullptr},
        {"/api/preview", Method::Post, "POST", true, &HttpServer::handlePreviewEndpoint},
        {"/api/preview", Method::Options, "OPTIONS", false, nullptr},
        {"/api/customers", Method::Get, "GET", true, &HttpServer::handleCustomersEndpoint},
        {"/api/customers", Method::Options, "OPTIONS", false, nullptr},
        {"/api/health", Method::Get, "GET", false, &HttpServer::handleHealthEndpoint},
        {"/api/health", Method::Options, "OPTIONS", false, nullptr},
        {nullptr, Method::Unknown, nullptr, false, nullptr, nullptr},
    };
    if (method.isEmpty())   // the whole table, for setupRoutes
        return rules;
    for (const Rule &rule : rules) {
        if (rule.path && method == rule.methodName && path == QLatin1String(rule.path))
            return &rule;
    }
    return nullptr;
}

Admission HttpServer::admitRequest(const RequestHead &head, const QHostAddress &peer)
{
    const Rule *rule = ruleFor(head.method, head.path);
    if (!rule)
        return Admission();
    if (rule->handler == &HttpServer::handleLoginEndpoint) {
        // A peer that guesses waits before its body is read.
        if (const qint64 wait = loginThrottle.waitFor(peer, QDateTime::currentMSecsSinceEpoch()))
            return Admission::refuse(429, QStringLiteral("TooManyAttempts"),
                                     "Retry-After: " + QByteArray::number((wait + 999) / 1000) + "\r\n");
        return Admission();
    }
    if (!rule->token)
        return Admission();
    Admission admission;
    admission.token = sessionToken(head.authorization, head.query);
    admission.uid = config->sessions.validateSession(admission.token);
    if (admission.uid == 0)
        return Admission::refuse(401, QStringLiteral("InvalidToken"));
    return admission;
}

void HttpServer::finish(const ApiRequest &request, const Rule &rule, QHttpServerResponse &&response,
                        QHttpServerResponder &&responder)
{
    logRequest(QLatin1String(rule.methodName), QLatin1String(rule.path),
               rule.handler || rule.later ? int(response.statusCode()) : 200, request.peer,
               request.user ? request.user->uid : 0);
    response.write(std::move(responder));
}

void HttpServer::logRequest(const QString &method, const QString &path, int status, const QHostAddress &peer,
                            int uid)
{
    Q_EMIT requestProcessed(method, path, status);
    qCDebug(lcRequests).noquote() << QStringLiteral("%1 %2 -> %3 peer: %4 uid: %5")
                                         .arg(method, path)
                                         .arg(status)
                                         .arg(peer.toString())
                                         .arg(uid);
}

void HttpServer::setupRoutes()
{
    tcpServer.setAdmit([this](const RequestHead &head, const QHostAddress &peer) { return admitRequest(head, peer); });
    const Rule *rules = ruleFor(QByteArray(), QString());
    for (const Rule *rule = rules; rule->path; ++rule) {
        httpServer.route(QString::fromLatin1(rule->path), rule->method,
                         [this, rule](const QHttpServerRequest &http, QHttpServerResponder &&responder) {
            RequestGate::Ticket ticket = tcpServer.take(responder.socket());
            ApiRequest request{http, nullptr, ticket.admission().peer, ticket.admission().token};
            if (rule->token) {
                // Admitted on its head; the account may be gone since.
                request.user = ticket.admission().uid > 0 ? config->getUser(ticket.admission().uid) : nullptr;
                if (!request.user)
                    return finish(request, *rule, createErrorResponse(401, QStringLiteral("InvalidToken")),
                                  std::move(responder));
            }
            if (rule->later)
                return (this->*rule->later)(request, std::move(responder), std::move(ticket));
            finish(request, *rule, rule->handler ? (this->*rule->handler)(request) : handleOptionsRequest(http),
                   std::move(responder));
        });
    }
    httpServer.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const RequestGate::Ticket ticket = tcpServer.take(responder.socket());
        // The browser client's files; everything under /api/ stays the API's.
        const QString path = request.url().path();
        if (request.method() == QHttpServerRequest::Method::Get && !path.startsWith(QLatin1String("/api/"))) {
            WebFileAnswer file = webFile(path, request.value("Accept-Encoding"), request.value("If-None-Match"),
                                         request.value("Host"), webSocketPort(), previewStyleSource());
            if (file.status != 404) {
                QHttpServerResponse response(file.status == 304 ? QHttpServerResponse::StatusCode::NotModified
                                                                : QHttpServerResponse::StatusCode::Ok);
                if (file.status == 200)
                    response = QHttpServerResponse(file.headers.first().second, file.body);
                for (qsizetype i = 1; i < file.headers.size(); ++i)
                    response.addHeader(file.headers.at(i).first, file.headers.at(i).second);
                if (file.status == 304)
                    response.addHeader(file.headers.first().first, file.headers.first().second);
                response.write(std::move(responder));
                logRequest(QStringLiteral("GET"), path, file.status, ticket.admission().peer, 0);
                return;
            }
        }
        handleNotFound().write(std::move(responder));
        logRequest(QStringLiteral("GET"), request.url().path(), 404, ticket.admission().peer, 0);
    });
}

QHttpServerResponse HttpServer::handlePreviewEndpoint(const ApiRequest &request)
{
    return respond(invoicePreviews(request.user, request.http.body()));
}

QHttpServerResponse HttpServer::handleCustomersEndpoint(const ApiRequest &request)
{
    return respond(customerNames(request.user));
}
