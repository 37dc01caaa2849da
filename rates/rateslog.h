#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRates)   // gold rates: the exchange, a linked server and the rate store
