// Runs the built executable the way users start it, on a private copy of the runnable tree.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

class TestEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void endsAtOnce_data();
    void endsAtOnce();
    void serverStarts_data();
    void serverStarts();
    void portInUseIsOneLine();
    void desktopOpens_data();
    void desktopOpens();
    void brokenDataDirectoryStopsTheServer();
    void backupDuringSaves();

private:
    QString program() const { return tree.path() + "/bin/corvina"; }
    QString dataDir() const { return tree.path() + "/data"; }
    static int freePort();
    // An environment without any display: what needs none must not try one.
    static QProcessEnvironment headless();
    static QString expand(QString text, const QString &tmp);

    QTemporaryDir tree;
    QTemporaryDir scratch;
};

void TestEntry::initTestCase()
{
    // bin/corvina with data/ beside bin/, as installed; the program finds data/ from its own path.
    QVERIFY(QDir().mkpath(tree.path() + "/bin"));
    QVERIFY(QDir().mkpath(dataDir()));
    QVERIFY(QFile::copy(CORVINA_TEST_BIN_DIR "/corvina", program()));
    QVERIFY(QFile::copy(CORVINA_TEST_SHIPPED_DATA "/conf.db", dataDir() + "/conf.db"));
    QVERIFY(QFile::copy(CORVINA_TEST_SHIPPED_DATA "/data.db", dataDir() + "/data.db"));
    // The program must not reach the real exchange or integrators from a test: no host, no request.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "conf");
        db.setDatabaseName(dataDir() + "/conf.db");
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("UPDATE params SET val = '' WHERE sec IN ('exchange', 'edm', 'uyumsoft') "
                                   "AND key IN ('host', 'livehost', 'testhost')"));
    }
    QSqlDatabase::removeDatabase("conf");
    QVERIFY(QDir().mkpath(scratch.path() + "/full"));
    QVERIFY(QFile::copy(CORVINA_TEST_SHIPPED_DATA "/conf.db", scratch.path() + "/full/conf.db"));
}

int TestEntry::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QProcessEnvironment TestEntry::headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

QString TestEntry::expand(QString text, const QString &tmp)
{
    return text.replace("%tmp%", tmp);
}

void TestEntry::endsAtOnce_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Run in server mode" << "";
    QTest::newRow("help with another argument") << QStringList{"-h", "x"} << 0 << "Listen port" << "";
    QTest::newRow("help after --server") << QStringList{"--server", "--help"} << 0 << "Listen address" << "";
    QTest::newRow("help names --data") << QStringList{"--help"} << 0 << "--data <dir>" << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "corvina 0." << "";
    QTest::newRow("version, short") << QStringList{"-v"} << 0 << "corvina 0." << "";

    // Mistakes: exit 2, the reason and the usage on stderr.
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << "Unknown option 'bogus'";
    QTest::newRow("unknown option with the server") << QStringList{"--server", "--prot", "1"} << 2 << "" << "Unknown option 'prot'";
    QTest::newRow("port not a number") << QStringList{"--server", "--port", "abc"} << 2 << "" << "Bad value for --port";
    QTest::newRow("port too large") << QStringList{"--server", "--port", "65536"} << 2 << "" << "Bad value for --port";
    QTest::newRow("negative port") << QStringList{"--server", "--port", "-1"} << 2 << "" << "Bad value for --port";
    QTest::newRow("bad address") << QStringList{"--server", "--host", "300.1.2.3"} << 2 << "" << "Bad value for --host";
    QTest::newRow("port without its value") << QStringList{"--server", "--port"} << 2 << "" << "Missing value after '--port'";
    QTest::newRow("data without its value") << QStringList{"--data"} << 2 << "" << "Missing value after '--data'";
    QTest::newRow("server options without --server")
        << QStringList{"--host", "127.0.0.1", "--port", "8080"} << 2 << "" << "--host and --port need --server";
    QTest::newRow("server and backup") << QStringList{"--server", "--backup", "%tmp%/b"} << 2 << "" << "do not go together";
    QTest::newRow("stray word with the server") << QStringList{"--server", "extra"} << 2 << "" << "Unexpected argument 'extra'";
    QTest::newRow("desktop test mode with the server") << QStringList{"--server", "--test"} << 2 << "" << "need the desktop";

    // Backups that cannot be made: exit 1, nothing half written.
    QTest::newRow("backup of a directory without databases")
        << QStringList{"--data", "%tmp%/none", "--backup", "%tmp%/b"} << 1 << "" << "holds no data directory";
    QTest::newRow("backup over an earlier one")
        << QStringList{"--backup", "%tmp%/full"} << 1 << "" << "already holds conf.db";
}

void TestEntry::endsAtOnce()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    for (QString &arg : args)
        arg = expand(arg, scratch.path());
    QProcess p;
    p.setProcessEnvironment(headless());
    p.start(program(), args);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    if (stdoutHas.isEmpty())
        QVERIFY2(out.isEmpty(), qPrintable(out));
    else
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    if (!stderrHas.isEmpty())
        QVERIFY2(err.contains(stderrHas), qPrintable(err));
    if (exitCode == 2)
        QVERIFY2(err.contains("Usage: corvina [options]"), qPrintable(err));
    QVERIFY(!QFile::exists(scratch.path() + "/b/conf.db"));
    QVERIFY(!QFile::exists(scratch.path() + "/full/data.db"));
}

void TestEntry::serverStarts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("emptyDataDir");
    const QString port = QString::number(freePort());
    QTest::newRow("address and port") << QStringList{"--server", "--host", "127.0.0.1", "--port", port} << false;
    QTest::newRow("options in any order") << QStringList{"--port", port, "--server", "--host", "localhost"} << false;
    // A new data directory gets the shipped databases and creates the rest.
    QTest::newRow("new data directory")
        << QStringList{"--server", "--host", "127.0.0.1", "--port", port, "--data", "%tmp%/new"} << true;
}

void TestEntry::serverStarts()
{
    QFETCH(QStringList, args);
    QFETCH(bool, emptyDataDir);
    QTemporaryDir tmp;
    for (QString &arg : args)
        arg = expand(arg, tmp.path());
    QProcess p;
    p.setProcessEnvironment(headless());
    p.start(program(), args);
    QVERIFY(p.waitForStarted());
    const quint16 port = args.at(args.indexOf("--port") + 1).toUShort();
    QTcpSocket socket;
    QTRY_VERIFY_WITH_TIMEOUT((socket.abort(), socket.connectToHost("127.0.0.1", port), socket.waitForConnected(500))
                                 || p.state() != QProcess::Running, 20000);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    if (emptyDataDir) {
        for (const char *name : {"conf.db", "data.db", "user.db", "rate.db"})
            QVERIFY2(QFile::exists(tmp.path() + "/new/" + name), name);
    }
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
}

void TestEntry::portInUseIsOneLine()
{
    // --server alone is the server on the default port (not the desktop, which would need a
    // display here); the port is taken, which it says in one line.
    QTcpServer occupier;
    if (!occupier.listen(QHostAddress::AnyIPv4, 14441))
        QSKIP("another program on this machine holds port 14441");
    QProcess p;
    p.setProcessEnvironment(headless());
    p.start(program(), {"--server"});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QList<QByteArray> lines = p.readAllStandardError().split('\n');
    QList<QByteArray> critical;
    for (const QByteArray &line : lines) {
        if (line.contains("critical"))
            critical.append(line);
    }
    QCOMPARE(critical.size(), 1);
    QVERIFY2(critical.first().contains("Failed to start server on 0.0.0.0:14441")
                 && critical.first().contains("in use"),
             critical.first().constData());
}

void TestEntry::desktopOpens_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("test mode") << QStringList{"--test"};
    QTest::newRow("a word the desktop ignores") << QStringList{"x"};
    QTest::newRow("Qt's own options") << QStringList{"-style", "fusion", "-reverse"};
    QTest::newRow("own data directory") << QStringList{"--data", "%tmp%/desk", "--test"};
}

void TestEntry::desktopOpens()
{
    QFETCH(QStringList, args);
    QTemporaryDir tmp;
    for (QString &arg : args)
        arg = expand(arg, tmp.path());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(program(), args);
    QVERIFY(p.waitForStarted());
    // The window's event loop keeps running until it is closed.
    QVERIFY2(!p.waitForFinished(1500), p.readAllStandardError().constData());
    if (args.contains("--data"))
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp.path() + "/desk/user.db"), 10000);
    p.terminate();
    QVERIFY(p.waitForFinished(10000));
}

void TestEntry::brokenDataDirectoryStopsTheServer()
{
    QTemporaryDir broken;
    QVERIFY(QDir().mkpath(broken.path() + "/bin"));
    QVERIFY(QDir().mkpath(broken.path() + "/data"));
    QVERIFY(QFile::copy(program(), broken.path() + "/bin/corvina"));
    QProcess p;
    p.start(broken.path() + "/bin/corvina", {"--server", "--host", "127.0.0.1", "--port", QString::number(freePort())});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QVERIFY(p.readAllStandardError().contains("Konfigurasyon Hatasi!!!"));
    QVERIFY(!QFile::exists(broken.path() + "/data/conf.db"));
}

void TestEntry::backupDuringSaves()
{
    // A server takes one save after another (each a new row of the user's settings); a
    // backup starts in the middle. It must open, be whole, and hold every save the server
    // had answered before the backup began.
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    const int port = freePort();
    QProcess server;
    server.setProcessEnvironment(headless());
    server.start(program(), {"--server", "--host", "127.0.0.1", "--port", QString::number(port), "--data", data});
    QVERIFY(server.waitForStarted());

    QNetworkAccessManager nam;
    const QString base = QStringLiteral("http://127.0.0.1:%1/api/").arg(port);
    QString token;
    const QByteArray pass = QByteArray("gizli").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        QNetworkRequest request(QUrl(base + "login"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(request, R"({"name":"kuyumcu","pass":")" + pass + R"(","base":"edm"})");
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        token = QJsonDocument::fromJson(reply->readAll()).array().at(0).toObject().value("token").toString();
        reply->deleteLater();
        return !token.isEmpty() || server.state() != QProcess::Running;
    }()), 20000);
    QVERIFY2(!token.isEmpty(), server.readAllStandardError().constData());

    int acknowledged = 0;
    int sent = 0;
    int ackedAtStart = -1;
    QProcess backup;
    std::function<void()> save = [&] {
        const int n = ++sent;
        QNetworkRequest request(QUrl(base + "settings"));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        const QByteArray body = QJsonDocument(QJsonArray{QJsonObject{
            {"web", QJsonObject{{QStringLiteral("s%1").arg(n, 5, 10, QLatin1Char('0')), QString::number(n)}}}}})
                                    .toJson(QJsonDocument::Compact);
        QNetworkReply *reply = nam.put(request, body);
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, n] {
            reply->deleteLater();
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                return;
            acknowledged = n;
            if (n == 20) {
                ackedAtStart = acknowledged;
                backup.start(program(), {"--data", data, "--backup", tmp.path() + "/backup"});
            }
            if (backup.state() != QProcess::NotRunning || n < 20 || n < ackedAtStart + 20)
                save();
        });
    };
    save();
    QTRY_VERIFY_WITH_TIMEOUT(ackedAtStart > 0 && backup.state() == QProcess::NotRunning
                                 && acknowledged >= ackedAtStart + 20, 60000);
    QCOMPARE(backup.exitStatus(), QProcess::NormalExit);
    QVERIFY2(backup.exitCode() == 0, backup.readAllStandardError().constData());
    server.terminate();
    QVERIFY(server.waitForFinished(10000));

    for (const char *name : {"conf.db", "data.db", "user.db", "rate.db"})
        QVERIFY2(QFile::exists(tmp.path() + "/backup/" + name), name);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "backup");
        db.setDatabaseName(tmp.path() + "/backup/user.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA integrity_check") && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(q.exec("SELECT COUNT(*), MAX(CAST(val AS INTEGER)) FROM params p JOIN users u ON u.uid = p.uid "
                       "WHERE u.name = 'kuyumcu' AND p.sec = 'web'") && q.next());
        // Every save before the backup began, and only whole saves: rows 1..n without gaps.
        QVERIFY2(q.value(1).toInt() >= ackedAtStart, qPrintable(q.value(1).toString()));
        QCOMPARE(q.value(0).toInt(), q.value(1).toInt());
    }
    QSqlDatabase::removeDatabase("backup");
}

QTEST_GUILESS_MAIN(TestEntry)
#include "tst_entry.moc"
