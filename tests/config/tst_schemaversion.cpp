// Schema versions: older stores brought forward in one transaction, newer ones refused untouched,
// and a data directory written by version 0.1 (fixtures/datadir-0.1) opened with everything kept.
#include "common/testdata.h"
#include "config/caratstore.h"
#include "config/config.h"
#include "rates/goldrates.h"
#include "config/invoicedlines.h"
#include "config/schemaversion.h"
#include "config/user.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Adds an SQLite connection under the given name and opens it without checking the result, so a
// failed open only shows up later as failed queries. Each connection name must be passed to
// QSqlDatabase::removeDatabase once every handle to it is gone, which is why callers keep the
// handle inside an inner block.
QSqlDatabase openDb(const QString &connection, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
    db.setDatabaseName(path);
    db.open();
    return db;
}

// Collects the first column of every row as text. A failed query yields a one-element list
// starting with "error: ", so a QCOMPARE against the expected list fails and prints the driver
// message instead of matching an empty result.
QStringList column(const QSqlDatabase &db, const QString &sql)
{
    QStringList values;
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {"error: " + q.lastError().text()};
    while (q.next())
        values.append(q.value(0).toString());
    return values;
}

// Reads the recorded schema version through a short-lived connection named "version", so the file
// can be checked while other connections to it are open or closed.
int versionOf(const QString &path)
{
    int version = -1;
    {
        QSqlDatabase db = openDb("version", path);
        // Whatever recorded returns replaces the initial -1.
        version = schemaversion::recorded(db);
    }
    // Runs only after the inner block has destroyed the handle; removing a connection that is
    // still referenced makes Qt warn that it is in use.
    QSqlDatabase::removeDatabase("version");
    return version;
}

// Three steps, each writing its name into `log`; the one numbered `failAt` fails instead.
QList<schemaversion::Step> loggingSteps(int failAt)
{
    // Builds steps targeting versions 1, 2 and 3. With failAt 0 no step matches, so all three
    // succeed.
    QList<schemaversion::Step> steps;
    for (int to : {1, 2, 3}) {
        // The lambda captures to and failAt by value, so each step keeps its own number after the
        // loop ends.
        steps.append({to, [to, failAt](QSqlDatabase &db, QString *error) {
            QSqlQuery q(db);
            // The failing step writes nothing and sets the message that prepare is expected to put
            // after "from schema version X to Y: ".
            if (to == failAt) {
                *error = "step failed";
                return false;
            }
            // The insert needs the log table to exist already; prepare itself never creates it.
            return q.exec(QString("INSERT INTO log VALUES ('step %1')").arg(to));
        }});
    }
    return steps;
}

} // namespace

class TestSchemaVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void prepare_data();
    void prepare();
    void newerStoreStopsEveryMigration();
    void dataDirectoryOfVersion01();
    void newerDataDirectoryIsRefused();
};

// Copies the current tuning, clears backFill and stores it back, before any test builds a Config.
void TestSchemaVersion::initTestCase()
{
    RateTuning tuning = RateFetcher::tuning();
    tuning.backFill = false;
    RateFetcher::setTuning(tuning);
}

void TestSchemaVersion::prepare_data()
{
    QTest::addColumn<int>("recorded");   // -1: a new file without tables
    // failAt is the step number that fails, 0 for none. error is an expected prefix of prepare's
    // message, empty for success. version is the recorded version at the end, and log is the
    // sorted rows left in the log table.
    QTest::addColumn<int>("failAt");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("from before versions") << 0 << 0 << "" << 3 << QStringList{"step 1", "step 2", "step 3"};
    // Recorded 2 with target 3 runs only the step numbered 3, so the log holds just "step 3".
    QTest::newRow("one step behind") << 2 << 0 << "" << 3 << QStringList{"step 3"};
    QTest::newRow("current: nothing runs") << 3 << 0 << "" << 3 << QStringList{};
    // No table and no recorded version: no step runs, finish stamps the target 3, and the log
    // table comes from the CREATE IF NOT EXISTS in the test.
    QTest::newRow("new file: stamped, no step") << -1 << 0 << "" << 3 << QStringList{};
    // From 0, steps 1 and 2 have already inserted rows when step 3 fails; the empty log and the
    // version still at 0 show that the whole migration was rolled back.
    QTest::newRow("a failing step undoes the others")
        << 0 << 3 << "Cannot bring test.db from schema version 0 to 3: step failed" << 0 << QStringList{};
    // Recorded 4 is above the target 3, so prepare refuses and the file keeps version 4.
    QTest::newRow("newer: refused") << 4 << 0 << "test.db was written by a newer version of Corvina (schema version 4"
                                    << 4 << QStringList{};
}

void TestSchemaVersion::prepare()
{
    QFETCH(int, recorded);
    QFETCH(int, failAt);
    QFETCH(QString, error);
    QFETCH(int, version);
    QFETCH(QStringList, log);
    QTemporaryDir dir;
    {
        // The "store" connection is released at the end of the test, after this block.
        QSqlDatabase db = openDb("store", dir.filePath("test.db"));
        QSqlQuery q(db);
        if (recorded >= 0) {
            QVERIFY(q.exec("CREATE TABLE log (step TEXT)"));
            QVERIFY(q.exec(QString("PRAGMA user_version = %1").arg(recorded)));
        }
        // One store: the connection, the file name used in messages, target version 3 and its
        // three steps.
        QList<schemaversion::Store> stores{{&db, "test.db", 3, loggingSteps(failAt)}};
        const QString failure = schemaversion::prepare(stores);
        // The failure is compared by prefix, so only the start of the message is pinned; the full
        // text is printed when the check fails.
        QVERIFY2(error.isEmpty() ? failure.isEmpty() : failure.startsWith(error), qPrintable(failure));
        if (failure.isEmpty()) {
            // The program creates what is missing, then records the version of a new file.
            QVERIFY(q.exec("CREATE TABLE IF NOT EXISTS log (step TEXT)"));
            // finish is called only after prepare succeeded; it is what records the target version
            // on a file that had none.
            QVERIFY(schemaversion::finish(stores).isEmpty());
        }
        QCOMPARE(schemaversion::recorded(db), version);
        // ORDER BY keeps the comparison independent of insertion order.
        QCOMPARE(column(db, "SELECT step FROM log ORDER BY step"), log);
    }
    QSqlDatabase::removeDatabase("store");
}

// Two stores in one call: older.db at version 0 would need all three steps, and newer.db at 9 is
// above the target 3.
void TestSchemaVersion::newerStoreStopsEveryMigration()
{
    QTemporaryDir dir;
    {
        QSqlDatabase older = openDb("older", dir.filePath("older.db"));
        QSqlDatabase newer = openDb("newer", dir.filePath("newer.db"));
        QVERIFY(QSqlQuery(older).exec("CREATE TABLE log (step TEXT)"));
        QVERIFY(QSqlQuery(newer).exec("CREATE TABLE log (step TEXT)"));
        QVERIFY(QSqlQuery(newer).exec("PRAGMA user_version = 9"));
        QList<schemaversion::Store> stores{{&older, "older.db", 3, loggingSteps(0)},
                                           {&newer, "newer.db", 3, loggingSteps(0)}};
        // The refused store is second in the list, yet the first one is not migrated either.
        QVERIFY(schemaversion::prepare(stores).startsWith("newer.db was written by a newer version"));
        // older.db still records 0 and has no log rows, so none of its steps ran or all of them
        // were undone.
        QCOMPARE(schemaversion::recorded(older), 0);
        QCOMPARE(column(older, "SELECT step FROM log"), QStringList{});
    }
    QSqlDatabase::removeDatabase("older");
    QSqlDatabase::removeDatabase("newer");
}

void TestSchemaVersion::dataDirectoryOfVersion01()
{
    // Written by version 0.1 through its own store (accounts, settings, carat edits, customers,
    // invoiced lines, rates, a session), before databases recorded their versions.
    TestDataDir data(false, true);
    // Copies the three databases from the source tree into the test data directory.
    for (const char *name : {"conf.db", "user.db", "rate.db"})
        QVERIFY(QFile::copy(QString(CORVINA_TEST_SOURCE_DIR "/tests/config/fixtures/datadir-0.1/") + name,
                            data.file(name)));
    // Makes the copies readable and writable by the owner, whatever permissions the source files
    // had, so that migration can write to them.
    for (const char *name : {"conf.db", "user.db", "rate.db"})
        QVERIFY(QFile::setPermissions(data.file(name), QFile::ReadOwner | QFile::WriteOwner));
    data.keepOffTheNetwork();
    // Before the program starts, user.db records version 0.
    QCOMPARE(versionOf(data.file("user.db")), 0);

    // Twice: the second start finds everything current and changes nothing.
    for (int start = 0; start < 2; ++start) {
        // Building the Config brings all three databases to version 1. On the second pass it finds
        // them current.
        Config config(true);
        QVERIFY(config.ok);
        for (const char *name : {"conf.db", "user.db", "rate.db"})
            QCOMPARE(versionOf(data.file(name)), 1);

        // A login with the stored password only succeeds if the password saved by the old version
        // still decrypts correctly after migration.
        User *shop = config.getUser(QStringLiteral("kuyumcu"), QStringLiteral("gizli+/=şifre"));
        QVERIFY(shop);
        QCOMPARE(shop->integratorType, IntegratorType::EDM);
        QCOMPARE(shop->company.TaxNo, QStringLiteral("1234567890"));
        QCOMPARE(shop->company.Company, QStringLiteral("Örnek Kuyumculuk"));
        QCOMPARE(shop->company.CityName, QStringLiteral("İstanbul"));
        QCOMPARE(shop->theme, QStringLiteral("Koyu"));
        QCOMPARE(shop->combine, 1);
        QCOMPARE(shop->description, QStringLiteral("Teşekkür ederiz"));
        QCOMPARE(shop->getWebSettings().value("columns").toString(), QStringLiteral("tarih,tutar"));
        QStringList lines;
        for (const CaratConfig &line : CaratStore(config.store).getCaratConfigList(shop->uid))
            lines.append(line.cname);
        // Two line names must be present and a third absent; the joined list is printed on
        // failure.
        QVERIFY2(lines.contains("22 Ayar Bilezik") && lines.contains("14 Ayar Zincir") && !lines.contains("8 Ayar"),
                 qPrintable(lines.join(", ")));
        QStringList customers;
        // Each entry joins ident, name and city with spaces, followed directly by taxoffice with
        // no separator.
        for (const CustomerInfo &customer : shop->customers().getAllCustomers())
            customers.append(QString::number(customer.ident) + " " + customer.name + " " + customer.city
                             + customer.taxoffice);
        // Sorted because getAllCustomers gives no fixed order.
        customers.sort();
        QCOMPARE(customers, (QStringList{"10000000146 Ayşe Yılmaz İzmir", "1234567890 Güneş Ticaret Ltd Kadıköy"}));
        bool ok = false;
        // Invoiced lines are keyed by 64-byte values; the fixture uses keys made of one repeated
        // character.
        const QHash<QByteArray, InvoicedLine> invoiced = invoicedlines::all(config.store, shop->uid, &ok);
        QVERIFY(ok);
        QCOMPARE(invoiced.size(), 3);
        QCOMPARE(invoiced.value(QByteArray(64, 'a')).draftId, QByteArray("d-0001"));
        QCOMPARE(invoiced.value(QByteArray(64, 'c')).invoiceNo, QByteArray("GIB2025000000001"));
        QVERIFY(invoiced.value(QByteArray(64, 'c')).invoiced);

        // A second account in the same files checks that rows stay with their own user: it has one
        // customer and one invoiced line.
        User *second = config.getUser(QStringLiteral("Işık Kuyumculuk"), QStringLiteral("ikinci"));
        QVERIFY(second);
        QCOMPARE(second->integratorType, IntegratorType::Uyumsoft);
        QCOMPARE(second->company.Company, QStringLiteral("Işık Altın"));
        QCOMPARE(second->customers().getAllCustomers().size(), 1);
        QCOMPARE(invoicedlines::all(config.store, second->uid).size(), 1);

        // Rates are read from the migrated rate.db and compared as qint64 amounts.
        GoldRates rates(rateSourcesOf(config));
        QCOMPARE(rates.rateOf("2025-11-03").low, qint64(571000));
        QCOMPARE(rates.rateOf("2025-11-04").high, qint64(579000));
    }
}

void TestSchemaVersion::newerDataDirectoryIsRefused()
{
    // Sets up the same three copied files as the version 0.1 test.
    TestDataDir data(false, true);
    for (const char *name : {"conf.db", "user.db", "rate.db"}) {
        QVERIFY(QFile::copy(QString(CORVINA_TEST_SOURCE_DIR "/tests/config/fixtures/datadir-0.1/") + name,
                            data.file(name)));
        QVERIFY(QFile::setPermissions(data.file(name), QFile::ReadOwner | QFile::WriteOwner));
    }
    data.keepOffTheNetwork();
    {
        QSqlDatabase db = openDb("newer", data.file("user.db"));
        // Records version 2 in user.db, one above the version 1 this program knows, as the
        // expected message states.
        QVERIFY(QSqlQuery(db).exec("PRAGMA user_version = 2"));
    }
    QSqlDatabase::removeDatabase("newer");
    // The file is read once before the refused start, and reopened afterwards to compare byte for
    // byte.
    QFile before(data.file("user.db"));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    // ignoreMessage both hides the critical message and makes the test fail if the message is not
    // logged. It has to be registered before the Config is built.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("user.db was written by a newer version of Corvina "
                                                           "\\(schema version 2; this program knows up to 1\\)"));
    {
        Config config(true);
        // The refusal shows up as config.ok being false, not as an exception.
        QVERIFY(!config.ok);
    }
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Identical bytes show that the refused file was not written at all.
    QCOMPARE(before.readAll(), bytes);
    // Nothing else moved forward either.
    QCOMPARE(versionOf(data.file("conf.db")), 0);
    QCOMPARE(versionOf(data.file("rate.db")), 0);
}

QTEST_GUILESS_MAIN(TestSchemaVersion)
#include "tst_schemaversion.moc"
