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

#include "wsmessage.h"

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
WsMessageOutcome receiveWsMessage(Config &config, int uid, const QString &message);
// The same in two steps: who sent it, on the main thread, where the users are, then the
// message itself on any thread, its files stamped with the present time.
WsSender wsSender(Config &config, int uid);
WsMessageOutcome receiveWsMessage(const WsSender &sender, const QString &message);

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
