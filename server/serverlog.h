#pragma once

// Logging categories of this library: QT_LOGGING_RULES="corvina.rates.debug=false" silences one area.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServer)   // the REST and WebSocket server
