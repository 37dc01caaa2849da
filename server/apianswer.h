#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What an endpoint answers before it becomes an HTTP response: a JSON array, or one of the
// server's error words, with the status. The plain functions behind the routes return it,
// so tests can call them without a socket.
struct ApiAnswer
{
    // JSON goes out with the server's headers; bytes (an invoice document, a gzip body, an
    // empty 304) with their own type and the CORS headers alone.
    enum class Form { Json, Bytes };

    int status = 200;
    QJsonArray body;
    QString error;   // set: the answer is the error object of this word
    Form form = Form::Json;
    QByteArray bytes;
    QByteArray contentType;       // none when empty
    QByteArray contentEncoding;   // e.g. "gzip"
    QByteArray retryAfter;        // seconds, for a 429 or 503
    QJsonObject detail;           // more keys of an error object (the reason of a refusal)

    static ApiAnswer ok(QJsonArray body, int status = 200) { return {status, std::move(body), QString()}; }
    // A JSON answer already written as bytes (bytes holds the document).
    static ApiAnswer json(QByteArray document, int status = 200)
    {
        ApiAnswer answer;
        answer.status = status;
        answer.bytes = std::move(document);
        return answer;
    }
    static ApiAnswer fail(int status, const QString &word) { return {status, QJsonArray(), word}; }
    static ApiAnswer raw(int status, QByteArray bytes, QByteArray contentType, QByteArray contentEncoding = {})
    {
        ApiAnswer answer;
        answer.status = status;
        answer.form = Form::Bytes;
        answer.bytes = std::move(bytes);
        answer.contentType = std::move(contentType);
        answer.contentEncoding = std::move(contentEncoding);
        return answer;
    }
    static ApiAnswer later(int status, const QString &word, qint64 waitMs)
    {
        ApiAnswer answer = fail(status, word);
        answer.retryAfter = QByteArray::number((waitMs + 999) / 1000);
        return answer;
    }
    bool failed() const { return !error.isEmpty(); }
};
