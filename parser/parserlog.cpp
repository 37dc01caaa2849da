#include "parserlog.h"

Q_LOGGING_CATEGORY(lcParser, "corvina.parser")
