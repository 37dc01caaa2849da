#include "configlog.h"

Q_LOGGING_CATEGORY(lcConfig, "corvina.config")
