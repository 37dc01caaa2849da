#pragma once

#include "columnspec.h"
#include "nametable.h"
#include "sessions.h"
#include "store.h"
#include "wordlists.h"
#include "pricing/caratconfig.h"
#include "user.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The process-wide configuration over the store: parameters, word lists, the name table and
// the loaded users.
class Config
{
public:
    explicit Config(bool serverMode);
    ~Config();

    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    // The data directory: "data" beside the executable's directory.
    static QString dataDir();
    // Points the store at another data directory (tools, tests); empty restores the default.
    static void setDataDir(const QString &dir);
    static void setDataDirForTesting(const QString &dir) { setDataDir(dir); }
    static QString dataPath(const QString &fileName);

    // Category key as stored in conf.db params ("filterword", ...).
    static QString fieldKey(int category);

    bool init();
    QString operator[](const QString &key) const;

    bool loadParams();
    bool saveParams();
    bool resetToDefaults();
    bool readNameTable();
    // The name table's packing (nametable.h), for the tools that build and check it.
    static QHash<QByteArray, NamePoints> unpackNameTable(const QByteArray &bytes) { return ::unpackNameTable(bytes); }
    static QByteArray packNameTable(const QList<QPair<QByteArray, NamePoints>> &entries)
    {
        return ::packNameTable(entries);
    }
    bool loadTestSettings();

    // The user's carat lines back to the shipped ones, and every loaded copy of the user with them.
    bool restoreUserCaratDefaults(int uid);

    // Users (server mode keeps many, desktop mode only the template user).
    User *getUser(int uid);
    User *addUser(int uid);
    // A new account seeded from the template user, all or nothing.
    User *addUser(const QString &name);
    // The same with its password and integrator ("edm", "uyumsoft"; empty: none stored).
    User *addUser(const QString &name, const QString &pass, const QString &base);
    // The login: the account of this name whose password matches; never the template user.
    User *getUser(const QString &name, const QString &pass);
    // The user of a valid session token, or null.
    User *getUser(const QString &token);
    void setServerToken(const QString &token);

    // The uid of the account with this login name, 0 when there is none.
    int findUserId(const QString &name);
    bool loadAllUsers();
    // The loaded accounts by uid (server mode).
    QList<const User *> loadedUsers() const;
    bool loadUserSettings();
    bool reloadUserSettings();
    bool saveUserSettings(int uid);

    // Local time for trading hours, "today" and expiries; tests install their own clock.
    static QDateTime now();
    static void setClock(std::function<QDateTime()> clock);
    // The same clock in seconds since the epoch, without the time zone look-up.
    static qint64 nowSecs();

    QStringList arguments;
    QList<ColumnSpec> columns;
    QHash<QByteArray, NamePoints> names;
    FieldWordLists fields;
    QString defaultStyle;
    int totalWidth = 0;
    User localUser;
    bool serverMode = false;
    bool desktopMode = true;
    bool testMode = false;
    QString serverUrl;
    QString serverToken;
    QHash<QString, QString> params;
    bool ok = false;
    Store store;
    Sessions sessions{store};

private:
    void clearUsers();

    QHash<int, User *> users;
};
