// The hub's messages apart from its sockets: an upload's files stored under the sender's
// folder and the relay built for the user's other connections; the frames a relay goes out in.
#include "wsmessage.h"
#include "serverlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtDebug>

namespace {

constexpr qint64 maxFileBytes = 32 * 1024 * 1024;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WsMessageOutcome refusal(const char *message)
{
    return WsMessageOutcome{QJsonObject{{"type", "error"}, {"message", QLatin1String(message)}}, QByteArray(), QString()};
}

// "ekstre.xlsx" -> "ekstre_<ms>.xlsx"; directories of either kind of slash are dropped. A
// name already taken (two files of one name in the same millisecond) gets "-2", "-3", ...
// after the stamp; the empty file created here keeps the name for the caller.
QString reserveFileName(const QString &dir, const QString &uploaded, qint64 msecs)
{
    QString base = uploaded;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    base.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
    const QFileInfo info(base);
    QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    if (stem.isEmpty() || stem == QLatin1String(".."))
        stem = QStringLiteral("upload");
    stem += QLatin1Char('_') + QString::number(msecs);
    for (int n = 1; n < 1000; ++n) {
        QString name = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (file.exists())
            continue;
        qCDebug(lcServer) << "Failed to write WS file to:" << file.fileName() << file.errorString();
        return QString();
    }
    return QString();
}

// The whole file under its reserved name, or nothing: written aside and renamed when complete.
// Unbuffered, so that a short write (full disk, size limit) shows in write()'s count: a
// buffered flush that writes only part of the data reports no error.
bool storeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit() && QFileInfo(path).size() == bytes.size())
        return true;
    file.cancelWriting();
    qCDebug(lcServer) << "Failed to write WS file to:" << path << file.errorString();
    QFile::remove(path);
    return false;
}

} // namespace

WsMessageOutcome receiveWsMessage(const WsSender &sender, const QString &message, qint64 stampMs)
{
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!doc.isObject())
        return refusal("Invalid JSON");
    const QJsonObject object = doc.object();
    if (!object.contains("files"))
        return refusal("Unknown message type");
    if (sender.uid <= 0)
        return refusal("Authenticate first");
    if (sender.filesDir.isEmpty())
        return refusal("User not found");
    const QJsonArray files = object.value("files").toArray();
    if (files.isEmpty())
        return refusal("Missing or empty files array");

    const QString &dir = sender.filesDir;
    if (!QDir().mkpath(dir)) {
        qCDebug(lcServer) << "Failed to create directory for WS files:" << dir;
        return refusal("Could not create files directory");
    }

    QJsonArray relay;
    for (const QJsonValue &value : files) {
        if (!value.isObject())
            continue;
        const QString fileName = value.toObject().value("filename").toString();
        const QString data = value.toObject().value("data").toString();
        const QByteArray bytes = QByteArray::fromBase64(data.toLatin1());
        if (fileName.isEmpty() || bytes.isEmpty() || bytes.size() > maxFileBytes)
            continue;
        const QString path = reserveFileName(dir, fileName, stampMs);
        if (path.isEmpty() || !storeFile(path, bytes))
            return refusal("Failed to save file");
        relay.append(QJsonObject{{"filename", fileName}, {"data", data}});
    }

    WsMessageOutcome outcome{QJsonObject{{"type", "ok"}}, QByteArray(), QString()};
    if (!relay.isEmpty()) {
        outcome.relay = compact(QJsonObject{{"files", relay}});
        outcome.destination = object.value("destination").toString().trimmed().toLower();
    }
    return outcome;
}

QByteArray wsTextFrames(const QByteArray &utf8, qint64 frameBytes)
{
    frameBytes = qMax<qint64>(1, frameBytes);
    const qint64 size = utf8.size();
    const auto continues = [&utf8](qint64 at) { return (uchar(utf8.at(at)) & 0xc0) == 0x80; };
    QByteArray frames;
    frames.reserve(size + (size / frameBytes + 1) * 10);
    qint64 from = 0;
    do {
        // A fragment ends between characters: Qt's receiver refuses a text fragment that
        // ends inside one (close code 1007), although the message as a whole is valid.
        qint64 end = qMin(size, from + frameBytes);
        while (end < size && end > from && continues(end))
            --end;
        if (end == from) {   // a character longer than a fragment: the fragment grows
            end = qMin(size, from + frameBytes);
            while (end < size && continues(end))
                ++end;
        }
        const qint64 length = end - from;
        // FIN on the last fragment; the first is a text frame, the rest continue it.
        frames.append(char((end == size ? 0x80 : 0x00) | (from == 0 ? 0x01 : 0x00)));
        if (length < 126) {
            frames.append(char(length));
        } else if (length <= 0xffff) {
            frames.append(char(126));
            frames.append(char(length >> 8));
            frames.append(char(length & 0xff));
        } else {
            frames.append(char(127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frames.append(char((length >> shift) & 0xff));
        }
        frames.append(utf8.constData() + from, length);
        from = end;
    } while (from < size);
    return frames;
}

bool relayReaches(const QString &destination, const QString &clientType)
{
    return destination.isEmpty() || destination == QLatin1String("all") || clientType.toLower() == destination;
}
