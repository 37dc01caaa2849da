#pragma once

// A request head read from the raw bytes of a connection, the way Qt HttpServer 6.4 reads
// it: the request gate (requestgate.h) decides on it before the HTTP server sees the body.

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

#include <optional>

// What the gate reads of a request head, read the way Qt HttpServer reads it.
struct RequestHead
{
    QByteArray method;
    QString path;        // decoded, as the router matches it
    QUrlQuery query;
    std::optional<QByteArray> authorization;   // the raw text after the colon; none when absent
    qint64 contentLength = 0;   // a missing or unreadable length is no body, as Qt reads it
    bool chunked = false;
    bool expectContinue = false;
};

struct HeadScan
{
    enum State { Incomplete, Complete, Malformed } state = Incomplete;
    qsizetype size = 0;   // bytes of the head, with leading blank lines and its closing blank line
    RequestHead head;
};

// The head at the start of `bytes`.
HeadScan scanRequestHead(const QByteArray &bytes);

// The session token of a request: from the Authorization header whenever it holds any text,
// even blanks ("Bearer " dropped, trimmed, percent-decoded), otherwise the query item "token".
QString sessionToken(const std::optional<QByteArray> &authorization, const QUrlQuery &query);
