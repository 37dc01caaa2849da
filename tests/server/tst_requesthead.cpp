// Request heads as the request gate reads them from the raw bytes, which must agree with
// what Qt HttpServer reads from the same bytes, and the session token of a head.
#include "server/requesthead.h"

#include <QtTest>

class TestRequestHead : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heads_data();
    void heads();
    void tokens_data();
    void tokens();
};

void TestRequestHead::heads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("size");   // -1: all of it
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("length");
    const int incomplete = HeadScan::Incomplete, complete = HeadScan::Complete, malformed = HeadScan::Malformed;
    const QByteArray upload = "POST /api/parse?a=1 HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    QTest::newRow("query left out of the path") << upload + "hello" << complete << int(upload.size()) << QByteArray("POST")
                                                << "/api/parse" << 5LL;
    QTest::newRow("no query") << QByteArray("POST /api/parse HTTP/1.1\r\nContent-Length: 7\r\n\r\n") << complete << -1
                              << QByteArray("POST") << "/api/parse" << 7LL;
    QTest::newRow("bare line feeds") << QByteArray("GET /api/calc HTTP/1.1\nHost: x\n\n") << complete << -1
                                     << QByteArray("GET") << "/api/calc" << 0LL;
    QTest::newRow("no headers") << QByteArray("GET / HTTP/1.0\r\n\r\n") << complete << -1 << QByteArray("GET") << "/"
                                << 0LL;
    QTest::newRow("blank lines before the head")
        << QByteArray("\r\n\r\nGET /api/login HTTP/1.1\r\n\r\n") << complete << -1 << QByteArray("GET") << "/api/login"
        << 0LL;
    QTest::newRow("percent-encoded path") << QByteArray("POST /api/%70arse HTTP/1.1\r\n\r\n") << complete << -1
                                          << QByteArray("POST") << "/api/parse" << 0LL;
    QTest::newRow("absolute target") << QByteArray("POST http://h:1/api/calc?x HTTP/1.1\r\n\r\n") << complete << -1
                                     << QByteArray("POST") << "/api/calc" << 0LL;
    QTest::newRow("first length counts")
        << QByteArray("POST /a HTTP/1.1\r\ncontent-length: 3\r\nContent-Length: 99\r\n\r\n") << complete << -1
        << QByteArray("POST") << "/a" << 3LL;
    QTest::newRow("length beyond 64 bits is no body")
        << QByteArray("POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n") << complete << -1
        << QByteArray("POST") << "/a" << 0LL;
    QTest::newRow("negative length is no body") << QByteArray("POST /a HTTP/1.1\r\nContent-Length: -4\r\n\r\n")
                                                << complete << -1 << QByteArray("POST") << "/a" << 0LL;
    QTest::newRow("head still coming") << QByteArray("POST /api/parse HTTP/1.1\r\nContent-Le") << incomplete << 0
                                       << QByteArray() << "" << 0LL;
    QTest::newRow("request line still coming") << QByteArray("POST /api/pa") << incomplete << 0 << QByteArray() << ""
                                               << 0LL;
    QTest::newRow("no protocol") << QByteArray("GET /\r\n\r\n") << malformed << 0 << QByteArray() << "" << 0LL;
    QTest::newRow("protocol of another length") << QByteArray("GET / HTTP/1.10\r\n\r\n") << malformed << 0
                                                << QByteArray() << "" << 0LL;
}

void TestRequestHead::heads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(int, size);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(qint64, length);
    const HeadScan scan = scanRequestHead(bytes);
    QCOMPARE(int(scan.state), state);
    if (state != HeadScan::Complete)
        return;
    QCOMPARE(scan.size, size < 0 ? bytes.size() : size);
    QCOMPARE(scan.head.method, method);
    QCOMPARE(scan.head.path, path);
    QCOMPARE(scan.head.contentLength, length);
    // The end of a head does not depend on what follows it.
    QCOMPARE(int(scanRequestHead(bytes.left(scan.size - 1)).state), int(HeadScan::Incomplete));
}

void TestRequestHead::tokens_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("token");
    QTest::newRow("bearer in lower case") << QByteArray("Authorization: bearer abc\r\n") << "abc";
    QTest::newRow("bearer, extra spaces") << QByteArray("Authorization: Bearer  abc \r\n") << "abc";
    QTest::newRow("plain value") << QByteArray("Authorization: abc\r\n") << "abc";
    QTest::newRow("percent-encoded") << QByteArray("Authorization: a%2Bb\r\n") << "a+b";
    QTest::newRow("blanks do not fall back to the query") << QByteArray("Authorization:    \r\n") << "";
    QTest::newRow("empty header falls back to the query") << QByteArray("Authorization:\r\n") << "q+1";
    QTest::newRow("no header: the query") << QByteArray() << "q+1";
}

void TestRequestHead::tokens()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, token);
    const HeadScan scan = scanRequestHead("GET /api/sockets?token=q%2B1 HTTP/1.1\r\n" + head + "\r\n");
    QCOMPARE(int(scan.state), int(HeadScan::Complete));
    QCOMPARE(sessionToken(scan.head.authorization, scan.head.query), token);
}

QTEST_GUILESS_MAIN(TestRequestHead)
#include "tst_requesthead.moc"
