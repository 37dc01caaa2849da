/*
 * Tests sessions kept by Config: createSession(uid) issues a token, and validateSession returns
 * that uid, or 0 once the token is unknown, ended or idle for 30 days. Sessions are held in memory
 * and in the sessions table of the user database, so several tests restart Config to check what
 * the table alone gives back. Config::setClock swaps the time source, and each test restores the
 * real clock with a scope guard. Further tests cover ending sessions, cleanup, last-login
 * timestamps and the server token that persists across instances.
 */
#include "common/testdata.h"
#include "config/config.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

class TestSessions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenShape();
    void expiry_data();
    void expiry();
    void renewalsReachTheStore();
    void endedSessionsAreGone();
    void cleanupRemovesOnlyExpired();
    void deletedUserHasNoSession();
    void lastLoginTimestamp();
    void serverTokenSurvivesRestart();

private:
    // Moves a row's mtime back by writing SQLite's datetime('now', '-N days'). For days 40 the
    // bound text is "-40 days". The row is changed with SQLite's real clock, not Config's clock,
    // and only in the table, so an instance that already holds the token in memory does not see
    // the change.
    static void age(Config &config, const QString &token, int days)
    {
        QSqlQuery q(config.store.userDb());
        q.prepare("UPDATE sessions SET mtime = datetime('now', ?) WHERE sid = ?");
        q.addBindValue(QStringLiteral("-%1 days").arg(days));
        q.addBindValue(token);
        QVERIFY(q.exec());
    }
};

void TestSessions::tokenShape()
{
    TestDataDir data;
    Config config(true);
    QVERIFY(config.ok);
    const QString a = config.sessions.createSession(5);
    const QString b = config.sessions.createSession(5);
    // 16777216 is 2^24, so this uid has the same low 24 bits as 5.
    const QString c = config.sessions.createSession(5 + 16777216);
    const QString other = config.sessions.createSession(6);
    for (const QString &t : {a, b, c, other}) {
        // 47 characters, all from the URL-safe base64 alphabet.
        QCOMPARE(t.size(), 47);
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(t).hasMatch());
    }
    QVERIFY(a != b);
    // Four base64 characters carry 24 bits, which is why the last four characters match for uids 5
    // and 5 + 2^24.
    QCOMPARE(a.right(4), b.right(4));      // the uid is encoded at the end
    QCOMPARE(a.right(4), c.right(4));      // only its low 24 bits
    QVERIFY(a.right(4) != other.right(4));
    QCOMPARE(config.sessions.validateSession(a), 5);
    // An empty string and a malformed token both give 0, the value for no session.
    QCOMPARE(config.sessions.validateSession(QString()), 0);
    QCOMPARE(config.sessions.validateSession("nope"), 0);
}

void TestSessions::expiry_data()
{
    // The limit is 30 days: 29 idle days pass, while 30 and 31 expire. Each case runs once with
    // the server running and once restarted.
    QTest::addColumn<int>("idleDays");
    QTest::addColumn<bool>("restart");   // the idle time passes with the server stopped
    QTest::addColumn<bool>("valid");
    for (const bool restart : {false, true}) {
        const char *how = restart ? ", restarted" : ", running";
        QTest::addRow("29 days%s", how) << 29 << restart << true;
        QTest::addRow("30 days%s", how) << 30 << restart << false;
        QTest::addRow("31 days%s", how) << 31 << restart << false;
    }
}

void TestSessions::expiry()
{
    QFETCH(int, idleDays);
    QFETCH(bool, restart);
    QFETCH(bool, valid);
    TestDataDir data;
    // Held in a unique_ptr so the restart path can destroy it and build a new one.
    auto config = std::make_unique<Config>(true);
    const QString token = config->sessions.createSession(3);
    QCOMPARE(config->sessions.validateSession(token), 3);
    // A running server knows the token from memory and sees the days pass on its clock;
    // a restarted one reads the row that the last use left.
    const QDateTime start = QDateTime::currentDateTime();
    // passed adds up every call, so the running clock always counts from the original start.
    int passed = 0;
    const auto idle = [&](int days) {
        passed += days;
        if (restart) {
            // The running instance is destroyed first, so only the row left in the table counts
            // after the restart.
            config.reset();
            {
                // A temporary instance ages the row; it is destroyed before the replacement reads
                // the table.
                Config stopped(true);
                age(stopped, token, days);
            }
            config = std::make_unique<Config>(true);
        } else {
            // With two calls, the clock reaches start + idleDays + 29 days, which is 58 days for
            // the 29-day case. It only stays valid because the check at the first call renewed the
            // session.
            const QDateTime later = start.addDays(passed);
            Config::setClock([later] { return later; });
        }
    };
    // Resets the clock on every exit, including an early return from a failed QVERIFY.
    auto realClock = qScopeGuard([] { Config::setClock({}); });
    idle(idleDays);
    QCOMPARE(config->sessions.validateSession(token), valid ? 3 : 0);

    {
        QSqlQuery q(config->store.userDb());
        // In the restart path the aged row is days old, so mtime is within the last minute only if
        // the validation just now renewed it.
        q.prepare("SELECT mtime > datetime('now', '-1 minute') FROM sessions WHERE sid = ?");
        q.addBindValue(token);
        QVERIFY(q.exec());
        QVERIFY(q.next());   // an expired token is refused while its row still exists
        if (restart)
            QCOMPARE(q.value(0).toBool(), valid);   // use renews the row, refusal does not
    }
    if (valid) {
        // Only reached when the token is valid; a renewed session survives another 29 idle days.
        idle(29);   // 29 more idle days after the renewal
        QCOMPARE(config->sessions.validateSession(token), 3);
    }
}

// Creates a session, uses it 20 days later, then restarts with the clock 29 days after that use.
// That is 49 days after creation, so the new instance accepts only if the renewal was written to
// the table.
void TestSessions::renewalsReachTheStore()
{
    TestDataDir data;
    QString token;
    const QDateTime later = QDateTime::currentDateTime().addDays(20);
    {
        Config config(true);
        token = config.sessions.createSession(4);
        // The guard in this block resets the clock before the first instance is destroyed.
        Config::setClock([later] { return later; });
        auto realClock = qScopeGuard([] { Config::setClock({}); });
        QCOMPARE(config.sessions.validateSession(token), 4);
    }
    // Twenty days on, the last use was the renewal: the row says so after a restart.
    const QDateTime beyond = later.addDays(29);
    // The clock is set before the second Config is built, so that instance reads the table with
    // the later time.
    Config::setClock([beyond] { return beyond; });
    auto realClock = qScopeGuard([] { Config::setClock({}); });
    Config config(true);
    QCOMPARE(config.sessions.validateSession(token), 4);
}

void TestSessions::endedSessionsAreGone()
{
    TestDataDir data;
    Config config(true);
    const QString mine = config.sessions.createSession(8);
    const QString other = config.sessions.createSession(8);
    const QString stranger = config.sessions.createSession(9);
    // endOthers removes every other session of uid 8 but keeps the one given, and leaves uid 9
    // alone.
    QVERIFY(config.sessions.endOthers(8, mine));
    QCOMPARE(config.sessions.validateSession(other), 0);
    QCOMPARE(config.sessions.validateSession(mine), 8);
    QCOMPARE(config.sessions.validateSession(stranger), 9);
    QVERIFY(config.sessions.end(mine));
    QCOMPARE(config.sessions.validateSession(mine), 0);
    // Cleanup after 30 idle days takes it from memory as well as from the store.
    const QDateTime later = QDateTime::currentDateTime().addDays(31);
    Config::setClock([later] { return later; });
    auto realClock = qScopeGuard([] { Config::setClock({}); });
    // At 31 days every remaining session is idle past the limit. The count skips rows with uid 0,
    // and the last check shows that stranger is gone from memory too.
    QVERIFY(config.sessions.cleanupOldSessions());
    QSqlQuery q(config.store.userDb());
    QVERIFY(q.exec("SELECT COUNT(*) FROM sessions WHERE uid != 0"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(config.sessions.validateSession(stranger), 0);
}

void TestSessions::cleanupRemovesOnlyExpired()
{
    TestDataDir data;
    Config config(true);
    const QString fresh = config.sessions.createSession(2);
    const QString stale = config.sessions.createSession(2);
    // Only stale is aged, past the 30-day limit; fresh keeps its current mtime.
    age(config, stale, 40);
    QVERIFY(config.sessions.cleanupOldSessions());
    QSqlQuery q(config.store.userDb());
    QVERIFY(q.exec("SELECT COUNT(*) FROM sessions"));
    QVERIFY(q.next());
    // One row left in the whole table: cleanup deleted the stale row and nothing else.
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(config.sessions.validateSession(fresh), 2);
}

void TestSessions::deletedUserHasNoSession()
{
    TestDataDir data;
    Config config(true);
    const QString token = config.sessions.createSession(77);   // no users row for uid 77
    // validateSession checks only the token, so it still returns 77 without a user row.
    QCOMPARE(config.sessions.validateSession(token), 77);
    // getUser(token) also needs the user to exist, so it gives nullptr.
    QCOMPARE(config.getUser(token), nullptr);
}

void TestSessions::lastLoginTimestamp()
{
    TestDataDir data;
    Config config(true);
    // A uid with no stored timestamp reads 0.
    QCOMPARE(config.sessions.getUserLastLoginTimestamp(0), qint64(0));
    QVERIFY(config.sessions.updateUserLastLoginTimestamp(0, 1765400000123));
    // The millisecond value is stored and read back unchanged.
    QCOMPARE(config.sessions.getUserLastLoginTimestamp(0), 1765400000123);
    QCOMPARE(config.sessions.getUserLastLoginTimestamp(999), qint64(0));
}

void TestSessions::serverTokenSurvivesRestart()
{
    TestDataDir data;
    {
        // Each Config in its own block, so the value must come back from storage and not from a
        // live object.
        Config config(false);
        config.setServerToken("link-token");
    }
    {
        Config config(false);
        QCOMPARE(config.serverToken, QString("link-token"));
        // Setting an empty token clears it, and a later instance also sees it empty.
        config.setServerToken(QString());
    }
    Config config(false);
    QVERIFY(config.serverToken.isEmpty());
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
