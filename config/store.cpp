// The tables of user.db and rate.db, created on first start and seeded from conf.db.
#include "store.h"
#include "config.h"
#include "configlog.h"
#include "schemaversion.h"
#include "threaddatabases.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString errorText(const QSqlQuery &q)
{
    return q.lastError().text();
}

// The newest copy of a store that the backup timer left beside the data directory
// ("<data>-backups/<stamp>/<file>"); empty when there is none.
QString latestBackup(const QString &file)
{
    const QString data = QDir::cleanPath(Config::dataDir());
    const QDir backups(data + QStringLiteral("-backups"));
    const QStringList stamps = backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString &stamp : stamps) {
        const QString copy = backups.filePath(stamp + QLatin1Char('/') + file);
        if (QFileInfo(copy).size() > 0)
            return copy;
    }
    return QString();
}

// What is wrong with a store that existed before it was opened: a file emptied or cut
// short, or damaged pages. A fresh one would silently stand in for the accounts it held.
QString damageOf(QSqlDatabase &db, qint64 sizeBefore)
{
    if (sizeBefore == 0)
        return QStringLiteral("the file is empty");
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA quick_check")))
        return q.lastError().text();
    QStringList problems;
    while (q.next())
        problems.append(q.value(0).toString());
    if (problems != QStringList{QStringLiteral("ok")})
        return QStringLiteral("quick_check: ") + problems.mid(0, 3).join(QStringLiteral("; "));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")) || !q.next())
        return q.lastError().text();
    if (q.value(0).toInt() == 0)
        return QStringLiteral("the file holds no tables");
    return QString();
}

// Refuses a damaged store in one line that names the file and the copy to restore.
bool checkStore(QSqlDatabase &db, const QString &file, qint64 sizeBefore)
{
    const QString damage = damageOf(db, sizeBefore);
    if (damage.isEmpty())
        return true;
    const QString path = QDir::cleanPath(db.databaseName());
    const QString backup = latestBackup(file);
    qCCritical(lcConfig).noquote()
        << QStringLiteral("%1 is damaged (%2), nothing was changed: restore %3 from %4 before starting again")
               .arg(path, damage, file,
                    backup.isEmpty() ? QStringLiteral("your latest backup (corvina --backup)") : backup);
    db.close();
    return false;
}

// Opens (and on first start creates, adding it to `created`) <name>.db of the data directory
// under the connection of that name, reusing the connection a previous store left. A file
// that is there already must be sound: it is never replaced by a new, empty store.
bool openStore(QSqlDatabase &db, const QString &name, QStringList &created)
{
    if (!QSqlDatabase::contains(name))
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    else
        db = QSqlDatabase::database(name, false);
    const QString file = name + QStringLiteral(".db");
    db.setDatabaseName(Config::dataPath(file));
    const QFileInfo before(db.databaseName());
    const bool existed = before.exists() && before.isFile();
    if (!db.open()) {
        qCDebug(lcConfig).noquote() << "Failed to open" << name << "database:" << db.lastError().text();
        return false;
    }
    if (!existed)
        created.append(db.databaseName());
    return !existed || checkStore(db, file, before.size());
}

// Inserts the pairs with the statement; failed inserts are ignored.
void seedTemplateSection(QSqlDatabase &db, const QString &statement, const QList<QPair<QString, QString>> &values)
{
    QSqlQuery insert(db);
    insert.prepare(statement);
    for (const auto &[key, val] : values) {
        insert.addBindValue(key);
        insert.addBindValue(val);
        insert.exec();
    }
}

// The schema versions this program writes, and how an older store comes up to them.
// Version 1 is the schema of the tables below; stores from before versions were recorded
// read as 0.
QList<schemaversion::Store> versionedStores(QSqlDatabase &config, QSqlDatabase &user, QSqlDatabase &rate)
{
    using schemaversion::Step;
    // Rate dates are text. Stores written before were keyed by BLOBs, which never equal the
    // same date as text: convert them, keeping a text row of the same day where one exists.
    const Step textDates{1, [](QSqlDatabase &db, QString *error) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'currency'")) || !q.next())
            return true;
        if (q.exec(QStringLiteral("DELETE FROM currency WHERE typeof(date) = 'blob' AND CAST(date AS TEXT) IN "
                                  "(SELECT date FROM currency WHERE typeof(date) = 'text')"))
            && q.exec(QStringLiteral("UPDATE currency SET date = CAST(date AS TEXT) WHERE typeof(date) = 'blob'")))
            return true;
        *error = errorText(q);
        return false;
    }};
    return {
        {&config, QStringLiteral("conf.db"), 1, {}},
        {&user, QStringLiteral("user.db"), 1, {}},
        {&rate, QStringLiteral("rate.db"), 1, {textDates}},
    };
}

} // namespace

bool Store::inTransaction(QSqlDatabase db, const std::function<bool()> &work)
{
    if (!db.transaction()) {
        qCDebug(lcConfig).noquote() << "Failed to begin a transaction of" << db.connectionName() << ":"
                                    << db.lastError().text();
        return false;
    }
    if (!work()) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qCDebug(lcConfig).noquote() << "Failed to commit a transaction of" << db.connectionName() << ":"
                                    << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

Store::Store() : home(QThread::currentThread()) {}

Store::~Store()
{
    config.close();
    user.close();
    rate.close();
    config = QSqlDatabase();
    user = QSqlDatabase();
    rate = QSqlDatabase();
    for (const char *name : {"config", "user", "rate"}) {
        if (QSqlDatabase::contains(QLatin1String(name)))
            QSqlDatabase::removeDatabase(QLatin1String(name));
    }
}

bool Store::initDB()
{
    if (!QSqlDatabase::contains(QStringLiteral("config")))
        config = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("config"));
    else
        config = QSqlDatabase::database(QStringLiteral("config"), false);
    QStringList created;
    if (openStores(created))
        return true;
    // A start that failed before writing to a store it created leaves no empty file behind:
    // the next start would refuse it as a damaged store.
    for (QSqlDatabase *db : {&user, &rate}) {
        if (created.contains(db->databaseName()) && QFileInfo(db->databaseName()).size() == 0) {
            db->close();
            QFile::remove(db->databaseName());
        }
    }
    return false;
}

QSqlDatabase Store::configDb() const
{
    return onHomeThread() ? config : QSqlDatabase();
}

QSqlDatabase Store::userDb() const
{
    return onHomeThread() ? user : ThreadDatabases::userDb();
}

QSqlDatabase Store::rateDb() const
{
    return onHomeThread() ? rate : ThreadDatabases::rateDb();
}

bool Store::answers() const
{
    // A read of each: an open handle alone says nothing when the file underneath was
    // removed or damaged.
    for (const QSqlDatabase &db : {userDb(), rateDb(), configDb()}) {
        if (!db.isOpen())
            return false;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !q.next() || q.value(0).toInt() <= 0)
            return false;
    }
    return true;
}

bool Store::openStores(QStringList &created)
{
    config.setDatabaseName(Config::dataPath(QStringLiteral("conf.db")));
    // conf.db is shipped: never let SQLite create an empty one in its place.
    if (!QFileInfo::exists(config.databaseName()))
        config.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    else
        config.setConnectOptions(QString());
    if (!config.open()) {
        qCDebug(lcConfig) << "Failed to open config database:" << config.lastError().text();
        return false;
    }
    if (QFileInfo::exists(config.databaseName())
        && !checkStore(config, QStringLiteral("conf.db"), QFileInfo(config.databaseName()).size()))
        return false;

    if (!openStore(rate, QStringLiteral("rate"), created) || !openStore(user, QStringLiteral("user"), created))
        return false;

    // A store of a newer program is refused before anything is created in it; an older
    // one is migrated first, so that its steps see the schema they were written for.
    QList<schemaversion::Store> stores = versionedStores(config, user, rate);
    if (const QString failure = schemaversion::prepare(stores); !failure.isEmpty()) {
        qCCritical(lcConfig).noquote() << failure;
        return false;
    }
    if (!createParamsTable() || !createCaratsTable() || !createClistTable())
        return false;
    repairCaratCfnum();
    if (!createCurrencyTable() || !createUsersTable() || !createCustomersTable() || !createSessionsTable()
        || !createInvoicedLinesTable())
        return false;
    if (const QString failure = schemaversion::finish(stores); !failure.isEmpty()) {
        qCCritical(lcConfig).noquote() << failure;
        return false;
    }
    return true;
}

bool Store::createParamsTable()
{
    QSqlQuery q(user);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS params (uid INTEGER NOT NULL, sec TEXT NOT NULL, "
                               "key TEXT NOT NULL, val TEXT, mtime DATETIME DEFAULT CURRENT_TIMESTAMP, "
                               "PRIMARY KEY (uid, sec, key))"))) {
        qCDebug(lcConfig) << "Failed to create params table:" << errorText(q);
        return false;
    }

    if (q.exec(QStringLiteral("SELECT val FROM params WHERE uid = 0 AND sec = 'app' AND key = 'theme'")) && !q.next()) {
        const QList<QPair<QString, QString>> app = {
            {QStringLiteral("theme"), QStringLiteral("Otomatik")}, {QStringLiteral("combine"), QStringLiteral("0")},
            {QStringLiteral("autofilter"), QStringLiteral("0")}, {QStringLiteral("filterlist"), QString("")},
            {QStringLiteral("autodesc"), QStringLiteral("0")}, {QStringLiteral("description"), QString("")},
        };
        seedTemplateSection(user, QStringLiteral("INSERT INTO params (uid, sec, key, val) VALUES (0, 'app', ?, ?)"), app);
    }
    if (q.exec(QStringLiteral("SELECT val FROM params WHERE uid = 0 AND sec = 'labor' AND key = 'taxratio'")) && !q.next()) {
        const QList<QPair<QString, QString>> labor = {
            {QStringLiteral("taxratio"), QStringLiteral("20")}, {QStringLiteral("unitmin"), QStringLiteral("300")},
            {QStringLiteral("unitmax"), QStringLiteral("500")}, {QStringLiteral("limit"), QStringLiteral("100")},
        };
        seedTemplateSection(user, QStringLiteral("INSERT INTO params (uid, sec, key, val) VALUES (0, 'labor', ?, ?)"),
                            labor);
    }
    return true;
}

QString Store::attachConfStatement() const
{
    QString path = QFileInfo(config.databaseName()).absoluteFilePath();
    path.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QStringLiteral("ATTACH DATABASE '") + path + QStringLiteral("' AS conf");
}

bool Store::createCaratsTable()
{
    static const QString create = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS carats (uid INTEGER NOT NULL, id INTEGER NOT NULL, carat INTEGER, "
        "cname TEXT, pname TEXT, lname TEXT, cfnum INTEGER, cfden INTEGER, required INTEGER, "
        "PRIMARY KEY (uid, id))");
    QSqlQuery q(user);
    if (!q.exec(create)) {
        qCDebug(lcConfig) << "Failed to create carats table:" << errorText(q);
        return false;
    }
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM carats")) && q.next() && q.value(0).toLongLong() > 0)
        return true;

    QSqlQuery conf(config);
    if (!conf.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='carats'")) || !conf.next())
        return false;

    q.exec(QStringLiteral("DROP TABLE IF EXISTS carats"));
    if (!q.exec(create)) {
        qCDebug(lcConfig) << "Failed to create carats table:" << errorText(q);
        return false;
    }
    if (!q.exec(attachConfStatement()))
        return false;
    const bool copied = q.exec(QStringLiteral(
        "INSERT INTO main.carats (uid, id, carat, cname, pname, lname, cfnum, cfden, required) "
        "SELECT 0, id, carat, cname, pname, lname, cfnum, cfden, required FROM conf.carats"));
    QSqlQuery detach(user);
    detach.exec(QStringLiteral("DETACH DATABASE conf"));
    if (!copied)
        return false;
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM carats")) && q.next() && q.value(0).toLongLong() > 0;
}

bool Store::createClistTable()
{
    QSqlQuery q(user);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS clist (uid INTEGER NOT NULL, cid INTEGER NOT NULL, "
                               "minperc INTEGER NOT NULL, PRIMARY KEY (uid, cid))"))) {
        qCDebug(lcConfig) << "Failed to create clist table:" << errorText(q);
        return false;
    }
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM clist WHERE uid = 0")) && q.next() && q.value(0).toLongLong() == 0) {
        if (!q.exec(QStringLiteral("INSERT INTO clist (uid, cid, minperc) SELECT 0, id, 0 FROM carats WHERE uid = 0")))
            qCDebug(lcConfig) << "Failed to insert default clist rows:" << errorText(q);
    }
    return true;
}

void Store::repairCaratCfnum()
{
    QSqlQuery q(user);
    if (!q.exec(attachConfStatement()))
        return;
    if (q.exec(QStringLiteral("UPDATE main.carats SET cfnum = 0 WHERE cfnum != 0 AND id IN "
                              "(SELECT id FROM conf.carats WHERE cfnum = 0)"))
        && q.numRowsAffected() > 0) {
        qCDebug(lcConfig) << "repairCaratCfnum: fixed" << q.numRowsAffected() << "rows";
    }
    QSqlQuery detach(user);
    detach.exec(QStringLiteral("DETACH DATABASE conf"));
}

bool Store::createCurrencyTable()
{
    QSqlQuery q(rate);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, "
                               "newl INTEGER, newh INTEGER, newc INTEGER)"))) {
        qCDebug(lcConfig) << "Failed to create currency table:" << errorText(q);
        return false;
    }
    return true;
}

bool Store::createUsersTable()
{
    QSqlQuery q(user);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS users (uid INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "name TEXT NOT NULL UNIQUE, pass TEXT, base TEXT, "
                               "ctime DATETIME DEFAULT CURRENT_TIMESTAMP, atime INTEGER DEFAULT 0)"))) {
        qCDebug(lcConfig) << "Failed to create users table:" << errorText(q);
        return false;
    }
    if (!q.exec(QStringLiteral("INSERT OR IGNORE INTO users (uid, name, pass, base) VALUES (0, '', '', '')")))
        qCDebug(lcConfig) << "Failed to insert default user:" << errorText(q);
    return true;
}

bool Store::createCustomersTable()
{
    QSqlQuery q(user);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS customers (uid INTEGER NOT NULL, ident INTEGER NOT NULL, "
                               "name TEXT NOT NULL, addr TEXT, mtime DATETIME DEFAULT CURRENT_TIMESTAMP, "
                               "PRIMARY KEY (uid, ident))"))) {
        qCDebug(lcConfig) << "Failed to create customers table:" << errorText(q);
        return false;
    }
    return true;
}

bool Store::createSessionsTable()
{
    QSqlQuery q(user);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sessions (sid TEXT PRIMARY KEY, uid INTEGER NOT NULL, "
                               "mtime DATETIME DEFAULT CURRENT_TIMESTAMP)"))) {
        qCDebug(lcConfig) << "Failed to create sessions table:" << errorText(q);
        return false;
    }
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sessions_uid ON sessions(uid)")))
        qCDebug(lcConfig) << "Failed to create index on sessions.uid:" << errorText(q);
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sessions_updated_at ON sessions(mtime)")))
        qCDebug(lcConfig) << "Failed to create index on sessions.mtime:" << errorText(q);
    return true;
}

bool Store::createInvoicedLinesTable()
{
    // Statement lines already saved as drafts or issued, so that a statement loaded again
    // is never invoiced twice.
    QSqlQuery q(user);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS invoiced_lines (uid INTEGER NOT NULL, fp TEXT NOT NULL, "
                               "draftid TEXT NOT NULL, invoiceno TEXT, invoiced INTEGER NOT NULL DEFAULT 0, "
                               "mtime DATETIME DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (uid, fp))"))) {
        qCDebug(lcConfig) << "Failed to create invoiced_lines table:" << errorText(q);
        return false;
    }
    return true;
}
