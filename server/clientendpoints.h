#pragma once

// What the browser client asks for beyond the rows and invoices: the preview pages of
// invoices and the names of the customer directory.

#include "apianswer.h"

#include <QByteArray>

class User;

// POST /api/preview: the rows of /api/prepare's body (an object, or "rows"), each as the
// HTML page of its invoice (the desktop preview's), in [{"pages":[{"id","html"}]}].
ApiAnswer invoicePreviews(User *user, const QByteArray &body);

// GET /api/customers: [{"customers":[{"ident","name"}]}], the user's directory by name.
ApiAnswer customerNames(User *user);

// The CSP source that lets the preview's own style block apply in the page's frame
// ("'sha256-…'").
QByteArray previewStyleSource();
