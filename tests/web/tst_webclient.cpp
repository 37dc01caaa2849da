// The browser client end to end: Debian's chromium, headless, driven by e2e.mjs through a
// jeweller's day against a real `corvina --server` and the fake EDM service.

#include "common/servertree.h"
#include "fakes/fakeedm.h"
#include "fakes/fakeexchange.h"
#include "records/row.h"

#include <QRandomGenerator>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

class TestWebClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void staticFiles_data();
    void staticFiles();
    void jewellersDay();
    void identityChecksAgree();

private:
    ServerTree server;
    FakeEdm edm;
    FakeExchange exchange;
    QNetworkAccessManager nam;
};

void TestWebClient::initTestCase()
{
    QVERIFY(edm.listen());
    // Every day has a gold price, so that every payment is split into gold and labour.
    exchange.setFallbackBulletin([](const FakeRequest &) {
        return FakeResponse::ok(FakeExchange::textBulletin("5.800.000,00", "5.700.000,00", "5.900.000,00", "5.850.000,00"));
    });
    QVERIFY(exchange.listen());
    QVERIFY(server.setParams({{"edm", "testhost", edm.hostAndPort()}, {"edm", "host", edm.hostAndPort()},
                              {"exchange", "host", exchange.hostAndPort()},
                              {"exchange", "livehost", exchange.hostAndPort()}}));
    QVERIFY(server.start());
}

// What a browser is told about each file: its type, how long it may keep it, and (for the
// page) what it may load and run.
void TestWebClient::staticFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("cache");

    QTest::newRow("page") << "/" << 200 << "text/html; charset=utf-8" << "no-cache";
    QTest::newRow("page by name") << "/index.html" << 200 << "text/html; charset=utf-8" << "no-cache";
    QTest::newRow("icon") << "/favicon.svg" << 200 << "image/svg+xml" << "no-cache";
    QTest::newRow("bundled licences") << "/licenses.txt" << 200 << "text/plain; charset=utf-8" << "no-cache";
    QTest::newRow("unknown file") << "/assets/none.js" << 404 << "application/json; charset=utf-8" << "";
    QTest::newRow("climbing out") << "/assets/../../data/user.db" << 404 << "application/json; charset=utf-8" << "";
    QTest::newRow("encoded climb") << "/%2e%2e/data/conf.db" << 404 << "application/json; charset=utf-8" << "";
    QTest::newRow("hidden name") << "/.env" << 404 << "application/json; charset=utf-8" << "";
    QTest::newRow("api stays api") << "/api/nothing" << 404 << "application/json; charset=utf-8" << "";
}

void TestWebClient::staticFiles()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, type);
    QFETCH(QString, cache);

    QNetworkRequest request(QUrl(server.url(QString())).resolved(QUrl::fromEncoded(path.toLatin1())));
    request.setRawHeader("Accept-Encoding", "gzip");
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(QString::fromLatin1(reply->rawHeader("Content-Type")), type);
    QCOMPARE(QString::fromLatin1(reply->rawHeader("Cache-Control")), cache);
    if (status != 200)
        return;
    const QByteArray body = reply->readAll();
    QVERIFY(!body.isEmpty());
    QCOMPARE(reply->rawHeader("X-Content-Type-Options"), QByteArray("nosniff"));
    if (!type.startsWith("text/html"))
        return;
    // The page: its scripts and styles from itself alone, the hub as its one other peer.
    const QByteArray csp = reply->rawHeader("Content-Security-Policy");
    QVERIFY2(csp.contains("default-src 'none'") && csp.contains("script-src 'self';"), csp.constData());
    QVERIFY2(!csp.contains("unsafe-inline") && !csp.contains("unsafe-eval"), csp.constData());
    QVERIFY2(csp.contains(QStringLiteral("connect-src 'self' ws://127.0.0.1:%1").arg(server.port + 100).toLatin1()),
             csp.constData());
    QVERIFY2(csp.contains("frame-ancestors 'none'"), csp.constData());
    QVERIFY(!body.contains("<script>") && body.contains("<script type=\"module\""));

    // Each script and style the page names is served with a content hash in its name, kept
    // for a year, gzip-encoded for a client that takes it, and revalidated by its ETag.
    static const QRegularExpression asset(QStringLiteral("(?:src|href)=\"(/assets/[^\"]+)\""));
    int assets = 0;
    for (const QRegularExpressionMatch &m : asset.globalMatch(QString::fromUtf8(body))) {
        ++assets;
        QNetworkRequest a(QUrl(server.url(m.captured(1))));
        a.setRawHeader("Accept-Encoding", "gzip");
        std::unique_ptr<QNetworkReply> r(nam.get(a));
        QTRY_VERIFY_WITH_TIMEOUT(r->isFinished(), 10000);
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(r->rawHeader("Cache-Control"), QByteArray("public, max-age=31536000, immutable"));
        QCOMPARE(r->rawHeader("Content-Encoding"), QByteArray("gzip"));
        QVERIFY(r->rawHeader("Content-Type").startsWith(m.captured(1).endsWith(".js") ? "text/javascript" : "text/css"));
        const QByteArray etag = r->rawHeader("ETag");
        QVERIFY(!etag.isEmpty());
        QNetworkRequest again(a);
        again.setRawHeader("If-None-Match", etag);
        std::unique_ptr<QNetworkReply> r2(nam.get(again));
        QTRY_VERIFY_WITH_TIMEOUT(r2->isFinished(), 10000);
        QCOMPARE(r2->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 304);
        QVERIFY(r2->readAll().isEmpty());
    }
    QVERIFY(assets >= 2);
}

void TestWebClient::jewellersDay()
{
    const QString node = QStandardPaths::findExecutable("node");
    const QString chromium = qEnvironmentVariable("CORVINA_CHROMIUM", "/usr/bin/chromium");
    if (node.isEmpty() || !QFileInfo::exists(chromium)
        || !QFileInfo::exists(CORVINA_TEST_SOURCE_DIR "/web/node_modules/playwright-core/package.json"))
        QSKIP("node, chromium or playwright-core is missing; tools/setup.sh installs them");
    const QString examples = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements/");
    QProcess day;
    day.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    day.start(node, {QStringLiteral(CORVINA_TEST_SOURCE_DIR "/tests/web/e2e.mjs"), server.url("/"), edm.userName,
                     edm.password, "edm", examples + "kuveytturk_hesap_ekstresi.html",
                     examples + "garanti_bbva_hesap_hareketleri.txt", examples + "vakifbank_pos_islemleri.csv"});
    QVERIFY(day.waitForStarted());
    // The fake service answers on this thread's event loop while the browser works.
    QTRY_VERIFY_WITH_TIMEOUT(day.state() == QProcess::NotRunning, 240000);
    const QByteArray out = day.readAllStandardOutput();
    QVERIFY2(day.exitStatus() == QProcess::NormalExit && day.exitCode() == 0, out.constData());
    const QJsonObject seen = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    qInfo().noquote() << out.trimmed();

    // Every row the page shows as a draft is a draft at the service, and nothing more.
    const int drafts = seen.value("drafts").toInt();
    QVERIFY(drafts >= 2);
    QCOMPARE(edm.invoices.size(), drafts);
    for (const FakeEdm::Invoice &invoice : std::as_const(edm.invoices))
        QVERIFY(invoice.draft);
    // The corrected payer and identity number went into an invoice as typed, as text.
    bool corrected = false;
    for (const FakeEdm::Invoice &invoice : std::as_const(edm.invoices))
        corrected = corrected || (invoice.document.contains("&lt;IMG SRC=X ONERROR=ALERT(1)&gt;")
                                  && invoice.document.contains("10000000146"));
    QVERIFY(corrected);
    QVERIFY(seen.value("relayed").toInt() > 0);
}

// The page refuses exactly the identity numbers the server would drop: a mismatch either
// way is a number the user is told is wrong, or a typo that silently empties the field.
void TestWebClient::identityChecksAgree()
{
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty())
        QSKIP("node is missing; tools/setup.sh installs it");
    QRandomGenerator random(2811);
    QList<qint64> numbers{10000000146LL, 1234567890LL, 12345678901LL, 99999999990LL, 1LL, 123456789LL};
    for (int i = 0; i < 4000; ++i)
        numbers.append(i % 2 ? qint64(random.bounded(Q_INT64_C(10000000000), Q_INT64_C(100000000000)))
                             : qint64(random.bounded(Q_INT64_C(1000000000), Q_INT64_C(10000000000))));
    // Tax numbers with leading zeros, as people type them.
    for (int i = 0; i < 200; ++i)
        numbers.append(qint64(random.bounded(Q_INT64_C(1), Q_INT64_C(1000000000))));
    QByteArray input;
    for (qint64 n : std::as_const(numbers))
        input += (n < Q_INT64_C(10000000000) && n >= Q_INT64_C(1000) ? QByteArray::number(n).rightJustified(10, '0')
                                                                     : QByteArray::number(n)) + '\n';
    QProcess check;
    check.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    check.start(node, {QStringLiteral(CORVINA_TEST_SOURCE_DIR "/tests/web/identity.mjs")});
    QVERIFY(check.waitForStarted());
    check.write(input);
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QList<QByteArray> verdicts = check.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(verdicts.size(), numbers.size());
    int accepted = 0;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const qint64 n = numbers.at(i);
        const bool server = n < Q_INT64_C(1000) ? false : isValidTaxNo(quint64(n)) || isValidNationalNo(quint64(n));
        accepted += server;
        QVERIFY2((verdicts.at(i) == "1") == server, qPrintable(QString::number(n)));
    }
    QVERIFY(accepted > 100);
}

QTEST_MAIN(TestWebClient)
#include "tst_webclient.moc"
