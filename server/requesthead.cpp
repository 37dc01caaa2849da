#include "requesthead.h"

#include <QUrl>

#include <limits>

namespace {

bool isLeadingBlank(char c)
{
    return c == '\v' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// The request line as Qt HttpServer splits it: method, target, an 8-character protocol.
bool splitRequestLine(QByteArrayView line, QByteArray *method, QByteArray *target)
{
    qsizetype i = line.indexOf(' ');
    if (i < 0)
        return false;
    *method = line.first(i).toByteArray();
    ++i;
    while (i < line.size() && line[i] == ' ')
        ++i;
    const qsizetype j = line.indexOf(' ', i);
    if (j < 0)
        return false;
    *target = line.sliced(i, j - i).toByteArray();
    i = j + 1;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i >= line.size())
        return false;
    const qsizetype k = line.indexOf(' ', i);
    const QByteArrayView protocol = k < 0 ? line.sliced(i) : line.sliced(i, k - i);
    return protocol.size() == 8 && protocol.startsWith("HTTP");
}

} // namespace

HeadScan scanRequestHead(const QByteArray &bytes)
{
    HeadScan scan;
    qsizetype start = 0;
    while (start < bytes.size() && isLeadingBlank(bytes[start]))
        ++start;
    const qsizetype lineEnd = bytes.indexOf('\n', start);
    if (lineEnd < 0) {
        scan.size = bytes.size();
        return scan;
    }
    QByteArrayView line(bytes.constData() + start, lineEnd - start);
    if (line.endsWith('\r'))
        line.chop(1);
    QByteArray target;
    if (!splitRequestLine(line, &scan.head.method, &target)) {
        scan.state = HeadScan::Malformed;
        return scan;
    }

    // The header block ends at an empty line; LF alone ends lines as well as CR LF.
    const qsizetype headers = lineEnd + 1;
    qsizetype end = -1;
    if (bytes.mid(headers, 2) == "\r\n")
        end = headers + 2;
    else if (bytes.mid(headers, 1) == "\n")
        end = headers + 1;
    else {
        const qsizetype crlf = bytes.indexOf("\n\r\n", headers);
        const qsizetype lf = bytes.indexOf("\n\n", headers);
        if (crlf >= 0 && (lf < 0 || crlf < lf))
            end = crlf + 3;
        else if (lf >= 0)
            end = lf + 2;
    }
    if (end < 0) {
        scan.size = bytes.size();
        return scan;
    }

    const QUrl url = QUrl::fromEncoded(target);
    scan.head.path = url.path();
    scan.head.query = QUrlQuery(url);
    bool sawLength = false, sawEncoding = false, sawExpect = false;
    for (QByteArray headerLine : bytes.mid(headers, end - headers).split('\n')) {
        if (headerLine.endsWith('\r'))
            headerLine.chop(1);
        const qsizetype colon = headerLine.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = headerLine.left(colon).trimmed().toLower();
        const QByteArray value = headerLine.mid(colon + 1);
        if (name == "authorization" && !scan.head.authorization) {
            scan.head.authorization = value;
        } else if (name == "content-length" && !sawLength) {
            sawLength = true;
            bool ok = false;
            const qulonglong length = value.trimmed().toULongLong(&ok);
            // Qt reads a length it cannot hold as no body at all; so does the gate.
            if (ok && length <= qulonglong(std::numeric_limits<qint64>::max()))
                scan.head.contentLength = qint64(length);
        } else if (name == "transfer-encoding" && !sawEncoding) {
            sawEncoding = true;
            scan.head.chunked = value.toLower().contains("chunked");
        } else if (name == "expect" && !sawExpect) {
            sawExpect = true;
            scan.head.expectContinue = value.trimmed().toLower() == "100-continue";
        }
    }
    scan.state = HeadScan::Complete;
    scan.size = end;
    return scan;
}

QString sessionToken(const std::optional<QByteArray> &authorization, const QUrlQuery &query)
{
    if (authorization && !authorization->isEmpty()) {
        const QString header = QString::fromUtf8(*authorization).trimmed();
        const QString token = header.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive)
                                  ? header.mid(7).trimmed()
                                  : header;
        return QUrl::fromPercentEncoding(token.toUtf8());
    }
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyEncoded);
    return token.isEmpty() ? QString() : QUrl::fromPercentEncoding(token.toUtf8());
}

