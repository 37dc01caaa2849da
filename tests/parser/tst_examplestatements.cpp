// Reads every example statement end to end (file reader, line parser, merging and
// filtering with the default settings, the shipped word lists and names) and compares
// the payments found with the file's expected results. Prints the share of payments
// read fully right, overall and file by file, and every miss, and holds both shares above
// a floor.

#include "common/testdata.h"
#include "config/config.h"
#include "config/turkish.h"
#include "parser/accountparser.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString examplesDir = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements");

// Share of the credits that must be read fully right (a sale with its payer, a credit that is
// no sale kept out of the sales), overall and in every file.
constexpr double accuracyFloor = 0.99;

// Cases the payer reader does not read yet: reported like the others, left out of the floors
// until it does. Each name is the "case" column of the expected files.
const QSet<QString> pendingCases = {};

// What a credit is: a sale to invoice, the holder's own money, or no sale at all.
enum class Credit { Sale, Own, None };

struct Payment
{
    QByteArray date;   // yyyy-MM-dd
    qint64 price = 0;  // kuruş
    QByteArray name;
    qint64 ident = 0;
    Credit kind = Credit::Sale;
    QString scase;     // the kind of trap the line stands for, for the report
};

// Counts of one kind of case.
struct Tally
{
    int total = 0;
    int right = 0;
};

// Names compared by their words: the reader keeps letters and spaces only, so the dots
// of "LTD. STI." are no difference.
QByteArray normalisedName(const QString &text)
{
    QString name = util::latinized(text).toUpper();
    name.replace(QRegularExpression(QStringLiteral("[^A-Z0-9]+")), QStringLiteral(" "));
    return name.trimmed().toLatin1();
}

QByteArray isoDate(const QString &text)
{
    static const QRegularExpression dayFirst(QStringLiteral("^(\\d{1,2})[./-](\\d{1,2})[./-](\\d{4})"));
    static const QRegularExpression yearFirst(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    QRegularExpressionMatch m = yearFirst.match(text);
    if (m.hasMatch())
        return m.captured(0).toLatin1();
    m = dayFirst.match(text);
    if (!m.hasMatch())
        return QByteArray();
    return QStringLiteral("%1-%2-%3").arg(m.captured(3), m.captured(2).rightJustified(2, QLatin1Char('0')),
                                          m.captured(1).rightJustified(2, QLatin1Char('0'))).toLatin1();
}

// Tab-separated: date (yyyy-MM-dd), amount in kuruş, payer name (empty for card
// settlements, which carry none), identity number (0 for none); a header line first.
// Optional: the credit's kind ("sale", "own", "none"; sale when absent) and its case.
QList<Payment> readExpected(const QString &path)
{
    QList<Payment> payments;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return payments;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        Payment payment;
        payment.date = isoDate(cells.value(0).trimmed());
        if (payment.date.isEmpty())
            continue;   // header
        payment.price = cells.value(1).trimmed().toLongLong();
        payment.name = normalisedName(cells.value(2));
        payment.ident = cells.value(3).trimmed().toLongLong();
        const QString kind = cells.value(4).trimmed();
        payment.kind = kind == QLatin1String("own") ? Credit::Own
            : kind == QLatin1String("none")         ? Credit::None
                                                    : Credit::Sale;
        payment.scase = cells.value(5).trimmed();
        if (payment.scase.isEmpty())
            payment.scase = QStringLiteral("earlier");
        payments.append(payment);
    }
    return payments;
}

QString describe(const Payment &p)
{
    return QStringLiteral("%1 %2 \"%3\" %4").arg(QString::fromLatin1(p.date)).arg(p.price / 100.0, 0, 'f', 2)
        .arg(QString::fromLatin1(p.name)).arg(p.ident);
}

QString describe(const Row &row)
{
    QStringList names;
    for (qsizetype k = 0; k < row.names.size(); ++k)
        names << QStringLiteral("%1:%2").arg(QString::fromLatin1(row.names.at(k))).arg(row.scores.value(k));
    return QStringLiteral("%1 %2 [%3] %4%5").arg(QString::fromLatin1(row.date)).arg(row.price / 100.0, 0, 'f', 2)
        .arg(names.join(QLatin1String(", "))).arg(row.ident())
        .arg(row.invalid ? QStringLiteral(" invalid") : QString());
}

bool usable(const Row &row)
{
    return !row.excluded && !row.invalid;
}

} // namespace

class tst_ExampleStatements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsExamples();
};

void tst_ExampleStatements::readsExamples()
{
    const QDir dir(examplesDir);
    const QStringList expectedFiles = dir.entryList({QStringLiteral("*.expected.tsv")}, QDir::Files, QDir::Name);
    if (expectedFiles.isEmpty())
        QSKIP("no example statements");

    TestDataDir data;
    Config config(false);
    QVERIFY(config.ok);
    User &user = config.localUser;

    int expectedTotal = 0;
    int fullyRight = 0;
    int dateAmountRight = 0;
    int nameRight = 0;
    int identRight = 0;
    int extraRows = 0;
    int namedTotal = 0;
    int namedRight = 0;
    int notSales = 0;
    int notSalesRight = 0;
    QMap<QString, Tally> cases;
    QMap<QString, Tally> files;   // credits of cases not pending, by statement
    Tally counted;                // the same over all statements
    // Counts a credit's result towards its case, and unless pending towards its file and the total.
    auto tally = [&](const QString &stem, const Payment &payment, bool right) {
        Tally &byCase = cases[payment.scase];
        ++byCase.total;
        byCase.right += right ? 1 : 0;
        if (pendingCases.contains(payment.scase))
            return;
        for (Tally *t : {&files[stem], &counted}) {
            ++t->total;
            t->right += right ? 1 : 0;
        }
    };
    for (const QString &expectedName : expectedFiles) {
        const QString stem = expectedName.chopped(int(qstrlen(".expected.tsv")));
        const QString statementPath = dir.filePath(stem);
        const QList<Payment> all = readExpected(dir.filePath(expectedName));
        QList<Payment> expected;
        QList<Payment> others;
        for (const Payment &payment : all)
            (payment.kind == Credit::Sale ? expected : others).append(payment);
        expectedTotal += int(expected.size());
        for (const Payment &payment : expected)
            namedTotal += payment.name.isEmpty() ? 0 : 1;
        if (!QFile::exists(statementPath)) {
            qWarning("%s: no statement file beside it", qPrintable(expectedName));
            continue;
        }

        QFile file(statementPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        AccountParser parser(&user);
        QByteArray header;
        const QByteArray text = AccountParser::readTable(file, &header);
        parser.readHeader(header);
        QList<Row> rows = parser.parseText(text);
        parser.combineRecords(rows);
        if (user.autofilter)
            autoFilterRows(rows, user.filters);

        QList<bool> used(rows.size(), false);
        // The row of a credit: same date and amount, not taken by another credit.
        auto matchOf = [&](const Payment &payment) {
            for (qsizetype k = 0; k < rows.size(); ++k) {
                if (!used.at(k) && rows.at(k).date == payment.date && rows.at(k).price == payment.price)
                    return k;
            }
            return qsizetype(-1);
        };
        // Own money and credits that are no sale are right when no usable row offers them.
        for (const Payment &payment : others) {
            const qsizetype match = matchOf(payment);
            if (match >= 0)
                used[match] = true;
            const bool right = match < 0 || !usable(rows.at(match));
            if (!pendingCases.contains(payment.scase)) {
                ++notSales;
                notSalesRight += right ? 1 : 0;
            }
            tally(stem, payment, right);
            if (!right)
                qInfo("%s: offered as a sale %s, read %s", qPrintable(stem), qPrintable(describe(payment)),
                      qPrintable(describe(rows.at(match))));
        }
        for (const Payment &payment : expected) {
            const qsizetype match = matchOf(payment);
            if (match < 0) {
                tally(stem, payment, false);
                qInfo("%s: MISSED %s", qPrintable(stem), qPrintable(describe(payment)));
                continue;
            }
            used[match] = true;
            const Row &row = rows.at(match);
            // A card settlement has no payer to read: finding it is all there is, and the
            // row stays invalid until someone names the buyer.
            const bool noPayer = payment.name.isEmpty();
            // The payer is the row's only name: a second candidate leaves the choice to a person.
            const bool nameOk = noPayer
                || (usable(row) && row.names.size() == 1
                    && normalisedName(QString::fromLatin1(row.names.value(0))) == payment.name);
            const bool identOk = row.ident() == payment.ident && (noPayer || usable(row));
            ++dateAmountRight;
            nameRight += nameOk ? 1 : 0;
            identRight += identOk ? 1 : 0;
            tally(stem, payment, nameOk && identOk);
            if (nameOk && identOk) {
                ++fullyRight;
                namedRight += noPayer ? 0 : 1;
            } else {
                qInfo("%s: expected %s, read %s", qPrintable(stem), qPrintable(describe(payment)),
                      qPrintable(describe(row)));
            }
        }
        for (qsizetype k = 0; k < rows.size(); ++k) {
            if (!used.at(k) && usable(rows.at(k)) && rows.at(k).price > 0) {
                ++extraRows;
                qInfo("%s: EXTRA %s", qPrintable(stem), qPrintable(describe(rows.at(k))));
            }
        }
    }

    const double share = expectedTotal ? double(fullyRight) / expectedTotal : 0.0;   // all cases, pending too
    qInfo("example statements: %d of %d payments fully right (%.1f%%), %d of %d with a named payer; "
          "date and amount %d, name %d, identity %d; %d usable rows that are no expected payment",
          fullyRight, expectedTotal, share * 100, namedRight, namedTotal, dateAmountRight, nameRight, identRight,
          extraRows);
    qInfo("credits that are no sale or the holder's own money: %d of %d kept out of the sales", notSalesRight,
          notSales);
    for (auto it = cases.cbegin(); it != cases.cend(); ++it) {
        qInfo("  %-16s %3d of %3d right%s", qPrintable(it.key()), it.value().right, it.value().total,
              pendingCases.contains(it.key()) ? " (pending: not counted below)" : "");
    }
    const auto shareOf = [](const Tally &t) { return t.total ? double(t.right) / t.total : 1.0; };
    double meanOfFiles = 0;
    QStringList below;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const double fileShare = shareOf(it.value());
        meanOfFiles += fileShare / double(files.size());
        qInfo("  %-55s %3d of %3d credits right (%.1f%%)", qPrintable(it.key()), it.value().right, it.value().total,
              fileShare * 100);
        if (fileShare < accuracyFloor)
            below << QStringLiteral("%1 %2").arg(it.key()).arg(fileShare);
    }
    qInfo("credits fully right: %d of %d overall (%.1f%%), mean over %d files %.1f%%", counted.right, counted.total,
          shareOf(counted) * 100, int(files.size()), meanOfFiles * 100);
    QVERIFY2(shareOf(counted) >= accuracyFloor,
             qPrintable(QStringLiteral("share %1 below %2").arg(shareOf(counted)).arg(accuracyFloor)));
    QVERIFY2(below.isEmpty(), qPrintable(QStringLiteral("files below %1: ").arg(accuracyFloor) + below.join(", ")));
    // A credit that is no sale is never offered as one, with a payer made up of its words.
    QCOMPARE(notSalesRight, notSales);
    // Nor is anything that is no credit at all: a debit, a standing order, a number out of a description.
    QCOMPARE(extraRows, 0);
}

QTEST_GUILESS_MAIN(tst_ExampleStatements)
#include "tst_examplestatements.moc"
