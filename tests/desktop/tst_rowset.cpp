// The desktop's working set without a window: status categories, the entries and the
// filtering of the column combos, search and exclusion, the totals row and the optimiser.

#include "common/caratlines.h"
#include "common/testdata.h"
#include "config/config.h"
#include "desktop/rowset.h"

#include <QtTest>

namespace {

Row namedRow(User *user, const QByteArray &date, const QList<QByteArray> &names, qint64 ident, qint64 price = 100000)
{
    Row row(user);
    row.date = date;
    row.names = names;
    row.scores = QList<int>(names.size(), 0);
    row.price = price;
    row.setIdent(ident);
    row.refresh();
    return row;
}

// A row priced by hand: one candidate on the given line with the given values.
Row pricedRow(User *user, int line, qint64 price, qint64 at, qint64 pr, qint64 lg, qint64 lp)
{
    Row row = namedRow(user, "2025-11-03", {"AYSE YILMAZ"}, 12345678950, price);
    Carat c;
    c.ci = quint8(line);
    c.pc = price;
    c.at = at;
    c.pr = pr;
    c.rt = pr * 2;
    c.pp = price - lp - lp / 5;
    c.lg = lg;
    c.lu = lg * 2;
    c.lp = lp;
    c.lt = lp / 5;
    row.carats = {c};
    row.caratIndex = 0;
    row.refresh();
    return row;
}

// A row whose candidates are the given lines with the given labour prices, in that order.
Row candidateRow(User *user, qint64 price, const QList<QPair<int, qint64>> &candidates)
{
    Row row = namedRow(user, "2025-11-03", {"AYSE YILMAZ"}, 12345678950, price);
    row.carats.clear();
    for (const auto &[line, labor] : candidates) {
        Carat c;
        c.ci = quint8(line);
        c.pos = quint8(row.carats.size());
        c.pc = price;
        c.lp = labor;
        row.carats.append(c);
    }
    row.refresh();
    return row;
}

CaratConfig line(int index, const QString &name, int minperc)
{
    CaratConfig c = gramLine();
    c.index = qint8(index);
    c.cname = name;
    c.minperc = quint8(minperc);
    return c;
}

} // namespace

class TestRowSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void categories_data();
    void categories();
    void switchesChooseCategories();
    void dateEntries_data();
    void dateEntries();
    void otherEntriesByCount();
    void columnFilters_data();
    void columnFilters();
    void search_data();
    void search();
    void searchResultUnchanged();
    void totals();
    void totalsSkipInvalidAndEmpty();
    void optimizer_data();
    void optimizer();
    void optimizerLeavesChosenLockedAndInvalidRows();
    void optimizerPrefersTheSmallestLabourPerLira();
    void statusTexts();

private:
    User *user() { return &config->localUser; }
    QStringList names(const QList<int> &indices) const;

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<Config> config;
    RowSet set;
};

void TestRowSet::initTestCase()
{
    data = std::make_unique<TestDataDir>();
    config = std::make_unique<Config>(false);
    QVERIFY(config->ok);
}

void TestRowSet::init()
{
    CaratConfigList lines{CaratConfig(), line(1, "22 Ayar", 0), line(2, "Çeyrek", 0)};
    user()->carats = lines;
    set = RowSet(user());
}

void TestRowSet::cleanup()
{
    set.clear();
}

void TestRowSet::cleanupTestCase()
{
    config.reset();
    data.reset();
}

QStringList TestRowSet::names(const QList<int> &indices) const
{
    QStringList result;
    for (int i : indices)
        result.append(QString::fromLatin1(set.rows.at(i).firstName()));
    return result;
}

void TestRowSet::categories_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("status");

    const QList<QByteArray> one{"AYSE YILMAZ"};
    const QList<QByteArray> two{"AYSE YILMAZ", "AYSE YILDIZ"};
    QTest::newRow("one name and a number") << one << 12345678950ll << "" << int(CategoryReady) << "HAZIR";
    QTest::newRow("no number") << one << 0ll << "" << int(CategoryPending) << "EKSİK: Kimlik No";
    QTest::newRow("two names, no number") << two << 0ll << "" << int(CategoryPending) << "EKSİK: Kimlik No";
    QTest::newRow("two names and a number") << two << 12345678950ll << "" << int(CategoryPending)
                                           << "EKSİK: Gönderen (Belirsiz)";
    QTest::newRow("number without a name") << QList<QByteArray>{""} << 12345678950ll << "" << int(CategoryPending)
                                           << "EKSİK: Gönderen";
    QTest::newRow("draft") << one << 12345678950ll << "d" << int(CategoryDraft) << "TASLAK:  A-1";
    QTest::newRow("invoiced beats draft") << one << 12345678950ll << "di" << int(CategoryInvoiced) << "FATURA:  A-1";
    QTest::newRow("invalid beats invoiced") << one << 12345678950ll << "div" << int(CategoryInvalid) << "GEÇERSİZ";
    QTest::newRow("deleted beats everything") << one << 12345678950ll << "dive" << int(CategoryRemoved) << "SİLİNMİŞ";
    QTest::newRow("filtered out") << one << 0ll << "ef" << int(CategoryRemoved) << "FİLTRELENMİŞ";
}

void TestRowSet::categories()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(qint64, ident);
    QFETCH(QString, flags);
    Row row = namedRow(user(), "2025-11-03", names, ident);
    if (flags.contains('d')) {
        row.draftId = "draft-1";
        row.invoiceNo = "A-1";
    }
    row.invoiced = flags.contains('i');
    row.invalid = flags.contains('v');
    row.excluded = flags.contains('e');
    row.filtered = flags.contains('f');
    QTEST(int(rowCategory(row)), "category");
    QTEST(statusText(row), "status");
}

void TestRowSet::switchesChooseCategories()
{
    for (int c = 0; c < CategoryCount; ++c) {
        Row row = namedRow(user(), "2025-11-03", {"AYSE YILMAZ"}, 12345678950);
        row.invalid = c == CategoryInvalid;
        row.excluded = c == CategoryRemoved;
        row.invoiced = c == CategoryInvoiced;
        if (c == CategoryDraft)
            row.draftId = "d";
        if (c == CategoryPending)
            row.setIdent(0);
        set.rows.append(row);
    }
    set.makeIndices({});
    // Nothing checked: everything but invalid and removed rows.
    QCOMPARE(set.statusIndices, (QList<int>{CategoryReady, CategoryPending, CategoryDraft, CategoryInvoiced}));
    CategoryFlags checked{};
    checked[CategoryInvalid] = true;
    set.makeIndices(checked);
    QCOMPARE(set.statusIndices, QList<int>{CategoryInvalid});
    checked[CategoryRemoved] = true;
    set.makeIndices(checked);
    QCOMPARE(set.statusIndices, (QList<int>{CategoryInvalid, CategoryRemoved}));
    QVERIFY(set.columnIndices.isEmpty() && set.shownIndices.isEmpty());
}

void TestRowSet::dateEntries_data()
{
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("entries");

    QStringList twoYears;
    for (int m = 1; m <= 12; ++m)
        twoYears.append(QStringLiteral("2024-%1-10").arg(m, 2, 10, QLatin1Char('0')));
    twoYears << "2025-01-05" << "2025-01-06";
    QTest::newRow("two years, 13 months: years") << twoYears << "" << QStringList{"2024", "2025"};
    QTest::newRow("a chosen year opens its months")
        << twoYears << "2025" << QStringList{"2024", "2025", "2025-01"} + QStringList{"2025-01-05", "2025-01-06"};
    QTest::newRow("a month under a year opens its days")
        << twoYears << "2025-01" << QStringList{"2024", "2025", "2025-01", "2025-01-05", "2025-01-06"};

    QStringList oneMonth;
    for (int d = 1; d <= 11; ++d)
        oneMonth.append(QStringLiteral("2025-11-%1").arg(d, 2, 10, QLatin1Char('0')));
    oneMonth << "2025-11-03";
    QStringList oneMonthDays{"2025-11-03"};   // two rows: first
    for (int d = 11; d >= 1; --d) {
        if (d != 3)
            oneMonthDays.append(QStringLiteral("2025-11-%1").arg(d, 2, 10, QLatin1Char('0')));
    }
    QTest::newRow("one month of 11 days: days, most rows first, later day first") << oneMonth << "" << oneMonthDays;

    QStringList fewDays{"2025-10-01", "2025-11-02", "2025-11-03"};
    QTest::newRow("two months, few days: days") << fewDays << ""
                                                << QStringList{"2025-11-03", "2025-11-02", "2025-10-01"};
    QTest::newRow("a day under day granularity opens nothing")
        << fewDays << "2025-11-03" << QStringList{"2025-11-03", "2025-11-02", "2025-10-01"};

    QStringList months;
    for (int d = 1; d <= 11; ++d)
        months.append(QStringLiteral("2025-10-%1").arg(d, 2, 10, QLatin1Char('0')));
    months << "2025-11-01" << "2025-11-02";
    QTest::newRow("two months, 13 days: months") << months << "" << QStringList{"2025-10", "2025-11"};
    QTest::newRow("a chosen month lists itself again and its days")
        << months << "2025-11" << QStringList{"2025-10", "2025-11", "2025-11", "2025-11-01", "2025-11-02"};
    QTest::newRow("all") << months << "Tümü" << QStringList{"2025-10", "2025-11"};
}

void TestRowSet::dateEntries()
{
    QFETCH(QStringList, dates);
    QFETCH(QString, chosen);
    QFETCH(QStringList, entries);
    for (const QString &date : dates)
        set.rows.append(namedRow(user(), date.toLatin1(), {"AYSE YILMAZ"}, 12345678950));
    set.makeIndices({});
    QCOMPARE(set.columnEntries(chosen).date, QStringList{allEntries} + entries);
}

void TestRowSet::otherEntriesByCount()
{
    QVERIFY(set.columnEntries(QString()).date.isEmpty());   // no rows, no entries
    set.rows.append(namedRow(user(), "2025-11-03", {"AYSE YILMAZ"}, 0));
    set.rows.append(namedRow(user(), "2025-11-03", {"AYSE YILMAZ"}, 12345678950));
    set.rows.append(pricedRow(user(), 2, 100000, 100, 500000, 2000, 3000));
    set.rows.append(pricedRow(user(), 2, 100000, 100, 500000, 2000, 3000));
    set.rows.append(pricedRow(user(), 1, 100000, 100, 500000, 2000, 3000));
    set.rows[4].setIdent(1234567890);   // a company number
    set.makeIndices({});
    const ColumnEntries entries = set.columnEntries(QString());
    QCOMPARE(entries.ident, (QStringList{allEntries, "Var", "Yok"}));
    QCOMPARE(entries.product, (QStringList{allEntries, "Çeyrek", "22 Ayar"}));
    QCOMPARE(entries.kind, (QStringList{allEntries, "Şahıs", "İşletme", "Belirsiz"}));

    // Equal counts: "Var" before "Yok".
    set.rows.resize(2);
    set.makeIndices({});
    QCOMPARE(set.columnEntries(QString()).ident, (QStringList{allEntries, "Var", "Yok"}));
}

void TestRowSet::columnFilters_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("shown");

    const QStringList all{"AYSE YILMAZ", "MEHMET DEMIR", "CICEK KUYUMCULUK", "ALI CICEK"};
    QTest::newRow("nothing set") << "" << "" << "" << "" << all;
    QTest::newRow("all entries") << allEntries << allEntries << allEntries << allEntries << all;
    QTest::newRow("no number") << "" << "" << "Yok" << "" << QStringList{"MEHMET DEMIR"};
    QTest::newRow("a number") << "" << "" << "Var" << "" << QStringList{"AYSE YILMAZ", "CICEK KUYUMCULUK", "ALI CICEK"};
    QTest::newRow("companies") << "" << "İşletme" << "" << "" << QStringList{"CICEK KUYUMCULUK"};
    QTest::newRow("a month") << "2025-11" << "" << "" << "" << QStringList{"AYSE YILMAZ", "MEHMET DEMIR", "CICEK KUYUMCULUK"};
    QTest::newRow("a day and people") << "2025-11-03" << "Şahıs" << "" << "" << QStringList{"AYSE YILMAZ"};
    QTest::newRow("a product") << "" << "" << "" << "Çeyrek" << QStringList{"ALI CICEK"};
    QTest::newRow("nothing left") << "2025-12" << "İşletme" << "" << "" << QStringList{};
}

void TestRowSet::columnFilters()
{
    QFETCH(QString, date);
    QFETCH(QString, kind);
    QFETCH(QString, ident);
    QFETCH(QString, product);
    set.rows.append(pricedRow(user(), 1, 100000, 100, 500000, 2000, 3000));
    set.rows.append(namedRow(user(), "2025-11-04", {"MEHMET DEMIR"}, 0));
    set.rows.append(namedRow(user(), "2025-11-05", {"CICEK KUYUMCULUK"}, 1234567890));
    set.rows.append(pricedRow(user(), 2, 100000, 100, 500000, 2000, 3000));
    set.rows[3].names = {"ALI CICEK"};
    set.rows[3].date = "2025-12-01";
    for (Row &row : set.rows)
        row.scores = {0};
    set.makeIndices({});
    set.filterColumns({date, kind, ident, product});
    QTEST(names(set.columnIndices), "shown");
}

void TestRowSet::search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("exclusion");
    QTest::addColumn<QStringList>("shown");

    const QStringList all{"AYSE YILMAZ", "CICEK KUYUMCULUK", "ALI CICEK", "MEHMET DEMIR"};
    QTest::newRow("nothing") << "" << "" << all;
    QTest::newRow("blanks and separators only") << " ; ;" << ";" << all;
    QTest::newRow("Turkish letters find their folded form") << "çiçek" << "" << QStringList{"CICEK KUYUMCULUK", "ALI CICEK"};
    QTest::newRow("either of two words") << "yılmaz; demir" << "" << QStringList{"AYSE YILMAZ", "MEHMET DEMIR"};
    QTest::newRow("any column") << "2025-11-04" << "" << QStringList{"CICEK KUYUMCULUK"};
    QTest::newRow("an identity number") << "1234567" << "" << QStringList{"AYSE YILMAZ", "CICEK KUYUMCULUK"};
    QTest::newRow("nothing found") << "ZEYNEP" << "" << QStringList{};
    // A term in two columns of one row takes that row out once; its neighbours stay.
    QTest::newRow("exclusion in two columns") << "" << "kuyumculuk" << QStringList{"AYSE YILMAZ", "ALI CICEK", "MEHMET DEMIR"};
    QTest::newRow("exclusion of either") << "" << "ali;mehmet" << QStringList{"AYSE YILMAZ", "CICEK KUYUMCULUK"};
    // Both sides folded: a product written with Turkish letters is excluded like a name.
    QTest::newRow("exclusion of a product name") << "" << "çeyrek" << QStringList{"AYSE YILMAZ", "CICEK KUYUMCULUK", "MEHMET DEMIR"};
    QTest::newRow("search then exclusion") << "cicek" << "ali" << QStringList{"CICEK KUYUMCULUK"};
}

void TestRowSet::search()
{
    QFETCH(QString, search);
    QFETCH(QString, exclusion);
    set.rows.append(namedRow(user(), "2025-11-03", {"AYSE YILMAZ"}, 12345678950));
    set.rows.append(namedRow(user(), "2025-11-04", {"CICEK KUYUMCULUK"}, 1234567890));
    set.rows.last().names.append("CICEK KUYUMCULUK LTD");   // the name in two of its texts
    set.rows.last().texts[ColProduct] = "CICEK KUYUMCULUK";
    set.rows.append(pricedRow(user(), 2, 100000, 100, 500000, 2000, 3000));
    set.rows.last().names = {"ALI CICEK"};
    set.rows.last().setIdent(34567891238);
    set.rows.last().refresh();
    set.rows.append(namedRow(user(), "2025-11-05", {"MEHMET DEMIR"}, 0));
    set.makeIndices({});
    set.filterColumns({});
    QTEST(names(set.searchResult(search, exclusion)), "shown");
}

void TestRowSet::searchResultUnchanged()
{
    set.rows.append(namedRow(user(), "2025-11-03", {"AYSE YILMAZ"}, 12345678950));
    set.rows.append(namedRow(user(), "2025-11-04", {"MEHMET DEMIR"}, 0));
    set.makeIndices({});
    set.filterColumns({});
    QVERIFY(set.showSearchResult("a", QString()));    // a new list
    QVERIFY(!set.showSearchResult("ay", QString()));  // the same rows: no new table
    QVERIFY(set.showSearchResult("mehmet", QString()));
    QVERIFY(set.showSearchResult("zeynep", QString()));
    QVERIFY(set.showSearchResult("zeynep", QString()));   // an empty result is always shown afresh

    // A row whose texts changed is searched by its new texts.
    set.rows[1].names = {"ZEYNEP AVCI"};
    set.rows[1].refresh();
    QVERIFY(set.showSearchResult("zeynep", QString()));
    QCOMPARE(set.shownIndices, QList<int>{1});
}

void TestRowSet::totals()
{
    // Two gram rows of 22 carat (916/1000 fine): 10.00 g and 30.00 g.
    set.rows.append(pricedRow(user(), 1, 5000000, 1000, 550000, 2000, 30000));
    set.rows.append(pricedRow(user(), 1, 15000000, 3000, 560000, 4001, 90000));
    set.makeIndices({});
    set.filterColumns({});
    set.showSearchResult(QString(), QString());
    const qint64 pure = 1000 * 229 / 250 + 3000 * 229 / 250;   // 916 + 2748 = 3664 hundredths of a gram
    QCOMPARE(pure, 3664);
    const QStringList texts = set.totals(set.shownIndices);
    QCOMPARE(texts.size(), int(ColumnCount));
    QCOMPARE(texts[ColPrice], QString("200.000,00"));
    QCOMPARE(texts[ColAmount], QString("36,64"));
    QCOMPARE(texts[ColPureRate], QString("5.550,00"));           // average
    QCOMPARE(texts[ColLaborGram], QString("30,00"));              // (2000 + 4001) / 2, truncated
    QCOMPARE(texts[ColLaborPrice], QString("1.200,00"));
    QCOMPARE(texts[ColLaborTax], QString("240,00"));
    // Product price and labour per gram of pure gold.
    QCOMPARE(texts[ColProductPrice], QString("198.560,00"));
    QCOMPARE(texts[ColRate], QString("5.419,21"));                // 19,856,000 × 100 / 3664
    QCOMPARE(texts[ColLaborUnit], QString("32,75"));              // 120,000 × 100 / 3664
    QVERIFY(texts[ColDate].isEmpty() && texts[ColName].isEmpty() && texts[ColProduct].isEmpty());

    // One row considered: no average to take.
    QCOMPARE(set.totals({1})[ColLaborGram], QString("40,01"));
    QCOMPARE(set.totals({1})[ColPrice], QString("150.000,00"));
}

void TestRowSet::totalsSkipInvalidAndEmpty()
{
    QVERIFY(set.totals({}).join(QString()).isEmpty());   // nothing shown: empty totals
    set.rows.append(pricedRow(user(), 1, 5000000, 1000, 550000, 2000, 30000));
    set.rows.last().invalid = true;
    set.rows.append(namedRow(user(), "2025-11-03", {"AYSE YILMAZ"}, 12345678950));   // no candidates at all
    CategoryFlags all{};
    all.fill(true);
    set.makeIndices(all);
    set.filterColumns({});
    set.showSearchResult(QString(), QString());
    const QStringList texts = set.totals(set.shownIndices);
    QCOMPARE(texts[ColPrice], QString("0,00"));
    QCOMPARE(texts[ColRate], QString("0,00"));
    QCOMPARE(texts[ColPureRate], QString("0,00"));
}

void TestRowSet::optimizer_data()
{
    QTest::addColumn<int>("minA");
    QTest::addColumn<int>("minB");
    QTest::addColumn<QList<int>>("moved");

    // Ten rows of 1,000.00 on line A, each offering B next with a labour increase of 10 × (10 − i).
    QTest::newRow("B's quarter: the three cheapest move") << 0 << 25 << QList<int>{7, 8, 9};
    QTest::newRow("A keeps its own minimum") << 80 << 25 << QList<int>{8, 9};
    QTest::newRow("A at its limit from the start") << 100 << 25 << QList<int>{};
    QTest::newRow("no target") << 0 << 0 << QList<int>{};
    QTest::newRow("a share below a row moves one") << 0 << 5 << QList<int>{9};
}

void TestRowSet::optimizer()
{
    QFETCH(int, minA);
    QFETCH(int, minB);
    QFETCH(QList<int>, moved);
    user()->carats = CaratConfigList{CaratConfig(), line(1, "A", minA), line(2, "B", minB)};
    for (int i = 0; i < 10; ++i)
        set.rows.append(candidateRow(user(), 100000, {{1, 1000}, {2, 1000 + 10 * (10 - i)}}));
    optimizeCarats(set.rows, *user());
    QList<int> onB;
    for (int i = 0; i < set.rows.size(); ++i) {
        const Row &row = set.rows.at(i);
        QCOMPARE(row.caratId, 0);   // still an automatic choice
        if (row.selected()->ci == 2) {
            onB.append(i);
            QCOMPARE(row.texts[ColProduct], QString("B"));
        }
    }
    QCOMPARE(onB, moved);

    // A second pass starts again from every row's first candidate and comes to the same.
    optimizeCarats(set.rows, *user());
    onB.clear();
    for (int i = 0; i < set.rows.size(); ++i) {
        if (set.rows.at(i).selected()->ci == 2)
            onB.append(i);
    }
    QCOMPARE(onB, moved);
}

void TestRowSet::optimizerLeavesChosenLockedAndInvalidRows()
{
    user()->carats = CaratConfigList{CaratConfig(), line(1, "A", 0), line(2, "B", 50)};
    for (int i = 0; i < 6; ++i)
        set.rows.append(candidateRow(user(), 100000, {{1, 1000}, {2, 1100}}));
    set.rows[0].caratId = 1;          // chosen by the person
    set.rows[1].draftId = "draft";    // locked
    set.rows[2].invalid = true;
    set.rows[3].excluded = true;
    // Beyond a candidate at another labour level nothing is offered.
    set.rows[4].carats[1].li = 1;
    set.rows[4].carats.append(set.rows[4].carats[1]);
    set.rows[4].carats[2].li = 0;
    set.rows[4].carats[2].pos = 2;
    optimizeCarats(set.rows, *user());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(set.rows.at(i).caratIndex, 0);
    QCOMPARE(set.rows.at(5).selected()->ci, 2);
}

void TestRowSet::optimizerPrefersTheSmallestLabourPerLira()
{
    user()->carats = CaratConfigList{CaratConfig(), line(1, "A", 0), line(2, "B", 10)};
    // 50 more on 1,000.00 is dearer per lira than 120 more on 3,000.00; the target needs one row.
    set.rows.append(candidateRow(user(), 100000, {{1, 1000}, {2, 1050}}));
    set.rows.append(candidateRow(user(), 300000, {{1, 1000}, {2, 1120}}));
    set.rows.append(candidateRow(user(), 600000, {{1, 1000}, {2, 1300}}));
    optimizeCarats(set.rows, *user());
    QCOMPARE(set.rows.at(0).caratIndex, 0);
    QCOMPARE(set.rows.at(1).caratIndex, 1);
    QCOMPARE(set.rows.at(2).caratIndex, 0);
}


void TestRowSet::statusTexts()
{
    Row row(user(), "2024-03-15", "AYSE KAYA", 10000000, 10000000146, RateConfig{250000, 260000});
    QCOMPARE(statusText(row), QString("HAZIR"));
    row.nationalNo = 0;
    QCOMPARE(statusText(row), QString("EKSİK: Kimlik No"));
    row.nationalNo = 10000000146LL;
    row.names = {"A", "B"};
    row.scores = {0, 0};
    QCOMPARE(statusText(row), QString("EKSİK: Gönderen (Belirsiz)"));
    row.names = {""};
    QCOMPARE(statusText(row), QString("EKSİK: Gönderen"));
    row.draftId = "D";
    row.invoiceNo = "ABC2024000000001";
    QCOMPARE(statusText(row), QString("TASLAK:  ABC2024000000001"));
    row.invoiced = true;
    QCOMPARE(statusText(row), QString("FATURA:  ABC2024000000001"));
    row.invalid = true;
    QCOMPARE(statusText(row), QString("GEÇERSİZ"));
    row.problem = QStringLiteral("Tutar bakiyeyle uyuşmuyor");
    QCOMPARE(statusText(row), QString("GEÇERSİZ: Tutar bakiyeyle uyuşmuyor"));
    row.excluded = true;
    QCOMPARE(statusText(row), QString("SİLİNMİŞ"));
    row.filtered = true;
    QCOMPARE(statusText(row), QString("FİLTRELENMİŞ"));
}

QTEST_GUILESS_MAIN(TestRowSet)
#include "tst_rowset.moc"
