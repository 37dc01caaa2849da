#include "loginthrottle.h"

namespace {

QString peerKey(const QHostAddress &peer)
{
    // An IPv4 peer on a dual-stack socket is the same peer as its plain address.
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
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
    return qMax(waitOf(names, name, nowMs), waitFor(peer, nowMs));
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
    count(names, name, rules.freeFailuresPerName, nowMs);
    count(peers, peerKey(peer), rules.freeFailuresPerPeer, nowMs);
}

void LoginThrottle::created(const QHostAddress &peer, qint64 nowMs)
{
    prune(nowMs);
    count(peers, peerKey(peer), rules.freeFailuresPerPeer, nowMs);
}

void LoginThrottle::succeeded(const QString &name, qint64)
{
    names.remove(name);
}

void LoginThrottle::prune(qint64 nowMs)
{
    if (names.size() + peers.size() < rules.tracked)
        return;
    for (QHash<QString, Record> *records : {&names, &peers}) {
        for (auto it = records->begin(); it != records->end();) {
            if (nowMs - it->last > rules.forgetAfterMs || it->until <= nowMs)
                it = records->erase(it);
            else
                ++it;
        }
    }
}
