/*
 * Reads an account's settings from user.db's users and params tables and its product lines from
 * the carats and clist tables, always through the store's connection for the calling thread.
 * load() reads them in a fixed order: the users row, the company section, the carat lines and
 * their list, the app section, then filters and labour values. For a uid above zero that has no
 * carat lines or no labour section, the rows of uid 0 are copied in first, so uid 0 acts as the
 * template account.
 */
#include "user.h"
#include "configlog.h"

#include "caratstore.h"
#include "config.h"
#include "password.h"
#include "turkish.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

QString normalizedAccountName(const QString &name)
{
    // Form C composes combining marks, and simplified() trims and collapses each inner run of
    // whitespace to one space: "  ali\t veli " becomes "ali veli".
    return name.normalized(QString::NormalizationForm_C).simplified();
}

User::User(Config *config, int uid) : config(config), uid(uid) {}

User::~User() = default;

IntegratorType User::integratorFromText(const QString &base)
{
    // Any text other than "edm" after trimming and lower-casing, empty included, gives Uyumsoft,
    // so text never yields None: " EDM " gives EDM.
    return base.trimmed().toLower() == QLatin1String("edm") ? IntegratorType::EDM
                                                             : IntegratorType::Uyumsoft;
}

QString User::integratorText(IntegratorType type)
{
    switch (type) {
    case IntegratorType::EDM:
        return QStringLiteral("edm");
    case IntegratorType::Uyumsoft:
        return QStringLiteral("uyumsoft");
    case IntegratorType::None:
        break;
    }
    // None gives an empty string, which is what integrator() returns for an account that has not
    // loaded one.
    return QString();
}

QString User::integrator() const
{
    return integratorText(integratorType);
}

void User::integrator(IntegratorType type)
{
    // The client is dropped only on a real change; setting the same integrator keeps it.
    if (type == integratorType)
        return;
    integratorType = type;
    integration.reset();
}

void User::integrator(const QString &base)
{
    integrator(integratorFromText(base));
}

void User::restore(const Settings &s)
{
    const IntegratorType before = integratorType;
    // Assigning only the base part replaces integratorType without going through integrator(),
    // hence the comparison with the value saved before it; config, uid and integration stay as
    // they are.
    static_cast<Settings &>(*this) = s;
    if (integratorType != before)
        integration.reset();
}

std::unique_ptr<User> User::detachedCopy() const
{
    auto copy = std::make_unique<User>(config, uid);
    copy->restore(settings());
    return copy;
}

CustomerDirectory User::customers() const
{
    return CustomerDirectory(&config->store, uid);
}

QString User::readParam(const QString &sec, const QString &key) const
{
    QSqlQuery q(config->store.userDb());
    q.prepare(QStringLiteral("SELECT val FROM params WHERE uid = ? AND sec = ? AND key = ?"));
    q.addBindValue(uid);
    q.addBindValue(sec);
    q.addBindValue(key);
    // A missing row and a failed query both give an empty string.
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString();
}

bool User::saveParam(const QString &sec, const QString &key, const QString &val)
{
    // A missing key reads as empty, so saving an empty value for an absent key writes nothing and
    // still returns true.
    if (readParam(sec, key) == val)
        return true;
    QSqlQuery q(config->store.userDb());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO params (uid, sec, key, val) VALUES (?, ?, ?, ?)"));
    q.addBindValue(uid);
    q.addBindValue(sec);
    q.addBindValue(key);
    q.addBindValue(val);
    if (q.exec())
        return true;
    lastParamError = q.lastError().text();
    return false;
}

QHash<QString, QString> User::readSection(const QString &sec) const
{
    QHash<QString, QString> section;
    QSqlQuery q(config->store.userDb());
    q.prepare(QStringLiteral("SELECT key, val FROM params WHERE uid = ? AND sec = ?"));
    q.addBindValue(uid);
    q.addBindValue(sec);
    if (!q.exec())
        return section;
    while (q.next())
        section.insert(q.value(0).toString(), q.value(1).toString());
    return section;
}

bool User::load()
{
    const QSqlDatabase db = config->store.userDb();
    const CaratStore caratStore(config->store);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name, pass, base FROM users WHERE uid = ?"));
    q.addBindValue(uid);
    // With no row, name, pass and the integrator keep their old values. As text never gives None,
    // a fresh User's load() ends true only when this row was found and the clist query succeeded.
    if (q.exec() && q.next()) {
        name = q.value(0).toString().trimmed();
        pass = decryptPassword(q.value(1).toString(), uid);
        integrator(q.value(2).toString());
    }

    const QHash<QString, QString> companySection = readSection(QStringLiteral("company"));
    for (auto it = companySection.cbegin(); it != companySection.cend(); ++it) {
        // Keys for which slot() returns null are skipped.
        if (QString *slot = company.slot(it.key()))
            *slot = it.value();
    }

    carats = caratStore.getCaratConfigList(uid);
    // OR IGNORE leaves existing rows alone; the list rows are copied only when the line copy
    // succeeded. If it fails, carats stays empty after the reload.
    if (carats.isEmpty() && uid > 0) {
        QSqlQuery copy(db);
        copy.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO carats (uid, id, carat, cname, pname, lname, cfnum, cfden, required) "
            "SELECT ?, id, carat, cname, pname, lname, cfnum, cfden, required FROM carats WHERE uid = 0"));
        copy.addBindValue(uid);
        if (copy.exec()) {
            QSqlQuery list(db);
            list.prepare(QStringLiteral("INSERT OR IGNORE INTO clist (uid, cid, minperc) "
                                        "SELECT ?, cid, minperc FROM clist WHERE uid = 0"));
            list.addBindValue(uid);
            list.exec();
        }
        carats = caratStore.getCaratConfigList(uid);
    }

    if (!applyCaratList())
        return false;

    const QHash<QString, QString> app = readSection(QStringLiteral("app"));
    theme = app.value(QStringLiteral("theme"));
    combine = app.value(QStringLiteral("combine")).toInt();
    // Missing or non-numeric values read as 0, so these flags default to off.
    autofilter = app.value(QStringLiteral("autofilter")).toInt() != 0;
    autodesc = app.value(QStringLiteral("autodesc")).toInt() != 0;
    filterlist = app.value(QStringLiteral("filterlist"));
    description = app.value(QStringLiteral("description"));
    if (description.isEmpty())
        description = QStringLiteral("KREDİ KARTI SATIŞI");

    // Must follow the company and app sections, whose values it reads.
    loadFilters();
    loadLabor();
    // An account is loaded once its users row has named an integrator.
    return integratorType != IntegratorType::None;
}

bool User::refreshUserCaratSettings()
{
    carats = CaratStore(config->store).getCaratConfigList(uid);
    return applyCaratList();
}

bool User::applyCaratList()
{
    QSqlQuery clist(config->store.userDb());
    clist.prepare(QStringLiteral("SELECT cid, minperc FROM clist WHERE uid = ? ORDER BY cid"));
    clist.addBindValue(uid);
    if (!clist.exec()) {
        qCDebug(lcConfig) << "Failed to load clist for user" << uid << ":" << clist.lastError().text();
        return false;
    }
    // Each list row enables the line whose index equals its cid, and rows without such a line are
    // ignored. Lines absent from the list keep the enabled value they were loaded with.
    while (clist.next()) {
        const int cid = clist.value(0).toInt();
        for (CaratConfig &line : carats) {
            if (line.index == cid) {
                line.enabled = true;
                line.minperc = quint8(clist.value(1).toInt());
                break;
            }
        }
    }
    return true;
}

void User::loadFilters()
{
    if (!filterlist.isEmpty()) {
        // An explicit list replaces the filters: "A;;B" gives A and B.
        filters = filterlist.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        return;
    }
    if (autofilter)
        return;
    const QStringList companyWords = company.Company.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList candidates{companyWords.mid(0, 3).join(QLatin1Char(' ')),
                                 company.FirstName + QLatin1Char(' ') + company.LastName};
    // "Altın Kuyumculuk Ltd Şti" gives "ALTIN KUYUMCULUK LTD". With both names empty the second
    // entry is a lone space, which trims to empty and is skipped.
    for (QString entry : candidates) {
        util::latinize(entry);
        entry = entry.trimmed().toUpper();
        // Filters survive reloads; the same entry must not pile up with each one.
        if (!entry.isEmpty() && !filters.contains(entry))
            filters.append(entry);
    }
}

void User::loadLabor()
{
    QHash<QString, QString> section = readSection(QStringLiteral("labor"));
    // The same template copy as for carat lines, from uid 0's labour rows.
    if (section.isEmpty() && uid > 0) {
        QSqlQuery copy(config->store.userDb());
        copy.prepare(QStringLiteral("INSERT OR IGNORE INTO params (uid, sec, key, val) "
                                    "SELECT ?, sec, key, val FROM params WHERE uid = 0 AND sec = 'labor'"));
        copy.addBindValue(uid);
        copy.exec();
        section = readSection(QStringLiteral("labor"));
    }
    // A zero, missing or non-numeric value keeps the current one; taxratio is stored as a
    // percentage, so 18 becomes Ratio(18, 100).
    if (const int t = section.value(QStringLiteral("taxratio")).toInt())
        labor.taxratio = Ratio(t, 100);
    if (const int v = section.value(QStringLiteral("unitmin")).toInt())
        labor.unitmin = v;
    if (const int v = section.value(QStringLiteral("unitmax")).toInt())
        labor.unitmax = v;
    if (const int v = section.value(QStringLiteral("limit")).toInt())
        labor.limit = v;
}
