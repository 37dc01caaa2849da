// What one token or one unauthenticated peer may try against a real `corvina --server`:
// each test plays the attack with real HTTP and WebSocket clients on 127.0.0.1 and checks
// that the server's answer is the sound one.
#include "common/servertree.h"
#include "common/wsclient.h"
#include "fakes/fakeuyumsoft.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <sys/resource.h>

namespace {

struct Reply
{
    int status = 0;
    QByteArray body;
    QJsonObject first() const { return QJsonDocument::fromJson(body).array().first().toObject(); }
    QString error() const { return first().value("error").toString(); }
};

QString b64url(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// A payment already priced by a client: 4.05 g of 22 carat, labour with its VAT.
QJsonObject pricedRow(const QString &id = QStringLiteral("r1"))
{
    return QJsonObject{{"id", id}, {"dt", "2025-11-06"}, {"description", "bilezik"}, {"nn", 10000000146LL}, {"tn", 0},
                       {"name", "AYŞE YILMAZ"}, {"ct", 1}, {"at", 405}, {"pc", 1200000}, {"pp", 1000000},
                       {"lp", 166667}, {"lt", 33333}, {"np", 1166667}, {"rt", 246913}, {"pr", 250000}, {"lu", 41152}};
}

// A raw HTTP exchange from a chosen local address, for peers the server must tell apart.
struct RawAnswer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    QString error() const { return QJsonDocument::fromJson(body).array().first().toObject().value("error").toString(); }
};

QByteArray post(const QByteArray &path, const QByteArray &body, const QString &session = QString())
{
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    if (!session.isEmpty())
        request += "Authorization: Bearer " + session.toLatin1() + "\r\n";
    return request + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool connectFrom(QTcpSocket &socket, const QString &from, quint16 port)
{
    socket.bind(QHostAddress(from), 0);
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000);
}

// Reads an answer until it is complete or the connection closes.
RawAnswer readAnswer(QTcpSocket &socket, int ms = 15000)
{
    QByteArray data;
    const auto complete = [&] {
        data += socket.readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return socket.state() != QAbstractSocket::ConnectedState;
        static const QRegularExpression length("\r\nContent-Length: (\\d+)\r\n", QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = length.match(QString::fromLatin1(data.left(end + 2)));
        return (m.hasMatch() && data.size() >= end + 4 + m.captured(1).toLongLong())
               || socket.state() != QAbstractSocket::ConnectedState;
    };
    (void)QTest::qWaitFor(complete, ms);
    data += socket.readAll();
    RawAnswer answer;
    const qsizetype end = data.indexOf("\r\n\r\n");
    answer.head = data.left(end);
    answer.body = end >= 0 ? data.mid(end + 4) : QByteArray();
    if (data.startsWith("HTTP/1.1 "))
        answer.status = data.mid(9, 3).toInt();
    return answer;
}

RawAnswer raw(quint16 port, const QByteArray &request, const QString &from = QStringLiteral("127.0.0.1"))
{
    QTcpSocket socket;
    if (!connectFrom(socket, from, port))
        return RawAnswer();
    socket.write(request);
    return readAnswer(socket);
}

QByteArray loginBody(const QString &name, const QString &pass)
{
    return json(QJsonObject{{"name", name}, {"pass", b64url(pass)}, {"base", "uyumsoft"}});
}

// The account a session token belongs to: its last four characters carry the number.
int uidOf(const QString &token)
{
    const QByteArray bytes = QByteArray::fromBase64(token.right(4).toLatin1(), QByteArray::Base64UrlEncoding);
    return bytes.size() == 3 ? (uchar(bytes[0]) << 16) | (uchar(bytes[1]) << 8) | uchar(bytes[2]) : 0;
}

// The files below `dir`, relative to it.
QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

const QJsonObject seller{{"company", QJsonObject{{"TaxNo", "1234567890"}, {"Company", "Işık Kuyumculuk"},
                                                 {"CityName", "İstanbul"}, {"District", "Fatih"},
                                                 {"TaxOffice", "Beyazıt"}}}};

} // namespace

class TestAttacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void preparedRequestHidesThePassword();
    void prepareAnswersBadInputWith4xx_data();
    void prepareAnswersBadInputWith4xx();
    void prepareNeverAnswers500ToMutatedRows();
    void uploadsGoToTheAccountsNumber();
    void renameNeedsTheCurrentPassword();
    void oldUploadFoldersMoveWhenCertain();
    void namesAndPasswordsBounded_data();
    void namesAndPasswordsBounded();
    void accountsPerPeerBounded();
    void damagedStoreRefusesToStart_data();
    void damagedStoreRefusesToStart();
    void strangersGuessesDoNotLockTheOwnerOut();
    void logCannotBeForgedOrFlooded();
    void slowOpenBodiesLeaveRoom();
    void slowHeadsLeaveRoom();
    void silentWebSocketConnectionsClosed();
    void webSocketHandshakeAndFramesFuzzed();
    void oneAccountCannotCloseAnothers();

private:
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
               const QString &session = QString(), const QByteArray &peerHeader = QByteArray());
    Reply logIn(const QString &name, const QString &pass, const QString &base = QStringLiteral("uyumsoft"));
    QString session(const QString &name, const QString &pass, const QString &base = QStringLiteral("uyumsoft"));

    ServerTree server;
    FakeUyumsoft uyumsoft;
    QNetworkAccessManager nam;
    QString shop;   // a Uyumsoft account whose password is a real one at the fake
};

void TestAttacks::initTestCase()
{
    // The password holds what XML must escape, so that no escaped form of it slips through.
    uyumsoft.userName = QStringLiteral("magaza");
    uyumsoft.password = QStringLiteral("Sır<&>şifre-9");
    QVERIFY(uyumsoft.listen());
    QVERIFY(server.setParams({{"uyumsoft", "host", uyumsoft.hostAndPort()},
                              {"uyumsoft", "testhost", uyumsoft.hostAndPort()}}));
    QVERIFY(server.start());
    shop = session(uyumsoft.userName, uyumsoft.password);
    QVERIFY(!shop.isEmpty());
    QCOMPARE(send("PUT", "/api/settings", json(seller), shop).status, 200);
}

void TestAttacks::cleanupTestCase()
{
    server.stop();
}

Reply TestAttacks::send(const QByteArray &method, const QString &path, const QByteArray &body, const QString &session,
                        const QByteArray &)
{
    QNetworkRequest request{QUrl(server.url(path))};
    if (!session.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + session.toLatin1());
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(30000);
    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    reply->deleteLater();
    return r;
}

Reply TestAttacks::logIn(const QString &name, const QString &pass, const QString &base)
{
    return send("POST", "/api/login", json(QJsonObject{{"name", name}, {"pass", b64url(pass)}, {"base", base}}));
}

QString TestAttacks::session(const QString &name, const QString &pass, const QString &base)
{
    return logIn(name, pass, base).first().value("token").toString();
}

// One token must not give the account away: the prepared request carries a placeholder
// where the integrator password stands, while the request really sent keeps it.
void TestAttacks::preparedRequestHidesThePassword()
{
    const QString escaped = QStringLiteral("Sır&lt;&amp;&gt;şifre-9");
    const Reply prepared = send("POST", "/api/prepare", json(pricedRow()), shop);
    QCOMPARE(prepared.status, 200);
    const QString document = QString::fromUtf8(prepared.body);
    QVERIFY2(document.contains(QLatin1String(">********</o:Password>")), prepared.body.left(600).constData());
    QVERIFY(!document.contains(uyumsoft.password));
    QVERIFY(!document.contains(escaped));
    QVERIFY(!document.contains(QLatin1String("Sır")));
    // The user name is no secret and stays.
    QVERIFY(document.contains(QLatin1String("<o:Username>magaza</o:Username>")));

    // The service accepts what the server sends: the real password went out.
    const int saved = uyumsoft.count("SaveAsDraft");
    const Reply sent = send("POST", "/api/action", json(QJsonObject{{"rows", QJsonArray{pricedRow()}}}), shop);
    QCOMPARE(sent.status, 200);
    QVERIFY2(sent.first().value("success").toBool(), uyumsoft.refusals.join('\n').toUtf8().constData());
    QCOMPARE(uyumsoft.count("SaveAsDraft"), saved + 1);
    QVERIFY(!sent.body.contains(uyumsoft.password.toUtf8()));
    QVERIFY(!sent.body.contains(escaped.toUtf8()));
}

void TestAttacks::prepareAnswersBadInputWith4xx_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    const auto with = [](const QString &key, const QJsonValue &value) {
        QJsonObject row = pricedRow();
        if (value.isUndefined())
            row.remove(key);
        else
            row.insert(key, value);
        return json(row);
    };
    QTest::newRow("not JSON") << QByteArray("{\"rows\": [") << "InvalidJSON";
    QTest::newRow("a number") << QByteArray("12") << "InvalidJSON";
    QTest::newRow("an empty array") << QByteArray("[]") << "InvalidJSON";
    QTest::newRow("too deep") << QByteArray(100, '[') << "JSONTooDeep";
    QTest::newRow("an empty object") << QByteArray("{}") << "InvalidInvoice";
    QTest::newRow("a row that is a number") << json(QJsonObject{{"rows", QJsonArray{pricedRow(), 5}}}) << "InvalidRow";
    QTest::newRow("a row that is text") << json(QJsonObject{{"rows", QJsonArray{"r1"}}}) << "InvalidRow";
    QTest::newRow("rows that are text") << json(QJsonObject{{"rows", "r1"}}) << "InvalidInvoice";
    QTest::newRow("no date") << with("dt", QJsonValue::Undefined) << "InvalidInvoice";
    QTest::newRow("a date in words") << with("dt", "dün") << "InvalidInvoice";
    QTest::newRow("a date to come") << with("dt", QDate::currentDate().addDays(3).toString(Qt::ISODate))
                                    << "InvalidInvoice";
    QTest::newRow("a date before e-Archive") << with("dt", "2001-01-01") << "InvalidInvoice";
    QTest::newRow("no buyer") << with("name", "  ") << "InvalidInvoice";
    QTest::newRow("a negative identity number") << with("nn", -5) << "InvalidInvoice";
    QTest::newRow("an identity number too long") << with("nn", 123456789012345LL) << "InvalidInvoice";
    QTest::newRow("an identity number as text") << with("nn", "10000000146") << "InvalidInvoice";
    QTest::newRow("no amount") << with("pc", 0) << "InvalidInvoice";
    QTest::newRow("a negative amount") << with("pc", -1200000) << "InvalidInvoice";
    QTest::newRow("a fractional amount") << with("pc", 0.5) << "InvalidInvoice";
    QTest::newRow("an amount beyond any number") << with("pc", 1e300) << "InvalidInvoice";
    QTest::newRow("amounts that do not add up") << with("pp", 999999) << "InvalidInvoice";
    QTest::newRow("no quantity") << with("at", 0) << "InvalidInvoice";
}

// Bad input is the client's fault: a 4xx with the error word, never a 500.
void TestAttacks::prepareAnswersBadInputWith4xx()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const int requests = uyumsoft.total();
    const Reply r = send("POST", "/api/prepare", body, shop);
    QCOMPARE(r.status, 400);
    QCOMPARE(r.error(), error);
    QCOMPARE(uyumsoft.total(), requests);
}

void TestAttacks::prepareNeverAnswers500ToMutatedRows()
{
    // Every key of a good row given every kind of wrong value, one at a time and in pairs.
    const QJsonArray values{QJsonValue(), true, 0, -1, 1.5, 1e18, -9.2e18, "", "x", "2025-13-45", QJsonArray{1},
                            QJsonObject{{"a", 1}}};
    const QStringList keys = pricedRow().keys() + QStringList{"rows", "customer", "destination"};
    QRandomGenerator random(29);
    int answered = 0;
    for (int round = 0; round < 120; ++round) {
        QJsonObject row = pricedRow();
        for (int change = 0; change <= round % 2; ++change)
            row.insert(keys.at(random.bounded(keys.size())), values.at(random.bounded(values.size())));
        const Reply r = send("POST", "/api/prepare", json(row), shop);
        QVERIFY2(r.status == 200 || (r.status >= 400 && r.status < 500 && !r.error().isEmpty()),
                 (QByteArray::number(r.status) + ' ' + json(row)).constData());
        ++answered;
    }
    QCOMPARE(answered, 120);
}

namespace {

// A session of a server other than the test's main one, logged in from `from`.
QString sessionAt(const ServerTree &tree, const QString &name, const QString &pass,
                  const QString &from = QStringLiteral("127.0.0.1"))
{
    const RawAnswer r = raw(tree.port, post("/api/login", loginBody(name, pass)), from);
    return QJsonDocument::fromJson(r.body).array().first().toObject().value("token").toString();
}

QByteArray wsHandshake(const QByteArray &query)
{
    return "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

int connectedCount(const QList<QTcpSocket *> &sockets)
{
    return int(std::count_if(sockets.cbegin(), sockets.cend(), [](QTcpSocket *socket) {
        socket->readAll();
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
}

} // namespace

void TestAttacks::uploadsGoToTheAccountsNumber()
{
    const int victim = uidOf(shop);
    // Names that spelled another account's folder before, or spell the folders of today.
    for (const QString &name : {QStringLiteral("user_%1").arg(victim), QStringLiteral("uid=%1").arg(victim)}) {
        const QString intruder = session(name, QStringLiteral("p"));
        QVERIFY(!intruder.isEmpty());
        QVERIFY(uidOf(intruder) != victim);
        WsClient client;
        QVERIFY(client.open(server.wsUrl("token=" + intruder)));
        QCOMPARE(client.waitMessage(0).value("type").toString(), QString("ok"));
        client.upload(QStringLiteral("ekstre.csv"), "a;b;c");
        QCOMPARE(client.waitMessage(1), (QJsonObject{{"type", "ok"}}));
        QCOMPARE(filesUnder(server.dataFile(QStringLiteral("files/uid=%1").arg(uidOf(intruder)))).size(), 1);
    }
    QVERIFY(filesUnder(server.dataFile(QStringLiteral("files/uid=%1").arg(victim))).filter(QStringLiteral("ekstre_")).isEmpty());
    QVERIFY(!QFileInfo::exists(server.dataFile(QStringLiteral("files/user_%1").arg(victim))));
}

void TestAttacks::renameNeedsTheCurrentPassword()
{
    const QString owner = session(QStringLiteral("eski-ad"), QStringLiteral("parola"));
    QVERIFY(!owner.isEmpty());
    const auto rename = [&](const QString &name, const QString &current) {
        QJsonObject user{{"name", name}};
        if (!current.isNull())
            user.insert("current", b64url(current));
        return send("PUT", "/api/settings", json(QJsonObject{{"user", user}}), owner);
    };
    // A stolen session cannot take the login away from its owner.
    Reply r = rename(QStringLiteral("yeni-ad"), QString());
    QCOMPARE(r.status, 403);
    QCOMPARE(r.error(), QString("WrongPassword"));
    r = rename(QStringLiteral("yeni-ad"), QStringLiteral("yanlis"));
    QCOMPARE(r.status, 403);
    QCOMPARE(logIn(QStringLiteral("eski-ad"), QStringLiteral("parola")).status, 200);
    // The name as it is needs nothing; one too long is said so.
    QCOMPARE(rename(QStringLiteral("eski-ad"), QString()).status, 200);
    r = rename(QString(255, QLatin1Char('a')), QStringLiteral("parola"));
    QCOMPARE(r.status, 400);
    QCOMPARE(r.error(), QString("NameTooLong"));
    QCOMPARE(rename(QStringLiteral("yeni-ad"), QStringLiteral("parola")).status, 200);
    QCOMPARE(logIn(QStringLiteral("yeni-ad"), QStringLiteral("parola")).status, 200);

    // Whoever takes the old name gets a folder of its own, not the owner's files.
    WsClient mine;
    QVERIFY(mine.open(server.wsUrl("token=" + owner)));
    QCOMPARE(mine.waitMessage(0).value("type").toString(), QString("ok"));
    mine.upload(QStringLiteral("sahibin.csv"), "a;b");
    QCOMPARE(mine.waitMessage(1), (QJsonObject{{"type", "ok"}}));
    const QString taker = session(QStringLiteral("eski-ad"), QStringLiteral("baska"));
    QVERIFY(!taker.isEmpty() && uidOf(taker) != uidOf(owner));
    WsClient theirs;
    QVERIFY(theirs.open(server.wsUrl("token=" + taker)));
    QCOMPARE(theirs.waitMessage(0).value("type").toString(), QString("ok"));
    theirs.upload(QStringLiteral("yeni.csv"), "a;b");
    QCOMPARE(theirs.waitMessage(1), (QJsonObject{{"type", "ok"}}));
    const QStringList owners = filesUnder(server.dataFile(QStringLiteral("files/uid=%1").arg(uidOf(owner))));
    const QStringList takers = filesUnder(server.dataFile(QStringLiteral("files/uid=%1").arg(uidOf(taker))));
    QCOMPARE(owners.size(), 1);
    QVERIFY(owners.first().contains(QLatin1String("sahibin_")));
    QCOMPARE(takers.size(), 1);
    QVERIFY(takers.first().contains(QLatin1String("yeni_")));
}

void TestAttacks::oldUploadFoldersMoveWhenCertain()
{
    ServerTree tree;
    QVERIFY(tree.start());
    const int alice = uidOf(sessionAt(tree, QStringLiteral("alice"), QStringLiteral("p")));
    const int unsafe = uidOf(sessionAt(tree, QStringLiteral("../kacak"), QStringLiteral("p")));
    // Its name spelled the other account's folder: that folder's writer is not certain.
    const int spoof = uidOf(sessionAt(tree, QStringLiteral("user_%1").arg(unsafe), QStringLiteral("p")));
    QVERIFY(alice > 0 && unsafe > 0 && spoof > 0);
    tree.stop();
    const auto put = [&](const QString &relative) {
        const QString path = tree.dataFile(QStringLiteral("files/") + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("a;b") == 3;
    };
    QVERIFY(put(QStringLiteral("alice/01122026/a_1.csv")));
    QVERIFY(put(QStringLiteral("user_%1/01122026/b_1.csv").arg(unsafe)));
    QVERIFY(put(QStringLiteral("gitti/01122026/c_1.csv")));
    QVERIFY(tree.start());
    QTRY_VERIFY(QFileInfo::exists(tree.dataFile(QStringLiteral("files/uid=%1/01122026/a_1.csv").arg(alice))));
    QCOMPARE(filesUnder(tree.dataFile(QStringLiteral("files"))),
             (QStringList{QStringLiteral("gitti/01122026/c_1.csv"), QStringLiteral("uid=%1/01122026/a_1.csv").arg(alice),
                          QStringLiteral("user_%1/01122026/b_1.csv").arg(unsafe)}));
}

void TestAttacks::namesAndPasswordsBounded_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("the longest name") << QString(254, QLatin1Char('n')) << "p" << 200 << "";
    QTest::newRow("a name too long") << QString(255, QLatin1Char('n')) << "p" << 400 << "NameTooLong";
    QTest::newRow("a name too long in letters of two bytes") << QString(255, QChar(0x15f)) << "p" << 400
                                                              << "NameTooLong";
    QTest::newRow("the longest password") << "uzun-parola" << QString(256, QChar(0x11f)) << 200 << "";
    QTest::newRow("a password too long") << "cok-uzun-parola" << QString(257, QLatin1Char('p')) << 400
                                         << "PasswordTooLong";
}

void TestAttacks::namesAndPasswordsBounded()
{
    QFETCH(QString, name);
    QFETCH(QString, pass);
    QFETCH(int, status);
    QFETCH(QString, error);
    const Reply r = logIn(name, pass);
    QCOMPARE(r.status, status);
    QCOMPARE(r.error(), error);
    // A login of megabytes is refused on its head, before a byte of it is kept.
    const RawAnswer huge = raw(server.port, "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 5242880\r\n\r\n{\"name\":\"");
    QCOMPARE(huge.status, 413);
    QCOMPARE(huge.error(), QString("RequestTooLarge"));
}

void TestAttacks::accountsPerPeerBounded()
{
    ServerTree tree;
    QVERIFY(tree.setParams({{"limits", "accountsperpeer", "3"}}));
    QVERIFY(tree.start());
    const QString from = QStringLiteral("127.0.0.3");
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(raw(tree.port, post("/api/login", loginBody(QStringLiteral("hesap%1").arg(i), "p")), from).status, 200);
    const RawAnswer fourth = raw(tree.port, post("/api/login", loginBody(QStringLiteral("hesap4"), "p")), from);
    QCOMPARE(fourth.status, 429);
    QCOMPARE(fourth.error(), QString("TooManyAccounts"));
    QVERIFY(fourth.head.contains("\r\nRetry-After: "));
    // Accounts it has keep working; another address may still open one.
    QCOMPARE(raw(tree.port, post("/api/login", loginBody(QStringLiteral("hesap1"), "p")), from).status, 200);
    QCOMPARE(raw(tree.port, post("/api/login", loginBody(QStringLiteral("hesap4"), "p")), QStringLiteral("127.0.0.4")).status,
             200);
}

void TestAttacks::damagedStoreRefusesToStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("emptied");   // else a page in the middle is overwritten
    QTest::addColumn<bool>("backup");    // a copy lies where the backup timer keeps them
    QTest::addColumn<QString>("says");
    QTest::newRow("user.db emptied") << "user.db" << true << false << "the file is empty";
    QTest::newRow("user.db with a damaged page") << "user.db" << false << false << "damaged";
    QTest::newRow("user.db emptied, a backup beside") << "user.db" << true << true << "the file is empty";
    QTest::newRow("rate.db emptied") << "rate.db" << true << false << "the file is empty";
}

void TestAttacks::damagedStoreRefusesToStart()
{
    QFETCH(QString, file);
    QFETCH(bool, emptied);
    QFETCH(bool, backup);
    QFETCH(QString, says);
    ServerTree tree;
    tree.channels = QProcess::SeparateChannels;
    QVERIFY(tree.start());
    for (int i = 0; i < 20; ++i)
        QCOMPARE(raw(tree.port, post("/api/login", loginBody(QStringLiteral("kalici%1").arg(i), "p"))).status, 200);
    tree.stop();
    const QString path = tree.dataFile(file);
    QFile store(path);
    if (emptied) {
        QVERIFY(store.resize(0));
    } else {
        QVERIFY(store.open(QIODevice::ReadWrite));
        QVERIFY(store.size() >= 4 * 4096);
        QVERIFY(store.seek(2 * 4096));
        QVERIFY(store.write(QByteArray(4096, '\xa5')) == 4096);
        store.close();
    }
    QString copy;
    if (backup) {
        const QString dir = tree.root.path() + QStringLiteral("/data-backups/2026-12-01-030000");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir().mkpath(tree.root.path() + QStringLiteral("/data-backups/2026-11-30-030000")));
        copy = dir + QLatin1Char('/') + file;
        QFile saved(copy);
        QVERIFY(saved.open(QIODevice::WriteOnly) && saved.write("SQLite format 3") > 0);
    }
    const qint64 size = QFileInfo(path).size();

    QVERIFY(!tree.start());
    tree.process.waitForFinished(10000);
    QVERIFY(tree.process.exitStatus() != QProcess::NormalExit || tree.process.exitCode() != 0);
    const QString log = QString::fromUtf8(tree.process.readAllStandardError());
    // One line names the file and what to restore it from; nothing is created over it.
    const QStringList lines = log.split(QLatin1Char('\n')).filter(QDir::cleanPath(path));
    QVERIFY2(lines.size() == 1, qPrintable(log));
    QVERIFY2(lines.first().contains(says) && lines.first().contains(QLatin1String("restore")), qPrintable(lines.first()));
    if (backup)
        QVERIFY2(lines.first().contains(QDir::cleanPath(copy)), qPrintable(lines.first()));
    QCOMPARE(QFileInfo(path).size(), size);
}

// Guesses at a name from elsewhere slow the guesser, not the owner at the owner's address.
void TestAttacks::strangersGuessesDoNotLockTheOwnerOut()
{
    QCOMPARE(raw(server.port, post("/api/login", loginBody(QStringLiteral("sahibi"), "dogru"))).status, 200);
    const QString stranger = QStringLiteral("127.0.0.2");
    int held = 0;
    for (int i = 0; i < 12; ++i) {
        const RawAnswer r = raw(server.port, post("/api/login", loginBody(QStringLiteral("sahibi"), QStringLiteral("t%1").arg(i))),
                                stranger);
        QVERIFY(r.status == 401 || r.status == 429);
        held += r.status == 429 ? 1 : 0;
    }
    QVERIFY(held > 0);
    // There, even the right password waits its turn...
    QCOMPARE(raw(server.port, post("/api/login", loginBody(QStringLiteral("sahibi"), "dogru")), stranger).status, 429);
    // ...while the owner's own address is never held up.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(raw(server.port, post("/api/login", loginBody(QStringLiteral("sahibi"), "dogru"))).status, 200);
}

void TestAttacks::logCannotBeForgedOrFlooded()
{
    ServerTree tree;
    tree.channels = QProcess::SeparateChannels;
    QVERIFY(tree.start());
    const QString session = sessionAt(tree, QStringLiteral("gunluk"), QStringLiteral("p"));
    QVERIFY(!session.isEmpty());
    // A refused request whose path holds a line break, a forged line, a carriage return and
    // the escape that clears a terminal.
    const QByteArray forged = "2099-01-01T00:00:00.000 info corvina.server: sahte satir";
    const RawAnswer refused = raw(tree.port, "POST /api/x%0A" + QUrl::toPercentEncoding(forged) + "%0D%1B[2J HTTP/1.1\r\n"
                                             "Host: x\r\nContent-Length: 99999999\r\n\r\n");
    QCOMPARE(refused.status, 413);
    // One upload of a thousand parts, each a statement that gives no payment, the first named
    // with control characters.
    QByteArray body;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray name = i == 0 ? QByteArray("a\rb\x1b[31mc.csv") : "p" + QByteArray::number(i) + ".csv";
        body += "--b1\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + name + "\"\r\n\r\nx\r\n";
    }
    body += "--b1--\r\n";
    const RawAnswer parsed = raw(tree.port, "POST /api/parse HTTP/1.1\r\nHost: x\r\nAuthorization: " + session.toLatin1()
                                                + "\r\nContent-Type: multipart/form-data; boundary=b1\r\nContent-Length: "
                                                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QCOMPARE(parsed.status, 200);
    QTest::qWait(500);
    tree.stop();
    const QByteArray log = tree.process.readAllStandardError();
    const QList<QByteArray> lines = log.split('\n');
    QVERIFY(!log.contains('\r'));
    QVERIFY(!log.contains('\x1b'));
    for (const QByteArray &line : lines)
        QVERIFY2(!line.startsWith("2099-"), line.constData());
    QVERIFY2(log.contains("/api/x\\n2099-01-01T00:00:00.000 info corvina.server: sahte satir\\r\\x1b[2J"), log.constData());
    QVERIFY2(log.contains("a\\rb\\x1b[31mc.csv"), log.constData());
    // A thousand statements alike: a few lines, not a thousand.
    const qsizetype statements = std::count_if(lines.cbegin(), lines.cend(),
                                               [](const QByteArray &line) { return line.contains("gave no payment"); });
    QVERIFY2(statements > 0 && statements <= 20, QByteArray::number(statements).constData());
    QVERIFY2(lines.size() < 200, QByteArray::number(lines.size()).constData());
}

void TestAttacks::slowOpenBodiesLeaveRoom()
{
    ServerTree tree;
    QVERIFY(tree.setParams({{"limits", "openinflight", "16384"}, {"limits", "peerinflight", "1000000"},
                            {"limits", "inflight", "3000000"}}));
    QVERIFY(tree.start());
    const QString session = sessionAt(tree, QStringLiteral("govde"), QStringLiteral("p"), QStringLiteral("127.0.0.6"));
    QVERIFY(!session.isEmpty());

    // Twelve logins of an allowed size, sent a byte at a time from one address: it holds its
    // own share of the budget and no more.
    const QString attacker = QStringLiteral("127.0.0.5");
    QList<QTcpSocket *> slow;
    for (int i = 0; i < 12; ++i) {
        slow.append(new QTcpSocket(this));
        QVERIFY(connectFrom(*slow.last(), attacker, tree.port));
        slow.last()->write("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 8000\r\n\r\n{");
    }
    int busy = 0;
    for (QTcpSocket *socket : std::as_const(slow)) {
        const RawAnswer r = readAnswer(*socket, 300);
        if (r.status == 503 && r.error() == QLatin1String("ServerBusy"))
            ++busy;
    }
    QCOMPARE(busy, 10);
    // Everyone else is served meanwhile, the attacker's address too when it has a session.
    QCOMPARE(raw(tree.port, post("/api/login", loginBody(QStringLiteral("diger"), "p")), QStringLiteral("127.0.0.6")).status,
             200);
    const QByteArray payment = R"({"amount": 100, "date": "2025-11-06"})";
    QCOMPARE(raw(tree.port, post("/api/calc", payment, session), attacker).status, 200);

    // With a session, one address holds at most its share of the bodies under way.
    const QByteArray head = "POST /api/calc HTTP/1.1\r\nHost: x\r\nAuthorization: " + session.toLatin1()
                            + "\r\nContent-Length: 600000\r\n\r\n";
    QTcpSocket first, second, third;
    QVERIFY(connectFrom(first, attacker, tree.port) && connectFrom(second, attacker, tree.port)
            && connectFrom(third, QStringLiteral("127.0.0.6"), tree.port));
    first.write(head + QByteArray(1000, ' '));
    QTest::qWait(200);
    second.write(head);
    QCOMPARE(readAnswer(second).status, 503);
    third.write(head + QByteArray(600000, ' '));
    QCOMPARE(readAnswer(third).status, 400);   // blanks are no JSON: the body was taken
    first.write(QByteArray(600000 - 1000, ' '));
    QCOMPARE(readAnswer(first).status, 400);
    qDeleteAll(slow);
}

void TestAttacks::slowHeadsLeaveRoom()
{
    ServerTree tree;
    QVERIFY(tree.setParams({{"limits", "connections", "64"}, {"limits", "headsperpeer", "4"}}));
    QVERIFY(tree.start());
    // Heads that never end: thirty from one address, then one from each of forty more.
    QList<QTcpSocket *> slow;
    const auto open = [&](const QString &from) {
        slow.append(new QTcpSocket(this));
        if (!connectFrom(*slow.last(), from, tree.port))
            return false;
        slow.last()->write("GET /api/integrations HTTP/1.1\r\nX-Yavas: 1\r\n");
        QTest::qWait(5);
        return true;
    };
    for (int i = 0; i < 30; ++i)
        QVERIFY(open(QStringLiteral("127.0.0.7")));
    QTRY_VERIFY(connectedCount(slow) <= 4);
    for (int i = 1; i <= 40; ++i)
        QVERIFY(open(QStringLiteral("127.0.1.%1").arg(i)));
    // A quarter of the connections at most stays with unfinished heads.
    QTRY_VERIFY_WITH_TIMEOUT(connectedCount(slow) <= 16, 5000);
    // Requests that arrive whole get in, from the attacker's address as from any other.
    const QByteArray request = "GET /api/integrations HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (const char *from : {"127.0.0.7", "127.0.0.8", "127.0.1.3"})
        QCOMPARE(raw(tree.port, request, QLatin1String(from)).status, 200);
    qDeleteAll(slow);
}

void TestAttacks::silentWebSocketConnectionsClosed()
{
    ServerTree tree;
    QVERIFY(tree.setParams({{"limits", "wshandshakems", "1500"}, {"limits", "wsconnections", "40"},
                            {"limits", "wshandshakesperpeer", "5"}}));
    // Few descriptors: the connections the ports keep must leave the process enough of them.
    tree.process.setChildProcessModifier([] {
        const rlimit files{256, 256};
        setrlimit(RLIMIT_NOFILE, &files);
    });
    QVERIFY(tree.start());
    const QString session = sessionAt(tree, QStringLiteral("sessiz"), QStringLiteral("p"));
    QVERIFY(!session.isEmpty());

    // Connections to the hub's port that never send a handshake, from one address and from many.
    QList<QTcpSocket *> silent;
    for (int i = 0; i < 10; ++i) {
        silent.append(new QTcpSocket(this));
        QVERIFY(connectFrom(*silent.last(), QStringLiteral("127.0.0.9"), tree.port + 100));
    }
    for (int i = 1; i <= 60; ++i) {
        silent.append(new QTcpSocket(this));
        QVERIFY(connectFrom(*silent.last(), QStringLiteral("127.0.2.%1").arg(i), tree.port + 100));
    }
    // A client that does shake hands gets in meanwhile.
    WsClient client;
    QVERIFY(client.open(tree.wsUrl("token=" + session)));
    QCOMPARE(client.waitMessage(0).value("type").toString(), QString("ok"));
    // Within seconds every silent one is closed; the client stays.
    QTRY_COMPARE_WITH_TIMEOUT(connectedCount(silent), 0, 8000);
    QVERIFY(!client.closed);
    qDeleteAll(silent);
    silent.clear();

    // More connections than there are descriptors, on both ports: refused, and the server
    // goes on answering.
    QList<QTcpSocket *> flood;
    for (int i = 0; i < 300; ++i) {
        for (const quint16 port : {tree.port, quint16(tree.port + 100)}) {
            flood.append(new QTcpSocket(this));
            flood.last()->bind(QHostAddress(QStringLiteral("127.0.3.%1").arg(1 + i % 250)), 0);
            flood.last()->connectToHost(QHostAddress::LocalHost, port);
        }
    }
    QTest::qWait(2500);
    QCOMPARE(tree.process.state(), QProcess::Running);
    qDeleteAll(flood);
    QTest::qWait(500);
    QCOMPARE(raw(tree.port, "GET /api/integrations HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").status, 200);
    WsClient again;
    QVERIFY(again.open(tree.wsUrl("token=" + session)));
    QCOMPARE(again.waitMessage(0).value("type").toString(), QString("ok"));
    QCOMPARE(tree.process.state(), QProcess::Running);
}

void TestAttacks::webSocketHandshakeAndFramesFuzzed()
{
    QRandomGenerator random(4141);
    const auto bytes = [&](int size) {
        QByteArray out(size, Qt::Uninitialized);
        for (char &c : out)
            c = char(random.bounded(256));
        return out;
    };
    const QList<QByteArray> heads{
        "GET / HTTP/1.1\r\n\r\n",
        "GET /?token=x HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: \r\nSec-WebSocket-Version: 99\r\n\r\n",
        "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nabcde",
        "GET /" + QByteArray(70000, 'a') + " HTTP/1.1\r\n\r\n",
        wsHandshake("token=" + QByteArray(5000, '%')),
        wsHandshake("name=" + QByteArray(3000, 'n') + "&pass=" + QByteArray(3000, 'p')),
    };
    for (int round = 0; round < 120; ++round) {
        QTcpSocket socket;
        if (!connectFrom(socket, QStringLiteral("127.0.0.10"), server.port + 100))
            continue;
        QByteArray head = round < heads.size() * 4 ? heads.at(round % heads.size()) : bytes(random.bounded(1, 400));
        if (round % 3 == 1)   // cut short
            head.truncate(random.bounded(qMax<qsizetype>(1, head.size())));
        socket.write(head);
        socket.waitForBytesWritten(1000);
        socket.waitForReadyRead(20);
        socket.abort();
    }
    // Frames of every kind after a good handshake: bad opcodes, lengths that lie, unmasked
    // frames, text that is no UTF-8, pings and closes out of place.
    for (int connection = 0; connection < 12; ++connection) {
        QTcpSocket socket;
        QVERIFY(connectFrom(socket, QStringLiteral("127.0.0.11"), server.port + 100));
        socket.write(wsHandshake("token=" + shop.toLatin1()));
        QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.waitForReadyRead(100));
        QVERIFY(socket.readAll().startsWith("HTTP/1.1 101"));
        for (int frame = 0; frame < 20 && socket.state() == QAbstractSocket::ConnectedState; ++frame) {
            QByteArray out;
            const int payload = random.bounded(0, 300);
            out.append(char(random.bounded(256)));
            const int kind = random.bounded(4);
            if (kind == 0) {
                out.append(char(0x80 | payload % 126));
            } else if (kind == 1) {
                out.append(char(0x80 | 126));
                out.append(char(random.bounded(256)));
                out.append(char(random.bounded(256)));
            } else if (kind == 2) {
                out.append(char(0x80 | 127));
                out.append(bytes(8));
            } else {
                out.append(char(payload % 126));   // not masked
            }
            if (out.at(1) & 0x80)
                out.append(bytes(4));
            out.append(bytes(payload));
            socket.write(out);
            socket.waitForBytesWritten(500);
        }
        socket.abort();
    }
    // The hub still admits and relays, and the API still answers.
    WsClient sender, receiver;
    QVERIFY(sender.open(server.wsUrl("token=" + shop)));
    QVERIFY(receiver.open(server.wsUrl("token=" + shop)));
    QCOMPARE(sender.waitMessage(0).value("type").toString(), QString("ok"));
    QCOMPARE(receiver.waitMessage(0).value("type").toString(), QString("ok"));
    sender.upload(QStringLiteral("sonra.csv"), "a;b");
    QCOMPARE(sender.waitMessage(1), (QJsonObject{{"type", "ok"}}));
    QVERIFY(receiver.waitMessage(1).contains("files"));
    QCOMPARE(send("GET", "/api/integrations").status, 200);
}

// Connections of one account that never read fill only that account's budget: another
// account keeps its connections, and a relay that could not go out is never called delivered.
void TestAttacks::oneAccountCannotCloseAnothers()
{
    ServerTree tree;
    // The sender hears once each peer has its copy or is gone: a peer that stops reading is
    // closed soon here, so that the uploader's replies do not wait a minute.
    QVERIFY(tree.setParams({{"limits", "wsqueue", "100000000"}, {"limits", "wsqueueaccount", "3000000"},
                            {"limits", "wsqueuetotal", "4000000"}, {"limits", "wsstallms", "1500"}}));
    QVERIFY(tree.start());
    const QString a = sessionAt(tree, QStringLiteral("hesap-a"), QStringLiteral("p"));
    const QString b = sessionAt(tree, QStringLiteral("hesap-b"), QStringLiteral("p"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    WsClient uploader, desktop, phone;
    QVERIFY(uploader.open(tree.wsUrl("token=" + a)));
    QVERIFY(desktop.open(tree.wsUrl("token=" + b + "&client=desktop")));
    QVERIFY(phone.open(tree.wsUrl("token=" + b + "&client=mobile")));
    for (WsClient *client : {&uploader, &desktop, &phone})
        QCOMPARE(client->waitMessage(0).value("type").toString(), QString("ok"));
    // Account A's connection that shakes hands and then reads nothing more.
    QTcpSocket stuck;
    stuck.setReadBufferSize(1);
    QVERIFY(connectFrom(stuck, QStringLiteral("127.0.0.1"), tree.port + 100));
    stuck.write(wsHandshake("token=" + a.toLatin1() + "&client=stuck"));
    QTest::qWait(300);

    const QByteArray content(1500000, 'x');
    int delivered = 0;
    for (int i = 0; i < 12; ++i) {
        uploader.upload(QStringLiteral("a%1.csv").arg(i), content);
        const QJsonObject aReply = uploader.waitMessage(i + 1);
        QVERIFY(!aReply.isEmpty());
        phone.upload(QStringLiteral("b%1.csv").arg(i), "a;b");
        const QJsonObject bReply = phone.waitMessage(i + 1);
        QVERIFY2(!bReply.isEmpty(), "no reply");
        if (bReply == QJsonObject{{"type", "ok"}}) {
            ++delivered;
            QVERIFY(desktop.waitMessage(delivered).contains("files"));
        } else {
            QCOMPARE(bReply.value("message").toString(), QString("Relay not delivered"));
            QCOMPARE(bReply.value("undelivered").toInt(), 1);
        }
    }
    QVERIFY(!desktop.closed && !phone.closed && !uploader.closed);
    QTest::qWait(300);
    QCOMPARE(desktop.messages.size(), delivered + 1);
    // A's connection that does not read was closed for its own account's queue (a socket
    // that reads nothing does not learn it: the server's list of A's connections says so).
    const RawAnswer kinds = raw(tree.port, "GET /api/sockets HTTP/1.1\r\nHost: x\r\nAuthorization: " + a.toLatin1()
                                               + "\r\nConnection: close\r\n\r\n");
    QCOMPARE(QJsonDocument::fromJson(kinds.body).array().first().toObject().value("clientType").toString(), QString());
    QVERIFY(delivered > 0);
}

QTEST_GUILESS_MAIN(TestAttacks)
#include "tst_attacks.moc"
