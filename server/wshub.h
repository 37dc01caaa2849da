#pragma once

// The WebSocket hub's decisions as plain functions: who a new connection is, and what one
// text message of a connection comes to. HttpServer does the socket work around them.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QHostAddress>

class Config;
class LoginThrottle;
class QUrl;
class User;

// A new connection: its user and session token, or a refusal (uid 0).
struct WsAdmission
{
    int uid = 0;
    QString token;        // the session in force: the given one, or a new one after a password login
    QString clientType;   // the "client" query item, lower-cased
    QString name;         // the "name" query item, for the log
    bool tellInvalidToken = false;   // refused although a token was given
};
// With a throttle, a name and password login counts as login attempts do.
WsAdmission admitWebSocket(Config &config, const QUrl &requestUrl, LoginThrottle *throttle = nullptr,
                           const QHostAddress &peer = QHostAddress());

// One text message from a connection of user `uid`: the reply to its sender and, for a
// stored upload, the relay for the user's other connections.
struct WsMessageOutcome
{
    QJsonObject reply;
    QByteArray relay;      // compact JSON {"files": [...]}; empty when nothing is relayed
    QString destination;   // client kind that receives the relay; empty or "all" for every kind
};
WsMessageOutcome receiveWsMessage(Config &config, int uid, const QString &message);
// The same in two steps: who sent it, on the main thread, where the users are...
struct WsSender
{
    int uid = 0;
    QString filesDir;   // empty when the user cannot be loaded
};
WsSender wsSender(Config &config, int uid);
// ...and the message itself, on any thread: it may carry tens of megabytes to decode and store.
WsMessageOutcome receiveWsMessage(const WsSender &sender, const QString &message);

// A text message as the hub's server side frames it: unmasked fragments of at most
// `frameBytes` each, cut between characters. A relay is framed once and the same bytes are
// queued for every peer.
QByteArray wsTextFrames(const QByteArray &utf8, qint64 frameBytes);

// Whether a connection of kind `clientType` receives a relay meant for `destination`.
bool relayReaches(const QString &destination, const QString &clientType);

// Where the user's uploads of today are kept: files/uid=<uid>/<ddMMyyyy>. Folders go by the
// account's number, in a form no login name could ever give a folder: a name can be changed
// and then taken by another account.
QString userFilesDir(const User &user);
QString userFolderName(int uid);

// Folders of the earlier scheme (named after the login name, or "user_<uid>" for a name
// that made no folder) moved to the account's number, where exactly one account can have
// written them and its number has no folder yet. Anything else stays where it is.
struct FolderMigration
{
    QStringList moved;   // folder names as they were
    QStringList kept;
};
FolderMigration migrateUploadFolders(const QString &filesDir, const QList<QPair<int, QString>> &accounts);
