#pragma once

#include "pricing/party.h"

#include <QList>
#include <QString>

class Store;

// A user's directory of buyers in user.db: identity number, name and a packed address.
// A small value made for the account it names (User::customers()). Look-ups off the main
// thread read through that thread's ThreadDatabases; changes belong to the main thread.
class CustomerDirectory
{
public:
    CustomerDirectory(const Store *store, int uid) : store(store), uid(uid) {}

    // The number stored under the name; 0 for none and for a name that several carry.
    qint64 findCustomerIdent(const QString &name) const;
    CustomerInfo getCustomer(qint64 ident) const;
    CustomerInfo getCustomer(const QString &name) const;
    // By number, else by name.
    CustomerInfo getCustomer(qint64 ident, const QString &name) const;
    QList<CustomerInfo> getAllCustomers() const;
    // `overwrite` false: a stored customer of the number wins (and counts as added).
    bool addCustomer(const CustomerInfo &info, bool overwrite);
    bool updateCustomer(const CustomerInfo &info);
    bool deleteCustomer(qint64 ident);

    static QString packAddress(const CustomerInfo &info);
    static void unpackAddress(const QString &packed, CustomerInfo &info);

private:
    const Store *store = nullptr;
    int uid = 0;
};
