// The answer's JSON written as bytes against the object tree it replaced: the same bytes
// for priced example statements and for rows of random content.

#include "common/caratlines.h"
#include "common/testdata.h"
#include "config/config.h"
#include "config/user.h"
#include "parser/statementimport.h"
#include "pricing/carat.h"
#include "records/row.h"
#include "server/rowjson.h"

#include <QDir>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <limits>

namespace {

// What the server answered before: each visible row's object, serialised by Qt.
QByteArray objectTreeJson(const QList<Row> &rows)
{
    QJsonArray array;
    for (const Row &row : rows) {
        if (!row.invalid && !row.excluded)
            array.append(rowObject(row));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The first place two documents part, for a readable failure.
QByteArray firstDifference(const QByteArray &a, const QByteArray &b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    const qsizetype from = qMax<qsizetype>(0, i - 60);
    return "at " + QByteArray::number(i) + "\n  bytes: " + a.mid(from, 120) + "\n  tree:  " + b.mid(from, 120);
}

QByteArray randomBytes(QRandomGenerator &random, int maxLength)
{
    QByteArray bytes(random.bounded(maxLength + 1), Qt::Uninitialized);
    for (char &c : bytes) {
        // Every byte value, but the bar and the characters JSON escapes more often.
        const int pick = random.bounded(8);
        c = pick == 0 ? '|' : pick == 1 ? "\"\\\b\f\n\r\t\x01\x1f\x7f"[random.bounded(10)] : char(random.bounded(256));
    }
    return bytes;
}

qint64 randomAmount(QRandomGenerator &random)
{
    switch (random.bounded(6)) {
    case 0: return 0;
    case 1: return random.bounded(-100000, 100000);
    case 2: return qint64(random.generate64() >> random.bounded(64));
    case 3: return -qint64(random.generate64() >> (1 + random.bounded(63)));
    case 4: return std::numeric_limits<qint64>::min();
    default: return random.bounded(1000000000);
    }
}

} // namespace

class TestRowJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void amounts_data();
    void amounts();
    void exampleStatements_data();
    void exampleStatements();
    void randomRows();
    void objectForm();

private:
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<Config> config;
};

void TestRowJson::initTestCase()
{
    data = std::make_unique<TestDataDir>();
    config = std::make_unique<Config>(true);
    QVERIFY(config->ok);
}

void TestRowJson::cleanupTestCase()
{
    config.reset();
    data.reset();
}

void TestRowJson::amounts_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("decimals");
    const qint64 values[] = {0, 1, -1, 5, 99, 100, 101, 99999, 100000, -100000, 119436, 999999, 1000000,
                             123456789, -123456789, 100000000000, std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min() + 1};
    for (const qint64 value : values) {
        for (const int decimals : {2, 0, 1, 4, 6}) {
            const QByteArray name = QByteArray::number(value) + " / " + QByteArray::number(decimals);
            QTest::newRow(name.constData()) << value << decimals;
        }
    }
}

void TestRowJson::amounts()
{
    QFETCH(qint64, value);
    QFETCH(int, decimals);
    QByteArray text;
    appendTurkish(text, value, decimals);
    QCOMPARE(text, formatTurkish(value, decimals).toUtf8());
}

void TestRowJson::exampleStatements_data()
{
    QTest::addColumn<QString>("path");
    const QDir dir(QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements"));
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files, QDir::Name)) {
        const QString suffix = file.suffix();
        if (suffix != QLatin1String("tsv") && suffix != QLatin1String("md") && suffix != QLatin1String("py"))
            QTest::newRow(qPrintable(file.fileName())) << file.filePath();
    }
}

void TestRowJson::exampleStatements()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    User *user = config->getUser(0);
    QVERIFY(user);
    ImportOptions options;
    options.price = false;
    QList<Row> rows = importStatements({{file.fileName(), file.readAll()}}, user, options).rows;
    QVERIFY(!rows.isEmpty());
    // A rate for every day, so that each row has its candidates.
    lookUpRows(rows, [](const QByteArray &day) {
        const qint64 close = 300000 + qHash(day) % 100000;
        return RateConfig{close - 500, close + 700};
    });
    priceRows(rows);
    const bool priced = std::any_of(rows.cbegin(), rows.cend(), [](const Row &row) { return row.carats.size() > 1; });
    QVERIFY(priced);
    const QByteArray bytes = rowListJson(rows);
    const QByteArray tree = objectTreeJson(rows);
    QVERIFY2(bytes == tree, firstDifference(bytes, tree).constData());
}

void TestRowJson::randomRows()
{
    QRandomGenerator random(16);
    for (int round = 0; round < 300; ++round) {
        QList<Row> rows;
        for (int n = random.bounded(8); n > 0; --n) {
            Row row;
            row.raw = randomBytes(random, 40);
            row.date = randomBytes(random, 12);
            row.price = randomAmount(random);
            row.taxNo = random.bounded(4) == 0 ? 0 : qint64(random.generate64() >> 1);
            row.nationalNo = random.bounded(2) == 0 ? 0 : -qint64(random.generate64() >> 1);
            row.invalid = random.bounded(10) == 0;
            row.excluded = random.bounded(10) == 0;
            row.tokens.clear();
            for (int t = random.bounded(4); t > 0; --t)
                row.tokens.append(randomBytes(random, 10));
            const int names = random.bounded(4);
            for (int i = 0; i < names; ++i)
                row.names.append(randomBytes(random, 16));
            // Now and then as many scores as names, now and then not (no list at all then).
            for (int i = random.bounded(5) == 0 ? random.bounded(4) : names; i > 0; --i)
                row.scores.append(int(random.generate()));
            for (int c = random.bounded(20); c > 0; --c) {
                Carat carat;
                carat.ci = quint8(random.bounded(256));
                carat.ct = quint8(random.bounded(5) == 0 ? random.bounded(256) : random.bounded(4));
                carat.li = quint8(random.bounded(256));
                carat.ll = quint8(random.bounded(256));
                carat.dv = qint8(random.bounded(-128, 128));
                carat.ob = qint32(random.generate());
                for (qint64 *field : {&carat.pc, &carat.at, &carat.rt, &carat.pp, &carat.lu, &carat.lg, &carat.lp,
                                      &carat.lt, &carat.np, &carat.pr})
                    *field = randomAmount(random);
                row.carats.append(carat);
            }
            rows.append(row);
        }
        const QByteArray bytes = rowListJson(rows);
        const QByteArray tree = objectTreeJson(rows);
        QVERIFY2(bytes == tree, firstDifference(bytes, tree).constData());
    }
}

void TestRowJson::objectForm()
{
    User &user = config->localUser;
    const User::Settings before = user.settings();
    user.labor = LaborConfig{Ratio(1, 5), 2000, 10000, 100};
    user.carats = {gramLine(), pieceLine()};
    user.carats.pad();
    user.laborLevel = 3;
    Row row(&config->localUser, "2024-03-15", "AYSE KAYA", 10000000, 10000000146, RateConfig{250000, 260000});
    row.raw = "15.03.2024|GELEN EFT|AYSE KAYA";
    row.tokens = {"GELEN"};
    row.scores = {55};
    const QJsonObject o = rowObject(row);
    QCOMPARE(o["dt"].toString(), QString("2024-03-15"));
    QCOMPARE(o["pc"].toString(), QString("100.000,00"));
    QCOMPARE(o["id"].toInteger(), 10000000146LL);
    QCOMPARE(o["nn"].toInteger(), 10000000146LL);
    QCOMPARE(o["tn"].toInteger(), 0);
    QCOMPARE(o["st"].toInt(), 2);
    QCOMPARE(o["nl"].toArray(), (QJsonArray{QJsonArray{55, "AYSE KAYA"}}));
    QCOMPARE(o["al"].toArray(), QJsonArray{"GELEN"});
    QCOMPARE(o["sl"].toArray(), (QJsonArray{"15.03.2024", "GELEN EFT", "AYSE KAYA"}));
    QCOMPARE(o["cl"].toArray().size(), 14);

    Row empty(&config->localUser);
    QCOMPARE(rowObject(empty)["pc"].toString(), QString());
    QCOMPARE(nameListArray({"A", "B"}, {1}), QJsonArray());
    QCOMPARE(nameListArray({}, {}), QJsonArray());
    user.restore(before);
}

QTEST_GUILESS_MAIN(TestRowJson)
#include "tst_rowjson.moc"
