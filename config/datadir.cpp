#include "datadir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace datadir {

QString defaultDir()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../data");
    if (QFileInfo(beside).isDir())
        return QDir::cleanPath(beside);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/corvina");
}

QString prepare(const QString &dir, const QString &shippedDir)
{
    if (!QDir().mkpath(dir))
        return QStringLiteral("Cannot create the data directory %1").arg(dir);
    for (const char *name : {"conf.db", "data.db"}) {
        const QString target = dir + QLatin1Char('/') + QLatin1String(name);
        const QString source = shippedDir + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(target) || shippedDir.isEmpty() || !QFileInfo::exists(source))
            continue;
        // Copied under another name first: a copy cut short never passes for the real file.
        const QString part = target + QStringLiteral(".part");
        QFile::remove(part);
        if (!QFile::copy(source, part)
            || !QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)
            || !QFile::rename(part, target)) {
            QFile::remove(part);
            return QStringLiteral("Cannot copy %1 into the data directory %2").arg(source, dir);
        }
    }
    return QString();
}

} // namespace datadir
