// The accounts the store holds: the desktop user alone, or every user of the server.
#include "config.h"
#include "caratstore.h"
#include "configlog.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace {

QString errorText(const QSqlQuery &q)
{
    return q.lastError().text();
}

} // namespace

void Config::clearUsers()
{
    qDeleteAll(users);
    users.clear();
}

User *Config::getUser(int uid)
{
    if (User *user = users.value(uid))
        return user;
    return addUser(uid);
}

User *Config::addUser(int uid)
{
    auto user = std::make_unique<User>(this, uid);
    if (!user->load())
        return nullptr;
    delete users.take(uid);
    User *loaded = user.release();
    users.insert(uid, loaded);
    return loaded;
}

int Config::findUserId(const QString &name)
{
    if (name.isEmpty())
        return 0;
    QSqlQuery q(store.userDb());
    q.prepare(QStringLiteral("SELECT uid FROM users WHERE name = ? AND uid != 0"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

bool Config::loadAllUsers()
{
    const QSqlDatabase db = store.userDb();
    if (!db.isValid()) {
        qCDebug(lcConfig) << "User database not available";
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT uid FROM users"))) {
        qCDebug(lcConfig) << "Failed to load users:" << errorText(q);
        return false;
    }
    clearUsers();
    while (q.next()) {
        const int uid = q.value(0).toInt();
        auto user = std::make_unique<User>(this, uid);
        if (user->load()) {
            users.insert(uid, user.release());
            qCDebug(lcConfig) << "Loaded user" << uid;
        } else {
            qCDebug(lcConfig) << "Failed to load user" << uid;
        }
    }
    qCDebug(lcConfig) << "Loaded" << users.size() << "users";
    return true;
}

QList<const User *> Config::loadedUsers() const
{
    QList<const User *> loaded;
    for (const User *user : users)
        loaded.append(user);
    return loaded;
}

bool Config::restoreUserCaratDefaults(int uid)
{
    if (!CaratStore(store).restoreUserCaratDefaults(uid))
        return false;
    if (localUser.uid == uid)
        localUser.load();
    if (User *user = users.value(uid))
        user->load();
    return true;
}

bool Config::loadUserSettings()
{
    if (serverMode)
        return loadAllUsers();
    QSqlQuery q(store.userDb());
    if (q.exec(QStringLiteral("SELECT sid FROM sessions WHERE uid = 0")) && q.next() && !q.value(0).isNull())
        serverToken = q.value(0).toString();
    return localUser.load();
}

bool Config::reloadUserSettings()
{
    if (!ok)
        return false;
    if (serverMode)
        return true;
    return localUser.load();
}

bool Config::saveUserSettings(int uid)
{
    if (desktopMode)
        return localUser.save();
    if (User *user = users.value(uid))
        return user->save();
    qCDebug(lcConfig) << "saveUserSettings: User" << uid << "not found";
    return false;
}
