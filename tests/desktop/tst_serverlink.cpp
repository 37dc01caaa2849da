// The desktop's link to a server: addresses and messages on their own, then the window
// against a real `corvina --server` on 127.0.0.1 with a second client that uploads
// statements, a server that goes away and comes back, wrong credentials, and a hostile
// stand-in server.

#include "common/servertree.h"
#include "common/wsclient.h"
#include "desktoptree.h"
#include "dialoghelpers.h"

#include "config/config.h"
#include "desktop/mainwindow.h"
#include "desktop/serverlink.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Checks the desktop's server link in two layers: the pure helpers linkUrl, readLinkMessage and
// relayQuestion driven by data rows, then a MainWindow whose ServerLink talks to a ServerTree
// server that initTestCase starts once and cleanupTestCase stops. Each window test builds a fresh
// DesktopTree, Config and MainWindow through openLinked, and cleanup tears them down window first,
// then the config, then the tree, so the window never outlives the store it was built on. A second
// WebSocket client, logged in as a mobile client, sends upload messages that reach the desktop as
// relays. Message boxes these raise are answered by answerMessageBox or by polling timers. In the
// last test a QWebSocketServer on a free port takes the server's place and feeds the link
// malformed and oversized frames.
const QString smallCsv = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/tests/desktop/data/small.csv");

// Returns the whole file, or an empty array when it cannot be opened; messages_data checks for
// empty so a missing data file fails there rather than producing misleading rows.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the body a client sends to hand files over: a "files" array of objects with a filename
// and Base64 data, plus "destination" only when one is given; an empty QByteArray becomes an empty
// "data" string, which the "three files, one empty" row relies on.
QJsonObject upload(const QList<QPair<QString, QByteArray>> &files, const QString &destination = QString())
{
    QJsonArray list;
    for (const auto &[name, data] : files)
        list.append(QJsonObject{{"filename", name}, {"data", QString::fromLatin1(data.toBase64())}});
    QJsonObject o{{"files", list}};
    if (!destination.isEmpty())
        o.insert("destination", destination);
    return o;
}

// Compact form puts the whole message on one line with no whitespace, as it is sent over the
// socket.
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// QtTest runs the slots in declaration order: the data-driven pairs need no server, and the last
// four share the one server and rebuild the window each time.
class TestServerLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void addresses_data();
    void addresses();
    void messages_data();
    void messages();

    void relayedStatementLoads();
    void serverGoesAwayAndComesBack();
    void staleTokenThenWrongPassword();
    void hostileServer();

private:
    // Started once for the whole run; serverGoesAwayAndComesBack stops and restarts it on the same
    // port, so the tests after it depend on that restart succeeding.
    ServerTree server;
    QNetworkAccessManager nam;
    // Obtained once in initTestCase and reused by every phone client that opens a mobile
    // connection.
    QString mobileToken;
    std::unique_ptr<DesktopTree> tree;
    std::unique_ptr<Config> store;   // the window's, made before it and gone after it
    std::unique_ptr<MainWindow> window;

    QString login(const QString &name, const QString &pass);
    MainWindow &openLinked(const QString &serverUrl, const QString &name, const QString &pass,
                           bool connectNow = true);
    // Looks the link up on each call, so it always refers to the current window; it dereferences
    // window and must only be called after openLinked.
    ServerLink *link() { return window->findChild<ServerLink *>(); }
};

void TestServerLink::initTestCase()
{
    // A failure here aborts the whole run, since every window test needs the server.
    QVERIFY(server.start());
    // The password holds '+', '/', '=' and a non-ASCII letter, so login exercises unpadded
    // URL-safe Base64 over UTF-8 bytes.
    mobileToken = login(QStringLiteral("kuyumcu"), QStringLiteral("gizli+/=şifre"));
    // 47 is the token length these tests expect; relayedStatementLoads and
    // staleTokenThenWrongPassword check the desktop's stored token against the same length.
    QCOMPARE(mobileToken.size(), 47);
}

void TestServerLink::cleanupTestCase()
{
    server.stop();
}

void TestServerLink::cleanup()
{
    // Reverse order of construction: the window goes before the Config it was built on, the tree
    // last.
    window.reset();
    store.reset();
    tree.reset();
}

QString TestServerLink::login(const QString &name, const QString &pass)
{
    const QJsonObject body{
        {"name", name},
        {"pass", QString::fromLatin1(pass.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))},
        {"base", ""}};
    QNetworkRequest request{QUrl(server.url("/api/login"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Waits up to 30 s; if the reply never finishes, readAll gives nothing and no token comes
    // back, which makes initTestCase's size check fail.
    finished.wait(30000);
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    reply->deleteLater();
    // The answer is read as a JSON array whose first element carries "token"; any other shape
    // yields an empty string.
    return doc.array().first().toObject().value("token").toString();
}

MainWindow &TestServerLink::openLinked(const QString &serverUrl, const QString &name, const QString &pass,
                                       bool connectNow)
{
    tree = std::make_unique<DesktopTree>();
    // The old window goes before store is replaced, because it was constructed on the store being
    // replaced.
    window.reset();
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    // Address and credentials are set after construction and before connectWebSocket; with
    // connectNow false the caller can also change link settings first, as hostileServer does with
    // maxMessageBytes.
    store->serverUrl = serverUrl;
    store->localUser.name = name;
    store->localUser.pass = pass;
    // A 200 ms retry interval keeps the reconnect waits in serverGoesAwayAndComesBack and
    // hostileServer short.
    link()->retryMs = 200;
    window->show();
    if (connectNow)
        link()->connectWebSocket();
    return *window;
}

void TestServerLink::addresses_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https without port") << "https://example.test" << "T0K"
                                        << "wss://example.test:14541/ws?token=T0K&client=desktop";
    // The WebSocket port is the server's port plus 100, so 8000 gives 8100, and http maps to ws as
    // https maps to wss.
    QTest::newRow("http with port") << "http://127.0.0.1:8000" << "T0K"
                                    << "ws://127.0.0.1:8100/ws?token=T0K&client=desktop";
    // "şifre?" in unpadded Base64url.
    QTest::newRow("name and password") << "http://127.0.0.1:8000" << ""
                                       << "ws://127.0.0.1:8100/ws?name=kuyumcu&pass=xZ9pZnJlPw&client=desktop";
    // No server address gives an empty URL whatever the token.
    QTest::newRow("no server") << "" << "T0K" << "";
}

void TestServerLink::addresses()
{
    QFETCH(QString, server);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    // Name and password are the same in every row; they appear in the URL only when the token is
    // empty, as the third row expects.
    const QUrl url = linkUrl(server, token, QStringLiteral("kuyumcu"), QStringLiteral("şifre?"));
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
}

void TestServerLink::messages_data()
{
    const QByteArray statement = fileBytes(smallCsv);
    QVERIFY(!statement.isEmpty());
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("count");
    QTest::newRow("accepted") << R"({"type":"ok","token":"abc"})" << int(LinkMessage::Accepted) << 0 << 0;
    QTest::newRow("upload answer") << R"({"type":"ok"})" << int(LinkMessage::Accepted) << 0 << 0;
    QTest::newRow("refused") << R"({"type":"error","message":"InvalidToken"})" << int(LinkMessage::Refused) << 0 << 0;
    QTest::newRow("other error") << R"({"type":"error","message":"User not found"})" << int(LinkMessage::Refused)
                                 << 0 << 0;
    // The empty b.csv is left out of files but still counted: files is 2 and count is 3, so count
    // is the number of files sent, not of readable ones.
    QTest::newRow("three files, one empty")
        << compact(upload({{"a.csv", statement}, {"b.csv", QByteArray()}, {"c.csv", statement}}))
        << int(LinkMessage::Relay) << 2 << 3;
    // A file that parses as no statement leaves no files, so the message is Ignored rather than a
    // Relay of zero.
    QTest::newRow("nothing readable") << compact(upload({{"x.csv", "no statement here"}})) << int(LinkMessage::Ignored)
                                      << 0 << 0;
    QTest::newRow("not base64") << R"({"files":[{"filename":"a","data":"@@@"}]})" << int(LinkMessage::Ignored) << 0 << 0;
    QTest::newRow("files not an array") << R"({"files":"a.csv"})" << int(LinkMessage::Ignored) << 0 << 0;
    QTest::newRow("files of no objects") << R"({"files":[1,"x",null]})" << int(LinkMessage::Ignored) << 0 << 0;
    // A "type" the reader does not know makes the message Ignored, even with a "files" key
    // present.
    QTest::newRow("unknown type") << R"({"type":"ping","files":[]})" << int(LinkMessage::Ignored) << 0 << 0;
    QTest::newRow("array") << "[1,2]" << int(LinkMessage::Ignored) << 0 << 0;
    QTest::newRow("not json") << "{\"type\":" << int(LinkMessage::Ignored) << 0 << 0;
}

void TestServerLink::messages()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, files);
    QFETCH(int, count);
    const LinkMessage message = readLinkMessage(text);
    QCOMPARE(int(message.kind), kind);
    QCOMPARE(message.files.size(), files);
    // count is compared only for Relay rows.
    if (kind == int(LinkMessage::Relay))
        QCOMPARE(message.count, count);
    if (QTest::currentDataTag() == QLatin1String("refused"))
        QVERIFY(message.invalidToken);
    if (QTest::currentDataTag() == QLatin1String("accepted"))
        QCOMPARE(message.token, QStringLiteral("abc"));
    // The question texts do not depend on the row: one file gives the sentence without a number,
    // more put the count in front.
    QCOMPARE(relayQuestion(1), QStringLiteral("Dosya yükleme talebi geldi. Tabloya işlensin mi?"));
    QCOMPARE(relayQuestion(3), QStringLiteral("3 dosya yükleme talebi geldi. Tabloya işlensin mi?"));
}

void TestServerLink::relayedStatementLoads()
{
    openLinked(server.url(QString()), QStringLiteral("kuyumcu"), QStringLiteral("gizli+/=şifre"));
    // Name and password bring a token, which is kept in user.db.
    QTRY_VERIFY_WITH_TIMEOUT(link()->isConnected(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(store->serverToken.size(), 47, 10000);
    {
        // The token is also written to the sessions table under uid 0, and must equal the one the
        // config holds.
        QSqlQuery q(store->store.userDb());
        QVERIFY(q.exec("SELECT sid FROM sessions WHERE uid = 0") && q.next());
        QCOMPARE(q.value(0).toString(), store->serverToken);
    }

    WsClient phone;
    // The phone connects as a mobile client with the token from initTestCase; its first message,
    // index 0, is the server's "ok".
    QVERIFY(phone.open(server.wsUrl("token=" + mobileToken + "&client=mobile")));
    QCOMPARE(phone.waitMessage(0).value("type").toString(), QStringLiteral("ok"));

    // Three files, one of them no statement: the plural question, and No loads nothing.
    const QByteArray statement = fileBytes(smallCsv);
    QString text;
    QString title;
    // Armed before the upload is sent, so the modal question the relay raises is answered when it
    // appears.
    answerMessageBox(QMessageBox::No, &text, &title);
    phone.socket.sendTextMessage(
        compact(upload({{"a.csv", statement}, {"notlar.txt", "alışveriş listesi"}, {"c.csv", statement}}, "desktop")));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
    QCOMPARE(title, QStringLiteral("Dosya talebi"));
    QCOMPARE(text, QStringLiteral("3 dosya yükleme talebi geldi. Tabloya işlensin mi?"));
    // A short wait so that any load started despite No would show before the empty check.
    QTest::qWait(100);
    QVERIFY(window->workingRows().isEmpty());

    // One file, Yes: the desktop loads it as if it were picked.
    text.clear();
    answerMessageBox(QMessageBox::Yes, &text);
    phone.socket.sendTextMessage(compact(upload({{"ekstre.csv", statement}})));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
    QCOMPARE(text, QStringLiteral("Dosya yükleme talebi geldi. Tabloya işlensin mi?"));
    // Loading runs asynchronously: wait until rows exist and loading has ended; loaded keeps the
    // count for the check at the end.
    QTRY_VERIFY_WITH_TIMEOUT(!window->workingRows().isEmpty() && !window->isLoading(), 20000);
    const int loaded = int(window->workingRows().size());

    // A relay that arrives while the question is open is dropped, not asked later.
    const QString relay = compact(upload({{"1.csv", statement}}));
    int questions = 0;
    // The modal box runs its own event loop, so a 10 ms timer watches for it; each box is marked
    // "seen" so it is counted once, and answered No 100 ms later.
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        // On the first question a second relay is fed straight into the link while the box is
        // still open.
        if (++questions == 1)
            link()->onWebSocketMessage(relay);   // the second one, while this question is open
        QTimer::singleShot(100, box, [box] { box->button(QMessageBox::No)->click(); });
    });
    poll->start();
    // Calling onWebSocketMessage directly skips the server; the text is handled as if it had come
    // over the socket.
    link()->onWebSocketMessage(relay);
    QTRY_COMPARE_WITH_TIMEOUT(questions, 1, 10000);
    // Leaves time for a second question to appear if the dropped relay had been queued instead.
    QTest::qWait(500);
    poll->stop();
    poll->deleteLater();
    QCOMPARE(questions, 1);
    // Both answers were No, so the rows stay as the Yes above left them.
    QCOMPARE(int(window->workingRows().size()), loaded);
}

void TestServerLink::serverGoesAwayAndComesBack()
{
    openLinked(server.url(QString()), QStringLiteral("kuyumcu"), QStringLiteral("gizli+/=şifre"));
    QTRY_VERIFY_WITH_TIMEOUT(link()->isConnected(), 10000);
    // Kept so the server restarts on the same port the link's stored address points to.
    const quint16 port = server.port;
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!link()->isConnected(), 10000);
    // Retries against a closed port are quiet.
    QTest::qWait(600);
    QVERIFY(!link()->isConnected());
    QVERIFY(server.start(port));
    QTRY_VERIFY_WITH_TIMEOUT(link()->isConnected(), 15000);

    // And relays arrive again.
    WsClient phone;
    QVERIFY(phone.open(server.wsUrl("token=" + mobileToken + "&client=mobile")));
    QString text;
    // Only whether the question appears matters here, so it is answered No.
    answerMessageBox(QMessageBox::No, &text);
    phone.socket.sendTextMessage(compact(upload({{"ekstre.csv", fileBytes(smallCsv)}}, "desktop")));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
}

void TestServerLink::staleTokenThenWrongPassword()
{
    // With an empty server address the first connect has no URL to go to, so the stale token can
    // be planted before a real attempt.
    openLinked(QString(), QStringLiteral("kuyumcu"), QStringLiteral("gizli+/=şifre"));
    // A token the server does not know: refused, forgotten, then name and password win a new one.
    store->setServerToken(QStringLiteral("stale-token"));
    store->serverUrl = server.url(QString());
    link()->connectWebSocket();
    // A 47-character token replacing the stale one shows the refusal was handled and name and
    // password won a new one.
    QTRY_VERIFY_WITH_TIMEOUT(store->serverToken.size() == 47, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(link()->isConnected(), 10000);
    // Torn down in cleanup's order so the next openLinked starts from a fresh tree and store.
    window.reset();
    store.reset();
    tree.reset();

    // A wrong password: never linked, no token, nothing else changed.
    openLinked(server.url(QString()), QStringLiteral("kuyumcu"), QStringLiteral("yanlış"));
    // The spy starts after openLinked's first connect; the test then needs at least one
    // connectedChanged within 1.5 s while isConnected stays false.
    QSignalSpy changes(link(), &ServerLink::connectedChanged);
    QTest::qWait(1500);
    QVERIFY(!link()->isConnected());
    QVERIFY(store->serverToken.isEmpty());
    // The wrong password stays in the config as typed.
    QCOMPARE(store->localUser.pass, QStringLiteral("yanlış"));
    // It keeps trying quietly.
    QVERIFY(changes.count() >= 1);
}

void TestServerLink::hostileServer()
{
    QWebSocketServer fake(QStringLiteral("fake"), QWebSocketServer::NonSecureMode);
    const quint16 port = ServerTree::freePortPair();
    // The fake listens on port + 100, where linkUrl points the link for an http address on port.
    QVERIFY(fake.listen(QHostAddress::LocalHost, port + 100));
    QList<QWebSocket *> peers;
    // Each accepted connection is appended, so a reconnect shows as peers growing.
    connect(&fake, &QWebSocketServer::newConnection, this, [&] { peers.append(fake.nextPendingConnection()); });

    openLinked(QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("kuyumcu"), QStringLiteral("gizli"),
               false);
    // A 64 KiB limit, set before the first connect; the 200 KiB text sent later is over it.
    link()->maxMessageBytes = 64 * 1024;
    link()->connectWebSocket();
    // The fake sends no "ok", yet the link counts as connected once the socket is open.
    QTRY_VERIFY_WITH_TIMEOUT(!peers.isEmpty() && link()->isConnected(), 10000);
    // The request carried the name, the unpadded password and the client kind.
    const QUrlQuery query(peers.first()->requestUrl());
    QCOMPARE(query.queryItemValue("client"), QStringLiteral("desktop"));
    QCOMPARE(query.queryItemValue("name"), QStringLiteral("kuyumcu"));
    QCOMPARE(query.queryItemValue("pass"), QStringLiteral("Z2l6bGk"));

    // Garbage changes nothing and asks nothing.
    bool asked = false;
    // Any message box at all sets asked and is dismissed, so a question raised by garbage would
    // fail the checks below.
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [&asked] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            box->button(QMessageBox::No)->click();
        }
    });
    poll->start();
    // In turn: not JSON, an array, a token that is a number, files that are not an array, data
    // that is not Base64, and an unknown type.
    for (const char *garbage : {"not json", "[1,2]", "{\"type\":\"ok\",\"token\":42}", "{\"files\":\"x\"}",
                                "{\"files\":[{\"filename\":\"a\",\"data\":\"!!!\"}]}", "{\"type\":\"mystery\"}"})
        peers.first()->sendTextMessage(QString::fromLatin1(garbage));
    // A 100-byte binary frame is ignored like the texts.
    peers.first()->sendBinaryMessage(QByteArray(100, 'x'));
    QTest::qWait(300);
    QVERIFY(link()->isConnected());
    // The numeric token of the third message was not taken.
    QVERIFY(store->serverToken.isEmpty());
    QVERIFY(!asked);

    // An oversized message closes the link; it comes back by itself.
    const int before = int(peers.size());
    peers.first()->sendTextMessage(QString(200 * 1024, QLatin1Char('a')));
    // The closed link reconnects by itself, which the fake sees as a new peer.
    QTRY_VERIFY_WITH_TIMEOUT(int(peers.size()) > before, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(link()->isConnected(), 10000);
    poll->stop();
    poll->deleteLater();
    QVERIFY(!asked);
    QVERIFY(window->workingRows().isEmpty());
}

QTEST_MAIN(TestServerLink)
#include "tst_serverlink.moc"
