// The user's directory of buyers: identity number, name and a packed address.
#include "customers.h"
#include "configlog.h"

#include "store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace {

struct AddressField
{
    const char *key;
    QString CustomerInfo::*field;
};

const AddressField addressFields[] = {
    {"City", &CustomerInfo::city},       {"District", &CustomerInfo::district},
    {"TaxOffice", &CustomerInfo::taxoffice}, {"Country", &CustomerInfo::country},
    {"Address", &CustomerInfo::address}, {"Phone", &CustomerInfo::phone},
};

// The store's connection belongs to the thread that made it; look-ups elsewhere read
// through that thread's own.
QSqlDatabase readDb(const Store *store)
{
    const QSqlDatabase db = store->userDb();
    if (!db.isValid())
        qCWarning(lcConfig) << "Customer look-up off the store's thread without a connection of its own";
    return db;
}

} // namespace

QString CustomerDirectory::packAddress(const CustomerInfo &info)
{
    QStringList pieces;
    for (const AddressField &f : addressFields) {
        QString value = info.*f.field;
        if (f.field == &CustomerInfo::address)
            value.remove(QLatin1Char(';'));
        if (!value.isEmpty())
            pieces.append(QLatin1String(f.key) + QLatin1Char('=') + value);
    }
    return pieces.join(QLatin1Char(';'));
}

void CustomerDirectory::unpackAddress(const QString &packed, CustomerInfo &info)
{
    for (const QString &piece : packed.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 1)
            continue;
        const QString key = piece.left(eq);
        for (const AddressField &f : addressFields) {
            if (key == QLatin1String(f.key))
                info.*f.field = piece.mid(eq + 1);
        }
    }
}

qint64 CustomerDirectory::findCustomerIdent(const QString &name) const
{
    if (name.isEmpty())
        return 0;
    QSqlQuery q(readDb(store));
    q.prepare(QStringLiteral("SELECT ident FROM customers WHERE name = ? AND uid = ?"));
    q.addBindValue(name);
    q.addBindValue(uid);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to query customers table:" << q.lastError().text();
        return 0;
    }
    if (!q.next())
        return 0;
    const qint64 ident = q.value(0).toLongLong();
    return q.next() ? 0 : ident;   // an ambiguous name identifies nobody
}

CustomerInfo CustomerDirectory::getCustomer(qint64 ident) const
{
    CustomerInfo info;
    if (ident <= 0)
        return info;
    QSqlQuery q(readDb(store));
    q.prepare(QStringLiteral("SELECT name, addr FROM customers WHERE ident = ? AND uid = ?"));
    q.addBindValue(ident);
    q.addBindValue(uid);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to query customers table:" << q.lastError().text();
        return info;
    }
    if (q.next()) {
        info.ident = ident;
        info.name = q.value(0).toString();
        unpackAddress(q.value(1).toString(), info);
    }
    return info;
}

CustomerInfo CustomerDirectory::getCustomer(const QString &name) const
{
    CustomerInfo info;
    if (name.isEmpty())
        return info;
    QSqlQuery q(readDb(store));
    q.prepare(QStringLiteral("SELECT ident, name, addr FROM customers WHERE name = ? AND uid = ?"));
    q.addBindValue(name);
    q.addBindValue(uid);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to query customers table:" << q.lastError().text();
        return info;
    }
    if (q.next()) {
        info.ident = q.value(0).toLongLong();
        info.name = q.value(1).toString();
        unpackAddress(q.value(2).toString(), info);
    }
    return info;
}

CustomerInfo CustomerDirectory::getCustomer(qint64 ident, const QString &name) const
{
    const CustomerInfo byIdent = getCustomer(ident);
    return byIdent.ident != 0 ? byIdent : getCustomer(name);
}

bool CustomerDirectory::addCustomer(const CustomerInfo &info, bool overwrite)
{
    if (info.ident == 0 || info.name.isEmpty())
        return false;
    QSqlQuery q(store->userDb());
    if (!overwrite) {
        q.prepare(QStringLiteral("SELECT ident FROM customers WHERE ident = ? AND uid = ?"));
        q.addBindValue(info.ident);
        q.addBindValue(uid);
        if (q.exec() && q.next())
            return true;   // the stored customer wins
    }
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO customers (uid, ident, name, addr) VALUES (?, ?, ?, ?)"));
    q.addBindValue(uid);
    q.addBindValue(info.ident);
    q.addBindValue(info.name);
    q.addBindValue(packAddress(info));
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to add/update customer:" << q.lastError().text();
        return false;
    }
    return true;
}

bool CustomerDirectory::updateCustomer(const CustomerInfo &info)
{
    return info.ident != 0 && !info.name.isEmpty() && addCustomer(info, true);
}

bool CustomerDirectory::deleteCustomer(qint64 ident)
{
    if (ident == 0)
        return false;
    QSqlQuery q(store->userDb());
    q.prepare(QStringLiteral("DELETE FROM customers WHERE uid = ? AND ident = ?"));
    q.addBindValue(uid);
    q.addBindValue(ident);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to delete customer:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

QList<CustomerInfo> CustomerDirectory::getAllCustomers() const
{
    QList<CustomerInfo> all;
    QSqlQuery q(readDb(store));
    q.prepare(QStringLiteral("SELECT ident, name, addr FROM customers WHERE uid = ? ORDER BY name"));
    q.addBindValue(uid);
    if (!q.exec()) {
        qCDebug(lcConfig) << "Failed to query all customers:" << q.lastError().text();
        return all;
    }
    while (q.next()) {
        CustomerInfo info;
        info.ident = q.value(0).toLongLong();
        info.name = q.value(1).toString();
        unpackAddress(q.value(2).toString(), info);
        all.append(info);
    }
    return all;
}
