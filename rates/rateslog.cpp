#include "rateslog.h"

Q_LOGGING_CATEGORY(lcRates, "corvina.rates")
