#include "webfiles.h"
#include "gzip.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <mutex>

// The resource library of web/ (a static library: its initialiser must be named).
static void initWebClientResources()
{
    Q_INIT_RESOURCE(webclient);
}

namespace {

struct CachedFile
{
    QByteArray body;
    QByteArray gzip;   // empty when compressing does not pay
    QByteArray type;
    QByteArray etag;
    bool immutable = false;   // a name that carries its content's hash
};

QByteArray contentType(const QString &name)
{
    static const QPair<const char *, const char *> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".json", "application/json; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto &[suffix, type] : types) {
        if (name.endsWith(QLatin1String(suffix)))
            return type;
    }
    return "application/octet-stream";
}

// The files are read once; the cache lives as long as the program.
const CachedFile *cachedFile(const QString &name)
{
    static std::once_flag init;
    std::call_once(init, initWebClientResources);
    static QHash<QString, CachedFile> cache;
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return &found.value();
    QFile file(QStringLiteral(":/webclient/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    CachedFile entry;
    entry.body = file.readAll();
    entry.type = contentType(name);
    entry.etag = '"' + QCryptographicHash::hash(entry.body, QCryptographicHash::Sha256).toHex().left(32) + '"';
    static const QRegularExpression hashed(QStringLiteral("^assets/.+-[A-Za-z0-9_-]{8,}\\.[a-z0-9]+$"));
    entry.immutable = hashed.match(name).hasMatch();
    if (entry.body.size() > 512 && !entry.type.startsWith("image/png") && !entry.type.startsWith("font/")) {
        QByteArray packed = gzipCompress(entry.body);
        if (!packed.isEmpty() && packed.size() < entry.body.size())
            entry.gzip = std::move(packed);
    }
    return &cache.insert(name, std::move(entry)).value();
}

// The page's peers: itself and the WebSocket hub on the same host. A Host header that is
// not a plain host name or address names none.
QByteArray contentSecurityPolicy(const QByteArray &host, quint16 wsPort, const QByteArray &styleSources)
{
    QByteArray connect = "'self'";
    static const QRegularExpression plainHost(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$"));
    const QRegularExpressionMatch match = plainHost.match(QString::fromLatin1(host));
    if (match.hasMatch()) {
        const QByteArray name = match.captured(1).toLatin1();
        connect += " ws://" + name + ':' + QByteArray::number(wsPort) + " wss://" + name + ':'
                   + QByteArray::number(wsPort);
    }
    const QByteArray styles = styleSources.isEmpty() ? QByteArray() : ' ' + styleSources;
    return "default-src 'none'; script-src 'self'; style-src 'self'" + styles + "; img-src 'self' data:; font-src 'self'; "
           "connect-src " + connect + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

} // namespace

bool acceptsGzip(const QByteArray &acceptEncoding)
{
    for (const QByteArray &item : acceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.first().trimmed().toLower();
        if (coding != "gzip" && coding != "*")
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts.at(i).trimmed().toLower();
            if (parameter.startsWith("q=") && parameter.mid(2).toDouble() <= 0.0)
                return false;
        }
        return true;
    }
    return false;
}

WebFileAnswer webFile(const QString &path, const QByteArray &acceptEncoding, const QByteArray &ifNoneMatch,
                      const QByteArray &host, quint16 wsPort, const QByteArray &styleSources)
{
    WebFileAnswer answer;
    QString name = path == QLatin1String("/") ? QStringLiteral("index.html") : path.mid(1);
    // Only names the build gives: no climbing, no hidden or empty segments.
    static const QRegularExpression safeName(QStringLiteral("^([A-Za-z0-9_-][A-Za-z0-9_.-]*/)*[A-Za-z0-9_-][A-Za-z0-9_.-]*$"));
    if (!path.startsWith('/') || !safeName.match(name).hasMatch() || name.contains(QLatin1String("..")))
        return answer;
    const CachedFile *file = cachedFile(name);
    if (!file)
        return answer;
    answer.headers = {
        {"Content-Type", file->type},
        {"ETag", file->etag},
        {"Cache-Control", file->immutable ? "public, max-age=31536000, immutable" : "no-cache"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Vary", "Accept-Encoding"},
    };
    if (file->type.startsWith("text/html")) {
        answer.headers.append(qMakePair(QByteArray("Content-Security-Policy"), contentSecurityPolicy(host, wsPort, styleSources)));
        answer.headers.append(qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY")));
    }
    for (const QByteArray &tag : ifNoneMatch.split(',')) {
        if (tag.trimmed() == file->etag || tag.trimmed() == "W/" + file->etag) {
            answer.status = 304;
            return answer;
        }
    }
    answer.status = 200;
    if (!file->gzip.isEmpty() && acceptsGzip(acceptEncoding)) {
        answer.body = file->gzip;
        answer.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    } else {
        answer.body = file->body;
    }
    return answer;
}
