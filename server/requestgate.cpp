#include "requestgate.h"
#include "cors.h"
#include "loginthrottle.h"
#include "requestlimits.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpSocket>
#include <QUrl>

#include <limits>
#include <utility>

namespace {

bool isLeadingBlank(char c)
{
    return c == '\v' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

} // namespace

QByteArray errorResponseBytes(int status, const QString &word, const QByteArray &extraHeaders)
{
    static const QHash<int, QByteArray> reasons{
        {401, "Unauthorized"}, {408, "Request Timeout"}, {411, "Length Required"}, {413, "Payload Too Large"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {503, "Service Unavailable"},
    };
    const QJsonObject body{
        {"error", word},
        {"status", status},
        {"timestamp", QDateTime::currentDateTime().toString(Qt::ISODate).left(19)},
    };
    const QByteArray json = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Error") + "\r\n";
    for (const auto &[name, value] : corsHeaders)
        response += QByteArray(name) + ": " + value + "\r\n";
    const QString date = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    response += "Content-Type: application/json; charset=utf-8\r\n"
                "Server: Corvina-Server/1.0\r\n"
                "Date: " + date.toLatin1() + " GMT\r\n"
                + extraHeaders + "Connection: close\r\n"
                "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    return response;
}

RequestGate::Ticket::~Ticket()
{
    if (gate)
        gate->release(socket, bytes, peer, open);
}

RequestGate::Ticket::Ticket(Ticket &&other) noexcept
    : gate(std::move(other.gate)), socket(std::move(other.socket)), bytes(other.bytes), peer(std::move(other.peer)),
      open(other.open), admitted(std::move(other.admitted))
{
    other.gate = nullptr;
    other.socket = nullptr;
    other.bytes = 0;
}

RequestGate::Ticket &RequestGate::Ticket::operator=(Ticket &&other) noexcept
{
    if (this != &other) {
        if (gate)
            gate->release(socket, bytes, peer, open);
        gate = std::move(other.gate);
        socket = std::move(other.socket);
        bytes = other.bytes;
        peer = std::move(other.peer);
        open = other.open;
        admitted = std::move(other.admitted);
        other.gate = nullptr;
        other.socket = nullptr;
        other.bytes = 0;
    }
    return *this;
}

RequestGate::RequestGate(QObject *parent) : QTcpServer(parent)
{
    clock.start();
    sweeper.setInterval(1000);
    connect(&sweeper, &QTimer::timeout, this, &RequestGate::sweep);
    sweeper.start();
    // Out of descriptors Qt stops accepting for good; make room and take up again.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketResourceError)
            return;
        for (int i = 0; i < 16 && evictIdle(); ++i) {
        }
        QTimer::singleShot(100, this, [this] { resumeAccepting(); });
    });
}

RequestGate::~RequestGate()
{
    // Sockets outliving the gate must not call back into it.
    for (auto it = watches.cbegin(); it != watches.cend(); ++it)
        it.key()->disconnect(this);
}

QTcpSocket *RequestGate::nextPendingConnection()
{
    while (QTcpSocket *socket = QTcpServer::nextPendingConnection()) {
        if (watches.size() >= limits.maxConnections && !evictIdle() && !evictSlowestHead()) {
            // Every connection is busy with a request: the newest waits its turn elsewhere.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Watch watch;
        watch.lastActivity = now();
        watch.peer = socket->peerAddress();
        watch.peerKey = peerKey(watch.peer);
        watches.insert(socket, watch);
        // Connected before the HTTP server connects its own reader, so this runs first on
        // every arrival and sees the bytes the parser is about to take.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            if (auto it = watches.find(socket); it != watches.end())
                it->lastActivity = now();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        return socket;
    }
    return nullptr;
}

RequestGate::Ticket RequestGate::take(QTcpSocket *socket)
{
    Ticket ticket;
    auto it = watches.find(socket);
    if (it == watches.end() || it->admitted.isEmpty())
        return ticket;
    const Pending pending = it->admitted.takeFirst();
    ticket.gate = this;
    ticket.socket = socket;
    ticket.bytes = pending.bytes;
    ticket.peer = it->peerKey;
    ticket.open = pending.open;
    ticket.admitted = pending.admission;
    ++it->inHandler;
    return ticket;
}

void RequestGate::release(QTcpSocket *socket, qint64 bytes, const QString &peer, bool open)
{
    inFlight -= bytes;
    countBody(peer, -bytes, open);
    if (!socket)
        return;
    if (auto it = watches.find(socket); it != watches.end()) {
        --it->inHandler;
        it->lastActivity = now();
    }
}

void RequestGate::countBody(const QString &peer, qint64 bytes, bool open)
{
    if (bytes == 0)
        return;
    const auto it = peers.find(peer);
    if (it == peers.end()) {
        peers.insert(peer, PeerBytes{bytes, open ? bytes : 0, 0});
        return;
    }
    it->all += bytes;
    if (open)
        it->open += bytes;
    if (it->all <= 0 && it->open <= 0 && it->heads <= 0)
        peers.erase(it);
}

void RequestGate::headBegins(Watch &watch)
{
    watch.headStarted = now();
    ++heads;
    ++peers[watch.peerKey].heads;
}

void RequestGate::headEnds(Watch &watch)
{
    if (watch.headStarted < 0)
        return;
    watch.headStarted = -1;
    --heads;
    const auto it = peers.find(watch.peerKey);
    if (it != peers.end() && --it->heads <= 0 && it->all <= 0 && it->open <= 0)
        peers.erase(it);
}

void RequestGate::forget(QTcpSocket *socket)
{
    const auto it = watches.find(socket);
    if (it == watches.end())
        return;
    for (const Pending &pending : std::as_const(it->admitted)) {
        inFlight -= pending.bytes;
        countBody(it->peerKey, -pending.bytes, pending.open);
    }
    headEnds(it.value());
    watches.erase(it);
}

void RequestGate::beforeNextArrival(QTcpSocket *socket, std::function<void()> before)
{
    if (auto it = watches.find(socket); it != watches.end())
        it->beforeArrival = std::move(before);
}

void RequestGate::inspect(QTcpSocket *socket)
{
    auto it = watches.find(socket);
    if (it == watches.end())
        return;
    if (it->beforeArrival) {
        const std::function<void()> before = std::exchange(it->beforeArrival, nullptr);
        before();
        it = watches.find(socket);
        if (it == watches.end())
            return;
    }
    // What the HTTP server has not read yet is what the gate saw before and did not hand
    // over, followed by what is new.
    const qint64 available = socket->bytesAvailable();
    qint64 fresh = available - (it->seen - it->taken);
    if (fresh < 0) {
        it->taken = it->seen - available;
        fresh = 0;
    }
    if (fresh > 0) {
        it->lastActivity = now();
        if (!scan(socket, it.value(), available, fresh))
            return;
    }
    // This arrival's turn of the HTTP server reads one request to its end and stops, or
    // reads everything there is.
    Watch &watch = it.value();
    if (!watch.ends.isEmpty() && watch.ends.first() <= watch.seen)
        watch.taken = watch.ends.takeFirst();
    else
        watch.taken = watch.seen;
    // Too many heads under way: those begun first make room. Last, since closing other
    // connections moves the entries of `watches`.
    if (watch.headStarted >= 0) {
        const QString peer = watch.peerKey;
        while (peers.value(peer).heads > limits.headsPerPeer && evictSlowestHead(peer)) {
        }
        while (heads > limits.heads && evictSlowestHead()) {
        }
    }
}

bool RequestGate::scan(QTcpSocket *socket, Watch &watch, qint64 available, qint64 fresh)
{
    // Body bytes need no look; copy only what may hold a head.
    if (watch.bodyLeft >= fresh) {
        watch.bodyLeft -= fresh;
        watch.seen += fresh;
        return true;
    }
    const QByteArray bytes = socket->peek(available).mid(available - fresh);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        if (watch.bodyLeft > 0) {
            const qint64 take = qMin<qint64>(watch.bodyLeft, bytes.size() - pos);
            watch.bodyLeft -= take;
            watch.seen += take;
            pos += take;
            continue;
        }
        if (watch.headStarted < 0)
            headBegins(watch);
        const qsizetype before = watch.head.size();
        watch.head.append(bytes.constData() + pos, bytes.size() - pos);
        const HeadScan scan = scanRequestHead(watch.head);
        if (scan.state == HeadScan::Malformed) {
            // The HTTP parser would drop the connection without an answer; so does the gate.
            forget(socket);
            socket->disconnect(this);
            socket->abort();
            return false;
        }
        if (scan.state == HeadScan::Incomplete) {
            watch.seen += bytes.size() - pos;
            if (scan.size > limits.headerBytes) {
                refuse(socket, Admission::refuse(431, QStringLiteral("HeaderTooLarge")), scan.head);
                return false;
            }
            // Blank lines between requests are no head yet.
            if (std::all_of(watch.head.cbegin(), watch.head.cend(), isLeadingBlank))
                headEnds(watch);
            return true;
        }
        const RequestHead &head = scan.head;
        if (scan.size > limits.headerBytes) {
            refuse(socket, Admission::refuse(431, QStringLiteral("HeaderTooLarge")), head);
            return false;
        }
        pos += scan.size - before;
        watch.seen += scan.size - before;
        watch.head.clear();
        headEnds(watch);
        watch.method = head.method;
        watch.path = head.path;
        if (head.chunked) {
            refuse(socket, Admission::refuse(411, QStringLiteral("LengthRequired")), head);
            return false;
        }
        if (head.contentLength > RequestLimits::bodyLimit(head.path)) {
            refuse(socket, Admission::refuse(413, QStringLiteral("RequestTooLarge")), head);
            return false;
        }
        Admission admission = admit ? admit(head, watch.peer) : Admission();
        admission.peer = watch.peer;
        if (admission.status != 0) {
            refuse(socket, admission, head);
            return false;
        }
        // A body without a session has little to carry.
        const bool open = admission.uid == 0;
        if (open && head.contentLength > RequestLimits::openBodyBytes) {
            refuse(socket, Admission::refuse(413, QStringLiteral("RequestTooLarge")), head);
            return false;
        }
        if (head.contentLength > 0) {
            const PeerBytes mine = peers.value(watch.peerKey);
            if (inFlight + head.contentLength > limits.bodyBudget
                || mine.all + head.contentLength > limits.peerBodyBytes
                || (open && mine.open + head.contentLength > limits.openPeerBodyBytes)) {
                refuse(socket, Admission::refuse(503, QStringLiteral("ServerBusy"), "Retry-After: 5\r\n"), head);
                return false;
            }
            inFlight += head.contentLength;
            countBody(watch.peerKey, head.contentLength, open);
            watch.bodyLeft = head.contentLength;
            watch.bodyLength = head.contentLength;
            watch.bodyStarted = now();
            // The HTTP server never answers this itself; without it curl and other clients
            // hold a large body back for a second.
            if (head.expectContinue)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        watch.ends.append(watch.seen + head.contentLength);
        watch.admitted.append(Pending{admission, head.contentLength, open});
    }
    return true;
}

void RequestGate::refuse(QTcpSocket *socket, const Admission &refusal, const RequestHead &head)
{
    const auto it = watches.constFind(socket);
    const QHostAddress peer = it != watches.cend() ? it->peer : socket->peerAddress();
    const QByteArray method = head.method.isEmpty() && it != watches.cend() ? it->method : head.method;
    const QString path = head.path.isEmpty() && it != watches.cend() ? it->path : head.path;
    Q_EMIT refused(peer, method, path, refusal.status, refusal.error);
    forget(socket);
    // The HTTP server's reader must not see these bytes: cut it off, drop what arrived
    // and keep dropping until the connection is gone.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->rollbackTransaction();
    socket->readAll();
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->write(errorResponseBytes(refusal.status, refusal.error, refusal.extraHeaders));
    socket->disconnectFromHost();
}

bool RequestGate::evictSlowestHead(const QString &peer)
{
    QTcpSocket *slowest = nullptr;
    qint64 began = std::numeric_limits<qint64>::max();
    for (auto it = watches.cbegin(); it != watches.cend(); ++it) {
        if (it->headStarted >= 0 && it->headStarted < began && (peer.isEmpty() || it->peerKey == peer)) {
            slowest = it.key();
            began = it->headStarted;
        }
    }
    if (!slowest)
        return false;
    refuse(slowest, Admission::refuse(408, QStringLiteral("RequestTimeout")), RequestHead());
    return true;
}

bool RequestGate::evictIdle()
{
    QTcpSocket *oldest = nullptr;
    qint64 oldestActivity = std::numeric_limits<qint64>::max();
    for (auto it = watches.cbegin(); it != watches.cend(); ++it) {
        const Watch &w = it.value();
        if (w.inHandler == 0 && w.admitted.isEmpty() && w.bodyLeft == 0 && w.headStarted < 0
            && w.lastActivity < oldestActivity) {
            oldest = it.key();
            oldestActivity = w.lastActivity;
        }
    }
    if (!oldest)
        return false;
    forget(oldest);
    oldest->disconnect(this);
    oldest->abort();
    return true;
}

void RequestGate::sweep()
{
    const qint64 t = now();
    QList<QTcpSocket *> idle;
    QList<QPair<QTcpSocket *, RequestHead>> late;
    for (auto it = watches.cbegin(); it != watches.cend(); ++it) {
        const Watch &w = it.value();
        if (w.headStarted >= 0 && t - w.headStarted > limits.headMs) {
            late.append({it.key(), RequestHead()});
        } else if (w.bodyLeft > 0) {
            const qint64 allowance = limits.bodyStallMs + w.bodyLength * 1000 / qMax<qint64>(1, limits.bodyBytesPerSecond);
            if (t - w.lastActivity > limits.bodyStallMs || t - w.bodyStarted > allowance)
                late.append({it.key(), RequestHead()});
        } else if (w.inHandler == 0 && w.admitted.isEmpty() && t - w.lastActivity > limits.idleMs) {
            idle.append(it.key());
        }
    }
    for (const auto &[socket, head] : std::as_const(late))
        refuse(socket, Admission::refuse(408, QStringLiteral("RequestTimeout")), head);
    for (QTcpSocket *socket : std::as_const(idle)) {
        forget(socket);
        socket->disconnect(this);
        socket->disconnectFromHost();
    }
}
