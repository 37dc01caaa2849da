#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QThread>

#include <functional>
#include <utility>

// The program's databases in the data directory: conf.db (shipped), user.db (accounts,
// settings, customers, sessions, invoiced lines) and rate.db (gold rates). Opens them,
// refuses damaged ones, brings older schemas forward and creates missing tables.
// Qt's connections never cross threads: the thread that made the store uses its own, other
// threads the read-only ones of their ThreadDatabases.
class Store
{
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Opens (again) every database and brings its tables up to date; false when one cannot
    // be used, nothing then written.
    bool initDB();

    // The calling thread's connections; invalid ones on a thread that has none.
    QSqlDatabase configDb() const;
    QSqlDatabase userDb() const;
    QSqlDatabase rateDb() const;
    // Every database answers a query (the health check).
    bool answers() const;

    // Runs work(db) on user.db in one transaction: committed when its result is true (a
    // non-zero id, a non-null pointer), rolled back otherwise. A transaction that could not
    // begin or commit gives the result type's default.
    template <class Work>
    auto transaction(Work work) const
    {
        using Result = decltype(work(std::declval<QSqlDatabase &>()));
        QSqlDatabase db = userDb();
        Result result{};
        if (!inTransaction(db, [&] {
                result = work(db);
                return static_cast<bool>(result);
            }))
            return Result{};
        return result;
    }

private:
    // Runs `work` in one transaction of `db`: committed when it returns true, rolled back
    // when it returns false. False also when the transaction could not begin or commit.
    static bool inTransaction(QSqlDatabase db, const std::function<bool()> &work);
    // `created`: the files this call made.
    bool openStores(QStringList &created);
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
    bool onHomeThread() const { return QThread::currentThread() == home; }

    QThread *home = nullptr;
    QSqlDatabase config;
    QSqlDatabase user;
    QSqlDatabase rate;
};
