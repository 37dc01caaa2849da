#pragma once

// The browser client's files, built into the program as Qt resources under ":/webclient",
// and the answer to a GET of one of them.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct WebFileAnswer
{
    int status = 404;   // 404: not a file of the client (the API's own 404 answers)
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// `path`: the decoded URL path. `host`: the Host header, naming the page's WebSocket peer
// (wsPort) in the Content-Security-Policy; `styleSources` are more of its style sources
// (hashes of style blocks the page shows in frames). Answers 200, or 304 when `ifNoneMatch` holds the
// file's ETag; gzip-encoded when `acceptEncoding` allows it and that makes the file smaller.
WebFileAnswer webFile(const QString &path, const QByteArray &acceptEncoding, const QByteArray &ifNoneMatch,
                      const QByteArray &host, quint16 wsPort, const QByteArray &styleSources = QByteArray());

// Whether a request's Accept-Encoding allows gzip (a "gzip;q=0" refuses it).
bool acceptsGzip(const QByteArray &acceptEncoding);
