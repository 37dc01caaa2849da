// Statement uploads and single payments, priced into rows for a client.
#include "parseendpoints.h"
#include "httpserver.h"
#include "multipart.h"
#include "requestlimits.h"
#include "serverlog.h"

#include "parser/statementimport.h"
#include "records/row.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>

QJsonArray rowListToJA(const QList<Row> &rows)
{
    QJsonArray array;
    for (const Row &row : rows) {
        if (!row.invalid && !row.excluded)
            array.append(row.toJO());
    }
    return array;
}

ApiAnswer parseStatementUpload(const QByteArray &contentType, const QByteArray &body, User *user)
{
    if (!contentType.contains("multipart/form-data"))
        return ApiAnswer::fail(400, QStringLiteral("NoMultipartFormData"));
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=([^;\\s]+)"));
    const QRegularExpressionMatch match = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!match.hasMatch())
        return ApiAnswer::fail(400, QStringLiteral("MissingBoundary"));
    // A quoted boundary is as valid as a bare one (Qt's own clients quote it).
    QByteArray boundary = match.captured(1).toLatin1();
    if (boundary.size() > 2 && boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QList<ParsedFile> parts = parseMultipartData(body, boundary);
    if (parts.isEmpty())
        return ApiAnswer::fail(400, QStringLiteral("NoTableFiles"));
    QList<StatementFile> files;
    files.reserve(parts.size());
    for (const ParsedFile &part : parts)
        files.append({part.filename, part.data});
    return ApiAnswer::ok(rowListToJA(importStatements(files, user).rows));
}

ApiAnswer calcPayment(const QByteArray &body, User *user)
{
    QString errorWord;
    const QJsonDocument doc = RequestLimits::parseJson(body, &errorWord);
    if (!errorWord.isEmpty() && errorWord != QLatin1String("InvalidJSON"))
        return ApiAnswer::fail(400, errorWord);
    if (!errorWord.isEmpty() || !doc.isObject())
        return ApiAnswer::fail(400, QStringLiteral("InvalidJSON"));
    const QJsonObject object = doc.object();
    if (!object.contains("amount"))
        return ApiAnswer::fail(400, QStringLiteral("NoAmount"));
    if (!object.contains("date"))
        return ApiAnswer::fail(400, QStringLiteral("NoDate"));
    const QJsonValue amountValue = object.value("amount");
    if (!amountValue.isDouble())
        return ApiAnswer::fail(400, QStringLiteral("InvalidAmount"));
    const QString date = object.value("date").toString().trimmed();
    if (date.isEmpty())
        return ApiAnswer::fail(400, QStringLiteral("InvalidDate"));
    // Rows keep payer names as the statement reader writes them: upper case, Turkish letters
    // folded, one byte per letter. Raw UTF-8 would come back garbled from the row's JSON.
    QString name = object.value("name").toString().simplified();
    normalizeName(name);

    qint64 ident = 0;
    const QJsonValue identValue = object.value("ident");
    if (identValue.isDouble()) {
        const double value = std::trunc(identValue.toDouble());
        // Out of range means no identity number rather than an undefined conversion.
        if (std::isfinite(value) && std::fabs(value) < 9.2e18)
            ident = qint64(value);
    } else if (identValue.isString()) {
        bool ok = false;
        ident = identValue.toString().toLongLong(&ok, 10);
        if (!ok)
            ident = 0;
    }

    const double amount = amountValue.toDouble();
    const double kurus = std::trunc(std::fma(amount, 100.0, amount < 0 ? -0.5 : 0.5));
    // Amounts a client could mistype beyond any payment are refused, not saturated.
    if (!std::isfinite(kurus) || std::fabs(kurus) > 1e15)
        return ApiAnswer::fail(400, QStringLiteral("InvalidAmount"));

    Row row(user, date.toUtf8(), name.toLatin1(), qint64(kurus), ident);
    return ApiAnswer::ok(QJsonArray{row.toJO()});
}

QHttpServerResponse HttpServer::handleParseEndpoint(const ApiRequest &request)
{
    return respond(parseStatementUpload(request.http.value("content-type"), request.http.body(), request.user));
}

QHttpServerResponse HttpServer::handleCalcEndpoint(const ApiRequest &request)
{
    return respond(calcPayment(request.http.body(), request.user));
}
