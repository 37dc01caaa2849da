#pragma once

// Bounds on what one HTTP request may make the server hold. Body and header limits are
// kept at the socket by the request gate (requestgate.h); JSON bodies are checked here
// before they are built.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace RequestLimits {
// A statement upload: several bank exports, each far below this even as a 10,000-row PDF.
constexpr qint64 uploadBodyBytes = 48 * 1024 * 1024;
// Every other body is JSON: settings or a batch of invoice rows.
constexpr qint64 jsonBodyBytes = 8 * 1024 * 1024;
// Request line plus headers.
constexpr qint64 headerBytes = 64 * 1024;
// JSON: nesting depth and number of values (arrays and objects count their members).
constexpr int jsonDepth = 64;
constexpr qint64 jsonValues = 200000;
// Invoices in one prepare or send request.
constexpr int invoiceRows = 1000;
// A login name: an integrator's user name, a tax number or an e-mail address (at most 254).
constexpr int accountNameChars = 254;
// A password, far beyond what an integrator accepts.
constexpr int passwordChars = 256;
// A body that needs no session (a login): a name and a password with room to spare.
constexpr qint64 openBodyBytes = 8 * 1024;

// The error word for a login name or a password out of bounds ("NameTooLong",
// "PasswordTooLong"); empty when it is fine. `encoded` is the base64url text of the password.
QString accountNameProblem(const QString &name);
QString passwordProblem(const QString &encoded, const QString &password);

// The body limit of a request path (decoded, without its query).
qint64 bodyLimit(const QString &path);

// Parses a JSON body after checking its shape without building it: too deep or too many
// values give a null document and the error word ("JSONTooDeep", "JSONTooLarge"); a body
// that is no JSON gives "InvalidJSON".
QJsonDocument parseJson(const QByteArray &body, QString *errorWord);

// The request object of a JSON body: an object, or the first element of a non-empty array.
// Returns the error word ("InvalidJSON" for anything else), empty when the object is usable.
QString requestObject(const QByteArray &body, QJsonObject *object);
} // namespace RequestLimits
