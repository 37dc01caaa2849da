#pragma once

// Invoices from a client's rows: the integrator request that would send them, and the
// integrator's operations, as plain functions from a request body to its answer.

#include "apianswer.h"

#include <QByteArray>

class User;

// POST /api/prepare: the SOAP request with the invoice documents inside; nothing is sent.
ApiAnswer prepareInvoices(User *user, const QByteArray &body);
// POST /api/action: send, send_draft, cancel, query or pdf through the user's integrator.
// The integrator's client is held for the whole call, so a login that switches the
// user's integrator meanwhile cannot take it away.
ApiAnswer invoiceAction(User *user, const QByteArray &body);
