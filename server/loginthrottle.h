#pragma once

// Password guessing slowed down, per login name and per peer address. A few failures cost
// nothing; after them each further failure doubles the wait before the next attempt, up to
// a minute. A person who mistypes a password does not meet it; a guesser meets it at once.
// New accounts count against their peer as failures do, since any name opens one.

#include <QHash>
#include <QHostAddress>
#include <QString>

class LoginThrottle
{
public:
    struct Rules
    {
        int freeFailuresPerName = 5;
        int freeFailuresPerPeer = 30;
        qint64 firstWaitMs = 1000;
        qint64 longestWaitMs = 60000;
        qint64 forgetAfterMs = 15 * 60 * 1000;   // a quiet name or peer starts afresh
        int tracked = 100000;                    // records kept at most
    };

    LoginThrottle() = default;
    explicit LoginThrottle(const Rules &rules) : rules(rules) {}

    // Milliseconds until the peer, or the name with the peer, may try again; 0: now.
    qint64 waitFor(const QHostAddress &peer, qint64 nowMs) const;
    qint64 waitFor(const QString &name, const QHostAddress &peer, qint64 nowMs) const;
    // A wrong password for a known name.
    void failed(const QString &name, const QHostAddress &peer, qint64 nowMs);
    // A name nobody had became an account.
    void created(const QHostAddress &peer, qint64 nowMs);
    // The right password: the name starts afresh.
    void succeeded(const QString &name, qint64 nowMs);

private:
    struct Record
    {
        int failures = 0;
        qint64 last = 0;
        qint64 until = 0;   // no attempt before this
    };
    void count(QHash<QString, Record> &records, const QString &key, int free, qint64 nowMs);
    qint64 waitOf(const QHash<QString, Record> &records, const QString &key, qint64 nowMs) const;
    void prune(qint64 nowMs);

    Rules rules;
    QHash<QString, Record> names;
    QHash<QString, Record> peers;
};
