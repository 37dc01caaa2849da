#include "schemaversion.h"

#include <QSqlError>
#include <QSqlQuery>

namespace schemaversion {

namespace {

bool hasTables(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")) && q.next()
        && q.value(0).toInt() > 0;
}

bool stamp(QSqlDatabase &db, int version, QString *error)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        return true;
    *error = q.lastError().text();
    return false;
}

QString migrate(Store &store, int from)
{
    QSqlDatabase &db = *store.db;
    const QString failed = QStringLiteral("Cannot bring %1 from schema version %2 to %3: %4");
    if (!db.transaction())
        return failed.arg(store.file).arg(from).arg(store.current).arg(db.lastError().text());
    QString error;
    bool ok = true;
    for (const Step &step : std::as_const(store.steps)) {
        if (step.to > from && step.to <= store.current && !step.apply(db, &error)) {
            ok = false;
            break;
        }
    }
    ok = ok && stamp(db, store.current, &error);
    if (ok && !db.commit()) {
        ok = false;
        error = db.lastError().text();
    }
    if (!ok) {
        db.rollback();
        return failed.arg(store.file).arg(from).arg(store.current).arg(error);
    }
    return QString();
}

} // namespace

int recorded(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QString prepare(QList<Store> &stores)
{
    QList<int> versions;
    for (Store &store : stores) {
        const int version = recorded(*store.db);
        if (version < 0)
            return QStringLiteral("Cannot read the schema version of %1: %2")
                .arg(store.file, store.db->lastError().text());
        if (version > store.current)
            return QStringLiteral("%1 was written by a newer version of Corvina (schema version %2; this "
                                  "program knows up to %3): install that version or newer, or use another "
                                  "data directory")
                .arg(store.file)
                .arg(version)
                .arg(store.current);
        store.fresh = version == 0 && !hasTables(*store.db);
        versions.append(version);
    }
    for (int i = 0; i < stores.size(); ++i) {
        if (stores[i].fresh || versions[i] == stores[i].current)
            continue;
        if (const QString failure = migrate(stores[i], versions[i]); !failure.isEmpty())
            return failure;
    }
    return QString();
}

QString finish(const QList<Store> &stores)
{
    for (const Store &store : stores) {
        QString error;
        if (store.fresh && !stamp(*store.db, store.current, &error))
            return QStringLiteral("Cannot record the schema version of %1: %2").arg(store.file, error);
    }
    return QString();
}

} // namespace schemaversion
