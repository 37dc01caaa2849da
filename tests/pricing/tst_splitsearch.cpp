// The split search against its first, plain form: the same candidates, field by field, on
// random payments, rates, labour bands and carat lines. CORVINA_SPLIT_ROUNDS raises the
// number of rounds for a long run (a million takes some minutes).

#include "common/caratlines.h"
#include "pricing/carat.h"
#include "referencesplit.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray describe(const Carat &c)
{
    return QByteArray("ci ") + QByteArray::number(c.ci) + " ct " + QByteArray::number(c.ct) + " ll "
           + QByteArray::number(c.ll) + " dv " + QByteArray::number(c.dv) + " ob " + QByteArray::number(c.ob)
           + " pc " + QByteArray::number(c.pc) + " at " + QByteArray::number(c.at) + " rt " + QByteArray::number(c.rt)
           + " unit " + QByteArray::number(c.unit) + " pp " + QByteArray::number(c.pp) + " lu "
           + QByteArray::number(c.lu) + " lg " + QByteArray::number(c.lg) + " lp " + QByteArray::number(c.lp)
           + " lt " + QByteArray::number(c.lt) + " np " + QByteArray::number(c.np) + " pr " + QByteArray::number(c.pr);
}

bool same(const QList<Carat> &a, const QList<Carat> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (describe(a[i]) != describe(b[i]) || a[i].li != b[i].li || a[i].pos != b[i].pos)
            return false;
    }
    return true;
}

struct Case
{
    LaborConfig labor;
    CaratConfig line;
    RateConfig rates;
    qint64 price = 0;
    qint64 amount = 0;
    qint64 rate = 0;
};

Case randomCase(QRandomGenerator &random)
{
    Case c;
    // Payments from 10.00 to 2,000,000.00, rates 1,000.00 to 6,000.00 with up to 8 % spread.
    // Now and then a payment of up to 20,000,000.00, where the search takes its general path.
    c.price = 1000 + (random.bounded(16) == 0 ? random.bounded(2000000000) : random.bounded(200000000));
    const qint64 low = 100000 + random.bounded(500000);
    c.rates = {low, low + random.bounded(low * 8 / 100 + 1)};
    c.line = random.bounded(2) ? gramLine() : pieceLine();
    static const int milyems[] = {333, 585, 750, 916, 995};
    c.line.cfine = Ratio(milyems[random.bounded(5)], 1000);
    if (c.line.ctype == 0)
        c.line.cf = Ratio(100 + random.bounded(700), 100);
    else if (random.bounded(4) == 0)
        c.line.cf = Ratio(1 + random.bounded(9), 1 + random.bounded(9));
    c.line.levelScale = qint8(60 + random.bounded(50));
    static const Ratio taxes[] = {Ratio(1, 5), Ratio(1, 5), Ratio(1, 10), Ratio(9, 50), Ratio(0, 1), Ratio(1, 100)};
    c.labor.taxratio = taxes[random.bounded(6)];
    c.labor.unitmin = 500 + random.bounded(3000);
    c.labor.unitmax = c.labor.unitmin + 1000 + random.bounded(12000);
    c.labor.limit = 20 + random.bounded(300);
    // Now and then a quantity or a rate the person fixed.
    switch (random.bounded(8)) {
    case 0:
        c.amount = (c.line.ctype == 0 ? 100 : 1) * (1 + random.bounded(5000));
        break;
    case 1:
        c.rate = low + random.bounded(low / 10 + 1);
        break;
    default:
        break;
    }
    return c;
}

} // namespace

class TestSplitSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExamples_data();
    void workedExamples();
    void randomPayments();
};

void TestSplitSearch::workedExamples_data()
{
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("rate");
    QTest::newRow("12,000 lira") << qint64(1200000) << qint64(0) << qint64(0);
    QTest::newRow("100,000 lira") << qint64(10000000) << qint64(0) << qint64(0);
    QTest::newRow("a million lira") << qint64(100000000) << qint64(0) << qint64(0);
    QTest::newRow("ten million lira") << qint64(1000000000) << qint64(0) << qint64(0);
    QTest::newRow("the smallest payment") << qint64(1000) << qint64(0) << qint64(0);
    QTest::newRow("fixed quantity") << qint64(1200000) << qint64(208) << qint64(0);
    QTest::newRow("fixed rate") << qint64(1200000) << qint64(0) << qint64(574200);
    QTest::newRow("both fixed") << qint64(1200000) << qint64(208) << qint64(574200);
    QTest::newRow("rate above the payment") << qint64(100000) << qint64(0) << qint64(0);
}

void TestSplitSearch::workedExamples()
{
    QFETCH(qint64, price);
    QFETCH(qint64, amount);
    QFETCH(qint64, rate);
    LaborConfig labor{Ratio(1, 5), 300, 500, 100};
    const RateConfig rates{570000, 580000};
    for (const CaratConfig &line : {gramLine(), pieceLine()}) {
        const QList<Carat> found = Carat::calc(labor, line, rates, price, amount, rate);
        const QList<Carat> expected = reference::calc(labor, line, rates, price, amount, rate);
        QVERIFY2(same(found, expected), qPrintable(line.cname));
    }
}

void TestSplitSearch::randomPayments()
{
    const int rounds = qEnvironmentVariableIsSet("CORVINA_SPLIT_ROUNDS")
                           ? qEnvironmentVariableIntValue("CORVINA_SPLIT_ROUNDS")
                           : 3000;
    QRandomGenerator random(20261212);
    qint64 candidates = 0;
    for (int round = 0; round < rounds; ++round) {
        const Case c = randomCase(random);
        const QList<Carat> found = Carat::calc(c.labor, c.line, c.rates, c.price, c.amount, c.rate);
        const QList<Carat> expected = reference::calc(c.labor, c.line, c.rates, c.price, c.amount, c.rate);
        if (!same(found, expected)) {
            QByteArray where = "round " + QByteArray::number(round) + " price " + QByteArray::number(c.price)
                               + " amount " + QByteArray::number(c.amount) + " rate " + QByteArray::number(c.rate);
            for (qsizetype i = 0; i < std::max(found.size(), expected.size()); ++i) {
                where += "\n  found    " + (i < found.size() ? describe(found[i]) : QByteArray("-"));
                where += "\n  expected " + (i < expected.size() ? describe(expected[i]) : QByteArray("-"));
            }
            QFAIL(where.constData());
        }
        candidates += found.size();
    }
    QVERIFY(candidates > rounds);
}

QTEST_APPLESS_MAIN(TestSplitSearch)
#include "tst_splitsearch.moc"
