#include "backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char *const databases[] = {"conf.db", "user.db", "rate.db"};

QString sqlText(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// VACUUM INTO a file beside the target, renamed once complete.
QString snapshot(const QString &source, const QString &target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    const QString connection = QStringLiteral("backup:") + source;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(source);
        // Read-only: a backup never creates or changes what it copies. A writer's commit is
        // waited for (up to the busy timeout) rather than failing the copy.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=30000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("VACUUM INTO ") + sqlText(part)))
                error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (error.isEmpty() && !QFile::rename(part, target))
        error = QStringLiteral("cannot rename %1").arg(part);
    if (!error.isEmpty()) {
        QFile::remove(part);
        return QStringLiteral("%1: %2").arg(QFileInfo(source).fileName(), error);
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return QString();
}

} // namespace

BackupResult backupDataDirectory(const QString &dataDir, const QString &targetDir)
{
    BackupResult result;
    const QDir source(dataDir);
    if (!source.exists(QStringLiteral("conf.db"))) {
        result.error = QStringLiteral("%1 holds no data directory (no conf.db)").arg(dataDir);
        return result;
    }
    QStringList names;
    for (const char *name : databases) {
        if (source.exists(QLatin1String(name)))
            names.append(QLatin1String(name));
    }
    names.append(QStringLiteral("data.db"));
    const QDir target(targetDir);
    for (const QString &name : std::as_const(names)) {
        if (target.exists(name)) {
            result.error = QStringLiteral("%1 already holds %2; a backup never overwrites").arg(targetDir, name);
            return result;
        }
    }
    if (!QDir().mkpath(targetDir)) {
        result.error = QStringLiteral("cannot create %1").arg(targetDir);
        return result;
    }
    for (const QString &name : std::as_const(names)) {
        const QString to = target.filePath(name);
        if (name == QLatin1String("data.db")) {
            if (source.exists(name) && !QFile::copy(source.filePath(name), to)) {
                result.error = QStringLiteral("cannot copy data.db");
                return result;
            }
            if (!source.exists(name))
                continue;
        } else if (const QString failure = snapshot(source.filePath(name), to); !failure.isEmpty()) {
            result.error = failure;
            return result;
        }
        result.files.append(to);
    }
    return result;
}
