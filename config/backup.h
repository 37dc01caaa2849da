#pragma once

#include <QString>
#include <QStringList>

struct BackupResult
{
    QStringList files;   // the copies written, in order
    QString error;       // empty when every copy was written
    bool ok() const { return error.isEmpty(); }
};

// Copies the data directory's databases into `targetDir` (created when missing), each as
// one consistent snapshot even while a server writes to it: SQLite's VACUUM INTO reads in
// one transaction. The name table (data.db, never written) is copied as a file. Refuses a
// target that already holds any of these files; a copy that fails leaves no file of its name.
BackupResult backupDataDirectory(const QString &dataDir, const QString &targetDir);
