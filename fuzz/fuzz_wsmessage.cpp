// Feeds arbitrary bytes to the hub as a connection's text message, and as a relay to frame.
// A message is answered with a type and never stores a file outside the sender's folder; a
// relay is the message's files again. The frames of any text carry it whole, every fragment
// ending between characters and within its size unless one character is longer.
#include "server/wsmessage.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// The payloads of the frames wsTextFrames wrote, each header checked as it is read.
QList<QByteArray> unframe(const QByteArray &frames)
{
    QList<QByteArray> payloads;
    qsizetype at = 0;
    for (;;) {
        if (at + 2 > frames.size())
            std::abort();
        const uchar head = uchar(frames.at(at));
        if ((head & 0x0f) != (payloads.isEmpty() ? 0x01 : 0x00) || (head & 0x70) != 0)
            std::abort();
        qint64 length = uchar(frames.at(at + 1));
        at += 2;
        if (length & 0x80)
            std::abort();   // a server's frames are never masked
        if (length == 126 || length == 127) {
            const int bytes = length == 126 ? 2 : 8;
            if (at + bytes > frames.size())
                std::abort();
            length = 0;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | uchar(frames.at(at + i));
            at += bytes;
        }
        if (length < 0 || length > frames.size() - at)
            std::abort();
        payloads.append(frames.mid(at, length));
        at += length;
        if (head & 0x80)
            break;
    }
    if (at != frames.size())
        std::abort();
    return payloads;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    // Framing: the first byte picks the fragment size.
    const qint64 frameBytes = size > 0 ? qint64(data[0] % 64) + 1 : 1;
    const QByteArray text = bytes.mid(1);
    const QList<QByteArray> payloads = unframe(wsTextFrames(text, frameBytes));
    if (payloads.join() != text)
        std::abort();
    if (QString::fromUtf8(text).toUtf8() == text) {
        // Valid text: no fragment but the last is empty, none grows past its size by more
        // than one character, and none after the first starts inside a character.
        for (qsizetype i = 0; i < payloads.size(); ++i) {
            const QByteArray &p = payloads.at(i);
            if ((i + 1 < payloads.size() && p.isEmpty()) || p.size() > frameBytes + 3
                || (i > 0 && !p.isEmpty() && (uchar(p.at(0)) & 0xc0) == 0x80))
                std::abort();
        }
    }

    // A message from a signed-in sender with a folder of its own.
    static QTemporaryDir root;
    const QString dir = root.path() + QStringLiteral("/uid=1/01012026");
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const WsMessageOutcome outcome = receiveWsMessage(WsSender{1, dir}, QString::fromUtf8(bytes), 1767225600000);
    const QString type = outcome.reply.value(QStringLiteral("type")).toString();
    if (type != QLatin1String("ok") && type != QLatin1String("error"))
        std::abort();
    if (type == QLatin1String("error") && !outcome.relay.isEmpty())
        std::abort();
    if (!outcome.relay.isEmpty()) {
        const QJsonArray files = QJsonDocument::fromJson(outcome.relay).object().value(QStringLiteral("files")).toArray();
        if (files.isEmpty())
            std::abort();
    }
    // Nothing lands beside the sender's folder.
    QDirIterator stored(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (stored.hasNext())
        if (!QFileInfo(stored.next()).absolutePath().startsWith(QDir(dir).absolutePath()))
            std::abort();
    return 0;
}
