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
#include <QSaveFile>
#include <QSet>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtDebug>

namespace {

// Far above any bank statement; a message over it is refused by the socket itself.
constexpr qint64 maxMessageBytes = 48 * 1024 * 1024;
constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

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

WsMessageOutcome refusal(const char *message)
{
    return WsMessageOutcome{errorReply(message), QByteArray(), QString()};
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

// "ekstre.xlsx" -> "ekstre_<ms>.xlsx"; directories of either kind of slash are dropped. A
// name already taken (two files of one name in the same millisecond) gets "-2", "-3", ...
// after the stamp; the empty file created here keeps the name for the caller.
QString reserveFileName(const QString &dir, const QString &uploaded, qint64 msecs)
{
    QString base = uploaded;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    base.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    const QFileInfo info(base);
    QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    if (stem.isEmpty() || stem == QLatin1String(".."))
        stem = QStringLiteral("upload");
    stem += QLatin1Char('_') + QString::number(msecs);
    for (int n = 1; n < 1000; ++n) {
        QString name = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (file.exists())
            continue;
        qCDebug(lcServer) << "Failed to write WS file to:" << file.fileName() << file.errorString();
        return QString();
    }
    return QString();
}

// The whole file under its reserved name, or nothing: written aside and renamed when complete.
// Unbuffered, so that a short write (full disk, size limit) shows in write()'s count: a
// buffered flush that writes only part of the data reports no error.
bool storeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit() && QFileInfo(path).size() == bytes.size())
        return true;
    file.cancelWriting();
    qCDebug(lcServer) << "Failed to write WS file to:" << path << file.errorString();
    QFile::remove(path);
    return false;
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

QByteArray wsTextFrames(const QByteArray &utf8, qint64 frameBytes)
{
    frameBytes = qMax<qint64>(1, frameBytes);
    const qint64 size = utf8.size();
    const auto continues = [&utf8](qint64 at) { return (uchar(utf8.at(at)) & 0xc0) == 0x80; };
    QByteArray frames;
    frames.reserve(size + (size / frameBytes + 1) * 10);
    qint64 from = 0;
    do {
        // A fragment ends between characters: Qt's receiver refuses a text fragment that
        // ends inside one (close code 1007), although the message as a whole is valid.
        qint64 end = qMin(size, from + frameBytes);
        while (end < size && end > from && continues(end))
            --end;
        if (end == from) {   // a character longer than a fragment: the fragment grows
            end = qMin(size, from + frameBytes);
            while (end < size && continues(end))
                ++end;
        }
        const qint64 length = end - from;
        // FIN on the last fragment; the first is a text frame, the rest continue it.
        frames.append(char((end == size ? 0x80 : 0x00) | (from == 0 ? 0x01 : 0x00)));
        if (length < 126) {
            frames.append(char(length));
        } else if (length <= 0xffff) {
            frames.append(char(126));
            frames.append(char(length >> 8));
            frames.append(char(length & 0xff));
        } else {
            frames.append(char(127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frames.append(char((length >> shift) & 0xff));
        }
        frames.append(utf8.constData() + from, length);
        from = end;
    } while (from < size);
    return frames;
}

bool relayReaches(const QString &destination, const QString &clientType)
{
    return destination.isEmpty() || destination == QLatin1String("all") || clientType.toLower() == destination;
}

WsAdmission admitWebSocket(Config &config, const QUrl &requestUrl, LoginThrottle *throttle, const QHostAddress &peer)
{
    const QUrlQuery query(requestUrl);
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).trimmed();
    const QString pass = query.queryItemValue(QStringLiteral("pass"), QUrl::FullyDecoded).trimmed();
    WsAdmission admission;
    admission.name = normalizedAccountName(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded));
    admission.clientType = query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded).trimmed().toLower();

    admission.uid = config.validateSession(token);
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
            admission.token = config.createSession(admission.uid);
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
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject())
        return refusal("Invalid JSON");
    const QJsonObject object = doc.object();
    if (!object.contains("files"))
        return refusal("Unknown message type");
    if (sender.uid <= 0)
        return refusal("Authenticate first");
    if (sender.filesDir.isEmpty())
        return refusal("User not found");
    const QJsonArray files = object.value("files").toArray();
    if (files.isEmpty())
        return refusal("Missing or empty files array");

    const QString &dir = sender.filesDir;
    if (!QDir().mkpath(dir)) {
        qCDebug(lcServer) << "Failed to create directory for WS files:" << dir;
        return refusal("Could not create files directory");
    }

    QJsonArray relay;
    for (const QJsonValue &value : files) {
        if (!value.isObject())
            continue;
        const QString fileName = value.toObject().value("filename").toString();
        const QString data = value.toObject().value("data").toString();
        const QByteArray bytes = QByteArray::fromBase64(data.toLatin1());
        if (fileName.isEmpty() || bytes.isEmpty() || bytes.size() > maxFileBytes)
            continue;
        const QString path = reserveFileName(dir, fileName, Config::now().toMSecsSinceEpoch());
        if (path.isEmpty() || !storeFile(path, bytes))
            return refusal("Failed to save file");
        relay.append(QJsonObject{{"filename", fileName}, {"data", data}});
    }

    WsMessageOutcome outcome{QJsonObject{{"type", "ok"}}, QByteArray(), QString()};
    if (!relay.isEmpty()) {
        outcome.relay = compact(QJsonObject{{"files", relay}});
        outcome.destination = object.value("destination").toString().trimmed().toLower();
    }
    return outcome;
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
        if (config->validateSession(wsClients.value(socket).token) == 0)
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
