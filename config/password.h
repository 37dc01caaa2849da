#pragma once

#include <QByteArray>
#include <QString>

// Protection of the stored integrator passwords: a per-user XOR stream with a
// checksum, in URL-safe Base64. Plain-text passwords read back unchanged.
QString encryptPassword(const QString &password, int uid);
QString decryptPassword(const QString &stored, int uid);

namespace util {
// The per-user key that protects stored integrator passwords (32 bytes).
QByteArray getEncryptionKey(int uid);
} // namespace util
