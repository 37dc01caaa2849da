// The gold-rate sources' answers read on their own: bulletin pages, the live index and a
// linked server's records, without a worker, a database or a socket.

#include "rates/exchangeanswer.h"
#include "fakes/fakeexchange.h"

#include <QtTest>

namespace {

const QByteArray wednesday = "2024-06-12";

} // namespace

class TestExchangeAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void priceText_data();
    void priceText();
    void bulletin_data();
    void bulletin();
    void livePage_data();
    void livePage();
    void serverRecords_data();
    void serverRecords();
};

void TestExchangeAnswer::priceText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("kurus");
    QTest::newRow("English grouping") << "2,345,678.90" << qint64(234567);
    QTest::newRow("Turkish grouping") << "2.345.678,90" << qint64(234567);
    QTest::newRow("plain") << "3050" << qint64(305);
    QTest::newRow("lone comma is a decimal comma") << "1,234" << qint64(0);
    QTest::newRow("lone dot is a decimal point") << "1.234" << qint64(0);
    QTest::newRow("decimals dropped, not rounded") << "2.345.679,99" << qint64(234567);
    QTest::newRow("repeated dots group thousands") << "2.345.678" << qint64(234567);
    QTest::newRow("repeated commas group thousands") << "2,345,678" << qint64(234567);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("not a number") << "n/a" << qint64(0);
    QTest::newRow("too long") << "99999999999999999999999" << qint64(0);
}

void TestExchangeAnswer::priceText()
{
    QFETCH(QString, text);
    QFETCH(qint64, kurus);
    QCOMPARE(exchangePrice(text), kurus);
}

void TestExchangeAnswer::bulletin_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QList<qint64>>("prices");   // previous close, low, high, close

    QTest::newRow("text line") << FakeExchange::textBulletin("2.300.000,00", "2.310.000,00", "2.400.000,00",
                                                             "2.350.000,00")
                               << true << QList<qint64>{230000, 231000, 240000, 235000};
    QTest::newRow("XML") << FakeExchange::xmlBulletin("2.300.000,00", "2.310.000,00", "2.400.000,00", "2.350.000,00")
                         << true << QList<qint64>{230000, 231000, 240000, 235000};
    QTest::newRow("XML without the previous close")
        << FakeExchange::xmlBulletin("2.300.000,00", "2.310.000,00", "2.400.000,00", "2.350.000,00", "onceki_kapanis")
        << false << QList<qint64>{0, 0, 0, 0};
    QTest::newRow("unreadable price is zero")
        << FakeExchange::textBulletin("2.300.000,00", "1,2", "2.400.000,00", "2.350.000,00") << true
        << QList<qint64>{230000, 0, 240000, 235000};
    QTest::newRow("a day without prices") << FakeExchange::emptyDay() << false << QList<qint64>{0, 0, 0, 0};
    QTest::newRow("empty body") << QByteArray() << false << QList<qint64>{0, 0, 0, 0};
}

void TestExchangeAnswer::bulletin()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    QFETCH(QList<qint64>, prices);
    const BulletinPrices p = parseBulletin(body);
    QCOMPARE(p.found, found);
    QCOMPARE((QList<qint64>{p.previousClose, p.low, p.high, p.close}), prices);
}

void TestExchangeAnswer::livePage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QList<qint64>>("prices");   // newl, newh, newc
    QTest::addColumn<QString>("log");

    QTest::newRow("one element")
        << FakeExchange::liveJson({{"2.300.000,00", "2.400.000,00", "2.350.000,00", "2024-06-12T14:35:00"}})
        << wednesday << QList<qint64>{230000, 240000, 235000} << "";
    QTest::newRow("several elements: lowest low, highest high and current")
        << FakeExchange::liveJson({{"2.300.000,00", "2.400.000,00", "2.350.000,00", "2024-06-12T14:30:00"},
                                   {"2.250.000,00", "2.380.000,00", "2.370.000,00", "2024-06-12T14:35:00"}})
        << wednesday << QList<qint64>{225000, 240000, 237000} << "";
    QTest::newRow("incomplete element ignored")
        << FakeExchange::liveJson({{"", "9.400.000,00", "9.350.000,00", "2024-06-12"},
                                   {"2.300.000,00", "2.400.000,00", "2.350.000,00", "2024-06-12"}})
        << wednesday << QList<qint64>{230000, 240000, 235000} << "";
    QTest::newRow("dotted date stamp") << FakeExchange::liveJson({{"1000", "2000", "1500", "12.06.2024 14:35"}})
                                       << wednesday << QList<qint64>{100, 200, 150} << "";
    QTest::newRow("last array member is read")
        << QByteArray(R"({"a":[{"lowValue":"10","highValue":"20","currentValue":"15","lastCalculatedDate":"2024-06-11"}],)"
                      R"("b":[{"lowValue":"1000","highValue":"2000","currentValue":"1500","lastCalculatedDate":"2024-06-12"}]})")
        << wednesday << QList<qint64>{100, 200, 150} << "";
    QTest::newRow("numbers instead of texts")
        << QByteArray(R"({"data":[{"lowValue":1000,"highValue":2000,"currentValue":1500,"lastCalculatedDate":"2024-06-12"}]})")
        << QByteArray() << QList<qint64>() << "";
    QTest::newRow("no array") << QByteArray(R"({"data":{"lowValue":"1"}})") << QByteArray() << QList<qint64>() << "";
    QTest::newRow("empty body") << QByteArray() << QByteArray() << QList<qint64>() << "";
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QByteArray() << QList<qint64>()
                              << "^parseResponseLive:";
    QTest::newRow("JSON not an object") << QByteArray(R"([{"lowValue":"1"}])") << QByteArray() << QList<qint64>()
                                        << "^parseResponseLive: Expected JSON Object$";
}

void TestExchangeAnswer::livePage()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, date);
    QFETCH(QList<qint64>, prices);
    QFETCH(QString, log);
    if (!log.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(log));
    const CurrencyData c = parseLiveIndex(body);
    QCOMPARE(c.date, date);
    QCOMPARE(c.oldc, qint64(0));
    if (!prices.isEmpty())
        QCOMPARE((QList<qint64>{c.newl, c.newh, c.newc}), prices);
}

void TestExchangeAnswer::serverRecords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArrayList>("dates");
    QTest::addColumn<QString>("error");

    QTest::newRow("array") << QByteArray(R"([{"date":"2024-06-11","oldc":1,"newl":2,"newh":3,"newc":4},)"
                                         R"({"date":"2024-06-10","newc":5}])")
                           << true << QByteArrayList{"2024-06-11", "2024-06-10"} << QString();
    QTest::newRow("one object") << QByteArray(R"({"date":"2024-06-11","newc":4})") << true
                                << QByteArrayList{"2024-06-11"} << QString();
    QTest::newRow("dates that no lookup finds are left out")
        << QByteArray(R"([{"date":"11.06.2024","newc":4},{"date":"2024-6-1"},{"newc":4},7,)"
                      R"({"date":"2024-06-11","newc":4}])")
        << true << QByteArrayList{"2024-06-11"} << QString();
    QTest::newRow("empty array") << QByteArray("[]") << false << QByteArrayList()
                                 << "No currency rates found in response";
    QTest::newRow("a number") << QByteArray("42") << false << QByteArrayList() << "parseAndSaveCurrencyRates:";
    QTest::newRow("broken JSON") << QByteArray("[{") << false << QByteArrayList() << "parseAndSaveCurrencyRates:";
    QTest::newRow("empty body") << QByteArray() << false << QByteArrayList() << QString();
}

void TestExchangeAnswer::serverRecords()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArrayList, dates);
    QFETCH(QString, error);
    const ServerRates answer = parseServerRates(body);
    QCOMPARE(answer.ok, ok);
    QByteArrayList found;
    for (const CurrencyData &c : answer.rates)
        found.append(c.date);
    QCOMPARE(found, dates);
    QVERIFY2(answer.error.startsWith(error), qPrintable(answer.error));
    QCOMPARE(answer.error.isEmpty(), error.isEmpty());
}

QTEST_GUILESS_MAIN(TestExchangeAnswer)
#include "tst_exchangeanswer.moc"
