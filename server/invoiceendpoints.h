#pragma once

// Invoices from a client's rows: the integrator request that would send them, and the
// integrator's operations, as plain functions from a request body to its answer.

#include "apianswer.h"

#include <QByteArray>

#include <functional>

class IntegratorCall;
class User;

// Gets an endpoint's answer: at once for a refusal, once the integrator has answered otherwise.
using Answered = std::function<void(const ApiAnswer &)>;

// POST /api/prepare: the SOAP request with the invoice documents inside; nothing is sent
// (EDM is asked the buyers' registration). Returns the integrator call in flight, null
// when the answer was given at once.
IntegratorCall *prepareInvoices(User *user, const QByteArray &body, Answered done);
// POST /api/action: send, send_draft, cancel, query or pdf through the user's integrator.
// The call holds the integrator's client, so a login that switches the user's integrator
// meanwhile cannot take it away.
IntegratorCall *invoiceAction(User *user, const QByteArray &body, Answered done);
