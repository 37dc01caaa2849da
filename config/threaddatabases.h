#pragma once

#include <QSqlDatabase>
#include <QString>

// Read-only connections to user.db and rate.db that belong to the thread which made them.
// While one lives, the store's lookups on that thread (a user's customers, stored gold
// rates) go through it; Qt's database connections must never cross threads.
class ThreadDatabases
{
public:
    ThreadDatabases();
    ~ThreadDatabases();
    ThreadDatabases(const ThreadDatabases &) = delete;
    ThreadDatabases &operator=(const ThreadDatabases &) = delete;

    // The calling thread's connections; invalid ones when it has none.
    static QSqlDatabase userDb();
    static QSqlDatabase rateDb();

private:
    QString userName;
    QString rateName;
    ThreadDatabases *outer = nullptr;
};
