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
    CaratConfigList getCaratConfigList(int uid) const;
    // The carats the fineness table knows, ascending.
    QList<int> getMilyemCarats() const;
    // A new line after the user's last one: its id, -1 when it could not be stored.
    int insertCaratRow(int carat, const QString &cname, const QString &pname, const QString &lname, int cfnum,
                       int cfden, int required, int uid) const;
    bool updateCaratRow(const CaratConfig &line, int uid) const;
    bool deleteCaratRow(int id, int uid) const;
    // The shipped lines in place of the user's own, each enabled without a minimum share;
    // all or nothing.
    bool restoreUserCaratDefaults(int uid) const;

private:
    int fineness(int carat) const;

    const Store &store;
};
