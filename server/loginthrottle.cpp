#include "loginthrottle.h"

#include <algorithm>

QString peerKey(const QHostAddress &peer)
{
    // An IPv4 peer on a dual-stack socket is the same peer as its plain address.
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

namespace {

// One name guessed at one address: another address's guesses at the name do not count here.
QString nameKey(const QString &name, const QHostAddress &peer)
{
    return name + QLatin1Char('\n') + peerKey(peer);
}

// How long until fewer than `most` of `times` lie within the window.
qint64 windowWait(const QList<qint64> &times, int most, qint64 windowMs, qint64 nowMs)
{
    qsizetype inside = 0;
    for (qint64 t : times)
        inside += nowMs - t < windowMs ? 1 : 0;
    if (inside < most)
        return 0;
    // The (inside - most + 1)-th oldest of those inside must leave the window first.
    QList<qint64> recent;
    for (qint64 t : times) {
        if (nowMs - t < windowMs)
            recent.append(t);
    }
    std::sort(recent.begin(), recent.end());
    return qMax<qint64>(1, recent.at(inside - most) + windowMs - nowMs);
}

void dropOld(QList<qint64> &times, qint64 windowMs, qint64 nowMs)
{
    times.removeIf([&](qint64 t) { return nowMs - t >= windowMs; });
}

} // namespace

qint64 LoginThrottle::waitOf(const QHash<QString, Record> &records, const QString &key, qint64 nowMs) const
{
    const auto it = records.constFind(key);
    if (it == records.cend() || nowMs - it->last > rules.forgetAfterMs)
        return 0;
    return qMax<qint64>(0, it->until - nowMs);
}

qint64 LoginThrottle::waitFor(const QHostAddress &peer, qint64 nowMs) const
{
    return waitOf(peers, peerKey(peer), nowMs);
}

qint64 LoginThrottle::waitFor(const QString &name, const QHostAddress &peer, qint64 nowMs) const
{
    return qMax(waitOf(names, nameKey(name, peer), nowMs), waitFor(peer, nowMs));
}

void LoginThrottle::count(QHash<QString, Record> &records, const QString &key, int free, qint64 nowMs)
{
    Record &record = records[key];
    if (nowMs - record.last > rules.forgetAfterMs)
        record = Record();
    record.last = nowMs;
    ++record.failures;
    const int over = record.failures - free;
    if (over <= 0)
        return;
    // 1 s, 2 s, 4 s ... for each failure beyond the free ones.
    const qint64 wait = over > 16 ? rules.longestWaitMs : qMin(rules.longestWaitMs, rules.firstWaitMs << (over - 1));
    record.until = nowMs + wait;
}

void LoginThrottle::failed(const QString &name, const QHostAddress &peer, qint64 nowMs)
{
    prune(nowMs);
    count(names, nameKey(name, peer), rules.freeFailuresPerName, nowMs);
    count(peers, peerKey(peer), rules.freeFailuresPerPeer, nowMs);
}

qint64 LoginThrottle::creationWaitFor(const QHostAddress &peer, qint64 nowMs) const
{
    return qMax(windowWait(creations.value(peerKey(peer)), rules.accountsPerPeer, rules.accountWindowMs, nowMs),
                windowWait(allCreations, rules.accountsTotal, rules.accountWindowMs, nowMs));
}

void LoginThrottle::created(const QHostAddress &peer, qint64 nowMs)
{
    prune(nowMs);
    count(peers, peerKey(peer), rules.freeFailuresPerPeer, nowMs);
    QList<qint64> &times = creations[peerKey(peer)];
    dropOld(times, rules.accountWindowMs, nowMs);
    times.append(nowMs);
    dropOld(allCreations, rules.accountWindowMs, nowMs);
    allCreations.append(nowMs);
}

void LoginThrottle::succeeded(const QString &name, const QHostAddress &peer, qint64)
{
    names.remove(nameKey(name, peer));
}

void LoginThrottle::prune(qint64 nowMs)
{
    if (names.size() + peers.size() < rules.tracked)
        return;
    for (auto it = creations.begin(); it != creations.end();) {
        dropOld(it.value(), rules.accountWindowMs, nowMs);
        it = it->isEmpty() ? creations.erase(it) : std::next(it);
    }
    for (QHash<QString, Record> *records : {&names, &peers}) {
        for (auto it = records->begin(); it != records->end();) {
            if (nowMs - it->last > rules.forgetAfterMs || it->until <= nowMs)
                it = records->erase(it);
            else
                ++it;
        }
    }
}
