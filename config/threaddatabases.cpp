/*
 * Opens read-only SQLite connections to user.db and rate.db for the constructing thread, under
 * names unique in Qt's process-wide registry, and makes the newest instance the thread's current
 * one. Instances on one thread nest like a stack: each remembers the previous one in `outer` and
 * hands it back when destroyed, so userDb()/rateDb() always reach the innermost live set.
 */
#include "threaddatabases.h"
#include "config.h"

#include <QAtomicInt>

namespace {

thread_local ThreadDatabases *current = nullptr;
QAtomicInt serial;

QString open(const QString &prefix, const QString &file)
{
    // A shared counter keeps names distinct when several threads open sets at the same time.
    const QString name = prefix + QString::number(serial.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(Config::dataPath(file));
    // The main thread writes these files meanwhile: wait for its short transactions.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    db.open();
    return name;
}

void close(const QString &name)
{
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

ThreadDatabases::ThreadDatabases()
    : userName(open(QStringLiteral("thread_user_"), QStringLiteral("user.db"))),
      rateName(open(QStringLiteral("thread_rate_"), QStringLiteral("rate.db"))),
      outer(current)
{
    current = this;
}

ThreadDatabases::~ThreadDatabases()
{
    // Restored before the connections close, so lookups on this thread never reach a removed name.
    current = outer;
    close(userName);
    close(rateName);
}

QSqlDatabase ThreadDatabases::userDb()
{
    // Passing false looks the connection up without opening it again.
    return current ? QSqlDatabase::database(current->userName, false) : QSqlDatabase();
}

QSqlDatabase ThreadDatabases::rateDb()
{
    return current ? QSqlDatabase::database(current->rateName, false) : QSqlDatabase();
}
