#pragma once

#include <QHash>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include "apianswer.h"
#include "requestlimits.h"

#include <memory>

class Config;
class User;
class QWebSocket;
class QWebSocketServer;

struct WsClientInfo
{
    int userId = 0;
    QString clientType;   // lower-cased "client" query item, e.g. "desktop"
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

    static QString getTokenFromRequest(const QHttpServerRequest &request);
    static QHttpServerResponse createJsonResponse(const QJsonArray &array, int status);
    static QHttpServerResponse createErrorResponse(int status, const QString &error);
    // The HTTP form of an endpoint's answer.
    static QHttpServerResponse respond(const ApiAnswer &answer);
    static void addCorsHeaders(QHttpServerResponse &response);
    static QHttpServerResponse handleOptionsRequest(const QHttpServerRequest &request);
    static QHttpServerResponse handleNotFound();

    std::unique_ptr<Config> config;

Q_SIGNALS:
    void serverStarted(const QHostAddress &address, quint16 port);
    void serverStopped();
    void requestProcessed(const QString &method, const QString &path, int statusCode);
    void error(const QString &errorString);

public Q_SLOTS:
    void cleanupOldSessions();

private:
    void setupRoutes();
    User *authenticate(const QHttpServerRequest &request);

    // Each handler reads the request's parts and answers with the plain function of its
    // endpoint (accountendpoints.h, parseendpoints.h, invoiceendpoints.h).
    // Account, settings, currency and integrations.
    QHttpServerResponse handleLoginEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleSettingsEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleSaveSettingsEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleCurrencyEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleIntegrationsEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleSocketsEndpoint(const QHttpServerRequest &request);

    // Statements and single payments.
    QHttpServerResponse handleParseEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleCalcEndpoint(const QHttpServerRequest &request);
    // Invoices through the user's integrator.
    QHttpServerResponse handlePrepareEndpoint(const QHttpServerRequest &request);
    QHttpServerResponse handleActionEndpoint(const QHttpServerRequest &request);

    // WebSocket hub.
    void onWebSocketNewConnection();
    void onWebSocketTextMessage(QWebSocket *socket, const QString &message);
    void onWebSocketDisconnected(QWebSocket *socket);

    LimitedTcpServer tcpServer;
    QHttpServer httpServer;
    QHostAddress host;
    quint16 port = 0;
    QTimer cleanupTimer;
    QWebSocketServer *wsServer = nullptr;
    QMap<QWebSocket *, WsClientInfo> wsClients;
    QMap<int, QList<QWebSocket *>> userSockets;
    bool closed = false;
};
