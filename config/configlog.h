#pragma once

// Logging categories of this library: QT_LOGGING_RULES="corvina.config.debug=false" silences one area.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConfig)   // the store: databases, users, settings, sessions
