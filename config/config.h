#pragma once

#include "columnspec.h"
#include "nametable.h"
#include "sessions.h"
#include "wordlists.h"
#include "pricing/caratconfig.h"
#include "user.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

// The process-wide configuration store: databases, word lists and users.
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

    CaratConfigList getCaratConfigList(int uid);
    QList<int> getMilyemCarats();
    int insertCaratRow(int carat, const QString &cname, const QString &pname, const QString &lname,
                       int cfnum, int cfden, int required, int uid);
    bool updateCaratRow(const CaratConfig &line, int uid);
    bool deleteCaratRow(int id, int uid);
    bool refreshUserCaratSettings();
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
    qint64 getUserLastLoginTimestamp(int uid);
    bool updateUserLastLoginTimestamp(int uid, qint64 msecs);
    void setServerToken(const QString &token);

    // The uid of the account with this login name, 0 when there is none.
    int findUserId(const QString &name);
    bool loadAllUsers();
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
    QHash<int, User *> users;
    bool serverMode = false;
    bool desktopMode = true;
    bool testMode = false;
    QString serverUrl;
    QString serverToken;
    QHash<QString, QString> params;
    bool ok = false;
    QSqlDatabase configDb;
    QSqlDatabase userDb;
    QSqlDatabase rateDb;
    Sessions sessions{userDb};

private:
    bool initDB();
    bool createParamsTable();
    bool createCaratsTable();
    bool createClistTable();
    void repairCaratCfnum();
    bool createCurrencyTable();
    bool createUsersTable();
    bool createCustomersTable();
    bool createSessionsTable();
    bool createInvoicedLinesTable();
    QString attachConfStatement() const;
    int milyemOf(int carat);
    void clearUsers();
};
