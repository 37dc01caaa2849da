// Session tokens of the server's clients, last-login times and the desktop's server token.
#include "config.h"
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

QString Config::createSession(int uid)
{
    if (!userDb.isValid())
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

    const qint64 now = nowSecs();
    QSqlQuery q(userDb);
    q.prepare(QStringLiteral("INSERT INTO sessions (sid, uid, mtime) VALUES (?, ?, ?)"));
    q.addBindValue(token);
    q.addBindValue(uid);
    q.addBindValue(storedTime(now));
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to create session for user" << uid << ":" << q.lastError().text();
        return QString();
    }
    sessions.insert(token, Session{uid, now, now});
    return token;
}

int Config::validateSession(const QString &token)
{
    if (token.isEmpty() || !userDb.isValid())
        return 0;
    const qint64 now = nowSecs();
    auto it = sessions.find(token);
    if (it == sessions.end()) {
        // Not seen since the start: users.db knows.
        QSqlQuery q(userDb);
        q.prepare(QStringLiteral("SELECT uid, mtime FROM sessions WHERE sid = ?"));
        q.addBindValue(token);
        if (!q.exec()) {
            qCDebug(lcConfig) << "Failed to validate session:" << q.lastError().text();
            return 0;
        }
        if (!q.next())
            return 0;
        const qint64 used = secsOfStoredTime(q.value(1).toString());
        it = sessions.insert(token, Session{q.value(0).toInt(), used, used});
    }
    // An expired token is refused and not renewed; its row waits for the cleanup.
    if (it->usedSecs <= now - sessionLifeSecs)
        return 0;
    renewSession(token, *it, now);
    return it->uid;
}

bool Config::updateSession(const QString &token)
{
    const auto it = sessions.find(token);
    return it != sessions.end() && renewSession(token, *it, nowSecs());
}

bool Config::renewSession(const QString &token, Session &session, qint64 now)
{
    session.usedSecs = qMax(session.usedSecs, now);
    // Within the same second the row already says so; skipping the write spares a disk
    // sync on every request of a busy client.
    if (session.storedSecs == session.usedSecs || !userDb.isValid())
        return true;
    QSqlQuery q(userDb);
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

bool Config::endSession(const QString &token)
{
    if (token.isEmpty() || !userDb.isValid())
        return false;
    QSqlQuery q(userDb);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE sid = ? AND uid != 0"));
    q.addBindValue(token);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to end session:" << q.lastError().text();
        return false;
    }
    const auto it = sessions.constFind(token);
    if (it != sessions.constEnd() && it->uid != 0)
        sessions.erase(it);
    return true;
}

bool Config::endOtherSessions(int uid, const QString &keep)
{
    if (uid <= 0 || !userDb.isValid())
        return false;
    QSqlQuery q(userDb);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE uid = ? AND sid != ?"));
    q.addBindValue(uid);
    q.addBindValue(keep);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to end the other sessions of user" << uid << ":" << q.lastError().text();
        return false;
    }
    sessions.removeIf([&](const auto &entry) { return entry.value().uid == uid && entry.key() != keep; });
    return true;
}

User *Config::getUser(const QString &token)
{
    const int uid = validateSession(token);
    return uid == 0 ? nullptr : getUser(uid);
}

bool Config::cleanupOldSessions()
{
    if (!userDb.isValid())
        return false;
    const qint64 cutoff = nowSecs() - sessionLifeSecs;
    QSqlQuery q(userDb);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE mtime < ?"));
    q.addBindValue(storedTime(cutoff));
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to cleanup old sessions:" << q.lastError().text();
        return false;
    }
    sessions.removeIf([cutoff](const auto &entry) { return entry.value().storedSecs < cutoff; });
    if (q.numRowsAffected() > 0)
        qCDebug(lcConfig) << "Cleaned up" << q.numRowsAffected() << "old session(s)";
    return true;
}

qint64 Config::getUserLastLoginTimestamp(int uid)
{
    if (!userDb.isValid())
        return 0;
    QSqlQuery q(userDb);
    q.prepare(QStringLiteral("SELECT atime FROM users WHERE uid = ?"));
    q.addBindValue(uid);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

bool Config::updateUserLastLoginTimestamp(int uid, qint64 msecs)
{
    if (!userDb.isValid())
        return false;
    QSqlQuery q(userDb);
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
    if (!userDb.isValid())
        return;
    QSqlQuery q(userDb);
    q.exec(QStringLiteral("DELETE FROM sessions WHERE uid = 0"));
    sessions.removeIf([](const auto &entry) { return entry.value().uid == 0; });
    if (token.isEmpty())
        return;
    const qint64 now = nowSecs();
    q.prepare(QStringLiteral("INSERT INTO sessions (sid, uid, mtime) VALUES (?, 0, ?)"));
    q.addBindValue(token);
    q.addBindValue(storedTime(now));
    if (!q.exec())
        qCDebug(lcConfig) << "Failed to save token to sessions:" << q.lastError().text();
    else
        sessions.insert(token, Session{0, now, now});
}
