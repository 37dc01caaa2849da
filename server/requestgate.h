#pragma once

// The front door of the HTTP port. Qt HttpServer 6.4 buffers a whole request, body and
// all, before any handler runs, and keeps connections open for ever. The gate reads each
// request head from the socket before the HTTP server does and decides there: the route's
// token, the body limit, the bytes all connections may hold at once, and how long a
// connection may idle or dawdle. Refused requests are answered at once and their bodies
// are never kept.

#include "requesthead.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

// An HTTP response carrying the JSON error object of `word`, with the headers of the
// server's JSON answers; the connection closes after it.
QByteArray errorResponseBytes(int status, const QString &word, const QByteArray &extraHeaders = QByteArray());

// Bounds of the gate; tests and installations tune them with the "limits.*" parameters.
struct GateLimits
{
    qint64 headerBytes = 64 * 1024;
    qint64 bodyBudget = 96 * 1024 * 1024;   // body bytes of all admitted requests not yet answered
    int idleMs = 60000;                     // no request under way
    int headMs = 15000;                     // from the first byte of a head to its end
    int bodyStallMs = 30000;                // a body with no byte arriving
    qint64 bodyBytesPerSecond = 64 * 1024;  // slowest body after the stall allowance
    int maxConnections = 2048;
    // One peer's share of the budget: a statement upload at the most, so that one address
    // cannot hold the bodies of everyone.
    qint64 peerBodyBytes = 48 * 1024 * 1024;
    // Bodies without a session (a login) are small: a few of them per peer.
    qint64 openPeerBodyBytes = 64 * 1024;
    // Heads begun and not finished: a client sends its head at once, an attacker a line at
    // a time. Bounded per peer and in all, so that complete requests always find room.
    int headsPerPeer = 16;
    int heads = 512;
};

// The gate's word on a head: go on (with the user the token named), or answer at once.
struct Admission
{
    int status = 0;       // 0: the request goes on to its handler
    QString error;        // error word of a refusal
    QByteArray extraHeaders;   // e.g. "Retry-After: 5\r\n"
    int uid = 0;
    QString token;
    QHostAddress peer;

    static Admission refuse(int status, const QString &error, const QByteArray &extraHeaders = QByteArray())
    {
        Admission a;
        a.status = status;
        a.error = error;
        a.extraHeaders = extraHeaders;
        return a;
    }
};

class RequestGate : public QTcpServer
{
    Q_OBJECT

public:
    using Admit = std::function<Admission(const RequestHead &, const QHostAddress &peer)>;

    explicit RequestGate(QObject *parent = nullptr);
    ~RequestGate() override;

    void setAdmit(Admit admit) { this->admit = std::move(admit); }
    void setLimits(const GateLimits &limits) { this->limits = limits; }
    const GateLimits &currentLimits() const { return limits; }

    QTcpSocket *nextPendingConnection() override;

    // One admitted request in the hands of its handler. While it lives the request's body
    // counts against the budget and its connection does not idle; a handler that answers
    // later keeps it until then.
    class Ticket
    {
    public:
        Ticket() = default;
        ~Ticket();
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        Ticket(Ticket &&other) noexcept;
        Ticket &operator=(Ticket &&other) noexcept;

        const Admission &admission() const { return admitted; }

    private:
        friend class RequestGate;
        QPointer<RequestGate> gate;
        QPointer<QTcpSocket> socket;   // a socket gone meanwhile must not be taken for a new one
        qint64 bytes = 0;
        QString peer;   // whose share the bytes count against
        bool open = false;   // a body without a session
        Admission admitted;
    };

    // The oldest request of the connection that reached its handler; every handler takes
    // exactly one. A request the gate never saw gets an empty admission (no user).
    Ticket take(QTcpSocket *socket);

    // Runs `before` once, ahead of the HTTP server, when the connection's next bytes
    // arrive: the rest of an answer still being written must precede the next answer.
    void beforeNextArrival(QTcpSocket *socket, std::function<void()> before);

    qint64 bytesInFlight() const { return inFlight; }
    int unfinishedHeads() const { return heads; }
    int connectionCount() const { return int(watches.size()); }

Q_SIGNALS:
    // A request was refused at the gate: its status and word, for the request log.
    void refused(const QHostAddress &peer, const QByteArray &method, const QString &path, int status,
                 const QString &word);

private:
    struct Pending
    {
        Admission admission;
        qint64 bytes = 0;
        bool open = false;
    };
    struct PeerBytes
    {
        qint64 all = 0;
        qint64 open = 0;
        int heads = 0;   // unfinished heads
    };
    struct Watch
    {
        // Stream offsets: the bytes the gate has seen, the bytes the HTTP server has taken,
        // and where each admitted request ends.
        qint64 seen = 0;
        qint64 taken = 0;
        QList<qint64> ends;
        QByteArray head;          // bytes of a head still incomplete
        qint64 bodyLeft = 0;      // body bytes of the current request still to come
        qint64 bodyStarted = 0;   // when the current body's head ended (ms)
        qint64 bodyLength = 0;
        qint64 headStarted = -1;  // first byte of the current head (ms); -1 between requests
        qint64 lastActivity = 0;  // last byte read or written (ms)
        int inHandler = 0;        // tickets alive
        QList<Pending> admitted;  // heads seen, handlers not yet run
        QHostAddress peer;
        QString peerKey;
        QByteArray method;        // of the current request, for the log
        QString path;
        std::function<void()> beforeArrival;
    };

    void inspect(QTcpSocket *socket);
    // Reads the new bytes of an arrival; false when the connection was refused.
    bool scan(QTcpSocket *socket, Watch &watch, qint64 available, qint64 fresh);
    void refuse(QTcpSocket *socket, const Admission &refusal, const RequestHead &head);
    void forget(QTcpSocket *socket);
    void sweep();
    void release(QTcpSocket *socket, qint64 bytes, const QString &peer, bool open);
    void countBody(const QString &peer, qint64 bytes, bool open);
    // A head begins or ends (or its connection goes): the unfinished heads' count follows.
    void headBegins(Watch &watch);
    void headEnds(Watch &watch);
    bool evictIdle();
    // Closes the connection whose unfinished head began first (of `peer`, or of anyone).
    bool evictSlowestHead(const QString &peer = QString());
    qint64 now() const { return clock.elapsed(); }

    Admit admit;
    GateLimits limits;
    QHash<QTcpSocket *, Watch> watches;
    qint64 inFlight = 0;
    QHash<QString, PeerBytes> peers;
    int heads = 0;
    QElapsedTimer clock;
    QTimer sweeper;
};
