#pragma once

#include "parser/statementimport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class Config;
class QWebSocket;

// The WebSocket address of a linked server: "wss" for an https server, the server's port
// (14441 when it names none) plus 100, path "/ws", and the credentials as query items.
// Empty when there is no server address.
QUrl linkUrl(const QString &serverUrl, const QString &token, const QString &name, const QString &pass);

// What one message from the server asks of the desktop.
struct LinkMessage
{
    enum Kind { Ignored, Accepted, Refused, Relay };
    Kind kind = Ignored;
    QString token;                 // Accepted: the session token in force, when given
    bool invalidToken = false;     // Refused: the stored token is no good
    QList<StatementFile> files;    // Relay: the readable files
    int count = 0;                 // Relay: files announced, readable or not
};
LinkMessage readLinkMessage(const QString &text);

// The relay question: "Dosya yükleme talebi geldi..." for one file, with the count for more.
QString relayQuestion(int count);

// One WebSocket link from the desktop to a configured server. It logs in with the stored
// server token or the user's name and password as client "desktop", keeps the token the
// server hands out, and opens itself again 10 seconds after it was lost. Statements that
// the user's other clients upload arrive as relayed().
class ServerLink : public QObject
{
    Q_OBJECT

public:
    explicit ServerLink(Config &config, QObject *parent = nullptr);
    ~ServerLink() override;

    // (Re)opens the link; does nothing without a server address or credentials, or while it is up.
    void connectWebSocket();
    void onWebSocketMessage(const QString &text);
    bool isConnected() const;
    // Largest message accepted from the server; a larger one closes the link.
    qint64 maxMessageBytes = 48 * 1024 * 1024;

    int retryMs = 10000;

Q_SIGNALS:
    // Readable statement files of one relay, with the number of files the relay announced.
    void relayed(const QList<StatementFile> &files, int count);
    void connectedChanged(bool connected);

private:
    void drop();
    void onDisconnected();

    Config &config;
    QPointer<QWebSocket> socket;
    QTimer retry;
};
