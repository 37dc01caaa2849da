#pragma once

// What one text message of a hub connection comes to, and how a relay is framed: plain
// functions of their inputs (and the sender's upload folder), apart from the sockets.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Who sent a message: the user, and the folder where the user's uploads of today go.
struct WsSender
{
    int uid = 0;
    QString filesDir;   // empty when the user cannot be loaded
};

// The reply to the sender and, for a stored upload, the relay for the user's other connections.
struct WsMessageOutcome
{
    QJsonObject reply;
    QByteArray relay;      // compact JSON {"files": [...]}; empty when nothing is relayed
    QString destination;   // client kind that receives the relay; empty or "all" for every kind
};

// The message itself, on any thread: it may carry tens of megabytes to decode and store. The
// stored files' names carry `stampMs`.
WsMessageOutcome receiveWsMessage(const WsSender &sender, const QString &message, qint64 stampMs);

// A text message as the hub's server side frames it: unmasked fragments of at most
// `frameBytes` each, cut between characters. A relay is framed once and the same bytes are
// queued for every peer.
QByteArray wsTextFrames(const QByteArray &utf8, qint64 frameBytes);

// Whether a connection of kind `clientType` receives a relay meant for `destination`.
bool relayReaches(const QString &destination, const QString &clientType);
