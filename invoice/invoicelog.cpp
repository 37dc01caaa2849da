#include "invoicelog.h"

Q_LOGGING_CATEGORY(lcInvoice, "corvina.invoice")
