#pragma once

// Password guessing slowed down, per login name at one peer address and per address. A few
// failures cost nothing; after them each further failure doubles the wait before the next
// attempt, up to a minute. A person who mistypes a password does not meet it; a guesser
// meets it at once, and only at the addresses it guesses from: the owner's own address keeps
// working. New accounts count against their peer as failures do, since any name opens one,
// and each address may open only a few accounts an hour.

#include <QHash>
#include <QHostAddress>
#include <QString>

// A peer's address as the server counts it: an IPv4 peer seen through an IPv6 socket is
// the same peer as its plain address.
QString peerKey(const QHostAddress &peer);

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
        int accountsPerPeer = 20;                // new accounts of one address per window
        int accountsTotal = 500;                 // new accounts of all addresses per window
        qint64 accountWindowMs = 60 * 60 * 1000;
    };

    LoginThrottle() = default;
    explicit LoginThrottle(const Rules &rules) : rules(rules) {}
    void setRules(const Rules &rules) { this->rules = rules; }
    const Rules &currentRules() const { return rules; }

    // Milliseconds until the peer, or the name with the peer, may try again; 0: now.
    qint64 waitFor(const QHostAddress &peer, qint64 nowMs) const;
    qint64 waitFor(const QString &name, const QHostAddress &peer, qint64 nowMs) const;
    // A wrong password for a known name.
    void failed(const QString &name, const QHostAddress &peer, qint64 nowMs);
    // Milliseconds until the peer may open another account; 0: now.
    qint64 creationWaitFor(const QHostAddress &peer, qint64 nowMs) const;
    // A name nobody had became an account.
    void created(const QHostAddress &peer, qint64 nowMs);
    // The right password: the name starts afresh at this address.
    void succeeded(const QString &name, const QHostAddress &peer, qint64 nowMs);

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
    QHash<QString, Record> names;   // by name and address
    QHash<QString, Record> peers;
    QHash<QString, QList<qint64>> creations;   // by address: when its accounts were opened
    QList<qint64> allCreations;
};
