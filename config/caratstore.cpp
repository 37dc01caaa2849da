// The users' carat lines in user.db, and the fineness table of conf.db.
#include "caratstore.h"
#include "store.h"
#include "configlog.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QString errorText(const QSqlQuery &q)
{
    return q.lastError().text();
}

} // namespace

int CaratStore::fineness(int carat) const
{
    QSqlQuery q(store.configDb());
    q.prepare(QStringLiteral("SELECT cfine FROM milyem WHERE carat = ?"));
    q.addBindValue(carat);
    if (q.exec() && q.next())
        return q.value(0).toInt();
    return 0;
}

CaratConfigList CaratStore::getCaratConfigList(int uid) const
{
    CaratConfigList list;
    QSqlQuery q(store.userDb());
    q.prepare(QStringLiteral("SELECT id, carat, cname, pname, lname, cfnum, cfden, required FROM carats "
                             "WHERE uid = ? ORDER BY id"));
    q.addBindValue(uid);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to load carat config list:" << errorText(q);
        return list;
    }
    while (q.next()) {
        const int id = q.value(0).toInt();
        // A line id outside one signed byte cannot be indexed; such rows are not ours.
        if (id < 0 || id > 127)
            continue;
        const int carat = q.value(1).toInt();
        while (list.size() < id + 1)
            list.append(CaratConfig());
        list[id] = CaratConfig::fromStored(id, carat, q.value(2).toString(), q.value(3).toString(),
                                           q.value(4).toString(), q.value(5).toLongLong(),
                                           q.value(6).toLongLong(), q.value(7).toInt() != 0, fineness(carat));
    }
    list.pad();
    return list;
}

QList<int> CaratStore::getMilyemCarats() const
{
    QList<int> carats;
    QSqlQuery q(store.configDb());
    if (q.exec(QStringLiteral("SELECT carat FROM milyem ORDER BY carat"))) {
        while (q.next())
            carats.append(q.value(0).toInt());
    }
    return carats;
}

int CaratStore::insertCaratRow(int carat, const QString &cname, const QString &pname, const QString &lname,
                               int cfnum, int cfden, int required, int uid) const
{
    const QSqlDatabase db = store.userDb();
    QSqlQuery next(db);
    next.prepare(QStringLiteral("SELECT COALESCE(MAX(id),0)+1 FROM carats WHERE uid = ?"));
    next.addBindValue(uid);
    if (!next.exec() || !next.next())
        return -1;
    const int id = next.value(0).toInt();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO carats (uid, id, carat, cname, pname, lname, cfnum, cfden, required) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &v : {QVariant(uid), QVariant(id), QVariant(carat), QVariant(cname), QVariant(pname),
                              QVariant(lname), QVariant(cfnum), QVariant(cfden), QVariant(required)})
        q.addBindValue(v);
    return q.exec() ? id : -1;
}

bool CaratStore::updateCaratRow(const CaratConfig &line, int uid) const
{
    const qint64 cfnum = line.ctype == 1 ? 0 : line.cf.num;
    const qint64 cfden = line.cf.den < 2 ? 1 : line.cf.den;
    QSqlQuery q(store.userDb());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO carats (uid, id, carat, cname, pname, lname, cfnum, cfden, "
                             "required) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &v : {QVariant(uid), QVariant(int(line.index)), QVariant(line.carat), QVariant(line.cname),
                              QVariant(line.pname), QVariant(line.lname), QVariant(cfnum), QVariant(cfden),
                              QVariant(line.required ? 1 : 0)})
        q.addBindValue(v);
    return q.exec();
}

bool CaratStore::deleteCaratRow(int id, int uid) const
{
    const QSqlDatabase db = store.userDb();
    QSqlQuery list(db);
    list.prepare(QStringLiteral("DELETE FROM clist WHERE uid = ? AND cid = ?"));
    list.addBindValue(uid);
    list.addBindValue(id);
    list.exec();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM carats WHERE uid = ? AND id = ?"));
    q.addBindValue(uid);
    q.addBindValue(id);
    return q.exec();
}

bool CaratStore::restoreUserCaratDefaults(int uid) const
{
    const QString who = QString::number(uid);
    auto fail = [](const QString &message) {
        qCDebug(lcConfig).noquote() << message;
        return false;
    };
    return store.transaction([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM clist WHERE uid = ?"));
        q.addBindValue(uid);
        if (!q.exec())
            return fail(QStringLiteral("Failed to clear clist for user ") + who + QStringLiteral(": ") + errorText(q));
        q.prepare(QStringLiteral("DELETE FROM carats WHERE uid = ?"));
        q.addBindValue(uid);
        if (!q.exec())
            return fail(QStringLiteral("Failed to clear carats for user ") + who + QStringLiteral(": ") + errorText(q));

        QSqlQuery defaults(store.configDb());
        if (!defaults.exec(QStringLiteral("SELECT id, carat, cname, pname, lname, cfnum, cfden, required FROM carats "
                                          "ORDER BY id")))
            return fail(QStringLiteral("Failed to read default carats for restoreUserCaratDefaults: ") + errorText(defaults));
        QSqlQuery insertLine(db);
        insertLine.prepare(QStringLiteral("INSERT INTO carats (uid, id, carat, cname, pname, lname, cfnum, cfden, "
                                          "required) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery insertList(db);
        insertList.prepare(QStringLiteral("INSERT INTO clist (uid, cid, minperc) VALUES (?, ?, ?)"));
        while (defaults.next()) {
            insertLine.addBindValue(uid);
            for (int c = 0; c < 8; ++c)
                insertLine.addBindValue(defaults.value(c));
            if (!insertLine.exec())
                return fail(QStringLiteral("Failed to restore default carats for user ") + who + QStringLiteral(": ")
                            + errorText(insertLine));
            insertList.addBindValue(uid);
            insertList.addBindValue(defaults.value(0));
            insertList.addBindValue(0);
            if (!insertList.exec())
                return fail(QStringLiteral("Failed to restore default clist for user ") + who + QStringLiteral(": ")
                            + errorText(insertList));
        }
        return true;
    });
}
