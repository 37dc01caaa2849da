#pragma once

#include "pricing/caratconfig.h"

#include <QList>
#include <QString>

class Store;

// The users' carat lines in user.db (with the lines each enables, clist), and the fineness
// table and default lines of conf.db.
class CaratStore
{
public:
    explicit CaratStore(const Store &store) : store(store) {}

    // The user's lines by their ids, with their fineness; gaps padded.
    CaratConfigList lines(int uid) const;
    // The carats the fineness table knows, ascending.
    QList<int> fineCarats() const;
    // A new line after the user's last one: its id, -1 when it could not be stored.
    int insert(int uid, int carat, const QString &cname, const QString &pname, const QString &lname, int cfnum,
               int cfden, int required) const;
    bool update(int uid, const CaratConfig &line) const;
    bool remove(int uid, int id) const;
    // The shipped lines in place of the user's own, each enabled without a minimum share;
    // all or nothing.
    bool restoreDefaults(int uid) const;

private:
    int fineness(int carat) const;

    const Store &store;
};
