// The endpoints' plain functions, called without a socket: the error words and status codes
// each one answers, and the decisions of the WebSocket hub.
#include "common/testdata.h"
#include "fakes/fakeexchange.h"
#include "config/config.h"
#include "common/ratewait.h"
#include "server/accountendpoints.h"
#include "server/clientendpoints.h"
#include "server/healthendpoint.h"
#include "server/invoiceendpoints.h"
#include "server/parseendpoints.h"
#include "server/rowjson.h"
#include "config/threaddatabases.h"
#include "server/loginthrottle.h"
#include "server/serverlog.h"
#include "server/webfiles.h"
#include "server/wshub.h"

#include <QDate>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent>
#include <QRandomGenerator>
#include <QDirIterator>
#include "invoice/invoicesamples.h"

#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/resource.h>

namespace {

// Encodes the text's UTF-8 bytes as base64url with the trailing '=' padding dropped, the form in
// which logIn, saveSettings and the WebSocket query take a password. For example "a" is the single
// byte 0x61, which base64 writes as "YQ=="; without padding that is "YQ", the value the
// hand-written login rows use.
QString b64url(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds the JSON body logIn reads: the name as given, the password base64url-encoded, and an
// integrator key under "base". The default "uyumsoft" is what every account made through account()
// or named() ends up with, which failedSaveLeavesMemoryAsItWas checks after a refused save.
QByteArray loginBody(const QString &name, const QString &pass, const QString &base = QStringLiteral("uyumsoft"))
{
    return QJsonDocument(QJsonObject{{"name", name}, {"pass", b64url(pass)}, {"base", base}}).toJson();
}

// The first element of the answer's JSON body as an object. QJsonArray::first() needs a non-empty
// array, so callers use it only on answers expected to carry a body, mostly after checking for
// status 200.
QJsonObject first(const ApiAnswer &answer)
{
    return answer.body.first().toObject();
}

// The answer of /api/prepare ("prepare") or /api/action, which may come on a later turn of
// the event loop; status 0 when none came.
ApiAnswer invoiceAnswer(const QString &endpoint, User *user, const QByteArray &body)
{
    // Status 0 is the "no answer came" mark, since every real answer carries an HTTP status.
    ApiAnswer answer;
    answer.status = 0;
    bool answered = false;
    // The callback captures the locals by reference and may run inside the call itself or on a
    // later turn of the event loop; either way it sets the flag the wait below polls.
    const Answered done = [&](const ApiAnswer &a) {
        answer = a;
        answered = true;
    };
    if (endpoint == QLatin1String("prepare"))
        prepareInvoices(user, body, done);
    else
        invoiceAction(user, body, done);
    // qWaitFor returns at once if the answer came synchronously; otherwise it spins the event loop
    // until the callback runs or its default timeout ends, in which case status stays 0 and the
    // caller's compare fails.
    QTest::qWaitFor([&] { return answered; });
    return answer;
}

} // namespace

// QtTest runs the private slots in declaration order, data-driven ones once per row, with
// initTestCase first and cleanupTestCase last wherever they are declared. One Config and one
// GoldRates serve every function, so accounts made in one function are still there in the next;
// named() relies on that, and functions that need a fresh account build its name from the data
// tag.
class TestEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void healthFollowsTheStore_data();
    void healthFollowsTheStore();
    // Declared among the others but run by QtTest only after the last test function.
    void cleanupTestCase();
    void loginAnswers_data();
    void loginAnswers();
    void settingsVersion();
    void saveSettingsAnswers_data();
    void saveSettingsAnswers();
    void failedSaveIsAnError();
    void accountCreationIsAllOrNothing_data();
    void accountCreationIsAllOrNothing();
    void namesAreNormalisedWhereTheyArrive();
    void failedSaveLeavesMemoryAsItWas();
    void passwordChange_data();
    void passwordChange();
    void logout();
    void throttleBacksOff();
    void loginGuessesWait();
    void logLinesPerCause();
    void logLinesCleaned_data();
    void logLinesCleaned();
    void logFloodHeldBack();
    void webSocketMessagesFuzzed();
    void currency();
    void integrations();
    void clientKinds_data();
    void clientKinds();
    void invoiceRefusals_data();
    void invoiceRefusals();
    void refusalNamesItsField_data();
    void refusalNamesItsField();
    void importOffTheMainThreadAnswersTheSame();
    void pageFormCarriesTheChosenSplit();
    void acceptsGzip_data();
    void acceptsGzip();
    void previewPages();
    void customerNamesForTheClient();
    void webSocketAdmission();
    void webSocketMessages_data();
    void webSocketMessages();
    void webSocketFilesAreWholeAndApart();
    void webSocketRelayFrames_data();
    void webSocketRelayFrames();

private:
    // A fresh account and its loaded user.
    User *account(const QString &name, const QString &pass = QStringLiteral("gizli"));
    // The account of this name, made at first use.
    User *named(const QString &name);

    FakeExchange exchange;   // gold prices of 2025-11-02 only
    // The test data directory whose conf.db initTestCase edits before Config reads it; reset in
    // cleanupTestCase only after config.
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<Config> config;
    // Built from the config's rate sources, so it asks the fake exchange; used by the currency,
    // import and page tests.
    std::unique_ptr<GoldRates> rates;
};

void TestEndpoints::initTestCase()
{
    // The fetcher's tuning is copied, backFill cleared and the result set back before the
    // GoldRates object is built at the end of this function.
    RateTuning tuning = RateFetcher::tuning();
    tuning.backFill = false;
    RateFetcher::setTuning(tuning);
    data = std::make_unique<TestDataDir>();
    // The fake exchange answers only this one day's bulletin; every other day it is asked for has
    // no price from it.
    exchange.setBulletin("2025-11-02", FakeResponse::ok(FakeExchange::textBulletin("2.345.678,90", "2.300.000,00",
                                                                                   "2.400.000,00", "2.350.000,00")));
    // The fake must be listening before its host and port are known and written into the
    // configuration.
    QVERIFY(exchange.listen());
    {
        // A separate named connection edits conf.db directly so the exchange host parameter points
        // at the fake. The braces end the QSqlDatabase and QSqlQuery copies before removeDatabase,
        // which Qt otherwise reports as a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "exchangehost");
        db.setDatabaseName(data->file("conf.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        q.prepare("UPDATE params SET val = ? WHERE sec = 'exchange' AND key = 'host'");
        q.addBindValue(exchange.hostAndPort());
        QVERIFY(q.exec());
    }
    QSqlDatabase::removeDatabase("exchangehost");
    // Config is made only after the edit, so it reads the fake's host and port; its ok flag is
    // checked before anything relies on it.
    config = std::make_unique<Config>(true);
    QVERIFY(config->ok);
    rates = std::make_unique<GoldRates>(rateSourcesOf(*config));
    QVERIFY(rates->ok());
}

void TestEndpoints::cleanupTestCase()
{
    // config goes first because it holds the databases that live in the data directory; rates and
    // exchange are released with the test object.
    config.reset();
    data.reset();
}

User *TestEndpoints::account(const QString &name, const QString &pass)
{
    // An unknown name makes a new account on login, so this both creates and signs in. Any status
    // but 200 gives nullptr, which callers catch with QVERIFY.
    const ApiAnswer answer = logIn(*config, loginBody(name, pass));
    if (answer.status != 200)
        return nullptr;
    return config->getUser(first(answer).value("token").toString());
}

User *TestEndpoints::named(const QString &name)
{
    // findUserId returns 0 for an unknown name, so the initialiser falls through to account() with
    // the default password. An existing account is returned without any password check, so every
    // function using the same name shares one User.
    if (const int uid = config->findUserId(name))
        return config->getUser(uid);
    return account(name);
}

void TestEndpoints::loginAnswers_data()
{
    // Each row gives a raw request body and the status and error word logIn must answer; error is
    // empty on 200.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("{name:") << 400 << "InvalidJSON";
    // "YQ" is "a" in base64url, so only the array shape is wrong here.
    QTest::newRow("an array") << QByteArray(R"([{"name":"a","pass":"YQ"}])") << 400 << "InvalidJSON";
    // An empty password string counts as no password, the same refusal as a missing or non-text
    // name.
    QTest::newRow("empty password") << QByteArray(R"({"name":"bos","pass":""})") << 400 << "NoNamePass";
    QTest::newRow("no name") << QByteArray(R"({"pass":"YQ"})") << 400 << "NoNamePass";
    QTest::newRow("name not text") << QByteArray(R"({"name":5,"pass":"YQ"})") << 400 << "NoNamePass";
    QTest::newRow("known name, other password") << loginBody("sahip", "yanlis") << 401 << "InvalidCredentials";
    QTest::newRow("known name and password") << loginBody("sahip", "dogru") << 200 << "";
    // An unknown name with any password makes an account and answers like a successful login.
    QTest::newRow("new name") << loginBody("yepyeni", "parola") << 200 << "";
}

void TestEndpoints::loginAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    // The account "sahip" with password "dogru" must exist before its rows run; the first row to
    // reach here makes it and later rows reuse it.
    if (!config->findUserId("sahip"))
        QVERIFY(account("sahip", "dogru"));
    const ApiAnswer answer = logIn(*config, body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.error, error);
    if (status != 200)
        return;
    const QJsonObject session = first(answer);
    // Every successful login carries a session token of this exact length, and that token must
    // resolve to a loaded User.
    QCOMPARE(session.value("token").toString().size(), 47);
    QVERIFY(session.value("success").toBool());
    User *user = config->getUser(session.value("token").toString());
    QVERIFY(user);
    // The login answer's "hash" is the user's settings version, the same value readSettings and
    // saveSettings report.
    QCOMPARE(session.value("hash").toInteger(), qint64(user->getSettingsVersion()));
}

void TestEndpoints::settingsVersion()
{
    User *user = account("surum");
    QVERIFY(user);
    // An empty version string asks for the whole settings; the stored password never leaves the
    // server, it comes back as an empty "pass".
    const ApiAnswer full = readSettings(*user, QString());
    QCOMPARE(full.status, 200);
    const qint64 hash = first(full).value("hash").toInteger();
    QVERIFY(hash > 0);
    QCOMPARE(first(full).value("user").toObject().value("pass").toString(), QString(""));

    // Sending back the current hash gets 304 with an empty byte body instead of the settings.
    const ApiAnswer current = readSettings(*user, QString::number(hash));
    QCOMPARE(current.status, 304);
    QCOMPARE(current.form, ApiAnswer::Form::Bytes);
    QVERIFY(current.bytes.isEmpty());
    // Zero, text that is no number, a different number and a negative one are all treated as an
    // unknown version and get the full 200 answer.
    for (const QString &version : {QString("0"), QString("abc"), QString::number(hash + 1), QString("-1")})
        QCOMPARE(readSettings(*user, version).status, 200);
}

void TestEndpoints::saveSettingsAnswers_data()
{
    // Each row gives a body for saveSettings and the status and error word expected; an empty
    // error on 200.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // An empty object or array carries nothing to save and is refused as invalid JSON, like broken
    // text and a bare scalar.
    QTest::newRow("empty object") << QByteArray("{}") << 400 << "InvalidJSON";
    QTest::newRow("empty array") << QByteArray("[]") << 400 << "InvalidJSON";
    QTest::newRow("broken") << QByteArray("{") << 400 << "InvalidJSON";
    QTest::newRow("scalar") << QByteArray("7") << 400 << "InvalidJSON";
    // One hundred nested brackets get their own error word, apart from a plain parse failure.
    QTest::newRow("too deep") << QByteArray(100, '[') + QByteArray(100, ']') << 400 << "JSONTooDeep";
    // An array is read through its first element; the trailing 5 is not looked at.
    QTest::newRow("first element of an array")
        << QByteArray(R"([{"company": {"Company": "Demir"}}, 5])") << 200 << "";
    // An object with only a false restoreDefault still counts as a save and bumps nothing the
    // answer would refuse.
    QTest::newRow("restore nothing") << QByteArray(R"({"restoreDefault": false})") << 200 << "";
}

void TestEndpoints::saveSettingsAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    User *user = named("ayarlar");
    QVERIFY(user);
    // An empty session string: the save is made without naming a session to keep.
    const ApiAnswer answer = saveSettings(*config, *user, QString(), body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.error, error);
    if (status == 200) {
        QCOMPARE(first(answer).value("message").toString(), QString("Settings saved successfully"));
        // On success the answer reports the new settings version, matching the user held in
        // memory.
        QCOMPARE(first(answer).value("hash").toInteger(), qint64(user->getSettingsVersion()));
    }
}

void TestEndpoints::failedSaveIsAnError()
{
    User *user = account("kayit");
    QVERIFY(user);
    QSqlQuery q(config->store.userDb());
    // A SQLite trigger aborts every UPDATE on users, so the store's write fails inside
    // saveSettings.
    QVERIFY(q.exec("CREATE TRIGGER blocked BEFORE UPDATE ON users BEGIN SELECT RAISE(ABORT, 'blocked'); END"));
    const ApiAnswer answer = saveSettings(*config, *user, QString(), R"({"company": {"Company": "Yeni"}})");
    // The trigger is dropped before any compare, since a failing QCOMPARE returns from the
    // function and would otherwise leave users blocked for every later test.
    QVERIFY(q.exec("DROP TRIGGER blocked"));
    QCOMPARE(answer.status, 500);
    QCOMPARE(answer.error, QString("SaveSettingsFailed"));
}

void TestEndpoints::accountCreationIsAllOrNothing_data()
{
    // Each row holds the timing and table of a trigger that aborts one step of making an account:
    // the password update on users, the insert into carats and the insert into params.
    QTest::addColumn<QString>("trigger");
    QTest::newRow("the password") << "BEFORE UPDATE ON users";
    QTest::newRow("the carat lines") << "BEFORE INSERT ON carats";
    QTest::newRow("the parameters") << "BEFORE INSERT ON params";
}

void TestEndpoints::accountCreationIsAllOrNothing()
{
    QFETCH(QString, trigger);
    // The data tag is part of the name, so each row logs in with a name no earlier row or function
    // has used.
    const QString name = QStringLiteral("yeni-") + QTest::currentDataTag();
    QSqlQuery q(config->store.userDb());
    // Whichever step the trigger blocks, the whole creation must be refused and no user row left
    // behind.
    QVERIFY(q.exec("CREATE TRIGGER blocked " + trigger + " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    const ApiAnswer refused = logIn(*config, loginBody(name, "ilk", "edm"));
    QVERIFY(q.exec("DROP TRIGGER blocked"));
    QCOMPARE(refused.status, 500);
    QCOMPARE(refused.error, QString("CreateUserFailed"));
    QCOMPARE(config->findUserId(name), 0);

    // Nothing was left to lock the name: the next login makes the whole account.
    QCOMPARE(logIn(*config, loginBody(name, "ilk", "edm")).status, 200);
    const int uid = config->findUserId(name);
    QVERIFY(uid > 0);
    // A User built straight from the database, not the cached one, so the checks read what was
    // stored rather than what is in memory.
    User stored(config.get(), uid);
    QVERIFY(stored.load());
    QCOMPARE(stored.pass, QString("ilk"));
    // The integrator comes from the login body's "base", here "edm" instead of the default.
    QCOMPARE(stored.integrator(), QString("edm"));
    QVERIFY(!stored.carats.isEmpty());
}

void TestEndpoints::namesAreNormalisedWhereTheyArrive()
{
    QCOMPARE(logIn(*config, loginBody("alice", "a")).status, 200);
    const int uid = config->findUserId("alice");
    QVERIFY(uid > 0);
    // Blanks around or inside a name do not make another account of it.
    QCOMPARE(logIn(*config, loginBody(" alice ", "b")).error, QString("InvalidCredentials"));
    // A tab and trailing spaces are trimmed as well; the right password gives a session of the
    // same uid.
    const ApiAnswer again = logIn(*config, loginBody("\talice  ", "a"));
    QCOMPARE(again.status, 200);
    QCOMPARE(config->getUser(first(again).value("token").toString())->uid, uid);
    // A run of spaces inside a name is stored as a single space, so the account is found under
    // "ali ce".
    QCOMPARE(logIn(*config, loginBody("ali  ce", "c")).status, 200);
    QCOMPARE(config->findUserId("ali ce") > 0, true);
    // A decomposed "ö" is the composed one.
    QCOMPARE(logIn(*config, loginBody(QString::fromUtf8("g\xc3\xb6k"), "d")).status, 200);
    QCOMPARE(logIn(*config, loginBody(QString::fromUtf8("go\xcc\x88k"), "x")).error, QString("InvalidCredentials"));

    // The WebSocket path trims the name the same way: the URL-encoded spaces around "alice" still
    // reach her uid with her password.
    const WsAdmission ws = admitWebSocket(*config, QUrl("ws://127.0.0.1:1/?name=%20alice%20&pass=" + b64url("a")));
    QCOMPARE(ws.uid, uid);
}

void TestEndpoints::failedSaveLeavesMemoryAsItWas()
{
    QVERIFY(named("bob"));
    // Made through account() with the default password "gizli", which the rename below gives as
    // "current" so the password check passes and the failure comes only from the name already
    // taken by bob.
    User *eve = named("eve");
    QVERIFY(eve);
    const QJsonObject before = eve->toJO();
    // The files folder is taken before the save so it can be compared after the refused rename.
    const QString folder = userFilesDir(*eve);

    // Another account's name: the save fails, and eve keeps her name and her folder.
    ApiAnswer answer = saveSettings(*config, *eve, QString(),
                                    R"({"user": {"name": "bob", "current": ")" + b64url("gizli").toLatin1()
                                        + R"("}, "company": {"Company": "Eve Kuyum"}})");
    QCOMPARE(answer.error, QString("SaveSettingsFailed"));
    // Name, folder and the whole JSON form of the user must match what they were before the failed
    // save.
    QCOMPARE(eve->name, QString("eve"));
    QCOMPARE(userFilesDir(*eve), folder);
    QCOMPARE(eve->toJO(), before);

    // A store that fails half-way: what was already applied is taken back as well.
    QSqlQuery q(config->store.userDb());
    // The trigger fires only on inserts into params whose section is 'labor', so the save fails
    // when it reaches the labor values while the user and app parts of the same body come first.
    QVERIFY(q.exec("CREATE TRIGGER blocked BEFORE INSERT ON params WHEN NEW.sec = 'labor' "
                   "BEGIN SELECT RAISE(ABORT, 'blocked'); END"));
    answer = saveSettings(*config, *eve, QString(),
                          R"({"user": {"base": "edm"}, "app": {"theme": "Fusion", "combine": "2"},)"
                          R"( "labor": {"unitmax": 777}})");
    QVERIFY(q.exec("DROP TRIGGER blocked"));
    QCOMPARE(answer.error, QString("SaveSettingsFailed"));
    QCOMPARE(eve->toJO(), before);
    // The integrator asked for in the failed body ("edm") is not kept; the login default remains.
    QCOMPARE(eve->integrator(), QString("uyumsoft"));
}

void TestEndpoints::passwordChange_data()
{
    QTest::addColumn<QString>("pass");      // the new password; empty: none given
    QTest::addColumn<QString>("current");   // empty: none given
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("password");  // the password afterwards
    // Without the current password, or with a wrong one, the change is refused with 403 and the
    // old password stays.
    QTest::newRow("no current password") << "yeni" << "" << 403 << "eski";
    QTest::newRow("wrong current password") << "yeni" << "yanlis" << 403 << "eski";
    QTest::newRow("right current password") << "yeni" << "eski" << 200 << "yeni";
    // Settings come back with the empty "pass" they were read with.
    QTest::newRow("empty password") << "" << "" << 200 << "eski";
    // Sending the password already held needs no current password and changes nothing, so no other
    // session ends.
    QTest::newRow("the same password") << "eski" << "" << 200 << "eski";
}

void TestEndpoints::passwordChange()
{
    QFETCH(QString, pass);
    QFETCH(QString, current);
    QFETCH(int, status);
    QFETCH(QString, password);
    const QString name = QStringLiteral("sifre-") + QTest::currentDataTag();
    // The first login makes the account with "eski", the second signs in with it, giving two
    // sessions of one user.
    const ApiAnswer mine = logIn(*config, loginBody(name, "eski"));
    const ApiAnswer other = logIn(*config, loginBody(name, "eski"));
    const QString session = first(mine).value("token").toString();
    const QString otherSession = first(other).value("token").toString();
    User *user = config->getUser(session);
    QVERIFY(user);

    // "pass" is always sent; an empty new password encodes to an empty string, which the endpoint
    // treats as no change.
    QJsonObject account{{"pass", b64url(pass)}};
    if (!current.isEmpty())
        account.insert("current", b64url(current));
    // The session token is passed so the endpoint knows which session made the change and must
    // survive it.
    const ApiAnswer answer = saveSettings(*config, *user, session, QJsonDocument(QJsonObject{{"user", account}}).toJson());
    QCOMPARE(answer.status, status);
    if (status == 403)
        QCOMPARE(answer.error, QString("WrongPassword"));
    QCOMPARE(user->pass, password);
    // The account must accept exactly the password expected afterwards.
    QVERIFY(config->getUser(name, password));
    // A change ends every other session; the one that made it goes on.
    const bool changed = password != "eski";
    // validateSession returns 0 for an ended session: the other session ends only when the
    // password really changed.
    QCOMPARE(config->sessions.validateSession(otherSession) == 0, changed);
    QVERIFY(config->sessions.validateSession(session) > 0);
}

void TestEndpoints::logout()
{
    // Two logins of one account give two sessions; logging out with the first must end only that
    // one.
    const QString first1 = first(logIn(*config, loginBody("cikan", "p"))).value("token").toString();
    const QString second = first(logIn(*config, loginBody("cikan", "p"))).value("token").toString();
    const ApiAnswer answer = logOut(*config, first1);
    QCOMPARE(answer.status, 200);
    QCOMPARE(first(answer), (QJsonObject{{"success", true}}));
    QCOMPARE(config->sessions.validateSession(first1), 0);
    QVERIFY(config->sessions.validateSession(second) > 0);
}

void TestEndpoints::throttleBacksOff()
{
    // Times are in milliseconds; t starts at an arbitrary value so that differences, not absolute
    // times, matter.
    LoginThrottle throttle;
    const QHostAddress peer("10.0.0.1");
    const QHostAddress other("10.0.0.2");
    qint64 t = 1000000;
    // A few mistakes cost nothing.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(throttle.waitFor("ali", peer, t), 0);
        throttle.failed("ali", peer, t);
    }
    QCOMPARE(throttle.waitFor("ali", peer, t), 0);
    // Then each failure doubles the wait for the name at the guessing address; the owner's
    // own address is not held up by a stranger's guesses.
    throttle.failed("ali", peer, t);
    // The sixth failure gives 1000 ms; each further failure doubles it: 2000, then 4000.
    QCOMPARE(throttle.waitFor("ali", peer, t), 1000);
    // The wait belongs to the name at the guessing address; the same name from another address is
    // not held.
    QCOMPARE(throttle.waitFor("ali", other, t), 0);
    // t is moved forward by the wait just served, so each doubling is measured when the previous
    // wait has ended.
    throttle.failed("ali", peer, t += 1000);
    QCOMPARE(throttle.waitFor("ali", peer, t), 2000);
    throttle.failed("ali", peer, t += 2000);
    QCOMPARE(throttle.waitFor("ali", peer, t), 4000);
    for (int i = 0; i < 20; ++i)
        throttle.failed("ali", peer, t);
    // After twenty more failures the doubling would far pass a minute; the wait is capped at 60000
    // ms.
    QCOMPARE(throttle.waitFor("ali", peer, t), 60000);   // never more than a minute
    QCOMPARE(throttle.waitFor("veli", other, t), 0);      // others are not held up
    // The right password starts the name afresh there; so does a quarter of an hour of quiet.
    throttle.succeeded("ali", peer, t);
    QCOMPARE(throttle.waitFor("ali", peer, t), 0);
    for (int i = 0; i < 8; ++i)
        throttle.failed("ayse", other, t);
    // Eight failures for another name and address give a wait, which is gone once sixteen minutes
    // pass without activity.
    QVERIFY(throttle.waitFor("ayse", other, t) > 0);
    QCOMPARE(throttle.waitFor("ayse", other, t + 16 * 60 * 1000), 0);

    // One peer trying many names, or opening account after account, waits as well.
    LoginThrottle spray;
    // Thirty different names failing once each from one address set no per-address wait: no name
    // reaches its sixth failure.
    for (int i = 0; i < 30; ++i)
        spray.failed(QString::number(i), peer, t);
    QCOMPARE(spray.waitFor(peer, t), 0);
    // One account created from the address makes that address wait 1000 ms, both in the
    // per-address check and in the check for any name from it.
    spray.created(peer, t);
    QCOMPARE(spray.waitFor(peer, t), 1000);
    QCOMPARE(spray.waitFor("yeni", peer, t), 1000);
    QCOMPARE(spray.waitFor(other, t), 0);
    // An IPv4 peer seen through an IPv6 socket is the same peer.
    QCOMPARE(spray.waitFor(QHostAddress("::ffff:10.0.0.1"), t), 1000);

    // New accounts: a few per address an hour, and a bound for all addresses together.
    LoginThrottle::Rules rules;
    // Three creations per address and five for all addresses together within accountWindowMs.
    rules.accountsPerPeer = 3;
    rules.accountsTotal = 5;
    LoginThrottle opener(rules);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(opener.creationWaitFor(peer, t + i), 0);
        opener.created(peer, t + i);
    }
    // The fourth creation at t+3 must wait until the first one, made at t, leaves the window:
    // accountWindowMs − 3.
    QCOMPARE(opener.creationWaitFor(peer, t + 3), rules.accountWindowMs - 3);
    QCOMPARE(opener.creationWaitFor(other, t + 3), 0);
    opener.created(other, t + 3);
    // Three from peer plus one each from two other addresses reach the total of five, so a fourth,
    // unused address waits until the first creation at t ages out: accountWindowMs − 5 from t+5.
    opener.created(QHostAddress("10.0.0.3"), t + 4);
    QCOMPARE(opener.creationWaitFor(QHostAddress("10.0.0.4"), t + 5), rules.accountWindowMs - 5);
    // An hour later the address may open accounts again.
    QCOMPARE(opener.creationWaitFor(peer, t + rules.accountWindowMs), 0);
}

void TestEndpoints::loginGuessesWait()
{
    LoginThrottle throttle;
    const QHostAddress peer("10.1.1.1");
    // The throttle and peer are passed to logIn, which consults and updates them; this first login
    // makes the account.
    QCOMPARE(logIn(*config, loginBody("kilitli", "dogru"), &throttle, peer).status, 200);
    // Six wrong guesses pass the five free failures, so the next attempt for this name and address
    // must wait 1000 ms.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(logIn(*config, loginBody("kilitli", "tahmin"), &throttle, peer).error, QString("InvalidCredentials"));
    // Even the right password waits its turn now, and the answer says how long.
    const ApiAnswer held = logIn(*config, loginBody("kilitli", "dogru"), &throttle, peer);
    QCOMPARE(held.status, 429);
    QCOMPARE(held.error, QString("TooManyAttempts"));
    // The wait is reported as whole seconds for the Retry-After header: 1000 ms gives "1".
    QCOMPARE(held.retryAfter, QByteArray("1"));
}

void TestEndpoints::logLinesPerCause()
{
    // The limiter keeps a 60-second window per distinct message text.
    LogLimiter limiter(60000);
    QVERIFY(limiter.admit("Request refused: InvalidToken (401)", 0));
    for (int i = 1; i <= 1000; ++i)
        QVERIFY(!limiter.admit("Request refused: InvalidToken (401)", i));
    QVERIFY(limiter.admit("Request refused: RequestTooLarge (413)", 10));   // another cause has its own line
    // Nothing is reported before the window that opened at 0 has run out.
    QCOMPARE(limiter.closeWindows(59999), QStringList());
    QCOMPARE(limiter.closeWindows(60010),
             QStringList{"Request refused: InvalidToken (401): 1000 more in 60 s"});   // one line for the repeats
    QVERIFY(limiter.admit("Request refused: InvalidToken (401)", 60011));
    // The line admitted at 60011 opened a window with no repeats, so closing it reports nothing.
    QCOMPARE(limiter.closeWindows(200000), QStringList());   // nothing repeated
}

void TestEndpoints::logLinesCleaned_data()
{
    // Each row gives a raw message, a character limit, and the single log line clean must make of
    // it.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("chars");
    QTest::addColumn<QString>("line");
    // An embedded newline is written as the two characters backslash and n, so text after it
    // cannot pose as the start of a line of its own.
    QTest::newRow("a line break cannot start a line")
        << "/api/x\n2099-01-01T00:00:00.000 info corvina.server: sahte" << 1000
        << "/api/x\\n2099-01-01T00:00:00.000 info corvina.server: sahte";
    QTest::newRow("carriage return, escape, tab") << "a\rb\x1b[31mc\td" << 1000 << "a\\rb\\x1b[31mc\\td";
    // NUL, DEL and the C1 next-line character become \x escapes with two hex digits.
    QTest::newRow("other control characters") << QString("x") + QChar(0) + QChar(0x7f) + QChar(0x85) << 1000
                                                << "x\\x00\\x7f\\x85";
    QTest::newRow("Unicode line separators") << QString("a") + QChar(0x2028) + QChar(0x2029) << 1000
                                             << "a\\u2028\\u2029";
    QTest::newRow("Turkish letters stay") << "Işık Kuyumculuk ğüşöç" << 1000 << "Işık Kuyumculuk ğüşöç";
    // Of 5000 characters with a limit of 10, ten are kept and the rest are counted: 5000 − 10 =
    // 4990.
    QTest::newRow("a long value is cut") << QString(5000, 'n') << 10 << "nnnnnnnnnn… (4990 more characters)";
}

void TestEndpoints::logLinesCleaned()
{
    QFETCH(QString, message);
    QFETCH(int, chars);
    QFETCH(QString, line);
    QCOMPARE(logguard::clean(message, chars), line);
}

void TestEndpoints::logFloodHeldBack()
{
    // Lines alike whatever their numbers; another beginning is another kind.
    QCOMPARE(logguard::kindOf("corvina.parser", "Statement p1.csv gave no payment: unreadable"),
             logguard::kindOf("corvina.parser", "Statement p12345.csv gave no payment: unreadable"));
    QVERIFY(logguard::kindOf("corvina.parser", "Statement a.csv gave no payment")
            != logguard::kindOf("corvina.server", "Statement a.csv gave no payment"));
    logguard::Rules rules;
    // At most two lines of one kind and three of one area in each 1000 ms window.
    rules.perKind = 2;
    rules.kindWindowMs = 1000;
    rules.perArea = 3;
    rules.areaWindowMs = 1000;
    logguard::Counter counter(rules);
    QVERIFY(counter.admit("c", "one", 0));
    QVERIFY(counter.admit("c", "one", 1));
    // The third line of kind "one" is refused; it does not use the area's budget, since "two" at
    // time 3 is still the area's third admitted line.
    QVERIFY(!counter.admit("c", "one", 2));   // the kind's lines are spent
    QVERIFY(counter.admit("c", "two", 3));    // another kind of the area
    // Area "c" has admitted lines at 0, 1 and 3, so a fourth kind in it is refused even though
    // "three" is new.
    QVERIFY(!counter.admit("c", "three", 4)); // the area's lines are spent
    QVERIFY(counter.admit("d", "three", 5));  // another area
    QCOMPARE(counter.closeWindows(999), QStringList());
    // At the window's end the counter reports one line held back for kind "one" and one for area
    // "c", kind first.
    QCOMPARE(counter.closeWindows(1000), (QStringList{"Lines like \"one\": 1 more lines held back in 1 s",
                                                      "Lines of \"c\": 1 more lines held back in 1 s"}));
    QVERIFY(counter.admit("c", "one", 1001));   // a new window
}

void TestEndpoints::webSocketMessagesFuzzed()
{
    // Seeded mutations of an upload: cut, bytes flipped, keys and values of every type. Each
    // message gets a reply of the hub's two kinds, and whatever is stored stays in the
    // sender's folder.
    User *user = named("karisik");
    QVERIFY(user);
    // A valid upload whose file name tries to climb out with "../" and a backslash, the base from
    // which every round mutates.
    const QString good = QString::fromUtf8(QJsonDocument(QJsonObject{
        {"destination", "desktop"},
        {"files", QJsonArray{QJsonObject{{"filename", "../a\\b/ekstre.csv"},
                                         {"data", QString::fromLatin1(QByteArray("a;b;c").toBase64())}}}}}).toJson());
    const QStringList replies{"Invalid JSON", "Unknown message type", "Missing or empty files array", "Failed to save file"};
    // A fixed seed makes every run try the same 3000 messages, so a failure can be repeated.
    QRandomGenerator random(8255);
    const QString root = QDir(Config::dataPath(QStringLiteral("files"))).absolutePath();
    for (int round = 0; round < 3000; ++round) {
        QByteArray message = good.toUtf8();
        // Each round applies one to four edits to a fresh copy of the valid message.
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits; ++e) {
            // The bound is at least 1 so bounded() stays valid when edits have emptied the
            // message; at is then 0.
            const int at = random.bounded(qMax<qsizetype>(1, message.size()));
            switch (random.bounded(4)) {
            case 0:
                message.truncate(at);
                break;
            case 1:
                // An empty message has no byte at index 0 to overwrite, so the flip is skipped.
                if (!message.isEmpty())
                    message[at] = char(random.bounded(256));
                break;
            case 2:
                // bounded(10) can reach index 9 of the nine-character literal, its terminating
                // zero byte, so besides JSON punctuation a run of NULs may be inserted; the run is
                // 1 to 8 long.
                message.insert(at, QByteArray(1 + random.bounded(8), "[{\"\\:,0}]"[random.bounded(10)]));
                break;
            default:
                // Removes up to 15 bytes from at; QByteArray::remove stops at the end of the
                // array.
                message.remove(at, random.bounded(16));
                break;
            }
        }
        // fromUtf8 turns bytes that are no valid UTF-8 into replacement characters, so the hub
        // still receives text.
        const WsMessageOutcome outcome = receiveWsMessage(*config, user->uid, QString::fromUtf8(message));
        const QString type = outcome.reply.value("type").toString();
        // Any message gets "ok" or one of the four error texts; the mutated message is printed
        // when it does not.
        QVERIFY2(type == "ok" || (type == "error" && replies.contains(outcome.reply.value("message").toString())),
                 message.constData());
        // Only an accepted upload is relayed to the user's other connections.
        if (type != "ok")
            QVERIFY(outcome.relay.isEmpty());
    }
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QFileInfo(it.next()).absoluteFilePath();
        // Every file found beneath the files root must resolve to a path inside it, whatever name
        // the mutations produced.
        QVERIFY2(path.startsWith(root + QLatin1Char('/')), qPrintable(path));
    }
    // Some rounds leave the message valid enough to store, so the user's own folder must hold at
    // least one file.
    QVERIFY(QDir(userFilesDir(*user)).entryList(QDir::Files).size() > 0);
}

void TestEndpoints::currency()
{
    // A day still to come gets 200 with every price 0 rather than an error.
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    ApiAnswer answer = currencyRates(*rates, tomorrow);
    QCOMPARE(answer.status, 200);
    QCOMPARE(first(answer), (QJsonObject{{"date", tomorrow}, {"oldc", 0}, {"newl", 0}, {"newh", 0}, {"newc", 0}}));

    // Today is not the day of the fake exchange's bulletin, so no rate is found and the answer is
    // 404.
    answer = currencyRates(*rates, QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(answer.status, 404);
    QCOMPARE(answer.error, QString("NoCurrencyRate"));

    // The whole list, gzip-compressed, for an old day, no day and a date that is no date.
    for (const QString &date : {QDate::currentDate().addDays(-10).toString(Qt::ISODate), QString(), QString("dün")}) {
        answer = currencyRates(*rates, date);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.form, ApiAnswer::Form::Bytes);
        QCOMPARE(answer.contentEncoding, QByteArray("gzip"));
        QCOMPARE(answer.contentType, QByteArray("application/json; charset=utf-8"));
        // A gzip stream starts with the bytes 1f 8b, so the body is compressed data, not JSON
        // text.
        QVERIFY(answer.bytes.startsWith("\x1f\x8b"));
    }
}

void TestEndpoints::integrations()
{
    const ApiAnswer answer = integrationList();
    QCOMPARE(answer.status, 200);
    // QJsonObject keeps its keys sorted, so the compact text lists them alphabetically and the
    // comparison is exact to the byte.
    QCOMPARE(QJsonDocument(answer.body).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"count":2,"integrations":[{"display_name":"Uyumsoft","id":"uyumsoft","name":"Uyumsoft"},)"
                        R"({"display_name":"EDM","id":"edm","name":"EDM"}]}])"));
}

void TestEndpoints::clientKinds_data()
{
    // Each row gives the client kinds of a user's connections and the clientType word expected for
    // them.
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<QString>("clientType");
    QTest::newRow("none") << QStringList() << "";
    // Kinds are trimmed and lowercased before counting, so "Desktop " is the same kind as
    // "desktop".
    QTest::newRow("one kind twice") << QStringList{"desktop", "Desktop "} << "desktop";
    // Two distinct kinds give "all"; one gives its own name and none gives an empty word.
    QTest::newRow("two kinds") << QStringList{"desktop", "mobile"} << "all";
    QTest::newRow("kinds left empty do not count") << QStringList{"", " ", "mobile"} << "mobile";
}

void TestEndpoints::clientKinds()
{
    QFETCH(QStringList, kinds);
    QFETCH(QString, clientType);
    // The leading :: reaches the free function, which this slot of the same name hides.
    const ApiAnswer answer = ::clientKinds(kinds);
    QCOMPARE(answer.status, 200);
    QCOMPARE(first(answer), (QJsonObject{{"clientType", clientType}}));
}

void TestEndpoints::invoiceRefusals_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // 1001 empty row objects, one more than the endpoints accept.
    QByteArray tooMany = R"({"rows": [)";
    for (int i = 0; i < 1001; ++i)
        tooMany += (i ? ",{}" : "{}");
    tooMany += "]}";
    // The four shared rows are added once per endpoint, their tags prefixed with its name.
    for (const char *endpoint : {"prepare", "action"}) {
        const QByteArray tag(endpoint);
        const QString name = QString::fromLatin1(endpoint);
        QTest::newRow(tag + ": not JSON") << name << QByteArray("{") << 400 << "InvalidJSON";
        QTest::newRow(tag + ": empty array") << name << QByteArray("[]") << 400 << "InvalidJSON";
        QTest::newRow(tag + ": scalar") << name << QByteArray("5") << 400 << "InvalidJSON";
        QTest::newRow(tag + ": too many rows") << name << tooMany << 400 << "TooManyRows";
    }
    // A client's fault is a 4xx; a 500 is left to the server's own failures.
    QTest::newRow("prepare: row without a buyer")
        << QString("prepare") << QByteArray(R"({"dt": "2025-11-06", "pc": 100})") << 400 << "InvalidInvoice";
    QTest::newRow("prepare: row that is no object")
        << QString("prepare") << QByteArray(R"({"rows": [{"id": "a"}, 5]})") << 400 << "InvalidRow";
    QTest::newRow("action: unknown word") << QString("action") << QByteArray(R"({"action": "delete"})") << 400 << "UnknownAction";
    QTest::newRow("action: cancel with blanks")
        << QString("action") << QByteArray(R"({"action": "Cancel", "ettn_list": [" ", "", 5]})") << 400
        << "ettn_list must contain at least one non-empty value";
    QTest::newRow("action: query without list")
        << QString("action") << QByteArray(R"({"action": "query"})") << 400 << "ettn_list is required";
    QTest::newRow("action: send without rows")
        << QString("action") << QByteArray(R"({"action": "send", "rows": []})") << 400 << "NoRows";
    // Without "action" the request is a send, and "rows" given as an object yields no rows.
    QTest::newRow("action: default send without rows") << QString("action") << QByteArray(R"({"rows": {}})") << 400 << "NoRows";
    QTest::newRow("action: row that is no object")
        << QString("action") << QByteArray(R"({"rows": [{"id": "a"}, 5]})") << 500 << "RowProcessFailed";
    QTest::newRow("action: row without a buyer")
        << QString("action") << QByteArray(R"({"rows": [{"id": "x", "dt": "2025-11-06", "pc": 100}]})") << 400
        << "InvalidInvoice";
}

void TestEndpoints::invoiceRefusals()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    // One shared account serves every row of both endpoints.
    User *user = named("fatura");
    QVERIFY(user);
    const ApiAnswer answer = invoiceAnswer(endpoint, user, body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.error, error);
}

void TestEndpoints::refusalNamesItsField_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("seller");
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("field");
    // The day after today in the form the rows use, so the row is dated in the future.
    const QString tomorrow = QDate::currentDate().addDays(1).toString("yyyy-MM-dd");
    for (const char *endpoint : {"prepare", "action"}) {
        const QByteArray tag(endpoint);
        // seller false leaves the company settings empty, so the refusal names the missing seller
        // tax number and its field.
        QTest::newRow(tag + ": no seller tax number") << endpoint << false << QJsonObject() << "NoSellerTaxNo" << "TaxNo";
        QTest::newRow(tag + ": a future date") << endpoint << true << QJsonObject{{"dt", tomorrow}} << "FutureDate" << "dt";
        // 400.00 VAT on 1,666.67 of labour is not 20 percent of it.
        QTest::newRow(tag + ": VAT off its ratio")
            << endpoint << true << QJsonObject{{"lt", 40000}, {"pc", 1206667}} << "VatOffRatio" << "lt";
    }
}

// What cannot be invoiced is the client's to mend: a 400 with the reason and the field to
// fix, before the integrator is asked anything.
void TestEndpoints::refusalNamesItsField()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, seller);
    QFETCH(QJsonObject, change);
    User *user = named("satici");
    QVERIFY(user);
    // Either the sample seller's company settings or empty ones, replacing what the shared user
    // held.
    user->company = seller ? samples::seller() : CompanySettings();
    // Amounts are in hundredths and add up: pp 1000000 + lp 166667 = np 1166667, np + lt 33333 =
    // pc 1200000, and lt is 20 percent of lp.
    QJsonObject row{{"id", "r1"}, {"dt", "2025-11-06"}, {"nn", 10000000146LL}, {"name", "AYŞE YILMAZ"}, {"ct", 1},
                    {"at", 405}, {"pc", 1200000}, {"pp", 1000000}, {"lp", 166667}, {"lt", 33333},
                    {"np", 1166667}, {"rt", 246913}, {"pr", 250000}, {"lu", 41152}};
    // Keys from the row's change replace the base row's values.
    for (auto it = change.begin(); it != change.end(); ++it)
        row.insert(it.key(), it.value());
    const QByteArray body = QJsonDocument(QJsonObject{{"rows", QJsonArray{row}}}).toJson();
    const ApiAnswer answer = invoiceAnswer(endpoint, user, body);
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.error, QString("InvalidInvoice"));
    QTEST(answer.detail.value("reason").toString(), "reason");
    QTEST(answer.detail.value("field").toString(), "field");
    QVERIFY(!answer.detail.value("message").toString().isEmpty());
    // The refused row's index comes back in the detail; toInt(-1) makes a missing index fail the
    // compare.
    QCOMPARE(answer.detail.value("row").toInt(-1), 0);
}

void TestEndpoints::importOffTheMainThreadAnswersTheSame()
{
    User *user = named("ekstre");
    QVERIFY(user);
    // A payer the directory knows by name, and a day whose gold price only the exchange
    // knows: both are looked up while the rows are priced.
    CustomerInfo known;
    // The ident the statement's payer carries, so the directory can supply the name while the rows
    // are read.
    known.ident = 10000000146;
    known.name = "HASAN CEVIK";
    QVERIFY(user->customers().addCustomer(known, true));

    QFile file(QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements/kuveytturk_hesap_ekstresi.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A multipart body built by hand with boundary "b", one part holding the statement file.
    const QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"k.html\"\r\n\r\n"
                            + file.readAll() + "\r\n--b--\r\n";
    const QByteArray type = "multipart/form-data; boundary=b";

    // The server's way: read on a pool thread with a copy of the user, the days' rates
    // fetched on the rate thread (which asks the exchange), priced on a pool thread with
    // connections of its own.
    const StatementUpload upload = statementUpload(type, body);
    QVERIFY(!upload.refusal.failed());
    // A detached copy of the user for the pool thread, rather than the instance the main thread
    // holds.
    const std::unique_ptr<User> copy = user->detachedCopy();
    // Waiting on a future would run a task not yet started on this thread: poll instead.
    const auto offMain = [](auto task) {
        auto future = QtConcurrent::run([task] {
            return std::make_pair(QThread::currentThread() != QCoreApplication::instance()->thread(), task());
        });
        QTest::qWaitFor([&] { return future.isFinished(); }, 30000);
        return future.result();
    };
    auto [readAway, rows] = offMain([&] { return readStatementRows(upload.files, copy.get()); });
    QVERIFY(readAway);
    const auto [askedAway, days] = offMain([&] {
        // The ThreadDatabases object lives for the lambda's run on the pool thread, for the rate
        // lookups made there.
        const ThreadDatabases databases;
        return rates->daysWithoutRate(rowDays(rows));
    });
    QVERIFY(askedAway);
    // The bulletin's day has no stored rate yet, so it must be among the days to fetch.
    QVERIFY(days.contains("2025-11-02"));
    const RateFetch fetched = fetchAndWait(*rates, days);
    QVERIFY(fetched.found.contains("2025-11-02"));
    // The lookup reads only rates already stored, the ones fetchAndWait has just brought in.
    const RateLookup storedRate = [this](const QByteArray &day) { return rates->rateOf(day); };
    const auto [pricedAway, json] = offMain([&] {
        const ThreadDatabases databases;
        return pricedRowsJson(rows, storedRate);
    });
    QVERIFY(pricedAway);

    // All of it on the main thread gives the same rows.
    const ApiAnswer onMain = parseStatementUpload(type, body, user, storedRate);
    QCOMPARE(onMain.status, 200);
    // The answer made entirely on the main thread must match the pool threads' JSON byte for byte.
    QCOMPARE(json, onMain.bytes);

    bool found = false;
    for (const QJsonValue &row : QJsonDocument::fromJson(onMain.bytes).array()) {
        if (row.toObject().value("dt").toString() == "2025-11-02") {
            found = true;
            QCOMPARE(row.toObject().value("nn").toInteger(), 10000000146LL);
            // The payer's ident comes from the statement and the known customer; more than one
            // split in "cl" shows the row was priced.
            QVERIFY(row.toObject().value("cl").toArray().size() > 1);   // priced at the exchange's rate
        }
    }
    QVERIFY(found);
}

void TestEndpoints::pageFormCarriesTheChosenSplit()
{
    User *user = named("ekstre");
    QVERIFY(user);
    QFile file(QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements/kuveytturk_hesap_ekstresi.html"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    ImportOptions options;
    // Pricing is turned off in the import so the test can fetch the rate, look it up and price the
    // rows itself, in that order.
    options.price = false;
    // The text file is not a statement and ends up in skipped, the one entry checked below.
    StatementImport read = importStatements({{QStringLiteral("k.html"), file.readAll()},
                                             {QStringLiteral("notlar.txt"), QByteArray("alışveriş listesi\n")}},
                                            user, options);
    // The day the exchange knows is priced in gold and labour, with candidates.
    fetchAndWait(*rates, {"2025-11-02"});
    lookUpRows(read.rows, [this](const QByteArray &day) { return rates->rateOf(day); });
    priceRows(read.rows);
    QCOMPARE(read.skipped.size(), 1);
    // rowListJson gives every row with all its splits; pageJson gives the page form, compared
    // against it row by row.
    const QJsonArray full = QJsonDocument::fromJson(rowListJson(read.rows)).array();
    const QJsonDocument page = QJsonDocument::fromJson(pageJson(read.rows, read.skipped));
    QVERIFY(page.isArray());
    const QJsonObject answer = page.array().first().toObject();
    const QJsonArray rows = answer.value("rows").toArray();

    // The same rows with the same values; of the splits only the first, the one chosen.
    QCOMPARE(rows.size(), full.size());
    bool several = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject whole = full.at(i).toObject();
        const QJsonArray splits = whole.value("cl").toArray();
        several = several || splits.size() > 1;
        // The page keeps only the first split of "cl", which the full list also holds first.
        QCOMPARE(rows.at(i).toObject().value("cl").toArray(), QJsonArray{splits.first()});
        whole.remove("cl");
        QJsonObject lean = rows.at(i).toObject();
        // With "cl" removed from both, every other value of each row must be the same.
        lean.remove("cl");
        QCOMPARE(lean, whole);
    }
    // At least one row must have had more than one split, or the trimming above was never
    // exercised.
    QVERIFY(several);   // the statement's gold-priced day has candidates to leave out

    const QJsonArray skipped = answer.value("skipped").toArray();
    QCOMPARE(skipped.size(), 1);
    QCOMPARE(skipped.first().toObject().value("name").toString(), QStringLiteral("notlar.txt"));
    // The skip's reason word and the start of its text come from the same helpers that name the
    // reason elsewhere.
    QCOMPARE(skipped.first().toObject().value("reason").toString(), skipReasonWord(read.skipped.first().reason));
    QVERIFY(skipped.first().toObject().value("text").toString().startsWith(skipReasonText(read.skipped.first().reason)));
}

void TestEndpoints::acceptsGzip_data()
{
    // Each row gives an Accept-Encoding header value and whether gzip may be sent for it.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("none") << QByteArray() << false;
    QTest::newRow("gzip") << QByteArray("gzip") << true;
    QTest::newRow("browser list") << QByteArray("gzip, deflate, br, zstd") << true;
    // Names are matched without regard to case, with spaces around the items ignored.
    QTest::newRow("upper case, spaced") << QByteArray(" deflate ,  GZIP ") << true;
    QTest::newRow("weighted") << QByteArray("br;q=1.0, gzip;q=0.5") << true;
    QTest::newRow("refused") << QByteArray("gzip;q=0") << false;
    // A q of zero refuses gzip whatever decimals it is written with.
    QTest::newRow("refused with decimals") << QByteArray("gzip; q=0.000, identity") << false;
    // The wildcard accepts gzip too.
    QTest::newRow("anything") << QByteArray("*") << true;
    QTest::newRow("others only") << QByteArray("deflate, br") << false;
    // Only a whole item name counts; gzip inside a longer name does not.
    QTest::newRow("a name containing gzip") << QByteArray("x-gzip-not") << false;
}

void TestEndpoints::acceptsGzip()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, gzip);
    QCOMPARE(::acceptsGzip(header), gzip);
}

void TestEndpoints::previewPages()
{
    User *user = account("onizleme", "0nizleme");
    QVERIFY(user);
    // pc 1200000 is in hundredths, so the page must show 12.000,00 TL in the Turkish grouping.
    const QJsonObject row{{"id", "7"}, {"dt", "2025-11-02"}, {"nn", 10000000146LL}, {"name", "<b>AYSE</b> YILMAZ"},
                          {"ct", 1}, {"at", 208}, {"rt", 574200}, {"pr", 577085}, {"pp", 1194336}, {"lu", 2269},
                          {"lp", 4720}, {"lt", 944}, {"np", 1199056}, {"pc", 1200000}};
    const QJsonObject other{{"id", "8"}, {"dt", "2025-11-03"}, {"nn", 10000000146LL}, {"name", "HASAN CEVIK"},
                            {"ct", 1}, {"at", 100}, {"pc", 600000}, {"pp", 590000}, {"lp", 8334}, {"lt", 1666}};

    // One row given as the object itself, or several under "rows", in order.
    ApiAnswer answer = invoicePreviews(user, QJsonDocument(row).toJson());
    QCOMPARE(answer.status, 200);
    QJsonArray pages = first(answer).value("pages").toArray();
    QCOMPARE(pages.size(), 1);
    const QString html = pages.first().toObject().value("html").toString();
    // Turkish amounts, the buyer's name as text.
    QVERIFY2(html.contains("12.000,00 TL") && html.contains("02-11-2025"), qPrintable(html));
    // The buyer's name is HTML-escaped, so the tags in it show as text.
    QVERIFY(html.contains("&lt;b&gt;AYSE&lt;/b&gt;") && !html.contains("<b>AYSE"));

    answer = invoicePreviews(user, QJsonDocument(QJsonObject{{"rows", QJsonArray{row, other}}}).toJson());
    pages = first(answer).value("pages").toArray();
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(1).toObject().value("id").toString(), QStringLiteral("8"));
    QVERIFY(pages.at(1).toObject().value("html").toString().contains("HASAN"));

    QCOMPARE(invoicePreviews(user, "[]").error, QStringLiteral("InvalidJSON"));
    QJsonArray many;
    // i runs from 0 to 1000, giving 1001 rows, one past the limit.
    for (int i = 0; i <= 1000; ++i)
        many.append(row);
    QCOMPARE(invoicePreviews(user, QJsonDocument(QJsonObject{{"rows", many}}).toJson()).error,
             QStringLiteral("TooManyRows"));

    // The page's Content-Security-Policy lets exactly the preview's style block apply.
    static const QRegularExpression style(QStringLiteral("<style[^>]*>(.*)</style>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // The style block's content, found by a greedy match across lines, is hashed with SHA-256 for
    // a Content-Security-Policy hash source.
    const QByteArray digest = QCryptographicHash::hash(style.match(html).captured(1).toUtf8(), QCryptographicHash::Sha256);
    // previewStyleSource must give that hash in base64 inside 'sha256-…' quotes, the form the
    // policy's style-src takes.
    QCOMPARE(previewStyleSource(), "'sha256-" + digest.toBase64() + "'");
}

void TestEndpoints::customerNamesForTheClient()
{
    User *user = account("rehber", "r3hber");
    QVERIFY(user);
    // A new account's directory starts empty.
    QCOMPARE(first(customerNames(user)).value("customers").toArray(), QJsonArray());
    CustomerInfo company;
    company.ident = 1234567890;
    company.name = "YILDIZ KUYUMCULUK LTD STI";
    CustomerInfo person;
    person.ident = 10000000146;
    person.name = "AYSE YILMAZ";
    QVERIFY(user->customers().addCustomer(company, true));
    QVERIFY(user->customers().addCustomer(person, true));
    // By name; a tax number keeps its ten digits.
    QCOMPARE(first(customerNames(user)).value("customers").toArray(),
             (QJsonArray{QJsonObject{{"ident", "10000000146"}, {"name", "AYSE YILMAZ"}},
                         QJsonObject{{"ident", "1234567890"}, {"name", "YILDIZ KUYUMCULUK LTD STI"}}}));
}

void TestEndpoints::webSocketAdmission()
{
    User *user = account("soket", "s1fre");
    QVERIFY(user);
    // A session made directly, so the first admission can go by token alone.
    const QString token = config->sessions.createSession(user->uid);
    const auto admit = [&](const QString &query) {
        return admitWebSocket(*config, QUrl(QStringLiteral("ws://127.0.0.1:1/?") + query));
    };

    // The client kind in the query is trimmed and lowercased.
    WsAdmission a = admit("token=" + token + "&client=%20Desktop%20");
    QCOMPARE(a.uid, user->uid);
    QCOMPARE(a.token, token);
    QCOMPARE(a.clientType, QString("desktop"));

    // An unknown token with a right name and password still admits the user, who is given a new
    // session token of the usual length.
    a = admit("token=expired&name=soket&pass=" + b64url("s1fre"));
    QCOMPARE(a.uid, user->uid);
    QCOMPARE(a.token.size(), 47);
    QVERIFY(a.token != token);

    // A bad token with no name and password is refused, and the client is to be told the token is
    // invalid.
    a = admit("token=nope");
    QCOMPARE(a.uid, 0);
    QVERIFY(a.tellInvalidToken);
    // A wrong password is refused without the invalid-token notice; the name given is kept in the
    // answer.
    a = admit("name=soket&pass=" + b64url("yanlis"));
    QCOMPARE(a.uid, 0);
    QVERIFY(!a.tellInvalidToken);
    QCOMPARE(a.name, QString("soket"));
    // No token and no name: refused, with nothing to tell.
    a = admit("client=desktop");
    QCOMPARE(a.uid, 0);
    QVERIFY(!a.tellInvalidToken);
}

void TestEndpoints::webSocketMessages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("sender");   // 1: the user's connection, 0: none recorded, -1: a user no longer there
    QTest::addColumn<QString>("reply");   // the error message, empty for "ok"
    QTest::addColumn<QStringList>("relayed");
    const QString csv = QString::fromLatin1(QByteArray("Tarih;Tutar\n").toBase64());
    // A message that is no JSON object gets "Invalid JSON", whoever sent it.
    QTest::newRow("not JSON") << "not json" << 1 << "Invalid JSON" << QStringList();
    QTest::newRow("an array") << "[1]" << 1 << "Invalid JSON" << QStringList();
    QTest::newRow("no files") << R"({"type":"ping"})" << 1 << "Unknown message type" << QStringList();
    // With no uid for the connection the hub asks for authentication before looking at the files.
    QTest::newRow("unknown connection") << R"({"files":[]})" << 0 << "Authenticate first" << QStringList();
    // A uid no user has, here 999999, gets "User not found".
    QTest::newRow("user gone") << R"({"files":[]})" << -1 << "User not found" << QStringList();
    QTest::newRow("empty files") << R"({"files":[]})" << 1 << "Missing or empty files array" << QStringList();
    QTest::newRow("files not an array") << R"({"files":"x"})" << 1 << "Missing or empty files array"
                                        << QStringList();
    // An element with empty data is answered "ok", but nothing is relayed.
    QTest::newRow("element without data") << R"({"files":[{"filename":"bos.pdf","data":""}]})" << 1 << ""
                                          << QStringList();
    // The number before the file is passed over; only the file object is relayed, under its name.
    QTest::newRow("one file") << R"({"files":[5,{"filename":"ekstre.csv","data":")" + csv + R"("}]})" << 1 << ""
                              << QStringList{"ekstre.csv"};
}

void TestEndpoints::webSocketMessages()
{
    QFETCH(QString, message);
    QFETCH(int, sender);
    QFETCH(QString, reply);
    QFETCH(QStringList, relayed);
    User *user = named("yukleme");
    QVERIFY(user);
    // Maps the sender column to a uid: 1 the shared user's, −1 a uid no account has, 0 none.
    const WsMessageOutcome outcome = receiveWsMessage(*config, sender > 0 ? user->uid : sender < 0 ? 999999 : 0, message);
    if (reply.isEmpty())
        QCOMPARE(outcome.reply, (QJsonObject{{"type", "ok"}}));
    else
        QCOMPARE(outcome.reply, (QJsonObject{{"type", "error"}, {"message", reply}}));
    QStringList names;
    // An empty relay parses to a null document, whose object has no files, so names stays empty.
    for (const QJsonValue &file : QJsonDocument::fromJson(outcome.relay).object().value("files").toArray())
        names << file.toObject().value("filename").toString();
    QCOMPARE(names, relayed);
}

void TestEndpoints::webSocketRelayFrames_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<qint64>("frameBytes");
    // "ç" is two bytes in UTF-8, used to put character boundaries inside fragments.
    const QByteArray cedilla = QString(QStringLiteral("\u00e7")).toUtf8();
    // The lengths where the header's length field changes form, and fragments.
    QTest::newRow("empty") << QByteArray() << qint64(512);
    QTest::newRow("one byte") << QByteArray("x") << qint64(512);
    QTest::newRow("125 bytes, one-byte length") << QByteArray(125, 'a') << qint64(1 << 20);
    QTest::newRow("126 bytes, two-byte length") << QByteArray(126, 'b') << qint64(1 << 20);
    QTest::newRow("65,535 bytes") << QByteArray(65535, 'c') << qint64(1 << 20);
    QTest::newRow("65,536 bytes, eight-byte length") << QByteArray(65536, 'd') << qint64(1 << 20);
    // 300 bytes at 100 per frame make three fragments of equal size; 70000 at 65536 leave a last
    // one of 4464 bytes.
    QTest::newRow("fragments of equal size") << QByteArray(300, 'e') << qint64(100);
    QTest::newRow("last fragment shorter") << QByteArray(70000, 'f') << qint64(65536);
    // Qt's receiver closes the connection on a fragment that ends inside a character.
    QTest::newRow("fragment boundary inside a character") << QByteArray("a") + cedilla + cedilla << qint64(2);
    // A two-byte character with a one-byte fragment size cannot be split at a character boundary
    // at all.
    QTest::newRow("character longer than a fragment") << cedilla + cedilla + QByteArray("b") << qint64(1);
}

// The frames go to Qt's own client, the desktop's, through a real handshake, written on the
// connection as the hub writes a relay.
void TestEndpoints::webSocketRelayFrames()
{
    QFETCH(QByteArray, message);
    QFETCH(qint64, frameBytes);
    // A plain TCP listener hands each socket to the WebSocket server, so the test keeps the raw
    // socket and can write frames on it itself.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    // A QPointer, so a socket deleted during the handshake reads as null instead of dangling.
    QPointer<QTcpSocket> connection;
    connect(&listener, &QTcpServer::newConnection, &server, [&] {
        connection = listener.nextPendingConnection();
        server.handleConnection(connection);
    });
    QWebSocket client;
    QSignalSpy received(&client, &QWebSocket::textMessageReceived);
    QSignalSpy admitted(&server, &QWebSocketServer::newConnection);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(listener.serverPort())));
    // The server's newConnection signal means the handshake is done on its side.
    QVERIFY(admitted.wait(5000));
    // Owning the accepted socket closes it when the test function ends.
    std::unique_ptr<QWebSocket> accepted(server.nextPendingConnection());
    QVERIFY(connection);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 5000);
    // The raw frames go straight onto the TCP connection ahead of the message the server sends, so
    // the stream must still be in step after them.
    connection->write(wsTextFrames(message, frameBytes));
    accepted->sendTextMessage(QStringLiteral("sonra"));   // the stream goes on in step after them
    // A frame the client refuses closes the connection.
    QTRY_VERIFY_WITH_TIMEOUT(received.size() == 2 || client.state() != QAbstractSocket::ConnectedState, 5000);
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(received.size(), 2);
    // The first message must arrive as exactly the bytes framed, whatever the fragment size.
    QCOMPARE(received.at(0).at(0).toString().toUtf8(), message);
    QCOMPARE(received.at(1).at(0).toString(), QString("sonra"));
}

void TestEndpoints::webSocketFilesAreWholeAndApart()
{
    User *user = named("dosyalar");
    QVERIFY(user);
    const QDir dir(userFilesDir(*user));
    // Reads every file in the user's folder into a map of file name to contents.
    const auto stored = [&] {
        QMap<QString, QByteArray> files;
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files)) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            files.insert(info.fileName(), file.readAll());
        }
        return files;
    };
    // Builds an upload message with each file's bytes base64-encoded under "data".
    const auto upload = [](const QList<QPair<QString, QByteArray>> &files) {
        QJsonArray list;
        for (const auto &[name, bytes] : files)
            list.append(QJsonObject{{"filename", name}, {"data", QString::fromLatin1(bytes.toBase64())}});
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"files", list}}).toJson());
    };

    // Two files of one name in one message, in the same millisecond: both kept, each under
    // a name of its own.
    const QDateTime instant = QDateTime::currentDateTime();
    // A fixed clock gives both files the same instant; the scope guard puts the real clock back if
    // a check returns early.
    Config::setClock([instant] { return instant; });
    auto realClock = qScopeGuard([] { Config::setClock({}); });
    WsMessageOutcome outcome = receiveWsMessage(*config, user->uid, upload({{"a.csv", "bir"}, {"a.csv", "iki"}}));
    QCOMPARE(outcome.reply, (QJsonObject{{"type", "ok"}}));
    QCOMPARE(QJsonDocument::fromJson(outcome.relay).object().value("files").toArray().size(), 2);
    QMap<QString, QByteArray> files = stored();
    // The guard is dismissed and the clock reset by hand before the checks that follow.
    realClock.dismiss();
    Config::setClock({});
    QCOMPARE(files.size(), 2);
    // Both contents are kept, neither overwriting the other.
    QCOMPARE(QSet<QByteArray>(files.cbegin(), files.cend()), (QSet<QByteArray>{"bir", "iki"}));
    for (const QString &name : files.keys())
        QVERIFY2(QRegularExpression("^a_\\d+(-\\d+)?\\.csv$").match(name).hasMatch(), qPrintable(name));

    // A write that cannot complete (here a file size limit, as a full disk would) leaves
    // no file behind and is no "ok".
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    // A 4096-byte limit, below the 10000-byte file about to be uploaded.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    outcome = receiveWsMessage(*config, user->uid, upload({{"b.csv", QByteArray(10000, 'b')}}));
    // The limit is restored before any compare, since a failing QCOMPARE returns and would leave
    // it for the rest of the run.
    setrlimit(RLIMIT_FSIZE, &before);
    QCOMPARE(outcome.reply, (QJsonObject{{"type", "error"}, {"message", "Failed to save file"}}));
    QVERIFY(outcome.relay.isEmpty());
    // The folder must hold exactly what it held before: no partial file is left behind.
    QCOMPARE(stored(), files);
}

void TestEndpoints::healthFollowsTheStore_data()
{
    // Each row names the database to close before the check, empty for none, and the status health
    // must answer.
    QTest::addColumn<QString>("closed");
    QTest::addColumn<int>("status");
    QTest::newRow("every database answers") << "" << 200;
    QTest::newRow("user.db gone") << "user" << 503;
    QTest::newRow("rate.db gone") << "rate" << 503;
}

void TestEndpoints::healthFollowsTheStore()
{
    QFETCH(QString, closed);
    QFETCH(int, status);
    // With nothing to close the rate database is picked but left open.
    QSqlDatabase db = closed == "user" ? config->store.userDb() : config->store.rateDb();
    if (!closed.isEmpty())
        db.close();
    const ApiAnswer answer = health(*config);
    // The database is opened again before any compare, so a failing check does not leave it closed
    // for later tests.
    if (!closed.isEmpty())
        QVERIFY(db.open());
    QCOMPARE(answer.status, status);
    const QJsonObject body = answer.body.at(0).toObject();
    QCOMPARE(body.value("store").toBool(), status == 200);
    QCOMPARE(body.value("status").toString(), status == 200 ? QString("ok") : QString("unavailable"));
    // The version field must begin with digits, a dot and more digits.
    QVERIFY(QRegularExpression("^\\d+\\.\\d+").match(body.value("version").toString()).hasMatch());
}

// Runs the tests under a QCoreApplication with no GUI; the moc output is included because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
