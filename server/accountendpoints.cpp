// Login, settings, gold rates, integrators and the user's connected client kinds.
#include "accountendpoints.h"
#include "gzip.h"
#include "loginthrottle.h"
#include "httpserver.h"
#include "requestlimits.h"
#include "serverlog.h"

#include "config/config.h"
#include "rates/goldrates.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QWebSocket>
#include <QtDebug>

namespace {

QString decodePassword(const QString &base64url)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64url.toLatin1(), QByteArray::Base64UrlEncoding));
}

QJsonObject rateObject(const QByteArray &date, qint64 oldc, qint64 newl, qint64 newh, qint64 newc)
{
    return QJsonObject{{"date", QString::fromLatin1(date)}, {"oldc", oldc}, {"newl", newl}, {"newh", newh}, {"newc", newc}};
}

} // namespace

ApiAnswer logIn(Config &config, const QByteArray &body, LoginThrottle *throttle, const QHostAddress &peer)
{
    QString errorWord;
    const QJsonDocument doc = RequestLimits::parseJson(body, &errorWord);
    if (!errorWord.isEmpty() || !doc.isObject())
        return ApiAnswer::fail(400, QStringLiteral("InvalidJSON"));
    const QJsonObject object = doc.object();
    const QString name = normalizedAccountName(object.value("name").toString());
    const QString encodedPass = object.value("pass").toString();
    const QString base = object.value("base").toString();
    if (name.isEmpty() || encodedPass.isEmpty())
        return ApiAnswer::fail(400, QStringLiteral("NoNamePass"));
    if (const QString word = RequestLimits::accountNameProblem(name); !word.isEmpty())
        return ApiAnswer::fail(400, word);
    const QString password = decodePassword(encodedPass);
    if (const QString word = RequestLimits::passwordProblem(encodedPass, password); !word.isEmpty())
        return ApiAnswer::fail(400, word);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (throttle) {
        if (const qint64 wait = throttle->waitFor(name, peer, now))
            return ApiAnswer::later(429, QStringLiteral("TooManyAttempts"), wait);
    }

    User *user = config.getUser(name, password);
    if (user) {
        if (throttle)
            throttle->succeeded(name, peer, now);
        const User::Settings before = user->settings();
        user->pass = password;
        user->integrator(base);
        if (!config.saveUserSettings(user->uid)) {
            qCDebug(lcServer) << "Failed to save user settings after login for user" << user->uid;
            user->restore(before);
        }
    } else {
        // A known account with another password must stay as it is: no new user
        // in its place, no settings changed, no login time recorded.
        if (config.findUserId(name) > 0) {
            if (throttle)
                throttle->failed(name, peer, now);
            return ApiAnswer::fail(401, QStringLiteral("InvalidCredentials"));
        }
        if (throttle) {
            if (const qint64 wait = throttle->creationWaitFor(peer, now))
                return ApiAnswer::later(429, QStringLiteral("TooManyAccounts"), wait);
        }
        user = config.addUser(name, password, base);
        if (!user)
            return ApiAnswer::fail(500, QStringLiteral("CreateUserFailed"));
        if (throttle)
            throttle->created(peer, now);
    }
    config.sessions.updateUserLastLoginTimestamp(user->uid, now);

    const QString token = config.sessions.createSession(user->uid);
    if (token.isEmpty())
        return ApiAnswer::fail(500, QStringLiteral("CreateTokenFailed"));
    return ApiAnswer::ok(
        QJsonArray{QJsonObject{{"token", token}, {"hash", qint64(user->getSettingsVersion())}, {"success", true}}});
}

ApiAnswer logOut(Config &config, const QString &session)
{
    if (!config.sessions.end(session))
        return ApiAnswer::fail(500, QStringLiteral("LogoutFailed"));
    return ApiAnswer::ok(QJsonArray{QJsonObject{{"success", true}}});
}

ApiAnswer readSettings(User &user, const QString &version)
{
    const QJsonObject settings = user.toJO();
    const qint64 hash = settings.value("hash").toInteger();
    bool ok = false;
    const qint64 clientVersion = version.toLongLong(&ok, 10);
    if (ok && clientVersion > 0 && hash > 0 && clientVersion == hash)
        return ApiAnswer::raw(304, QByteArray(), QByteArray());
    return ApiAnswer::ok(QJsonArray{settings});
}

ApiAnswer saveSettings(Config &config, User &user, const QString &session, const QByteArray &body)
{
    QJsonObject object;
    const QString errorWord = RequestLimits::requestObject(body, &object);
    if (!errorWord.isEmpty())
        return ApiAnswer::fail(400, errorWord);
    if (object.isEmpty())
        return ApiAnswer::fail(400, QStringLiteral("InvalidJSON"));

    bool newPassword = false;
    if (object.value("user").isObject()) {
        QJsonObject account = object.value("user").toObject();
        const bool currentGiven = decodePassword(account.value("current").toString()) == user.pass;
        if (account.contains("name")) {
            // An empty name would shut the account: the name stays as it is.
            const QString name = normalizedAccountName(account.value("name").toString());
            if (name.isEmpty() || name == user.name) {
                account.remove("name");
            } else {
                if (const QString word = RequestLimits::accountNameProblem(name); !word.isEmpty())
                    return ApiAnswer::fail(400, word);
                // The name is the login: a stolen session must not be able to take it away.
                if (!currentGiven)
                    return ApiAnswer::fail(403, QStringLiteral("WrongPassword"));
                account.insert("name", name);
            }
        }
        if (account.contains("pass")) {
            // Settings come back with the empty "pass" they were read with: no change.
            const QString encoded = account.value("pass").toString();
            const QString pass = decodePassword(encoded);
            if (pass.isEmpty() || pass == user.pass) {
                account.remove("pass");
            } else {
                if (const QString word = RequestLimits::passwordProblem(encoded, pass); !word.isEmpty())
                    return ApiAnswer::fail(400, word);
                if (!currentGiven)
                    return ApiAnswer::fail(403, QStringLiteral("WrongPassword"));
                newPassword = true;
            }
        }
        account.remove("current");
        object.insert("user", account);
    }

    if (object.contains("restoreDefault")) {
        const QJsonValue value = object.value("restoreDefault");
        const bool restore = value.isObject() ? value.toObject().value("carat").toBool() : value.toBool();
        if (restore && (!config.restoreUserCaratDefaults(user.uid) || !user.load()))
            return ApiAnswer::fail(500, QStringLiteral("SaveSettingsFailed"));
    }
    // What is saved from here on is all or nothing, in memory as on disk.
    const User::Settings before = user.settings();
    if (!user.fromJO(object) || !config.saveUserSettings(user.uid)) {
        user.restore(before);
        return ApiAnswer::fail(500, QStringLiteral("SaveSettingsFailed"));
    }
    if (newPassword && !config.sessions.endOthers(user.uid, session))
        qCWarning(lcServer) << "The other sessions of user" << user.uid << "outlive its password change";
    return ApiAnswer::ok(QJsonArray{QJsonObject{
        {"success", true}, {"hash", user.toJO().value("hash")}, {"message", "Settings saved successfully"}}});
}

ApiAnswer currencyRates(GoldRates &rates, const QString &dateText, QList<QByteArray> *missing)
{
    if (!dateText.isEmpty()) {
        const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
        const QDate today = QDate::currentDate();
        if (date.isValid() && date > today)
            return ApiAnswer::ok(QJsonArray{rateObject(dateText.toLatin1(), 0, 0, 0, 0)});
        const QByteArray day = date.isValid() && date > today.addDays(-5) ? date.toString(Qt::ISODate).toLatin1()
                                                                          : dateText.toLatin1();
        const CurrencyData rate = rates.currencyRateOf(day);
        // The rate store obtains and keeps the day first.
        if (rate.date.isEmpty() && missing) {
            missing->append(day);
            return ApiAnswer();
        }
        if (date.isValid() && date > today.addDays(-5)) {
            if (rate.date.isEmpty())
                return ApiAnswer::fail(404, QStringLiteral("NoCurrencyRate"));
            return ApiAnswer::ok(QJsonArray{rateObject(rate.date, rate.oldc, rate.newl, rate.newh, rate.newc)});
        }
        // Older days: the full list.
    }

    const QJsonArray all = rates.getAllCurrencyRates(1000000);
    const QByteArray packed = gzipCompress(QJsonDocument(all).toJson(QJsonDocument::Compact));
    if (packed.isEmpty()) {
        qCDebug(lcServer) << "Gzip compression failed, returning uncompressed data";
        return ApiAnswer::ok(all);
    }
    return ApiAnswer::raw(200, packed, "application/json; charset=utf-8", "gzip");
}

ApiAnswer integrationList()
{
    const QJsonArray integrations{
        QJsonObject{{"id", "uyumsoft"}, {"name", "Uyumsoft"}, {"display_name", "Uyumsoft"}},
        QJsonObject{{"id", "edm"}, {"name", "EDM"}, {"display_name", "EDM"}},
    };
    return ApiAnswer::ok(QJsonArray{QJsonObject{{"integrations", integrations}, {"count", 2}}});
}

ApiAnswer clientKinds(const QStringList &kinds)
{
    QSet<QString> distinct;
    for (const QString &kind : kinds) {
        const QString normal = kind.trimmed().toLower();
        if (!normal.isEmpty())
            distinct.insert(normal);
    }
    const QString clientType = distinct.size() > 1 ? QStringLiteral("all")
                               : distinct.isEmpty() ? QString("")
                                                    : *distinct.cbegin();
    return ApiAnswer::ok(QJsonArray{QJsonObject{{"clientType", clientType}}});
}

QHttpServerResponse HttpServer::handleLoginEndpoint(const ApiRequest &request)
{
    return respond(logIn(*config, request.http.body(), &loginThrottle, request.peer));
}

QHttpServerResponse HttpServer::handleLogoutEndpoint(const ApiRequest &request)
{
    const ApiAnswer answer = logOut(*config, request.token);
    closeEndedWebSockets(request.user->uid);
    return respond(answer);
}

QHttpServerResponse HttpServer::handleSettingsEndpoint(const ApiRequest &request)
{
    return respond(readSettings(*request.user, request.http.query().queryItemValue(QStringLiteral("version"))));
}

QHttpServerResponse HttpServer::handleSaveSettingsEndpoint(const ApiRequest &request)
{
    const ApiAnswer answer = saveSettings(*config, *request.user, request.token, request.http.body());
    closeEndedWebSockets(request.user->uid);
    return respond(answer);
}

void HttpServer::handleCurrencyEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                                        RequestGate::Ticket &&ticket)
{
    const QString date = request.http.query().queryItemValue(QStringLiteral("date"));
    answerWithRates(request, std::move(responder), std::move(ticket), "/api/currency",
                    [this, date](QList<QByteArray> *missing) { return currencyRates(*rates, date, missing); });
}

QHttpServerResponse HttpServer::handleIntegrationsEndpoint(const ApiRequest &)
{
    return respond(integrationList());
}

QHttpServerResponse HttpServer::handleSocketsEndpoint(const ApiRequest &request)
{
    QStringList kinds;
    for (QWebSocket *socket : userSockets.value(request.user->uid))
        kinds.append(wsClients.value(socket).clientType);
    return respond(clientKinds(kinds));
}
