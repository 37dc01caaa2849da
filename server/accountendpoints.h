#pragma once

// Login, settings, gold rates, the integrator list and the user's connected client kinds:
// plain functions from a request's parts to its answer.

#include "apianswer.h"

#include <QByteArray>
#include <QList>
#include <QHostAddress>
#include <QString>
#include <QStringList>

class Config;
class GoldRates;
class LoginThrottle;
class User;

// POST /api/login: the session of the account the name and password open, or of a new
// account for a name nobody has. With a throttle, guesses from the peer or at the name
// wait their turn (429 "TooManyAttempts").
ApiAnswer logIn(Config &config, const QByteArray &body, LoginThrottle *throttle = nullptr,
                const QHostAddress &peer = QHostAddress());
// POST /api/logout: the session ends.
ApiAnswer logOut(Config &config, const QString &session);
// GET /api/settings: the settings, or an empty 304 when `version` names the current ones.
ApiAnswer readSettings(User &user, const QString &version);
// PUT /api/settings. A new password needs the current one ("user": {"pass", "current"},
// both base64url; 403 "WrongPassword") and ends every other session of the user. A save
// that fails leaves the user in memory as it was.
ApiAnswer saveSettings(Config &config, User &user, const QString &session, const QByteArray &body);
// GET /api/currency: one day's rates, or the whole list gzip-compressed.
// The rate of a recent day, or every stored rate. A day the store lacks is added to
// `missing` (when given) and nothing is answered yet: the caller fetches it and asks again.
ApiAnswer currencyRates(GoldRates &rates, const QString &date, QList<QByteArray> *missing = nullptr);
// GET /api/integrations.
ApiAnswer integrationList();
// GET /api/sockets: the kind of the user's WebSocket connections, "all" when they differ.
ApiAnswer clientKinds(const QStringList &kinds);
