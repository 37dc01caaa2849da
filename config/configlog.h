#pragma once

// Logging categories of this library: QT_LOGGING_RULES="corvina.rates.debug=false" silences one area.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConfig)   // the store: databases, users, settings, sessions
Q_DECLARE_LOGGING_CATEGORY(lcRates)   // gold rates: the exchange, a linked server and the rate store
