#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>

class Store;

// The sessions of the server's clients: 47-character tokens, valid for 30 days after their
// last use. Known tokens are answered from memory; user.db holds every session and each
// renewal to the second. Main thread only, as the store's connection is.
class Sessions
{
public:
    // `store`: opened later than this is made.
    explicit Sessions(const Store &store) : store(store) {}

    // A new token of the user; empty when it could not be stored.
    QString createSession(int uid);
    // The uid of a valid token, renewed; 0 for none, an unknown or an expired one.
    int validateSession(const QString &token);
    bool updateSession(const QString &token);
    // A logout: the token is gone. The other: every session of the user but `keep`.
    bool end(const QString &token);
    bool endOthers(int uid, const QString &keep);
    bool cleanupOldSessions();
    // The desktop's token of its linked server, kept as the one session of uid 0.
    void replaceLinkToken(const QString &token);
    // The user's last login, milliseconds since the epoch; 0 for none.
    qint64 getUserLastLoginTimestamp(int uid) const;
    bool updateUserLastLoginTimestamp(int uid, qint64 msecs);

private:
    struct Session
    {
        int uid = 0;
        qint64 usedSecs = 0;     // last use, seconds since the epoch (UTC)
        qint64 storedSecs = 0;   // the last use that users.db holds
    };
    bool renew(const QString &token, Session &session, qint64 nowSecs);

    QSqlDatabase db() const;

    const Store &store;
    QHash<QString, Session> known;
};
