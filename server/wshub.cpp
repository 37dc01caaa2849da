// The WebSocket hub: clients of one user upload statement files, which are stored
// under the user's folder and relayed to the user's other connections.
#include "wshub.h"
#include "httpserver.h"
#include "loginthrottle.h"
#include "requestlimits.h"
#include "serverlog.h"

#include "config/config.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtDebug>

namespace {

// Far above any bank statement; a message over it is refused by the socket itself.
constexpr qint64 maxMessageBytes = 48 * 1024 * 1024;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void sendJson(QWebSocket *socket, const QJsonObject &object)
{
    socket->sendTextMessage(QString::fromUtf8(compact(object)));
}

QJsonObject errorReply(const char *message)
{
    return QJsonObject{{"type", "error"}, {"message", QLatin1String(message)}};
}

QString peerText(const QWebSocket *socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// A single folder name that cannot climb out of its parent.
bool isSafeFolderName(const QString &name)
{
    static const QRegularExpression safe(QStringLiteral("^[\\w@+\\-. ]+$"), QRegularExpression::UseUnicodePropertiesOption);
    return safe.match(name).hasMatch() && !name.startsWith(QLatin1Char('.')) && name.trimmed() == name;
}

} // namespace

QString userFolderName(int uid)
{
    return QStringLiteral("uid=%1").arg(uid);
}

QString userFilesDir(const User &user)
{
    return Config::dataPath(QStringLiteral("files/")) + userFolderName(user.uid) + QLatin1Char('/')
           + Config::now().date().toString(QStringLiteral("ddMMyyyy"));
}

FolderMigration migrateUploadFolders(const QString &filesDir, const QList<QPair<int, QString>> &accounts)
{
    FolderMigration result;
    QDir files(filesDir);
    if (!files.exists())
        return result;
    // Who may have written each folder of the old scheme: the account of that name, or the
    // account of that number whose name made no folder.
    QHash<QString, QSet<int>> writers;
    for (const auto &[uid, name] : accounts) {
        if (uid <= 0)
            continue;
        if (!name.isEmpty() && isSafeFolderName(name))
            writers[name].insert(uid);
        else
            writers[QStringLiteral("user_%1").arg(uid)].insert(uid);
    }
    for (const QString &folder : files.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (folder.startsWith(QLatin1String("uid=")))
            continue;
        const QSet<int> owners = writers.value(folder);
        const QString target = owners.size() == 1 ? userFolderName(*owners.cbegin()) : QString();
        if (target.isEmpty() || files.exists(target) || !files.rename(folder, target))
            result.kept.append(folder);
        else
            result.moved.append(folder);
    }
    return result;
}


WsAdmission admitWebSocket(Config &config, const QUrl &requestUrl, LoginThrottle *throttle, const QHostAddress &peer)
{
    const QUrlQuery query(requestUrl);
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).trimmed();
    const QString pass = query.queryItemValue(QStringLiteral("pass"), QUrl::FullyDecoded).trimmed();
    WsAdmission admission;
    admission.name = normalizedAccountName(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded));
    admission.clientType = query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded).trimmed().toLower();

    admission.uid = config.sessions.validateSession(token);
    admission.token = token;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString password = QString::fromUtf8(QByteArray::fromBase64(pass.toLatin1(), QByteArray::Base64UrlEncoding));
    // Names and passwords out of bounds open no account here either, and are not looked up.
    const bool bounded = RequestLimits::accountNameProblem(admission.name).isEmpty()
                         && RequestLimits::passwordProblem(pass, password).isEmpty();
    if (!bounded)
        admission.name = admission.name.left(RequestLimits::accountNameChars);
    if (admission.uid == 0 && bounded && !admission.name.isEmpty()
        && (!throttle || throttle->waitFor(admission.name, peer, now) == 0)) {
        if (User *user = config.getUser(admission.name, password)) {
            admission.uid = user->uid;
            admission.token = config.sessions.createSession(admission.uid);
            if (throttle)
                throttle->succeeded(admission.name, peer, now);
        } else if (throttle) {
            throttle->failed(admission.name, peer, now);
        }
    }
    if (admission.uid == 0) {
        admission.token.clear();
        admission.tellInvalidToken = !token.isEmpty();
    }
    return admission;
}

WsSender wsSender(Config &config, int uid)
{
    WsSender sender{uid, QString()};
    if (uid > 0) {
        if (const User *user = config.getUser(uid))
            sender.filesDir = userFilesDir(*user);
    }
    return sender;
}

WsMessageOutcome receiveWsMessage(Config &config, int uid, const QString &message)
{
    return receiveWsMessage(wsSender(config, uid), message);
}

WsMessageOutcome receiveWsMessage(const WsSender &sender, const QString &message)
{
    return receiveWsMessage(sender, message, Config::now().toMSecsSinceEpoch());
}


void HttpServer::onWebSocketTcpConnection()
{
    // The hub's own listener hands each connection to wsServer for the handshake and keeps
    // its TCP socket, so that a relay's frames can be queued on it as they are.
    while (QTcpSocket *tcp = wsListener.nextPendingConnection()) {
        const QString address = peerKey(tcp->peerAddress());
        // A full port makes room by closing the handshake begun first: a client finishes its
        // handshake at once, a connection that sends nothing is an attacker's.
        while (wsHandshakes.size() + wsClients.size() >= wsLimits.connections && !wsHandshakeOrder.empty()) {
            const auto [oldKey, old] = wsHandshakeOrder.front();
            wsHandshakeOrder.pop_front();
            const auto oldest = wsHandshakes.find(oldKey);
            if (oldest == wsHandshakes.end() || oldest->tcp != old)
                continue;   // gone already
            forgetHandshake(oldest);
            old->abort();
            old->deleteLater();
        }
        if (wsHandshakes.size() + wsClients.size() >= wsLimits.connections
            || wsHandshakesFrom.value(address) >= wsLimits.handshakesPerPeer) {
            if (logLimiter.admit(QStringLiteral("WebSocket connection refused: too many connections"), logClock.elapsed()))
                qCInfo(lcServer).noquote() << "WebSocket connection refused: too many connections, peer:" << address;
            tcp->abort();
            tcp->deleteLater();
            continue;
        }
        const QString key = QStringLiteral("%1:%2").arg(tcp->peerAddress().toString()).arg(tcp->peerPort());
        if (const auto stale = wsHandshakes.find(key); stale != wsHandshakes.end())
            forgetHandshake(stale);
        wsHandshakes.insert(key, Handshake{tcp, wsClock.elapsed(), address});
        ++wsHandshakesFrom[address];
        wsHandshakeOrder.emplace_back(key, tcp);
        connect(tcp, &QObject::destroyed, this, [this, key, tcp] {
            if (const auto it = wsHandshakes.find(key); it != wsHandshakes.end() && it->tcp == tcp)
                forgetHandshake(it);
        });
        wsServer->handleConnection(tcp);
    }
}

QHash<QString, HttpServer::Handshake>::iterator HttpServer::forgetHandshake(QHash<QString, Handshake>::iterator it)
{
    if (const auto from = wsHandshakesFrom.find(it->peer); from != wsHandshakesFrom.end() && --from.value() <= 0)
        wsHandshakesFrom.erase(from);
    return wsHandshakes.erase(it);
}

void HttpServer::sweepHandshakes()
{
    // Qt times a handshake out only on connections its own listener accepted.
    const qint64 now = wsClock.elapsed();
    QList<QTcpSocket *> late;
    for (auto it = wsHandshakes.begin(); it != wsHandshakes.end();) {
        if (now - it->since > wsLimits.handshakeMs) {
            late.append(it->tcp);
            it = forgetHandshake(it);
        } else {
            ++it;
        }
    }
    while (!wsHandshakeOrder.empty()) {
        const auto it = wsHandshakes.constFind(wsHandshakeOrder.front().first);
        if (it != wsHandshakes.cend() && it->tcp == wsHandshakeOrder.front().second)
            break;
        wsHandshakeOrder.pop_front();
    }
    for (QTcpSocket *tcp : std::as_const(late)) {
        tcp->abort();
        tcp->deleteLater();
    }
    if (!late.isEmpty() && logLimiter.admit(QStringLiteral("WebSocket handshake timed out"), logClock.elapsed()))
        qCInfo(lcServer).noquote() << "WebSocket handshake timed out:" << late.size() << "connection(s) closed";
}

void HttpServer::onWebSocketNewConnection()
{
    QWebSocket *socket = wsServer->nextPendingConnection();
    if (!socket)
        return;
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
    // The address is gone once the socket is closed: read it first.
    const QString peer = peerText(socket);
    QPointer<QTcpSocket> tcp;
    if (const auto it = wsHandshakes.find(peer); it != wsHandshakes.end()) {
        tcp = it->tcp;
        forgetHandshake(it);
    }
    // The socket uses its connection until it is deleted, even when the listener goes first.
    if (tcp)
        tcp->setParent(socket);

    const WsAdmission admission = admitWebSocket(*config, socket->requestUrl(), &loginThrottle, socket->peerAddress());
    if (admission.uid == 0) {
        if (admission.tellInvalidToken)
            sendJson(socket, errorReply("InvalidToken"));
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Unauthorized or invalid credentials"));
        socket->deleteLater();
        QString line = QStringLiteral("WebSocket client connection refused, peer: ") + peer;
        if (!admission.name.isEmpty())
            line += QStringLiteral(" name: ") + admission.name;
        if (logLimiter.admit(QStringLiteral("WebSocket client connection refused"), logClock.elapsed()))
            qCInfo(lcServer).noquote() << line;
        return;
    }

    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onWebSocketDisconnected(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &message) { onWebSocketTextMessage(socket, message); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        if (auto it = wsClients.find(socket); it != wsClients.end())
            it->lastProgress = wsClock.elapsed();
    });
    // What the connection has handed to the system, Qt's own frames and the relays alike.
    if (tcp) {
        connect(tcp, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
            if (auto it = wsClients.find(socket); it != wsClients.end()) {
                it->written += bytes;
                settleRelays(socket);
            }
        });
    }
    WsClientInfo client{admission.uid, admission.clientType, admission.token, peer, tcp, wsClock.elapsed()};
    // What the handshake left unsent is counted when it goes out: the stream starts behind it.
    client.written = tcp ? -tcp->bytesToWrite() : 0;
    wsClients.insert(socket, client);
    userSockets[admission.uid].append(socket);
    sendJson(socket, QJsonObject{{"type", "ok"}, {"token", admission.token}});
    // A client that reconnects in a loop logs once a minute.
    if (logLimiter.admit(QStringLiteral("WebSocket client connected, uid=%1").arg(admission.uid), logClock.elapsed()))
        qCInfo(lcServer).noquote() << "WebSocket client connected, " << "peer:" << peer
                                   << QStringLiteral(" uid=%1").arg(admission.uid) << " client=" + admission.clientType;
}

void HttpServer::onWebSocketTextMessage(QWebSocket *socket, const QString &message)
{
    const auto it = wsClients.find(socket);
    if (it == wsClients.end())
        return;
    // A connection's messages are handled one after the other; one that sends faster than
    // they are stored is closed rather than queued without end: a few full-size uploads or
    // many small messages may wait.
    it->pending.append(message);
    qint64 waitingBytes = 0;
    for (const QString &text : std::as_const(it->pending))
        waitingBytes += text.size() * qint64(sizeof(QChar));
    if (it->pending.size() > 64 || waitingBytes > 3 * maxMessageBytes * qint64(sizeof(QChar))) {
        it->pending.clear();
        closeWebSocket(socket, "it sends faster than its files are stored");
        return;
    }
    if (!it->working)
        startWebSocketMessage(socket);
}

void HttpServer::startWebSocketMessage(QWebSocket *socket)
{
    WsClientInfo &info = wsClients[socket];
    info.working = true;
    const QString message = info.pending.takeFirst();
    const WsSender sender = wsSender(*config, info.userId);
    const QPointer<QWebSocket> guard(socket);
    const qint64 frameBytes = qint64(socket->outgoingFrameSize());
    // Decoding, storing and framing a large upload stay off the event loop; hubPool is
    // drained before the server goes (close()).
    HttpServer *self = this;
    hubPool.start([self, guard, socket, sender, message, frameBytes] {
        WsMessageOutcome outcome = receiveWsMessage(sender, message);
        const QByteArray frames = outcome.relay.isEmpty() ? QByteArray() : wsTextFrames(outcome.relay, frameBytes);
        outcome.relay = QByteArray();
        QMetaObject::invokeMethod(self, [self, guard, socket, sender, outcome, frames] {
            self->finishWebSocketMessage(guard ? socket : nullptr, sender.uid, outcome, frames);
        }, Qt::QueuedConnection);
    });
}

void HttpServer::finishWebSocketMessage(QWebSocket *socket, int uid, const WsMessageOutcome &outcome,
                                        const QByteArray &frames)
{
    // The sender hears once every peer has its copy in its system buffers, or has gone
    // without it; its next message waits until then.
    const quint64 relay = ++relayCount;
    relayWaits.insert(relay, RelayWait{socket, outcome.reply, 0, 0, 0, true});
    if (!frames.isEmpty()) {
        // Copied: a peer that does not read is closed on the way, which changes the list.
        const QList<QWebSocket *> peers = userSockets.value(uid);
        for (QWebSocket *peer : peers) {
            if (peer == socket || !relayReaches(outcome.destination, wsClients.value(peer).clientType))
                continue;
            ++relayWaits[relay].left;
            if (!relayTo(peer, frames, relay))
                relaySettled(relay, false);
        }
    }
    const auto it = relayWaits.find(relay);
    it->asking = false;
    if (it->left == 0) {
        const RelayWait wait = it.value();
        relayWaits.erase(it);
        replyToSender(wait);
    }
}

void HttpServer::relaySettled(quint64 relay, bool delivered)
{
    const auto it = relayWaits.find(relay);
    if (it == relayWaits.end())
        return;
    ++(delivered ? it->delivered : it->undelivered);
    if (--it->left > 0 || it->asking)
        return;
    const RelayWait wait = it.value();
    relayWaits.erase(it);
    replyToSender(wait);
}

void HttpServer::replyToSender(const RelayWait &wait)
{
    QWebSocket *socket = wait.sender.data();
    const auto it = socket ? wsClients.find(socket) : wsClients.end();
    if (it == wsClients.end())
        return;
    // Stored, but not delivered to every connection it was meant for: never an "ok".
    if (wait.undelivered > 0)
        sendJson(socket, QJsonObject{{"type", "error"}, {"message", "Relay not delivered"}, {"stored", true},
                                     {"delivered", wait.delivered}, {"undelivered", wait.undelivered}});
    else
        sendJson(socket, wait.reply);
    it->working = false;
    if (!it->pending.isEmpty())
        startWebSocketMessage(socket);
}

void HttpServer::settleRelays(QWebSocket *peer)
{
    const auto it = wsClients.find(peer);
    if (it == wsClients.end())
        return;
    QList<quint64> done;
    while (!it->relays.isEmpty() && it->relays.first().first <= it->written)
        done.append(it->relays.takeFirst().second);
    for (const quint64 relay : std::as_const(done))
        relaySettled(relay, true);
}

void HttpServer::dropRelays(WsClientInfo &info)
{
    const QList<QPair<qint64, quint64>> relays = std::exchange(info.relays, {});
    for (const auto &[end, relay] : relays)
        relaySettled(relay, false);
}

bool HttpServer::relayTo(QWebSocket *peer, const QByteArray &frames, quint64 relay)
{
    const qint64 bytes = frames.size();
    // An empty queue takes any message; a backlog is what is bounded.
    const qint64 queued = peer->bytesToWrite();
    if (queued > 0 && queued + bytes > wsLimits.peerQueue) {
        closeWebSocket(peer, "its send queue is full");
        return false;
    }
    // Each account has its own budget: connections that do not read close only their own.
    const int uid = wsClients.value(peer).userId;
    qint64 account = 0;
    for (QWebSocket *mine : userSockets.value(uid))
        account += mine->bytesToWrite();
    if (account > 0 && account + bytes > wsLimits.accountQueue) {
        closeWebSocket(peer, "its account's send queues are full");
        return false;
    }
    // The server's room is not this peer's fault: the relay is dropped, the peer stays.
    qint64 total = 0;
    for (auto it = wsClients.cbegin(); it != wsClients.cend(); ++it)
        total += it.key()->bytesToWrite();
    if (total > 0 && total + bytes > wsLimits.totalQueue) {
        if (logLimiter.admit(QStringLiteral("WebSocket relay dropped: the server's send queues are full"),
                             logClock.elapsed()))
            qCInfo(lcServer).noquote() << "WebSocket relay dropped: the server's send queues are full, uid=" << uid;
        return false;
    }
    WsClientInfo &info = wsClients[peer];
    // Gone with its connection, or closing: no data frames after the close frame.
    if (!info.tcp || peer->state() != QAbstractSocket::ConnectedState)
        return false;
    if (queued == 0)
        info.lastProgress = wsClock.elapsed();
    // The socket's buffer shares the frames: one copy of a relay however many peers get it.
    // QWebSocket writes each of its own messages whole, so the frames never fall inside one.
    info.tcp->write(frames);
    info.relays.append({info.written + info.tcp->bytesToWrite(), relay});
    // Already out when the system took the bytes at once.
    settleRelays(peer);
    return true;
}

void HttpServer::closeWebSocket(QWebSocket *socket, const char *why)
{
    const WsClientInfo info = wsClients.value(socket);
    qCInfo(lcServer).noquote() << QStringLiteral("WebSocket client closed, peer: %1 uid=%2: %3 (%4 bytes unsent)")
                                      .arg(info.peer)
                                      .arg(info.userId)
                                      .arg(QLatin1String(why))
                                      .arg(socket->bytesToWrite());
    // Its queue is what is wrong: no closing handshake behind it.
    if (auto it = wsClients.find(socket); it != wsClients.end())
        dropRelays(it.value());
    socket->abort();
}

void HttpServer::sweepWebSockets()
{
    const qint64 now = wsClock.elapsed();
    QList<QWebSocket *> stalled;
    for (auto it = wsClients.cbegin(); it != wsClients.cend(); ++it) {
        if (it.key()->bytesToWrite() > 0 && now - it->lastProgress > wsLimits.stallMs)
            stalled.append(it.key());
    }
    for (QWebSocket *socket : std::as_const(stalled))
        closeWebSocket(socket, "it has not read for too long");
}

void HttpServer::closeEndedWebSockets(int uid)
{
    for (QWebSocket *socket : userSockets.value(uid)) {
        if (config->sessions.validateSession(wsClients.value(socket).token) == 0)
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Session ended"));
    }
}

void HttpServer::onWebSocketDisconnected(QWebSocket *socket)
{
    if (auto it = wsClients.find(socket); it != wsClients.end())
        dropRelays(it.value());
    const WsClientInfo info = wsClients.value(socket);
    const int uid = info.userId;
    if (wsClients.remove(socket) > 0) {
        QList<QWebSocket *> &list = userSockets[uid];
        list.removeAll(socket);
        if (list.isEmpty())
            userSockets.remove(uid);
    }
    if (logLimiter.admit(QStringLiteral("WebSocket client disconnected, userId=%1").arg(uid), logClock.elapsed()))
        qCInfo(lcServer).noquote() << "WebSocket client disconnected, " << "peer:" << info.peer
                                   << QStringLiteral(" userId=%1").arg(uid);
    socket->deleteLater();
}
