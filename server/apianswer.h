#pragma once

#include <QJsonArray>
#include <QString>

// What an endpoint answers before it becomes an HTTP response: a JSON array, or one of the
// server's error words, with the status. The plain functions behind the routes return it,
// so tests can call them without a socket.
struct ApiAnswer
{
    int status = 200;
    QJsonArray body;
    QString error;   // set: the answer is the error object of this word

    static ApiAnswer ok(QJsonArray body, int status = 200) { return {status, std::move(body), QString()}; }
    static ApiAnswer fail(int status, const QString &word) { return {status, QJsonArray(), word}; }
    bool failed() const { return !error.isEmpty(); }
};
