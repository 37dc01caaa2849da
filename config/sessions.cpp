// Session tokens of the server's clients, last-login times and the desktop's server token.
#include "sessions.h"
#include "config.h"
#include "store.h"
#include "configlog.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

constexpr qint64 sessionLifeSecs = 30 * 24 * 3600;

// users.db keeps times as SQLite's CURRENT_TIMESTAMP writes them: UTC, to the second.
QString storedTime(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 secsOfStoredTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return 0;
    time.setTimeSpec(Qt::UTC);
    return time.toSecsSinceEpoch();
}

} // namespace

QString Sessions::createSession(int uid)
{
    if (!db().isValid())
        return QString();
    QByteArray random(32, Qt::Uninitialized);
    for (char &byte : random)
        byte = char((QRandomGenerator::global()->generate64() >> 24) & 0xFF);
    QByteArray owner(3, Qt::Uninitialized);
    owner[0] = char((uid >> 16) & 0xFF);
    owner[1] = char((uid >> 8) & 0xFF);
    owner[2] = char(uid & 0xFF);
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const QString token = QString::fromLatin1(random.toBase64(options) + owner.toBase64(options));

    const qint64 now = Config::nowSecs();
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO sessions (sid, uid, mtime) VALUES (?, ?, ?)"));
    q.addBindValue(token);
    q.addBindValue(uid);
    q.addBindValue(storedTime(now));
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to create session for user" << uid << ":" << q.lastError().text();
        return QString();
    }
    known.insert(token, Session{uid, now, now});
    return token;
}

int Sessions::validateSession(const QString &token)
{
    if (token.isEmpty() || !db().isValid())
        return 0;
    const qint64 now = Config::nowSecs();
    auto it = known.find(token);
    if (it == known.end()) {
        // Not seen since the start: users.db knows.
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT uid, mtime FROM sessions WHERE sid = ?"));
        q.addBindValue(token);
        if (!q.exec()) {
            qCDebug(lcConfig) << "Failed to validate session:" << q.lastError().text();
            return 0;
        }
        if (!q.next())
            return 0;
        const qint64 used = secsOfStoredTime(q.value(1).toString());
        it = known.insert(token, Session{q.value(0).toInt(), used, used});
    }
    // An expired token is refused and not renewed; its row waits for the cleanup.
    if (it->usedSecs <= now - sessionLifeSecs)
        return 0;
    renew(token, *it, now);
    return it->uid;
}

bool Sessions::updateSession(const QString &token)
{
    const auto it = known.find(token);
    return it != known.end() && renew(token, *it, Config::nowSecs());
}

bool Sessions::renew(const QString &token, Session &session, qint64 now)
{
    session.usedSecs = qMax(session.usedSecs, now);
    // Within the same second the row already says so; skipping the write spares a disk
    // sync on every request of a busy client.
    if (session.storedSecs == session.usedSecs || !db().isValid())
        return true;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE sessions SET mtime = ? WHERE sid = ?"));
    q.addBindValue(storedTime(session.usedSecs));
    q.addBindValue(token);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to update session:" << q.lastError().text();
        return false;
    }
    session.storedSecs = session.usedSecs;
    return true;
}

bool Sessions::end(const QString &token)
{
    if (token.isEmpty() || !db().isValid())
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE sid = ? AND uid != 0"));
    q.addBindValue(token);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to end session:" << q.lastError().text();
        return false;
    }
    const auto it = known.constFind(token);
    if (it != known.constEnd() && it->uid != 0)
        known.erase(it);
    return true;
}

bool Sessions::endOthers(int uid, const QString &keep)
{
    if (uid <= 0 || !db().isValid())
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE uid = ? AND sid != ?"));
    q.addBindValue(uid);
    q.addBindValue(keep);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to end the other sessions of user" << uid << ":" << q.lastError().text();
        return false;
    }
    known.removeIf([&](const auto &entry) { return entry.value().uid == uid && entry.key() != keep; });
    return true;
}

User *Config::getUser(const QString &token)
{
    const int uid = sessions.validateSession(token);
    return uid == 0 ? nullptr : getUser(uid);
}

bool Sessions::cleanupOldSessions()
{
    if (!db().isValid())
        return false;
    const qint64 cutoff = Config::nowSecs() - sessionLifeSecs;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE mtime < ?"));
    q.addBindValue(storedTime(cutoff));
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to cleanup old sessions:" << q.lastError().text();
        return false;
    }
    known.removeIf([cutoff](const auto &entry) { return entry.value().storedSecs < cutoff; });
    if (q.numRowsAffected() > 0)
        qCDebug(lcConfig) << "Cleaned up" << q.numRowsAffected() << "old session(s)";
    return true;
}

QSqlDatabase Sessions::db() const
{
    return store.userDb();
}

qint64 Sessions::getUserLastLoginTimestamp(int uid) const
{
    if (!db().isValid())
        return 0;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT atime FROM users WHERE uid = ?"));
    q.addBindValue(uid);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

bool Sessions::updateUserLastLoginTimestamp(int uid, qint64 msecs)
{
    if (!db().isValid())
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("UPDATE users SET atime = ? WHERE uid = ?"));
    q.addBindValue(msecs);
    q.addBindValue(uid);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to update atime for user" << uid << ":" << q.lastError().text();
        return false;
    }
    return true;
}

void Config::setServerToken(const QString &token)
{
    serverToken = token;
    sessions.replaceLinkToken(token);
}

void Sessions::replaceLinkToken(const QString &token)
{
    if (!db().isValid())
        return;
    QSqlQuery q(db());
    q.exec(QStringLiteral("DELETE FROM sessions WHERE uid = 0"));
    known.removeIf([](const auto &entry) { return entry.value().uid == 0; });
    if (token.isEmpty())
        return;
    const qint64 now = Config::nowSecs();
    q.prepare(QStringLiteral("INSERT INTO sessions (sid, uid, mtime) VALUES (?, 0, ?)"));
    q.addBindValue(token);
    q.addBindValue(storedTime(now));
    if (!q.exec())
        qCDebug(lcConfig) << "Failed to save token to sessions:" << q.lastError().text();
    else
        known.insert(token, Session{0, now, now});
}
