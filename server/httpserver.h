#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QThreadPool>
#include <QTimer>

#include "apianswer.h"
#include "loginthrottle.h"
#include "requestgate.h"
#include "serverlog.h"
#include "wshub.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class Config;
class GoldRates;
class User;
class QWebSocket;
class QWebSocketServer;

// One request as its handler sees it: the user the request gate authenticated (null on
// routes without a token) and the peer.
struct ApiRequest
{
    const QHttpServerRequest &http;
    User *user = nullptr;
    QHostAddress peer;
    QString token;   // the session of a token route
};

struct WsClientInfo
{
    int userId = 0;
    QString clientType;   // lower-cased "client" query item, e.g. "desktop"
    QString token;        // the session it was admitted with; ending the session closes it
    QString peer;         // address:port, read while the socket still knows it
    QPointer<QTcpSocket> tcp;  // the connection under the socket, where relays are queued
    qint64 lastProgress = 0;   // when its send queue last moved (ms of the hub's clock)
    QStringList pending;       // messages received, not yet handled
    bool working = false;      // one of its messages is being handled
    qint64 written = 0;        // bytes its connection has handed to the system
    // Relays queued on it, by the stream offset where each ends: delivered once `written`
    // passes it, undelivered when the connection goes first.
    QList<QPair<qint64, quint64>> relays;
};

// Bounds of what the hub queues for connections that read slowly or not at all; the
// "limits.*" parameters of conf.db replace them.
struct WsLimits
{
    qint64 peerQueue = 64 * 1024 * 1024;      // unsent bytes of one connection
    qint64 accountQueue = 96 * 1024 * 1024;   // unsent bytes of one account's connections
    qint64 totalQueue = 256 * 1024 * 1024;    // unsent bytes of all connections
    int stallMs = 60000;                      // unsent bytes that do not move for this long
    int handshakeMs = 5000;                   // a connection that has not finished its handshake
    int connections = 2048;                   // connections of the hub's port, handshakes included
    int handshakesPerPeer = 16;               // unfinished handshakes of one address
};

// The server mode: REST API on the listen port, WebSocket hub on the port plus 100.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    HttpServer(const QString &host, quint16 port, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen();
    void close();
    bool isListening() const;
    QHostAddress serverAddress() const { return host; }
    quint16 serverPort() const { return port; }
    quint16 webSocketPort() const { return quint16(port + 100); }

    // The session token of a parsed request. Qt trims header values, so a header of blanks
    // reads as none here; the request gate reads the raw header and refuses it.
    static QString getTokenFromRequest(const QHttpServerRequest &request);
    static QHttpServerResponse createJsonResponse(const QJsonArray &array, int status);
    // The same for a body already written as compact JSON.
    static QHttpServerResponse createJsonResponse(const QByteArray &json, int status);
    // The status line and headers createJsonResponse gives a body of `length` bytes, for a
    // body the caller writes itself.
    static void writeJsonHead(QHttpServerResponder &responder, qint64 length, int status,
                              const QByteArray &encoding = QByteArray());
    // The error object of `error`, with the keys of `detail` too.
    static QHttpServerResponse createErrorResponse(int status, const QString &error,
                                                   const QJsonObject &detail = QJsonObject());
    // The HTTP form of an endpoint's answer.
    static QHttpServerResponse respond(const ApiAnswer &answer);
    static void addCorsHeaders(QHttpServerResponse &response);
    static QHttpServerResponse handleOptionsRequest(const QHttpServerRequest &request);
    static QHttpServerResponse handleNotFound();

    std::unique_ptr<Config> config;
    std::unique_ptr<GoldRates> rates;

Q_SIGNALS:
    void serverStarted(const QHostAddress &address, quint16 port);
    void serverStopped();
    void requestProcessed(const QString &method, const QString &path, int statusCode);
    void error(const QString &errorString);

public Q_SLOTS:
    void cleanupOldSessions();

private:
    struct Rule;
    // The rule of a method and decoded path; null for a request only the 404 answers.
    static const Rule *ruleFor(const QByteArray &method, const QString &path);
    void setupRoutes();
    // Upload folders of the earlier, name-based scheme moved to the account numbers.
    void migrateFolders();
    // The gate's word on a request head: a token route needs a valid session.
    Admission admitRequest(const RequestHead &head, const QHostAddress &peer);
    // The request log: requestProcessed, and a line of lcRequests with the peer and user.
    void logRequest(const QString &method, const QString &path, int status, const QHostAddress &peer, int uid);
    void finish(const ApiRequest &request, const Rule &rule, QHttpServerResponse &&response,
                QHttpServerResponder &&responder);

    // Each handler reads the request's parts and answers with the plain function of its
    // endpoint (accountendpoints.h, parseendpoints.h, invoiceendpoints.h).
    // Account, settings, currency and integrations.
    QHttpServerResponse handleLoginEndpoint(const ApiRequest &request);
    QHttpServerResponse handleLogoutEndpoint(const ApiRequest &request);
    QHttpServerResponse handleSettingsEndpoint(const ApiRequest &request);
    QHttpServerResponse handleSaveSettingsEndpoint(const ApiRequest &request);
    void handleCurrencyEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                                RequestGate::Ticket &&ticket);
    QHttpServerResponse handleIntegrationsEndpoint(const ApiRequest &request);
    QHttpServerResponse handleSocketsEndpoint(const ApiRequest &request);
    // Liveness and the store's state, without a token (healthendpoint.h).
    QHttpServerResponse handleHealthEndpoint(const ApiRequest &request);

    // Statements and single payments. An upload is one job: read, its missing rates fetched,
    // priced off the main thread, and answered when done; its responder and gate ticket wait
    // in `waiting` meanwhile.
    void handleParseEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                             RequestGate::Ticket &&ticket);
    struct StatementJob;
    void readUpload(const std::shared_ptr<StatementJob> &import);
    void priceUpload(const std::shared_ptr<StatementJob> &import);
    // Starts a task on importPool unless the server has closed.
    void startImport(std::function<void()> task);
    // Parks the request until answerLater; the job's number.
    quint64 park(const ApiRequest &request, QHttpServerResponder &&responder, RequestGate::Ticket &&ticket,
                 const char *path, bool large = false);
    // An answer that needs the gold rates of some days: `answer` is asked with the stored
    // rates; when it names days without one, they are fetched and it is asked once more.
    using RatedAnswer = std::function<ApiAnswer(QList<QByteArray> *missing)>;
    void answerWithRates(const ApiRequest &request, QHttpServerResponder &&responder, RequestGate::Ticket &&ticket,
                         const char *path, const RatedAnswer &answer);
    // `json` set: the body of a successful answer, written as it is.
    void answerLater(quint64 job, const ApiAnswer &answer, const QByteArray &json,
                     const QByteArray &encoding = QByteArray());
    // Writes a large answer as the socket drains; the pages go back once it is out.
    void feedAnswer(QHttpServerResponder &responder, QTcpSocket *socket, const QByteArray &json,
                    const QByteArray &encoding);
    void handleCalcEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                            RequestGate::Ticket &&ticket);
    // Invoices through the user's integrator, answered once the integrator has answered;
    // the main thread serves other requests meanwhile.
    void handlePrepareEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                               RequestGate::Ticket &&ticket);
    void handleActionEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                              RequestGate::Ticket &&ticket);
    // Keeps the responder until `start`'s answer comes, now or later.
    void answerWhenDone(const ApiRequest &request, const QString &path, QHttpServerResponder &&responder,
                        RequestGate::Ticket &&ticket, const std::function<void(std::function<void(const ApiAnswer &)>)> &start);
    // What the browser client shows beyond rows: invoice preview pages, customer names.
    QHttpServerResponse handlePreviewEndpoint(const ApiRequest &request);
    QHttpServerResponse handleCustomersEndpoint(const ApiRequest &request);

    // WebSocket hub.
    void onWebSocketTcpConnection();
    void onWebSocketNewConnection();
    void onWebSocketTextMessage(QWebSocket *socket, const QString &message);
    void onWebSocketDisconnected(QWebSocket *socket);
    void startWebSocketMessage(QWebSocket *socket);
    // `frames`: the relay as wsTextFrames() frames it, empty when nothing is relayed.
    void finishWebSocketMessage(QWebSocket *socket, int uid, const WsMessageOutcome &outcome,
                                const QByteArray &frames);
    // Queues a relay for a peer (true), or not: a peer that does not read is closed, and
    // when the server's queues are full the relay waits for no one.
    bool relayTo(QWebSocket *peer, const QByteArray &frames, quint64 relay);
    // A relay reached a peer's system buffers, or not; the sender's reply goes once each peer
    // has settled.
    void relaySettled(quint64 relay, bool delivered);
    void settleRelays(QWebSocket *peer);
    void dropRelays(WsClientInfo &info);
    struct RelayWait
    {
        QPointer<QWebSocket> sender;
        QJsonObject reply;   // the reply when every peer got it
        int left = 0;
        int delivered = 0;
        int undelivered = 0;
        bool asking = true;   // its peers are still being given the relay
    };
    QHash<quint64, RelayWait> relayWaits;
    quint64 relayCount = 0;
    void replyToSender(const RelayWait &wait);
    void closeWebSocket(QWebSocket *socket, const char *why);
    void sweepWebSockets();
    // Closes the user's connections whose session has ended (logout, password change).
    void closeEndedWebSockets(int uid);

    RequestGate tcpServer;
    QHttpServer httpServer;
    QHostAddress host;
    quint16 port = 0;
    QTimer cleanupTimer;
    LoginThrottle loginThrottle;
    LogLimiter logLimiter;
    QElapsedTimer logClock;
    QTimer logWindows;
    QThreadPool importPool;
    QThreadPool hubPool;   // decodes and stores the hub's uploads
    struct Waiting
    {
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket;
        RequestGate::Ticket ticket;
        QHostAddress peer;
        int uid = 0;
        bool large = false;
        QString method;
        QString path;
    };
    std::unordered_map<quint64, Waiting> waiting;
    quint64 jobs = 0;
    // Declared before wsListener, which deletes the sockets still in it when it goes.
    struct Handshake
    {
        QTcpSocket *tcp = nullptr;
        qint64 since = 0;   // ms of wsClock
        QString peer;       // the address, for the per-peer bound
    };
    QHash<QString, Handshake> wsHandshakes;   // by address:port, until wsServer admits them
    QHash<QString, int> wsHandshakesFrom;     // by address
    std::deque<QPair<QString, QTcpSocket *>> wsHandshakeOrder;   // oldest first; some gone already
    QHash<QString, Handshake>::iterator forgetHandshake(QHash<QString, Handshake>::iterator it);
    QTimer wsHandshakeSweeper;
    void sweepHandshakes();
    QTcpServer wsListener;
    QWebSocketServer *wsServer = nullptr;
    QMap<QWebSocket *, WsClientInfo> wsClients;
    QMap<int, QList<QWebSocket *>> userSockets;
    WsLimits wsLimits;
    QTimer wsSweeper;
    QElapsedTimer wsClock;
    bool closed = false;
    // Guards the start of imports against close(): the rate thread hands jobs back to the pool.
    std::mutex importsMutex;
    bool importsOpen = true;
};
