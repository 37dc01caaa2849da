#include "config.h"
#include "configlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

namespace {

QString &dataDirOverride()
{
    static QString dir;
    return dir;
}

QMutex clockMutex;

std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QString Config::dataDir()
{
    if (!dataDirOverride().isEmpty())
        return dataDirOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../data/");
}

void Config::setDataDir(const QString &dir)
{
    dataDirOverride() = dir.isEmpty() || dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString Config::dataPath(const QString &fileName)
{
    return dataDir() + fileName;
}

QString Config::fieldKey(int category)
{
    return wordListKey(category);
}

Config::Config(bool serverMode)
    : localUser(this, 0)
{
    arguments = QCoreApplication::arguments();

    columns = tableColumns();
    for (const ColumnSpec &column : std::as_const(columns))
        totalWidth += column.width;
    fields = emptyWordLists();

    this->serverMode = serverMode;
    desktopMode = !serverMode;
    testMode = false;

    init();
}

Config::~Config()
{
    clearUsers();
}

// The start's sequence; again after a failed start, once what it lacked is there.
bool Config::init()
{
    if (!store.initDB() || !readNameTable() || !loadParams() || !loadUserSettings())
        return false;
    loadTestSettings();
    ok = true;
    return true;
}

QString Config::operator[](const QString &key) const
{
    return params.value(key);
}

bool Config::readNameTable()
{
    names.clear();
    QFile file(dataPath(QStringLiteral("data.db")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    names = ::unpackNameTable(file.readAll());
    return true;
}

bool Config::loadParams()
{
    QSqlQuery q(store.configDb());
    if (!q.exec(QStringLiteral("SELECT * FROM params")))
        return false;
    while (q.next()) {
        const QString sec = q.value(0).toString();
        const QString key = q.value(1).toString();
        if (sec != QLatin1String("field")) {
            params.insert(sec + QLatin1Char('.') + key, q.value(2).toString());
            continue;
        }
        for (FieldWordList &field : fields) {
            if (fieldKey(field.category) == key) {
                field.words = splitWordList(q.value(2).toString());
                field.defaults = splitWordList(q.value(3).toString());
                break;
            }
        }
    }
    const QString host = params.value(QStringLiteral("server.host"));
    if (!host.isEmpty()) {
        serverUrl = params.value(QStringLiteral("server.schm")) + QStringLiteral("://") + host;
        const QString port = params.value(QStringLiteral("server.port"));
        if (!port.isEmpty())
            serverUrl += QLatin1Char(':') + port;
    }
    return true;
}

bool Config::saveParams()
{
    QSqlQuery q(store.configDb());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO params (sec, key, val, def) VALUES ('field', ?, ?, ?)"));
    for (const FieldWordList &field : fields) {
        q.addBindValue(fieldKey(field.category));
        q.addBindValue(field.words.join(':'));
        q.addBindValue(field.defaults.join(':'));
        if (!q.exec())
            return false;
    }
    return true;
}

bool Config::resetToDefaults()
{
    QSqlQuery q(store.configDb());
    return q.exec(QStringLiteral("UPDATE params SET val = def WHERE sec = 'field'"));
}

bool Config::loadTestSettings()
{
    testMode = !arguments.isEmpty() && arguments.last() == QLatin1String("--test");
    if (!testMode || serverMode)
        return true;
    const QString prefix = localUser.integratorType == IntegratorType::EDM ? QStringLiteral("test.edm.")
                                                                           : QStringLiteral("test.uyum.");
    auto value = [&](const char *key) { return params.value(prefix + QLatin1String(key)); };
    localUser.company.TaxNo = value("taxno").trimmed();
    localUser.company.Company = value("company");
    localUser.company.Address = value("address");
    localUser.company.FirstName = value("firstname");
    localUser.company.LastName = value("lastname");
    localUser.name = value("user");
    localUser.pass = value("pass");
    return true;
}

QDateTime Config::now()
{
    std::function<QDateTime()> clock;
    {
        QMutexLocker lock(&clockMutex);
        clock = clockFunction();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

qint64 Config::nowSecs()
{
    std::function<QDateTime()> clock;
    {
        QMutexLocker lock(&clockMutex);
        clock = clockFunction();
    }
    return clock ? clock().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
}

void Config::setClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&clockMutex);
    clockFunction() = std::move(clock);
}
