#include "configlog.h"

Q_LOGGING_CATEGORY(lcConfig, "corvina.config")
Q_LOGGING_CATEGORY(lcRates, "corvina.rates")
