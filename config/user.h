#pragma once

#include "pricing/caratconfig.h"
#include "customers.h"
#include "pricing/party.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

class Config;
class Integration;

enum class IntegratorType : int { None = 0, Uyumsoft = 1, EDM = 2 };

// A login name as accounts are kept: composed Unicode, blanks trimmed and single. Every
// name that arrives from outside passes through it once, where it arrives.
QString normalizedAccountName(const QString &name);

// What an account holds: integrator credentials, seller data, product lines, labour and app
// settings. A value: copied to work on another thread, or to put back what a failed save
// left changed.
struct UserSettings : PricingProfile
{
    CompanySettings company;
    QString name;
    QString pass;
    QString theme = QStringLiteral("Otomatik");
    int combine = 0;
    bool autodesc = false;
    bool autofilter = false;
    QStringList filters;
    QString filterlist;
    QString description;
    IntegratorType integratorType = IntegratorType::None;
};

// One account: its id and its settings, kept in the store. The integrator client is made by
// the invoicing layer at first use (integrationOf) and dropped whenever the integrator
// changes; a caller still holding the old one keeps it alive.
class User : public UserSettings
{
public:
    using Settings = UserSettings;

    User(Config *config, int uid);
    ~User();

    User(const User &) = delete;
    User &operator=(const User &) = delete;

    bool load();
    const Settings &settings() const { return *this; }
    // Sets every member of the settings; a changed integrator drops the client as integrator() does.
    void restore(const Settings &settings);
    // A user of the same uid and settings without a client, for work off the main thread.
    std::unique_ptr<User> detachedCopy() const;
    // Marks the lines of the user's list enabled, with their minimum shares.
    bool applyCaratList();
    // The carat lines as stored, enabled as the user's list says.
    bool refreshUserCaratSettings();
    bool save();

    // Settings JSON exchanged with the server's clients.
    QJsonObject getUserSettings() const;
    bool setUserSettings(const QJsonObject &o);
    QJsonObject getAppSettings() const;
    bool setAppSettings(const QJsonObject &o);
    QJsonObject getWebSettings() const { return sectionObject(QStringLiteral("web")); }
    bool setWebSettings(const QJsonObject &o) { return setSectionObject(QStringLiteral("web"), o); }
    QJsonObject getMobileSettings() const { return sectionObject(QStringLiteral("mobile")); }
    bool setMobileSettings(const QJsonObject &o) { return setSectionObject(QStringLiteral("mobile"), o); }
    QJsonObject toJO() const;
    bool fromJO(const QJsonObject &o);
    int getSettingsVersion() const;

    QString readParam(const QString &sec, const QString &key) const;
    bool saveParam(const QString &sec, const QString &key, const QString &val);
    QHash<QString, QString> readSection(const QString &sec) const;

    QString integrator() const;
    void integrator(IntegratorType type);
    void integrator(const QString &base);
    bool ready() const { return !name.isEmpty() && !pass.isEmpty(); }
    // The user's directory of buyers.
    CustomerDirectory customers() const;

    static IntegratorType integratorFromText(const QString &base);
    static QString integratorText(IntegratorType type);

    Config *config = nullptr;
    int uid = 0;
    std::shared_ptr<Integration> integration;

private:
    QString lastParamError;   // why the last saveParam failed, for the caller's log line
    QJsonObject sectionObject(const QString &sec) const;
    bool setSectionObject(const QString &sec, const QJsonObject &o);
    void loadFilters();
    void loadLabor();
};
