#pragma once

// Login, settings, gold rates, the integrator list and the user's connected client kinds:
// plain functions from a request's parts to its answer.

#include "apianswer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class Config;
class User;

// POST /api/login: the session of the account the name and password open, or of a new
// account for a name nobody has.
ApiAnswer logIn(Config &config, const QByteArray &body);
// GET /api/settings: the settings, or an empty 304 when `version` names the current ones.
ApiAnswer readSettings(User &user, const QString &version);
// PUT /api/settings.
ApiAnswer saveSettings(Config &config, User &user, const QByteArray &body);
// GET /api/currency: one day's rates, or the whole list gzip-compressed.
ApiAnswer currencyRates(Config &config, const QString &date);
// GET /api/integrations.
ApiAnswer integrationList();
// GET /api/sockets: the kind of the user's WebSocket connections, "all" when they differ.
ApiAnswer clientKinds(const QStringList &kinds);
