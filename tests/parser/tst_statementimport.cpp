// The import path every caller takes: files by content, each parsed on its own, the ones
// that give nothing reported with the reason, the rows merged and priced as asked.

#include "common/testdata.h"
#include "config/config.h"
#include "rates/goldrates.h"
#include "parser/accountparser.h"
#include "parser/statementimport.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString examples = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements/");

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

StatementFile example(const QString &name)
{
    return {name, bytesOf(examples + name)};
}

// The first half of an example: a workbook or PDF cut off in transfer.
StatementFile damaged(const QString &name)
{
    const QByteArray bytes = bytesOf(examples + name);
    return {name, bytes.left(bytes.size() / 2)};
}

// Bytes of no format, the same on every run.
QByteArray noise(qsizetype size)
{
    QRandomGenerator random(20251113);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// The payments the parser finds in one file read on its own: what the import must keep.
int paymentsIn(const QString &name, User *user)
{
    QBuffer device;
    device.setData(bytesOf(examples + name));
    device.open(QIODevice::ReadOnly);
    AccountParser parser(user);
    const QList<Row> rows = parser.parseText(AccountParser::readTable(device));
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const Row &row) { return !row.invalid; }));
}

} // namespace

class tst_StatementImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void filesAndReasons_data();
    void filesAndReasons();
    void unreadablePathIsReportedOthersRead();
    void tooLargePathIsNotRead();
    void mergeAndPriceFollowTheOptions();
    void holderFromSettings();

private:
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<Config> config;
};

void tst_StatementImport::initTestCase()
{
    // Statements are read without gold rates: no back-fill beside the import.
    RateTuning tuning = RateFetcher::tuning();
    tuning.backFill = false;
    tuning.timeoutMs = 2000;
    RateFetcher::setTuning(tuning);
}

void tst_StatementImport::init()
{
    data = std::make_unique<TestDataDir>();
    config = std::make_unique<Config>(false);
    QVERIFY(config->ok);
    config->localUser.combine = 0;
    config->localUser.autofilter = false;
}

void tst_StatementImport::cleanup()
{
    config.reset();
    data.reset();
}

void tst_StatementImport::filesAndReasons_data()
{
    QTest::addColumn<QList<StatementFile>>("files");
    QTest::addColumn<QStringList>("statements");   // files whose payments all come through
    QTest::addColumn<QStringList>("skippedNames");
    QTest::addColumn<QList<int>>("skippedReasons");

    const QString garanti = QStringLiteral("garanti_bbva_hesap_hareketleri.txt");
    const QString kuveyt = QStringLiteral("kuveytturk_hesap_ekstresi.html");
    const StatementFile notStatement{QStringLiteral("notlar.txt"), QByteArray("Bugün kuyumcuya gidilecek.\n")};
    const StatementFile empty{QStringLiteral("bos.csv"), QByteArray()};
    const StatementFile outgoingOnly{QStringLiteral("giden.csv"),
                                     QByteArray("Tarih;Açıklama;Tutar;Bakiye\n"
                                                "03.11.2025;GIDEN EFT AHMET YILMAZ KIRA;-15.400,00;84.600,00\n"
                                                "04.11.2025;KART ODEMESI MARKET;-250,00;84.350,00\n")};

    QTest::newRow("one statement") << QList<StatementFile>{example(garanti)} << QStringList{garanti}
                                   << QStringList() << QList<int>();
    QTest::newRow("two statements, rows of both") << QList<StatementFile>{example(garanti), example(kuveyt)}
                                                  << QStringList{garanti, kuveyt} << QStringList() << QList<int>();
    QTest::newRow("text that is no statement beside a statement")
        << QList<StatementFile>{notStatement, example(kuveyt)} << QStringList{kuveyt}
        << QStringList{notStatement.name} << QList<int>{int(SkipReason::NotStatement)};
    QTest::newRow("empty file") << QList<StatementFile>{empty} << QStringList() << QStringList{empty.name}
                                << QList<int>{int(SkipReason::NotStatement)};
    QTest::newRow("debits only") << QList<StatementFile>{outgoingOnly} << QStringList()
                                 << QStringList{outgoingOnly.name} << QList<int>{int(SkipReason::NoPayments)};
    // What no reader makes sense of cannot be read; it is not a file without entries.
    const StatementFile cutWorkbook = damaged(QStringLiteral("akbank_hesap_hareketleri.xlsx"));
    // (A PDF cut in half still opens: its reader rebuilds the index.)
    const StatementFile cutPdf{QStringLiteral("bozuk.pdf"), QByteArray("%PDF-1.4\n") + noise(4096)};
    const StatementFile random{QStringLiteral("veri.bin"), noise(64 * 1024)};
    const StatementFile blank{QStringLiteral("bos.txt"), QByteArray(" \n\r\n\t\n")};
    QTest::newRow("damaged workbook, damaged PDF, random bytes")
        << QList<StatementFile>{cutWorkbook, cutPdf, random, example(kuveyt)} << QStringList{kuveyt}
        << QStringList{cutWorkbook.name, cutPdf.name, random.name}
        << QList<int>{int(SkipReason::Unreadable), int(SkipReason::Unreadable), int(SkipReason::Unreadable)};
    QTest::newRow("blank text") << QList<StatementFile>{blank} << QStringList() << QStringList{blank.name}
                                << QList<int>{int(SkipReason::NotStatement)};
    // Statement lines past the size limit: refused unread, however good they are.
    QByteArray lines = bytesOf(examples + garanti);
    const QByteArray line = QByteArray("03.11.2025;GELEN FAST AYSE YILMAZ;12.000,00;112.000,00\n");
    lines.reserve(maxStatementBytes + line.size());
    while (lines.size() <= maxStatementBytes)
        lines += line;
    QTest::newRow("too large") << QList<StatementFile>{{QStringLiteral("buyuk.csv"), lines}, example(kuveyt)}
                               << QStringList{kuveyt} << QStringList{QStringLiteral("buyuk.csv")}
                               << QList<int>{int(SkipReason::TooLarge)};
}

void tst_StatementImport::filesAndReasons()
{
    QFETCH(QList<StatementFile>, files);
    QFETCH(QStringList, statements);
    QFETCH(QStringList, skippedNames);
    QFETCH(QList<int>, skippedReasons);

    ImportOptions parseOnly;
    parseOnly.merge = parseOnly.price = false;
    const StatementImport result = importStatements(files, &config->localUser, parseOnly);
    int payments = 0;
    for (const Row &row : result.rows)
        payments += row.invalid ? 0 : 1;
    int expected = 0;
    for (const QString &name : statements)
        expected += paymentsIn(name, &config->localUser);
    QVERIFY(statements.isEmpty() || expected > 0);
    QCOMPARE(payments, expected);
    QStringList names;
    QList<int> reasons;
    for (const SkippedStatement &skipped : result.skipped) {
        names.append(skipped.name);
        reasons.append(int(skipped.reason));
        QVERIFY(!skipReasonText(skipped.reason).isEmpty());
    }
    QCOMPARE(names, skippedNames);
    QCOMPARE(reasons, skippedReasons);
}

void tst_StatementImport::unreadablePathIsReportedOthersRead()
{
    const QString garanti = QStringLiteral("garanti_bbva_hesap_hareketleri.txt");
    ImportOptions parseOnly;
    parseOnly.merge = parseOnly.price = false;
    const StatementImport result = importStatementPaths(
        {data->file(QStringLiteral("yok.xlsx")), examples + garanti}, &config->localUser, parseOnly);
    QCOMPARE(int(std::count_if(result.rows.cbegin(), result.rows.cend(), [](const Row &row) { return !row.invalid; })),
             paymentsIn(garanti, &config->localUser));
    QCOMPARE(result.skipped.size(), 1);
    QCOMPARE(result.skipped.first().name, QStringLiteral("yok.xlsx"));
    QCOMPARE(result.skipped.first().reason, SkipReason::Unreadable);
    QVERIFY(!result.skipped.first().detail.isEmpty());
}

void tst_StatementImport::tooLargePathIsNotRead()
{
    // A sparse file: its size says no before its bytes would fill the memory.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("buyuk.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(maxStatementBytes * 8));
    }
    const QString garanti = QStringLiteral("garanti_bbva_hesap_hareketleri.txt");
    ImportOptions parseOnly;
    parseOnly.merge = parseOnly.price = false;
    const StatementImport result = importStatementPaths({path, examples + garanti}, &config->localUser, parseOnly);
    QCOMPARE(result.skipped.size(), 1);
    QCOMPARE(result.skipped.first().name, QStringLiteral("buyuk.txt"));
    QCOMPARE(result.skipped.first().reason, SkipReason::TooLarge);
    QCOMPARE(skipReasonText(SkipReason::TooLarge), QStringLiteral("Dosya çok büyük (en çok 32 MB)"));
    QCOMPARE(int(std::count_if(result.rows.cbegin(), result.rows.cend(), [](const Row &row) { return !row.invalid; })),
             paymentsIn(garanti, &config->localUser));
}

void tst_StatementImport::mergeAndPriceFollowTheOptions()
{
    // The same payer twice on one day: merged only when the user merges.
    const QByteArray text = "03.11.2025|AYSE YILMAZ-FAST-|Para Transferi|1.000,00 TL|11.000,00 TL|1232094173\n"
                            "03.11.2025|AYSE YILMAZ-FAST-|Para Transferi|2.000,00 TL|13.000,00 TL|1232094174\n";
    ImportOptions parseOnly;
    parseOnly.merge = parseOnly.price = false;
    QCOMPARE(importText(text, &config->localUser, parseOnly).rows.size(), 2);

    config->localUser.combine = 2;
    ImportOptions mergeOnly;
    mergeOnly.price = false;
    const QList<Row> merged = importText(text, &config->localUser, mergeOnly).rows;
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged.first().price, qint64(300000));
    QVERIFY(merged.first().combined);
    QVERIFY(merged.first().texts.isEmpty());

    // Priced: every row has its candidates and its table texts, with or without a rate.
    GoldRates rates(rateSourcesOf(*config));
    ImportOptions withRates;
    withRates.rates = [&rates](const QByteArray &day) { return rates.rateOf(day); };
    const QList<Row> priced = importText(text, &config->localUser, withRates).rows;
    QCOMPARE(priced.size(), 1);
    QVERIFY(!priced.first().carats.isEmpty());
    QCOMPARE(priced.first().texts.size(), int(ColumnCount));
}

// The shop's own company and name, as the settings hold them, are never a payer: a
// transfer from the company's account elsewhere is own money, and the owner's name in a
// customer's note leaves the customer as the only payer.
void tst_StatementImport::holderFromSettings()
{
    User &user = config->localUser;
    user.company.Company = QStringLiteral("Demir Kuyumculuk Ltd. Şti.");
    user.company.FirstName = QStringLiteral("Ayşe");
    user.company.LastName = QStringLiteral("Demir");
    const QByteArray text = "05.03.2024|GELEN EFT|DEMIR KUYUMCULUK LTD. STI.|aktarim|1.500,00|12.345,67\n"
                            "06.03.2024|GELEN FAST|AHMET YILMAZ|Ayse Demir siparis|2.000,00|14.345,67\n";
    const QList<Row> rows = importText(text, &user, ImportOptions{false, false}).rows;
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).names, QList<QByteArray>{"DEMIR KUYUMCULUK LTD STI"});
    QVERIFY(rows.at(0).excluded && rows.at(0).filtered);
    QCOMPARE(rows.at(1).names, QList<QByteArray>{"AHMET YILMAZ"});
    QVERIFY(!rows.at(1).excluded && !rows.at(1).invalid);
}

QTEST_GUILESS_MAIN(tst_StatementImport)
#include "tst_statementimport.moc"
