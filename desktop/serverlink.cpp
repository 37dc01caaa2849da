/*
 * Builds the WebSocket address of a linked server, reads its JSON messages, and keeps one
 * ServerLink socket open. connectWebSocket takes the address and the token or credentials from
 * Config and opens a socket. Each text message goes through readLinkMessage, whose kind decides
 * the next step: store a new token, drop the link after a refusal, or emit relayed(). A disconnect
 * and a refusal both clear the socket pointer, emit connectedChanged(false) and start the
 * single-shot retry timer, whose timeout calls connectWebSocket again.
 */
#include "serverlink.h"

#include "config/config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// Port used when the server address names none, so such a server is reached on 14441 + 100 =
// 14541.
constexpr int defaultServerPort = 14441;
constexpr int hubPortOffset = 100;

} // namespace

QUrl linkUrl(const QString &serverUrl, const QString &token, const QString &name, const QString &pass)
{
    // An empty or hostless address gives an invalid QUrl, which connectWebSocket treats as nothing
    // to open.
    if (serverUrl.isEmpty())
        return QUrl();
    const QUrl server(serverUrl);
    if (!server.isValid() || server.host().isEmpty())
        return QUrl();
    QUrl url;
    // Only "https" maps to "wss"; "http", any other scheme and no scheme all give "ws".
    url.setScheme(server.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(server.host());
    url.setPort(server.port(defaultServerPort) + hubPortOffset);
    url.setPath(QStringLiteral("/ws"));
    QUrlQuery query;
    // A stored token replaces name and password entirely. Without one, the password goes out as
    // unpadded base64url, e.g. "ab" becomes "YWI".
    if (!token.isEmpty()) {
        query.addQueryItem(QStringLiteral("token"), token);
    } else {
        query.addQueryItem(QStringLiteral("name"), name);
        const QByteArray encoded =
            pass.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        query.addQueryItem(QStringLiteral("pass"), QString::fromLatin1(encoded));
    }
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("desktop"));
    // Base64url and tokens hold no character that needs escaping but '-' and '_'.
    url.setQuery(query.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

LinkMessage readLinkMessage(const QString &text)
{
    LinkMessage message;
    // Invalid JSON and non-object documents such as arrays leave the message Ignored.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return message;
    const QJsonObject o = doc.object();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("ok")) {
        message.kind = LinkMessage::Accepted;
        message.token = o.value(QStringLiteral("token")).toString();
        return message;
    }
    if (type == QLatin1String("error")) {
        message.kind = LinkMessage::Refused;
        // Only the exact message "InvalidToken" marks the token bad; any other error refuses
        // without clearing it.
        message.invalidToken = o.value(QStringLiteral("message")).toString() == QLatin1String("InvalidToken");
        return message;
    }
    // An object with any other type is ignored; only an object without a type can be a relay.
    if (o.contains(QStringLiteral("type")))
        return message;
    const QJsonArray files = o.value(QStringLiteral("files")).toArray();
    if (files.isEmpty())
        return message;
    // count covers every array entry, including those skipped below: three announced files with
    // one unreadable give count 3 and two files.
    message.count = int(files.size());
    for (const QJsonValue &value : files) {
        if (!value.isObject())
            continue;
        const QJsonObject file = value.toObject();
        const auto decoded = QByteArray::fromBase64Encoding(file.value(QStringLiteral("data")).toString().toLatin1());
        if (!decoded || decoded.decoded.isEmpty())
            continue;
        // Only what reads as a statement is offered; the rest is dropped without a word.
        if (statementText(decoded.decoded).isEmpty())
            continue;
        message.files.append({file.value(QStringLiteral("filename")).toString(), decoded.decoded});
    }
    // When no file survives, kind stays Ignored although count is set, so nothing is emitted.
    if (!message.files.isEmpty())
        message.kind = LinkMessage::Relay;
    return message;
}

QString relayQuestion(int count)
{
    return count == 1 ? QStringLiteral("Dosya yükleme talebi geldi. Tabloya işlensin mi?")
                      : QStringLiteral("%1 dosya yükleme talebi geldi. Tabloya işlensin mi?").arg(count);
}

ServerLink::ServerLink(Config &config, QObject *parent) : QObject(parent), config(config)
{
    // Single-shot: each loss schedules one attempt, and a failed attempt schedules the next
    // through onDisconnected.
    retry.setSingleShot(true);
    retry.setTimerType(Qt::CoarseTimer);
    connect(&retry, &QTimer::timeout, this, &ServerLink::connectWebSocket);
}

ServerLink::~ServerLink()
{
    if (socket) {
        // Signals are cut before the abort so its disconnected signal cannot reach onDisconnected
        // and restart the timer during destruction.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool ServerLink::isConnected() const
{
    // A socket that is still connecting reports false here.
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

void ServerLink::connectWebSocket()
{
    const User &user = config.localUser;
    // A link still being opened counts as up: its failure ends in a retry of its own.
    const bool opening = socket && socket->state() != QAbstractSocket::UnconnectedState;
    // Opening needs an address plus either a token or a ready user.
    if (config.serverUrl.isEmpty() || (config.serverToken.isEmpty() && !user.ready()) || opening)
        return;
    const QUrl url = linkUrl(config.serverUrl, config.serverToken, user.name, user.pass);
    if (!url.isValid())
        return;
    // Any leftover unconnected socket is closed and a pending retry cancelled, so only one attempt
    // runs.
    drop();
    retry.stop();
    auto *next = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    // Both frame and message size are capped at maxMessageBytes.
    next->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    next->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
    connect(next, &QWebSocket::textMessageReceived, this, &ServerLink::onWebSocketMessage);
    connect(next, &QWebSocket::disconnected, this, &ServerLink::onDisconnected);
    // connectedChanged(true) is emitted only once the handshake completes.
    connect(next, &QWebSocket::connected, this, [this] { Q_EMIT connectedChanged(true); });
    socket = next;
    next->open(url);
}

void ServerLink::drop()
{
    if (!socket)
        return;
    QWebSocket *old = socket;
    // The pointer is cleared and signals cut first, so the close does not run onDisconnected;
    // deleteLater allows drop to run inside the socket's own signal.
    socket = nullptr;
    old->disconnect(this);
    old->close(QWebSocketProtocol::CloseCodeNormal, QString());
    old->deleteLater();
}

void ServerLink::onDisconnected()
{
    auto *gone = qobject_cast<QWebSocket *>(sender());
    // A disconnect from a socket that is no longer current is ignored; with no sender the current
    // socket is treated as lost.
    if (gone && gone != socket)
        return;
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
        socket = nullptr;
    }
    Q_EMIT connectedChanged(false);
    retry.start(retryMs);
}

void ServerLink::onWebSocketMessage(const QString &text)
{
    const LinkMessage message = readLinkMessage(text);
    switch (message.kind) {
    case LinkMessage::Ignored:
        return;
    case LinkMessage::Accepted:
        // The config is written only when the server hands out a different, non-empty token.
        if (!message.token.isEmpty() && message.token != config.serverToken)
            config.setServerToken(message.token);
        return;
    case LinkMessage::Refused:
        // Clearing the token makes the next attempt log in with name and password.
        if (message.invalidToken)
            config.setServerToken(QString());
        // The close is the server's answer too: the retry comes after it.
        if (socket) {
            // The signals are cut here, so onDisconnected will not run; this branch reports the
            // loss and starts the retry itself.
            QWebSocket *refused = socket;
            socket = nullptr;
            refused->disconnect(this);
            refused->close(QWebSocketProtocol::CloseCodeNormal, QString());
            refused->deleteLater();
            Q_EMIT connectedChanged(false);
            retry.start(retryMs);
        }
        return;
    case LinkMessage::Relay:
        Q_EMIT relayed(message.files, message.count);
        return;
    }
}
