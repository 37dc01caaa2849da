// Invoice values, amounts in words, the HTML preview and the UBL-TR documents.

#include "documentchecks.h"
#include "gibrules.h"
#include "integratorfixture.h"
#include "invoicesamples.h"
#include "ublschema.h"

#include "invoice/edmintegration.h"
#include "invoice/integration.h"
#include "invoice/uyumsoftintegration.h"
#include "invoice/xmlutil.h"
#include "records/row.h"

#include <QDomDocument>
#include <QXmlStreamWriter>
#include <QtTest>

// Registers InvoiceInfo with Qt's meta-type system, so that whole InvoiceInfo values can be table
// columns (addColumn<InvoiceInfo>) and can be read back with QFETCH in problems,
// edmDocumentIsValidUbl and documents.
Q_DECLARE_METATYPE(InvoiceInfo)

namespace {

// These are the UBL basic and aggregate component namespaces. They are used with
// elementsByTagNameNS where a search must hit one namespace only. The texts helper below matches
// local names only and ignores namespaces.
const QString cbc = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
const QString cac = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");

// Texts of the elements reached by local names, whatever their namespace.
QStringList texts(const QDomElement &from, const QStringList &path)
{
    // Walks the path one level at a time. Each step replaces the current list with every direct
    // child, of any element in it, whose local name matches, kept in document order. From the
    // root, {"InvoiceLine", "ID"} gives each line's own ID but not an ID nested deeper inside the
    // line. An empty path returns the text of from itself.
    QList<QDomElement> level{from};
    for (const QString &step : path) {
        QList<QDomElement> next;
        for (const QDomElement &e : std::as_const(level)) {
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.localName() == step)
                    next.append(c);
            }
        }
        // The next level replaces the current one even when it is empty. A step that matches
        // nothing therefore makes the whole result an empty list rather than an error, which lets
        // callers compare with an empty list or read value(0).
        level = next;
    }
    QStringList out;
    // text() joins all descendant text. A path that ends at an element with children returns their
    // texts run together, which the checks on Person below rely on only for emptiness.
    for (const QDomElement &e : std::as_const(level))
        out.append(e.text());
    return out;
}

QStringList childNames(const QDomElement &e)
{
    // Collects the local names of the direct children, in order and with duplicates kept, so that
    // callers can compare the exact element sequence the schema demands.
    QStringList names;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names.append(c.localName());
    return names;
}

} // namespace

// QtTest runs the private slots in the order they are declared, each _data slot feeding the slot
// after it row by row. The schema and gib members live for the whole run, so documents added to
// gib by earlier slots are still there when the last slot judges them.
class TestInvoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void amounts_data();
    void amounts();
    void amountInWords_data();
    void amountInWords();
    void actionWords();
    void preview_data();
    void preview();
    void problems_data();
    void problems();
    void edmDocumentIsValidUbl_data();
    void edmDocumentIsValidUbl();
    void checksCatchFaults();
    void buyerNameSplit_data();
    void buyerNameSplit();
    void uyumsoftDocument_data();
    void uyumsoftDocument();
    void documents_data();
    void documents();
    void fromRow_data();
    void fromRow();
    void fromRowWithoutCandidates();
    // Last: judges every document the functions above built.
    void gibRulesJudgeEveryDocument();

private:
    // The documents of both services, each kept for GİB's rules under the test's name.
    QByteArray edmDocument(const InvoiceInfo &info, bool registered);
    // Returns the wrapper exactly as UyumsoftIntegration wrote it, but gives gib the first
    // document issuedByUyumsoft makes from it. When that list is empty, value(0) hands over an
    // empty byte array.
    QByteArray uyumsoftXml(const InvoiceInfo &info);
    // The Uyumsoft document as the service issues it.
    QByteArray uyumsoftIssued(const InvoiceInfo &info);

    // Validates whole documents and returns a list of error texts, empty when the document is
    // accepted. It is also used directly in checksCatchFaults and fromRow.
    UblSchema schema;
    // Accumulates every document built through the helpers in all slots, plus the deliberately
    // broken one, until gibRulesJudgeEveryDocument runs the rules once over the lot.
    GibRules gib;
};

QByteArray TestInvoice::edmDocument(const InvoiceInfo &info, bool registered)
{
    // Stands in for the service's registration lookup by marking it as answered. A registered
    // answer carries the buyer's own number as identifier together with an alias. An unregistered
    // one leaves both at their defaults, which the expectations tie to EARSIVFATURA instead of
    // TEMELFATURA.
    CheckUserResult cu;
    cu.answered = true;
    cu.registered = registered;
    if (registered) {
        cu.identifier = QString::number(info.customer.ident);
        cu.alias = QStringLiteral("urn:mail:defaultpk@example.com");
    }
    QByteArray out;
    QXmlStreamWriter w(&out);
    // The whole invoice document is written through w into out. The byte array is read only after
    // line has returned.
    EDMIntegration::line(w, info, cu);
    // Every EDM document, including those with hostile texts, is handed to gib here. The final
    // slot therefore judges the same bytes that the schema checked.
    gib.addFromTest(QStringLiteral("EDM"), out);
    return out;
}

QByteArray TestInvoice::uyumsoftXml(const InvoiceInfo &info)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    UyumsoftIntegration::line(w, info);
    gib.addFromTest(QStringLiteral("Uyumsoft"), docs::issuedByUyumsoft(out).value(0));
    return out;
}

QByteArray TestInvoice::uyumsoftIssued(const InvoiceInfo &info)
{
    // Goes through uyumsoftXml, so the document is registered with gib as a side effect. It
    // returns the first issued document, or an empty array when none was issued.
    return docs::issuedByUyumsoft(uyumsoftXml(info)).value(0);
}

void TestInvoice::amounts_data()
{
    // Each row pairs the raw integers ct, at and pc with the strings that amount(), unitCode() and
    // price() must return. For example, 4050 must read "40.50" and 123456789 under the Turkish
    // locale must read "1.234.567,89".
    QTest::addColumn<int>("ct");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("pc");
    QTest::addColumn<bool>("turkish");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("unitCode");
    QTest::addColumn<QString>("price");

    QTest::newRow("grams, C locale") << 1 << qint64(4050) << qint64(123456) << false << "40.50" << "GRM" << "1234.56";
    // A whole count of pieces prints without decimals: 300 gives "3". The next row shows that 250
    // keeps two digits, "2.50". Only unit NIU rows drop the fraction, and only when it is zero.
    QTest::newRow("whole pieces, C locale") << 0 << qint64(300) << qint64(100) << false << "3" << "NIU" << "1.00";
    // A part of a piece is printed, not dropped.
    QTest::newRow("two and a half pieces") << 0 << qint64(250) << qint64(100) << false << "2.50" << "NIU" << "1.00";
    // The Turkish locale swaps the separators, using a comma for decimals and dots for thousands.
    // So 50 prints "0,50" and 500000 prints "5.000,00".
    QTest::newRow("half a piece, Turkish") << 0 << qint64(50) << qint64(500000) << true << "0,50" << "NIU"
                                           << "5.000,00";
    QTest::newRow("grams, Turkish") << 1 << qint64(123456) << qint64(123456789) << true << "1.234,56" << "GRM"
                                    << "1.234.567,89";
    // Zero and the smallest step (1 gives "0.01") must still print with two decimals.
    QTest::newRow("zero prints") << 1 << qint64(0) << qint64(0) << false << "0.00" << "GRM" << "0.00";
    QTest::newRow("one kuruş") << 1 << qint64(1) << qint64(5) << false << "0.01" << "GRM" << "0.05";
    // The C locale never groups digits, so 987654321012 must come out as "9876543210.12" with no
    // thousands separators.
    QTest::newRow("large, no grouping in C") << 1 << qint64(100) << qint64(987654321012) << false << "1.00" << "GRM"
                                             << "9876543210.12";
}

void TestInvoice::amounts()
{
    QFETCH(int, ct);
    QFETCH(qint64, at);
    QFETCH(qint64, pc);
    QFETCH(bool, turkish);
    InvoiceInfo info;
    // The locale chosen here decides the separators in all three strings, as the rows above show.
    // QLocale::c() gives a dot decimal and no grouping.
    info.locale = turkish ? QLocale(QLocale::Turkish, QLocale::Turkey) : QLocale::c();
    info.carat.ct = quint8(ct);
    info.carat.at = at;
    info.carat.pc = pc;
    QTEST(info.amount(), "amount");
    QTEST(info.unitCode(), "unitCode");
    QTEST(info.price(), "price");
}

void TestInvoice::amountInWords_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("words");
    // ntot spells the amount in Turkish between "Yalnız #" and "#". The integer part is read in
    // groups of three. When the decimals are not all zero, "Nokta" follows, and the two decimals
    // are read as one number: ".05" gives "Beş" and ".10" gives "On".
    QTest::newRow("1234.56") << "1234.56" << "Yalnız #Bin İki Yüz Otuz Dört Nokta Elli Altı Türk Lirası#";
    // When the decimals are all zero, "Nokta" and the fraction are left out entirely: "1000000.00"
    // is just "Bir Milyon Türk Lirası".
    QTest::newRow("1000000.00") << "1000000.00" << "Yalnız #Bir Milyon Türk Lirası#";
    QTest::newRow("100.05") << "100.05" << "Yalnız #Yüz Nokta Beş Türk Lirası#";
    QTest::newRow("0.00") << "0.00" << "Yalnız #Sıfır Türk Lirası#";
    QTest::newRow("5 without point") << "5" << "Yalnız #Beş Türk Lirası#";
    QTest::newRow("2000.10") << "2000.10" << "Yalnız #İki Bin Nokta On Türk Lirası#";
    // Only the thousands group drops a lone "Bir".
    QTest::newRow("1001001.00") << "1001001.00" << "Yalnız #Bir Milyon Bin Bir Türk Lirası#";
    // In the thousands group, only a lone one is dropped. Eleven thousand keeps both words, "On
    // Bir Bin", while a thousand on its own is just "Bin".
    QTest::newRow("11000.00") << "11000.00" << "Yalnız #On Bir Bin Türk Lirası#";
    // Eighteen nines run through every group name up to Katrilyon. This shows the largest group
    // ntot handles and that no group is skipped.
    QTest::newRow("999999999999999999.99")
        << "999999999999999999.99"
        << "Yalnız #Dokuz Yüz Doksan Dokuz Katrilyon Dokuz Yüz Doksan Dokuz Trilyon Dokuz Yüz Doksan Dokuz Milyar "
           "Dokuz Yüz Doksan Dokuz Milyon Dokuz Yüz Doksan Dokuz Bin Dokuz Yüz Doksan Dokuz Nokta Doksan Dokuz "
           "Türk Lirası#";
}

void TestInvoice::amountInWords()
{
    QFETCH(QString, amount);
    QTEST(Integration::ntot(amount), "words");
}

void TestInvoice::actionWords()
{
    // The list order is the enum order: each word must convert to the value equal to its index,
    // and actionWord must convert that value back to the same word.
    const QStringList words{"send", "send_draft", "cancel", "query", "pdf"};
    for (int i = 0; i < words.size(); ++i) {
        InvoiceAction action = InvoiceAction::Send;
        QVERIFY(Integration::actionFromWord(words[i], &action));
        QCOMPARE(int(action), i);
        QCOMPARE(Integration::actionWord(action), words[i]);
    }
    // The lookup is case-sensitive, so "Send" is not a known word. The test expects false even
    // when no output pointer is given.
    QVERIFY(!Integration::actionFromWord(QStringLiteral("Send"), nullptr));
}

void TestInvoice::preview_data()
{
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<bool>("gold");
    // The rate as a whole percent. preview derives the labour VAT and the totals from it, so the
    // text on the page must match the rate.
    QTest::addColumn<int>("vat");   // percent
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    // With gold at 0% and labour at 20%, the expected totals are 10.500,00 before VAT, 0,00 and
    // 100,00 VAT, and 10.600,00 payable. The buyer name must appear with &, < and > escaped and
    // blanks as &nbsp;, and the raw "<Veli>" must never appear.
    QTest::newRow("TCKN buyer, gold and labour")
        << qint64(12345678950LL) << true << 20
        << QStringList{"<b>SAYIN</b>", "TCKN: 12345678950", "EARSIVFATURA", "OZELMATRAH", "15-03-2024",
                       "Ali&nbsp;&amp;&nbsp;&lt;Veli&gt;&nbsp;Kuyumculuk", "4,05 Gr",
                       ">1</td><td>22 Ayar Altın Bilezik<", ">2</td><td>22 Ayar Bilezik İşçiliği<",
                       "2.469,13 TL", "%0,00", "10.000,00 TL", "%20,00", "100,00 TL",
                       "Mal Hizmet Toplam Tutarı</b></td><td align=\"right\">10.500,00 TL",
                       "Hesaplanan KDV(%0)</b></td><td align=\"right\">0,00 TL",
                       "Hesaplanan KDV(%20)</b></td><td align=\"right\">100,00 TL",
                       "Ödenecek Tutar</b></td><td align=\"right\">10.600,00 TL"}
        << QStringList{"<Veli>", "VKN: "};
    // Labour-only shows one line, quantity "2 Adet", and no second row. A ten-digit number is
    // labelled VKN with profile TEMELFATURA.
    QTest::newRow("VKN buyer, labour only")
        << qint64(1234567890LL) << false << 20
        << QStringList{"VKN: 1234567890", "TEMELFATURA", "2 Adet", ">1</td><td>22 Ayar Bilezik İşçiliği<",
                       "150,00 TL", "Vergiler Dahil Toplam Tutar</b></td><td align=\"right\">360,00 TL"}
        << QStringList{"TCKN: ", "22 Ayar Altın Bilezik", ">2</td>"};
    // A nine-digit number that passes as a tax number is shown padded to ten digits with its
    // leading zero. The unpadded form must not appear.
    QTest::newRow("VKN with a leading zero")
        << qint64(272912696) << false << 20 << QStringList{"VKN: 0272912696", "TEMELFATURA"}
        << QStringList{"TCKN: ", "VKN: 272912696"};
    // The rate shown is the one the VAT was computed with.
    QTest::newRow("VAT at 10 percent")
        << qint64(12345678950LL) << false << 10
        << QStringList{"%10,00", "Hesaplanan KDV(%10)</b></td><td align=\"right\">30,00 TL",
                       "Ödenecek Tutar</b></td><td align=\"right\">330,00 TL"}
        << QStringList{"%20"};
}

void TestInvoice::preview()
{
    QFETCH(qint64, ident);
    QFETCH(bool, gold);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    QFETCH(int, vat);
    // The name is padded and full of HTML markup, so every row also checks that the preview
    // escapes the buyer name.
    InvoiceInfo info = samples::info(ident, QStringLiteral("  Ali & <Veli> Kuyumculuk "),
                                     gold ? samples::gramSplit() : samples::labourOnlySplit());
    info.locale = QLocale(QLocale::Turkish, QLocale::Turkey);
    info.taxratio = Ratio(vat, 100);
    Carat &c = info.carat;
    // Recomputes the sample at the row's rate using integer division. At 20% the labour VAT
    // becomes a fifth of the labour amount, the total becomes gold plus labour plus VAT, and np
    // becomes the total less the VAT. Without this step, problem() would report a VAT mismatch for
    // the 10 percent row, as "VAT not at the ratio" in problems_data shows.
    c.lt = c.lp * vat / 100;
    c.pc = c.pp + c.lp + c.lt;
    c.np = c.pc - c.lt;
    QCOMPARE(info.problem(), QString());
    const QString html = Invoice::html(info);
    // The preview must be a complete HTML 4.01 Transitional page that declares UTF-8. A fragment
    // would fail here.
    QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"")));
    QVERIFY(html.contains(QLatin1String("charset=utf-8")));
    // QVERIFY2 names the text that was missing or present, so a failure points straight at the
    // wrong string.
    for (const QString &text : expected)
        QVERIFY2(html.contains(text), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!html.contains(text), qPrintable(text));
}

void TestInvoice::problems_data()
{
    // problem() returns one English message naming the fault and the offending value, or an empty
    // string when the invoice may be sent.
    QTest::addColumn<InvoiceInfo>("info");
    QTest::addColumn<QString>("problem");

    QTest::newRow("fine") << samples::info() << QString();
    // The same variable i is reset from samples::info() before each unrelated group, so one row's
    // change does not leak into the next. The seller rows are the exception: they deliberately
    // build on one another.
    InvoiceInfo i = samples::info();
    i.date = QStringLiteral("15.03.2024");
    // The date must be in yyyy-MM-dd form. The message quotes the rejected text, and an empty date
    // gives the message with nothing after the colon.
    QTest::newRow("date not yyyy-MM-dd") << i << "Invalid invoice date: 15.03.2024";
    i = samples::info();
    i.date.clear();
    QTest::newRow("no date") << i << "Invalid invoice date: ";
    QTest::newRow("no identity number") << samples::info(0) << "Invalid identity number: 0";
    // Nine digits are a tax number beginning with 0 when the ten digits pass the check.
    QTest::newRow("nine digits, no tax number") << samples::info(123456788) << "Invalid identity number: 123456788";
    QTest::newRow("tax number with a leading zero") << samples::info(272912696) << QString();
    QTest::newRow("twelve digits") << samples::info(123456789012LL) << "Invalid identity number: 123456789012";
    // 11111111111 is accepted. fromRow_data expects this number as the placeholder person when a
    // row's own number is invalid.
    QTest::newRow("placeholder person") << samples::info(11111111111LL) << QString();
    QTest::newRow("blank name") << samples::info(12345678950LL, QStringLiteral("  ")) << "Buyer name is empty";
    QTest::newRow("row without carats") << samples::info(12345678950LL, QStringLiteral("A B"), Carat())
                                        << "Invoice amount is zero";
    Carat c = samples::gramSplit();
    // A zero quantity is caught on its own, even though the amounts are still non-zero.
    c.at = 0;
    QTest::newRow("zero quantity") << samples::info(12345678950LL, QStringLiteral("A B"), c) << "Invoice quantity is zero";
    c = samples::gramSplit();
    // One unit more of labour VAT breaks the sum of the parts, and problem() reports that the
    // amounts do not add up.
    c.lt += 1;
    QTest::newRow("parts exceed total") << samples::info(12345678950LL, QStringLiteral("A B"), c)
                                        << "Invoice amounts do not add up";
    c = samples::labourOnlySplit();
    // Negative gold balanced by the same amount of extra labour keeps the total unchanged, yet it
    // is still refused. Each part must be non-negative as well as add up.
    c.pp = -100;
    c.lp += 100;
    QTest::newRow("negative gold") << samples::info(12345678950LL, QStringLiteral("A B"), c)
                                   << "Invoice amounts do not add up";

    // What GİB would refuse, or what would misstate the invoice.
    i = samples::info();
    i.company.TaxNo.clear();
    QTest::newRow("seller without tax number") << i << "Seller tax number is missing or invalid: ";
    i.company.TaxNo = QStringLiteral("12345-6789");
    // Anything other than ten or eleven digits is refused, and the message quotes the value
    // exactly as stored.
    QTest::newRow("seller tax number not a number") << i << "Seller tax number is missing or invalid: 12345-6789";
    i.company.TaxNo = QStringLiteral("123456789");
    QTest::newRow("seller tax number of nine digits") << i << "Seller tax number is missing or invalid: 123456789";
    i.company.TaxNo = QStringLiteral("0123456789");
    QTest::newRow("seller tax number with a leading zero") << i << QString();
    i.company.TaxNo = QStringLiteral("12345678950");
    QTest::newRow("seller with a personal number") << i << QString();
    // i still has the eleven-digit seller number from the row before, so this row tests a
    // personal-number seller whose last name is a single blank. A blank name counts as missing.
    i.company.LastName = QStringLiteral(" ");
    QTest::newRow("seller with a personal number, no last name")
        << i << "Seller with a personal number needs a first and a last name";
    i = samples::info();
    // The dates are built from the current day, so these rows hold on whatever day the test runs.
    // Tomorrow is refused and today is accepted.
    i.date = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    QTest::newRow("tomorrow") << i << "Invoice date is in the future: " + i.date;
    i.date = QDate::currentDate().toString(Qt::ISODate);
    QTest::newRow("today") << i << QString();
    // The boundary day: 2013-12-31 is refused and 2014-01-01 is accepted.
    i.date = QStringLiteral("2013-12-31");
    QTest::newRow("before e-Archive invoices") << i << "Invoice date is before e-Archive invoices began: 2013-12-31";
    i.date = QStringLiteral("2014-01-01");
    QTest::newRow("first day of e-Archive invoices") << i << QString();
    // A one-word name is refused for an eleven-digit number but accepted for a ten-digit one. The
    // message quotes the name with its surrounding blanks trimmed.
    QTest::newRow("one-word person") << samples::info(12345678950LL, QStringLiteral(" KUYUMCU "))
                                     << "Buyer with a personal number needs a first and a family name: KUYUMCU";
    QTest::newRow("one-word company") << samples::info(1234567890LL, QStringLiteral("KUYUMCU")) << QString();
    i = samples::info();
    i.taxratio = Ratio(10, 100);
    // The sample's labour VAT of 100.00 on 500.00 matches 20%. Setting the ratio to 10% makes it a
    // mismatch, and the message quotes both figures.
    QTest::newRow("VAT not at the ratio") << i << "Labour VAT 100.00 is not 10% of 500.00";
    // A default Ratio counts as not set. With the gold-only split and the ratio still unset, no
    // labour VAT is needed and the invoice passes.
    i.taxratio = Ratio();
    QTest::newRow("no VAT ratio") << i << "Labour VAT ratio is not set";
    i.carat = samples::goldOnlySplit();
    QTest::newRow("gold only needs no VAT ratio") << i << QString();
    i = samples::info();
    // Lowering the VAT and the total by one unit, and recomputing np, keeps the sum consistent.
    // Only the ratio check catches 99.99 against 100.00, which shows that check allows no rounding
    // slack.
    i.carat.lt -= 1;
    i.carat.pc -= 1;
    i.carat.np = i.carat.pc - i.carat.lt;
    QTest::newRow("VAT a kuruş short") << i << "Labour VAT 99.99 is not 20% of 500.00";
}

void TestInvoice::problems()
{
    QFETCH(InvoiceInfo, info);
    QTEST(info.problem(), "problem");
}

void TestInvoice::edmDocumentIsValidUbl_data()
{
    QTest::addColumn<InvoiceInfo>("info");
    QTest::addColumn<bool>("registered");

    // The rows cover gold and labour-only splits, eleven- and ten-digit buyers, registered and
    // unregistered answers, and descriptions present or absent. That fixes how many Notes and
    // InvoiceLines each document must carry.
    QTest::newRow("gold, TCKN, no description") << samples::info() << false;
    QTest::newRow("gold, VKN registered, description")
        << samples::info(1234567890LL, QStringLiteral("IŞIK KUYUMCULUK"), samples::gramSplit(),
                         QStringLiteral("KREDİ KARTI SATIŞI"))
        << true;
    QTest::newRow("labour only, TCKN") << samples::info(12345678950LL, QStringLiteral("ŞÜKRÜ ÖZ"), samples::labourOnlySplit())
                                       << false;
    QTest::newRow("labour only, VKN registered, description")
        << samples::info(1234567890LL, QStringLiteral("A"), samples::labourOnlySplit(), QStringLiteral("Çeyrek"))
        << true;
    // The buyer name carries markup, quotes and control characters. The description carries a
    // CDATA end, a comment start, a vertical tab and a forged closing tag. The document must stay
    // valid and the forged elements must not appear.
    QTest::newRow("markup and controls in every text")
        << samples::info(12345678950LL, QStringLiteral("Ali <b>&amp; \"Veli\"</b> 'X'\x01\x1f"), samples::gramSplit(),
                         QStringLiteral("]]> <!-- & \x0b </cbc:Note><cbc:ID>1</cbc:ID>"))
        << false;
    // A 20000-character description of a non-ASCII letter must still give a valid document.
    QTest::newRow("very long description") << samples::info(12345678950LL, QStringLiteral("ALİ VELİ"), samples::gramSplit(),
                                                            QString(20000, QChar(u'Ğ')))
                                           << false;
}

void TestInvoice::edmDocumentIsValidUbl()
{
    QFETCH(InvoiceInfo, info);
    QFETCH(bool, registered);
    // Checked first, so that a schema that failed to load is reported as such and not as an
    // invalid document.
    QVERIFY(schema.loaded());
    // Every row also gets markup in the seller name and a forged closing tag in the buyer address.
    // These fields are checked for escaping below.
    info.company.Company += QStringLiteral(" & <Ortakları>");
    info.customer.address = QStringLiteral("</cbc:BuildingName><x>");
    const QByteArray document = edmDocument(info, registered);
    const QStringList errors = schema.validate(document);
    // On failure this prints every schema error followed by the whole document.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n') + '\n' + QString::fromUtf8(document)));

    QDomDocument doc;
    // Parsed with namespace processing on, which texts and localName need.
    QVERIFY(doc.setContent(document, true));
    const QDomElement root = doc.documentElement();
    // A positive pp means a gold line in addition to labour, so the document has two lines with
    // IDs 1 and 2. A document without gold has one line.
    const bool gold = info.carat.pp > 0;
    QCOMPARE(texts(root, {"ProfileID"}), QStringList{registered ? "TEMELFATURA" : "EARSIVFATURA"});
    QCOMPARE(texts(root, {"LineCountNumeric"}), QStringList{gold ? "2" : "1"});
    QCOMPARE(texts(root, {"InvoiceLine", "ID"}), (gold ? QStringList{"1", "2"} : QStringList{"1"}));
    // The first Note is always the amount in words from ntot. A description adds exactly one
    // second Note, equal to xmlutil::clean of the description rather than to the raw text.
    const QStringList notes = texts(root, {"Note"});
    QCOMPARE(notes.size(), info.description.isEmpty() ? 1 : 2);
    QCOMPARE(notes.first(), Integration::ntot(info.price()));
    if (!info.description.isEmpty())
        QCOMPARE(notes.last(), xmlutil::clean(info.description));
    // After parsing, the address and seller name read back exactly as given. The markup was
    // therefore written as escaped text, not as elements.
    QCOMPARE(texts(root, {"AccountingCustomerParty", "Party", "PostalAddress", "BuildingName"}),
             QStringList{info.customer.address});
    QCOMPARE(texts(root, {"AccountingSupplierParty", "Party", "PartyName", "Name"}), QStringList{info.company.Company});
    // A registered buyer is named under PartyName. An unregistered one is named under Person.
    // Either way there is exactly one name, and the \x01 control character is gone.
    const QStringList buyerName = registered ? texts(root, {"AccountingCustomerParty", "Party", "PartyName", "Name"})
                                             : texts(root, {"AccountingCustomerParty", "Party", "Person", "FirstName"});
    QCOMPARE(buyerName.size(), 1);
    QVERIFY(!buyerName.first().contains(QChar(1)));
    // PayableAmount must equal price() in the C locale form used by the samples.
    QCOMPARE(texts(root, {"LegalMonetaryTotal", "PayableAmount"}), QStringList{info.price()});
}

// The checks themselves must see a broken document, or every pass means nothing.
void TestInvoice::checksCatchFaults()
{
    // The unregistered sample document must itself pass before the altered copies are tried.
    const QByteArray good = edmDocument(samples::info(), false);
    QVERIFY(schema.validate(good).isEmpty());
    QByteArray badDate = good;
    badDate.replace("<cbc:IssueDate>2024-03-15</cbc:IssueDate>", "<cbc:IssueDate>15.03.2024</cbc:IssueDate>");
    // QByteArray::replace does nothing when the text is not found. This check makes sure the copy
    // really changed, so a later failure means something.
    QVERIFY(badDate != good);
    QVERIFY(!schema.validate(badDate).isEmpty());
    QByteArray noCurrency = good;
    // Removing every currencyID attribute must make the document invalid.
    noCurrency.replace(" currencyID=\"TRY\"", "");
    QVERIFY(!schema.validate(noCurrency).isEmpty());

    // totalsDisagree reports amounts as integers in hundredths. Lowering TaxExclusiveAmount from
    // 10500.00 to 10000.00 gives "is 1000000, not 1050000". The inclusive check is then computed
    // from the altered base plus 10000 VAT, giving 1010000 against the document's 1060000.
    QCOMPARE(docs::totalsDisagree(good), QStringList());
    QByteArray goldAlone = good;
    goldAlone.replace(">10500.00</cbc:TaxExclusiveAmount>", ">10000.00</cbc:TaxExclusiveAmount>");
    QVERIFY(goldAlone != good);
    QCOMPARE(docs::totalsDisagree(goldAlone),
             (QStringList{"TaxExclusiveAmount is 1000000, not 1050000", "TaxInclusiveAmount is 1060000, not 1010000"}));
    QByteArray twentyPercent = good;
    // Changing a rate from 20 to 10 while leaving the amounts untouched must also be reported.
    // This shows the check ties the VAT amounts to the stated percent.
    twentyPercent.replace("<cbc:Percent>20</cbc:Percent>", "<cbc:Percent>10</cbc:Percent>");
    QVERIFY(!docs::totalsDisagree(twentyPercent).isEmpty());
}

void TestInvoice::buyerNameSplit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("family");
    // The last word is the family name and all the words before it form the first name. Extra
    // blanks around and between words disappear.
    QTest::newRow("three words") << "MEHMET ALİ YILMAZ" << "MEHMET ALİ" << "YILMAZ";
    QTest::newRow("two words") << "AYŞE IŞIK" << "AYŞE" << "IŞIK";
    QTest::newRow("blanks around and between") << " ALİ  VELİ " << "ALİ" << "VELİ";
}

// A person is named by first and family name, a company by its name as written, without
// stray blanks either way.
void TestInvoice::buyerNameSplit()
{
    QFETCH(QString, name);
    // The same name is first sent as an eleven-digit, unregistered person, which uses the Person
    // elements.
    const InvoiceInfo info = samples::info(12345678950LL, name);
    QDomDocument doc;
    QVERIFY(doc.setContent(edmDocument(info, false), true));
    QTEST(texts(doc.documentElement(), {"AccountingCustomerParty", "Party", "Person", "FirstName"}).value(0), "first");
    QTEST(texts(doc.documentElement(), {"AccountingCustomerParty", "Party", "Person", "FamilyName"}).value(0), "family");
    // Then the same name is sent as a ten-digit, registered company. The name must come out as one
    // PartyName joined by a single blank, so the padded row's double blank collapses.
    QVERIFY(doc.setContent(edmDocument(samples::info(1234567890LL, name), true), true));
    // QTEST above reads the columns by itself. These fetches are needed only for the joined
    // comparison below.
    QFETCH(QString, first);
    QFETCH(QString, family);
    QCOMPARE(texts(doc.documentElement(), {"AccountingCustomerParty", "Party", "PartyName", "Name"}).value(0),
             first + ' ' + family);
}

void TestInvoice::uyumsoftDocument_data()
{
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<bool>("gold");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("profile");
    // The scheme follows the length of the number. A ten-digit buyer gives TEMELFATURA and an
    // eleven-digit one gives EARSIVFATURA, with no registration lookup.
    QTest::newRow("VKN by size, gold") << qint64(1234567890LL) << true << "VKN" << "TEMELFATURA";
    QTest::newRow("TCKN, labour only") << qint64(12345678950LL) << false << "TCKN" << "EARSIVFATURA";
    QTest::newRow("VKN with a leading zero") << qint64(272912696) << false << "VKN" << "TEMELFATURA";
}

// The service's own wrapper around a UBL invoice in the schema's order; the service numbers
// the invoice and gives it its ETTN.
void TestInvoice::uyumsoftDocument()
{
    QFETCH(qint64, ident);
    QFETCH(bool, gold);
    QFETCH(QString, scheme);
    const InvoiceInfo info = samples::info(ident, QStringLiteral("ALİ & VELİ <AŞ>"),
                                           gold ? samples::gramSplit() : samples::labourOnlySplit());
    QDomDocument doc;
    QString error;
    // The parse error text is printed when the written XML is not well-formed.
    QVERIFY2(doc.setContent(uyumsoftXml(info), true, &error), qPrintable(error));
    const QDomElement wrapper = doc.documentElement();
    // The root is the service's InvoiceInfo wrapper. Its first child must be an Invoice in no
    // namespace.
    QCOMPARE(wrapper.localName(), QString("InvoiceInfo"));
    const QDomElement invoice = wrapper.firstChildElement();
    QCOMPARE(invoice.localName(), QString("Invoice"));
    QVERIFY(invoice.namespaceURI().isEmpty());

    // The fixed header sequence, with TaxTotal appearing twice, must come first. After it come
    // only InvoiceLines: two with gold, one without.
    const QStringList header{"UBLVersionID", "CustomizationID", "ProfileID", "CopyIndicator", "IssueDate",
                             "IssueTime", "InvoiceTypeCode", "Note", "DocumentCurrencyCode", "LineCountNumeric",
                             "AccountingSupplierParty", "AccountingCustomerParty", "TaxTotal", "TaxTotal",
                             "LegalMonetaryTotal"};
    QStringList order = childNames(invoice);
    QCOMPARE(order.mid(0, header.size()), header);
    QCOMPARE(order.mid(header.size()), (gold ? QStringList{"InvoiceLine", "InvoiceLine"} : QStringList{"InvoiceLine"}));
    QTEST(texts(invoice, {"ProfileID"}).value(0), "profile");

    // The seller's identifications come from the sample seller in this order, and one of them is
    // empty. texts keeps the empty one, so the count is four.
    QCOMPARE(texts(invoice, {"AccountingSupplierParty", "Party", "PartyIdentification", "ID"}),
             (QStringList{"1234567890", "0123456789000015", "", "54321"}));
    QCOMPARE(texts(invoice, {"AccountingSupplierParty", "Party", "Person", "FamilyName"}), QStringList{"Işık"});
    // elementsByTagNameNS with cac finds the buyer party even though the wrapping Invoice has no
    // namespace.
    const QDomElement buyer = invoice.elementsByTagNameNS(cac, QStringLiteral("AccountingCustomerParty")).at(0).toElement()
                                  .firstChildElement();
    const QStringList parts = childNames(buyer);
    // A VKN buyer has PartyName and no Person. A TCKN buyer has no PartyName and ends with Person.
    // The other elements keep the same order.
    QCOMPARE(parts, scheme == "VKN"
                        ? (QStringList{"PartyIdentification", "PartyName", "PostalAddress", "PartyTaxScheme", "Contact"})
                        : (QStringList{"PartyIdentification", "PostalAddress", "PartyTaxScheme", "Contact", "Person"}));
    QCOMPARE(buyer.elementsByTagNameNS(cbc, QStringLiteral("ID")).at(0).toElement().attribute("schemeID"), scheme);
    // A tax number is sent with its ten digits, a leading 0 included.
    QCOMPARE(buyer.elementsByTagNameNS(cbc, QStringLiteral("ID")).at(0).toElement().text(),
             scheme == "VKN" ? QStringLiteral("%1").arg(ident, 10, 10, QLatin1Char('0')) : QString::number(ident));
    QCOMPARE(texts(buyer, {"Contact", "Telephone"}), QStringList{info.customer.phone});
    if (scheme == "VKN")
        QCOMPARE(texts(buyer, {"PartyName", "Name"}), QStringList{"ALİ & VELİ <AŞ>"});
}

void TestInvoice::documents_data()
{
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<InvoiceInfo>("info");
    QTest::addColumn<bool>("registered");   // asked of EDM
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QStringList>("quantities");
    QTest::addColumn<QString>("percent");

    const InvoiceInfo person = samples::info(12345678950LL, QStringLiteral("MEHMET ALİ YILMAZ"));
    const InvoiceInfo unregistered = samples::info(9876543210LL, QStringLiteral("ÖRNEK KUYUMCULUK LTD. ŞTİ."));
    const InvoiceInfo registered = samples::info(1234567890LL, QStringLiteral("IŞIK KUYUMCULUK"));
    const InvoiceInfo registeredPerson = samples::info(10000000146LL, QStringLiteral("AYŞE DEMİR"));
    // Takes the InfoInfo by value, so each use gets a copy with the split replaced and the shared
    // sample stays unchanged.
    const auto with = [](InvoiceInfo info, const Carat &carat) {
        info.carat = carat;
        return info;
    };
    InvoiceInfo tenPercent = with(person, samples::labourOnlySplit());
    // A 10% labour ratio with the labour-only split. The two amounts are set to 3000 and 33000 so
    // the parts add up at that rate, and documents() requires problem() to be empty.
    tenPercent.taxratio = Ratio(10, 100);
    tenPercent.carat.lt = 3000;
    tenPercent.carat.pc = 33000;
    // A one-word name passes with a ten-digit number, so it is sent as a company.
    const InvoiceInfo oneWord = samples::info(9876543210LL, QStringLiteral("KUYUMCU"), samples::labourOnlySplit());
    InvoiceInfo personalSeller = person;   // a sole proprietor sells under a personal number
    personalSeller.company.TaxNo = QStringLiteral("12345678950");
    InvoiceInfo leadingZeroSeller = person;
    leadingZeroSeller.company.TaxNo = QStringLiteral("0123456789");

    struct Kind
    {
        const char *name;
        InvoiceInfo info;
        bool registered;
        const char *edmProfile;
        const char *scheme;
        QStringList quantities;
        const char *percent;
    };
    // Each kind becomes two rows, one per service. quantities lists InvoicedQuantity per line: one
    // entry for labour-only splits and two otherwise. percent is the labour rate.
    const QList<Kind> kinds{
        {"person", person, false, "EARSIVFATURA", "TCKN", {"4.05", "4.05"}, "20"},
        {"unregistered company", unregistered, false, "EARSIVFATURA", "VKN", {"4.05", "4.05"}, "20"},
        {"registered company", registered, true, "TEMELFATURA", "VKN", {"4.05", "4.05"}, "20"},
        {"registered person", registeredPerson, true, "TEMELFATURA", "TCKN", {"4.05", "4.05"}, "20"},
        {"company VKN with a leading zero", samples::info(272912696, QStringLiteral("ULUDERE KUYUMCULUK")), true,
         "TEMELFATURA", "VKN", {"4.05", "4.05"}, "20"},
        {"labour only", with(person, samples::labourOnlySplit()), false, "EARSIVFATURA", "TCKN", {"2"}, "20"},
        {"gold only", with(person, samples::goldOnlySplit()), false, "EARSIVFATURA", "TCKN", {"4.05", "4.05"}, "20"},
        {"pieces", with(person, samples::pieceSplit()), false, "EARSIVFATURA", "TCKN", {"3", "3"}, "20"},
        {"half pieces", with(person, samples::halfPieceSplit()), false, "EARSIVFATURA", "TCKN", {"2.50", "2.50"}, "20"},
        {"VAT at 10 percent", tenPercent, false, "EARSIVFATURA", "TCKN", {"2"}, "10"},
        {"one-word company name", oneWord, false, "EARSIVFATURA", "VKN", {"2"}, "20"},
        {"seller with a personal number", personalSeller, false, "EARSIVFATURA", "TCKN", {"4.05", "4.05"}, "20"},
        {"seller VKN with a leading zero", leadingZeroSeller, false, "EARSIVFATURA", "TCKN", {"4.05", "4.05"}, "20"},
    };
    for (const Kind &k : kinds) {
        QTest::addRow("EDM, %s", k.name) << "EDM" << k.info << k.registered << k.edmProfile << k.scheme << k.quantities
                                         << k.percent;
        // Without a registration check the number decides: persons are almost never
        // registered e-invoice users, companies are sent as e-invoices.
        const char *byNumber = QLatin1String(k.scheme) == QLatin1String("TCKN") ? "EARSIVFATURA" : "TEMELFATURA";
        // Only the EDM path asks about registration, so the Uyumsoft rows always pass false and
        // take the profile that depends on the number.
        QTest::addRow("Uyumsoft, %s", k.name) << "Uyumsoft" << k.info << false << byNumber << k.scheme << k.quantities
                                              << k.percent;
    }
}

// Every kind of buyer and split, from both services: the identification follows the
// number, the amounts agree with each other and the document is valid UBL.
void TestInvoice::documents()
{
    QFETCH(QString, integrator);
    QFETCH(InvoiceInfo, info);
    QFETCH(bool, registered);
    QFETCH(QString, scheme);
    QFETCH(QString, percent);
    // Every row must be an invoice problem() accepts; otherwise a document failure would test
    // nothing.
    QCOMPARE(info.problem(), QString());
    // Uyumsoft documents are checked in their issued form, the same bytes gib was given.
    const QByteArray document = integrator == QLatin1String("EDM") ? edmDocument(info, registered) : uyumsoftIssued(info);
    const QStringList errors = schema.validate(document);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n') + '\n' + QString::fromUtf8(document)));
    const QStringList disagreements = docs::totalsDisagree(document);
    QVERIFY2(disagreements.isEmpty(), qPrintable(disagreements.join('\n') + '\n' + QString::fromUtf8(document)));

    QDomDocument doc;
    QVERIFY(doc.setContent(document, true));
    const QDomElement root = doc.documentElement();
    QTEST(texts(root, {"ProfileID"}).value(0), "profile");
    QTEST(texts(root, {"InvoiceLine", "InvoicedQuantity"}), "quantities");
    // The header always carries a 0% subtotal followed by the labour rate, even for labour-only
    // rows. The last line's own subtotal carries the labour rate.
    QCOMPARE(texts(root, {"TaxTotal", "TaxSubtotal", "Percent"}), (QStringList{"0", percent}));
    QCOMPARE(texts(root, {"InvoiceLine", "TaxTotal", "TaxSubtotal", "Percent"}).last(), percent);

    // The seller's first identification is the tax number exactly as stored, with a leading zero
    // or an eleven-digit personal number kept.
    QCOMPARE(texts(root, {"AccountingSupplierParty", "Party", "PartyIdentification", "ID"}).value(0),
             info.company.TaxNo);
    const QStringList buyer{"AccountingCustomerParty", "Party"};
    const QDomElement id = doc.elementsByTagNameNS(cac, "AccountingCustomerParty").at(0).toElement()
                               .elementsByTagNameNS(cbc, "ID").at(0).toElement();
    QCOMPARE(id.attribute("schemeID"), scheme);
    // The buyer's number is padded with zeros to ten digits for VKN and eleven for TCKN. For
    // example, 272912696 becomes 0272912696.
    QCOMPARE(id.text(), QString::number(info.customer.ident).rightJustified(scheme == "VKN" ? 10 : 11, '0'));
    if (scheme == QLatin1String("VKN")) {
        // A company keeps its name exactly as given and has no Person. For a person, PartyName is
        // absent and the family name is the last blank-separated word.
        QCOMPARE(texts(root, buyer + QStringList{"PartyName", "Name"}), QStringList{info.customer.name});
        QVERIFY(texts(root, buyer + QStringList{"Person"}).isEmpty());
    } else {
        QVERIFY(texts(root, buyer + QStringList{"PartyName"}).isEmpty());
        const QStringList words = info.customer.name.split(' ');
        QCOMPARE(texts(root, buyer + QStringList{"Person", "FamilyName"}), QStringList{words.last()});
    }
}

// A user with two carat lines and a customer directory, and rows paid by its buyers.
struct RowFixture
{
    // user is built from fx's configuration. This works only because fx is declared before user
    // and is therefore constructed first. A failed QVERIFY in this constructor records the failure
    // and returns early.
    RowFixture() : user(fx.config.get(), 3)
    {
        user.name = QStringLiteral("kestrel");
        user.pass = QStringLiteral("gizli");
        user.company = samples::seller();
        CaratConfig bracelet;
        bracelet.index = 1;
        bracelet.cname = QStringLiteral("22 Ayar");
        bracelet.pname = QStringLiteral("22 Ayar Altın Bilezik");
        bracelet.lname = QStringLiteral("22 Ayar Bilezik İşçiliği");
        bracelet.ctype = 1;
        // This carat line has neither product nor labour names. The rows that select the second
        // split expect the generic names Altın and İşçilik.
        CaratConfig coin;   // a line whose product and labour names were never filled in
        coin.index = 2;
        coin.cname = QStringLiteral("Çeyrek");
        user.carats = CaratConfigList{bracelet, coin};
        user.carats.pad();

        // The directory stores this company under an older name. fromRow expects the row's payer
        // name to win while the other fields come from here.
        CustomerInfo known;   // stored under the name the shop once typed
        known.ident = 1234567890LL;
        known.name = QStringLiteral("Işık Kuyumculuk Eski Ünvan");
        known.city = QStringLiteral("Ankara");
        known.district = QStringLiteral("Çankaya");
        known.taxoffice = QStringLiteral("Kavaklıdere");
        known.country = QStringLiteral("Azerbaycan");
        known.address = QStringLiteral("Tunalı Hilmi Cd. 5");
        known.phone = QStringLiteral("0312 000 00 00");
        QVERIFY(user.customers().addCustomer(known, true));
        // A directory entry with only a city. fromRow expects the missing country to read Türkiye
        // and the other fields to stay empty.
        CustomerInfo noCountry;
        noCountry.ident = 12345678950LL;
        noCountry.name = QStringLiteral("MEHMET ALİ YILMAZ");
        noCountry.city = QStringLiteral("Bursa");
        QVERIFY(user.customers().addCustomer(noCountry, true));
    }

    // A null name leaves names and scores unset, giving a row with no payer. An empty but non-null
    // name would still be added.
    Row row(qint64 ident, const QByteArray &name, int selected) const
    {
        // Row takes a non-const User pointer, hence the cast inside this const member.
        Row r(const_cast<User *>(&user));
        r.date = "2024-03-15";
        r.note = QStringLiteral("KREDİ KARTI SATIŞI");
        if (!name.isNull()) {
            r.names = {name};
            r.scores = {0};
        }
        r.setIdent(ident);
        // Two candidate splits. selected picks which one is the row's chosen split, and its ci
        // becomes the row's caratId.
        r.carats = CaratList{samples::gramSplit(), samples::labourOnlySplit()};
        r.caratIndex = selected;
        r.caratId = r.carats.at(selected).ci;
        return r;
    }

    // Must stay declared before user, which reads fx.config while being constructed.
    IntegratorFixture fx;
    User user;
};

void TestInvoice::fromRow_data()
{
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<QByteArray>("payer");
    QTest::addColumn<int>("selected");
    // name, city, district, tax office, country, address, phone
    QTest::addColumn<QStringList>("buyer");
    QTest::addColumn<QStringList>("lineNames");
    QTest::addColumn<QString>("amount");   // Turkish locale
    QTest::addColumn<QStringList>("preview");

    // A buyer who is not in the directory takes the seller's city, district, country and address,
    // with an empty tax office and phone. Prepending the payer name gives the seven buyer fields.
    const QStringList sellerPlace{"İstanbul", "Fatih", "", "Türkiye", "Kapalıçarşı Kalpakçılar Cd. No: 12", ""};
    QTest::newRow("grams, person not in the directory")
        << qint64(10000000146LL) << QByteArray("AYSE DEMIR") << 0 << (QStringList{"AYSE DEMIR"} + sellerPlace)
        << QStringList{"22 Ayar Altın Bilezik", "22 Ayar Bilezik İşçiliği"} << "4,05"
        << QStringList{"TCKN: 10000000146", "EARSIVFATURA", "4,05 Gr", ">1</td><td>22 Ayar Altın Bilezik<",
                       ">2</td><td>22 Ayar Bilezik İşçiliği<"};
    // The directory match supplies every field except the name, which comes from the payer named
    // on the row.
    QTest::newRow("pieces, company in the directory under another name")
        << qint64(1234567890LL) << QByteArray("ISIK KUYUMCULUK") << 1
        << QStringList{"ISIK KUYUMCULUK", "Ankara", "Çankaya", "Kavaklıdere", "Azerbaycan", "Tunalı Hilmi Cd. 5",
                       "0312 000 00 00"}
        << QStringList{"Altın", "İşçilik"} << "2"
        << QStringList{"VKN: 1234567890", "TEMELFATURA", "2 Adet", ">1</td><td>İşçilik<"};
    QTest::newRow("directory entry without a country")
        << qint64(12345678950LL) << QByteArray("MEHMET ALI YILMAZ") << 0
        << QStringList{"MEHMET ALI YILMAZ", "Bursa", "", "", "Türkiye", "", ""}
        << QStringList{"22 Ayar Altın Bilezik", "22 Ayar Bilezik İşçiliği"} << "4,05"
        << QStringList{"TCKN: 12345678950"};
    // The directory's own name does not stand in for a payer the statement did not name.
    QTest::newRow("row without a name, directory hit")
        << qint64(1234567890LL) << QByteArray() << 1
        << QStringList{"", "Ankara", "Çankaya", "Kavaklıdere", "Azerbaycan", "Tunalı Hilmi Cd. 5", "0312 000 00 00"}
        << QStringList{"Altın", "İşçilik"} << "2" << QStringList{"VKN: 1234567890"};
    // An invalid number becomes the placeholder person, which no directory entry matches.
    QTest::newRow("invalid number")
        << qint64(1234567891LL) << QByteArray("ALI VELI") << 0 << (QStringList{"ALI VELI"} + sellerPlace)
        << QStringList{"22 Ayar Altın Bilezik", "22 Ayar Bilezik İşçiliği"} << "4,05"
        << QStringList{"TCKN: 11111111111"};
}

void TestInvoice::fromRow()
{
    QFETCH(qint64, ident);
    QFETCH(QByteArray, payer);
    QFETCH(int, selected);
    QFETCH(QStringList, buyer);
    QFETCH(QStringList, lineNames);
    QFETCH(QStringList, preview);

    RowFixture f;
    const Row row = f.row(ident, payer, selected);
    // Built with the Turkish locale so the amount and preview use the Turkish separators.
    const InvoiceInfo info(&f.user, row, QLocale(QLocale::Turkish, QLocale::Turkey));
    QCOMPARE(info.date, QString("2024-03-15"));
    QCOMPARE(info.description, QString("KREDİ KARTI SATIŞI"));
    QCOMPARE(info.userName, QString("kestrel"));
    QCOMPARE(info.password, QString("gizli"));
    QCOMPARE(info.company.TaxNo, samples::seller().TaxNo);
    QCOMPARE(info.carat.ci, row.carats.at(selected).ci);
    QCOMPARE(info.carat.pc, row.carats.at(selected).pc);
    QCOMPARE(info.customer.ident, row.ident());
    const CustomerInfo &c = info.customer;
    QCOMPARE((QStringList{c.name, c.city, c.district, c.taxoffice, c.country, c.address, c.phone}), buyer);
    QCOMPARE((QStringList{info.line.pname, info.line.lname}), lineNames);
    QTEST(info.amount(), "amount");

    const QString html = Invoice::html(info);
    for (const QString &text : preview)
        QVERIFY2(html.contains(text), qPrintable(text));
    // A second line appears in the preview exactly when the selected split has gold.
    QCOMPARE(html.contains(QLatin1String(">2</td>")), row.carats.at(selected).pp > 0);

    // Built for an integrator, the same row makes a document the schema accepts.
    if (!payer.isEmpty()) {
        // Rebuilt in the C locale for sending. Only the ten-digit directory company is treated as
        // registered. Rows without a payer are not sent.
        const InvoiceInfo sent(&f.user, row, QLocale::c());
        QCOMPARE(sent.problem(), QString());
        const QStringList errors = schema.validate(edmDocument(sent, ident == 1234567890LL));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }
}

void TestInvoice::fromRowWithoutCandidates()
{
    RowFixture f;
    Row row = f.row(10000000146LL, "AYSE DEMIR", 0);
    // With no candidate splits left, the invoice takes a zero total, keeps the payer name, and is
    // refused as a zero amount.
    row.carats.clear();   // a locked row after reset
    const InvoiceInfo info(&f.user, row, QLocale::c());
    QCOMPARE(info.carat.pc, qint64(0));
    QCOMPARE(info.customer.name, QString("AYSE DEMIR"));
    QCOMPARE(info.problem(), QString("Invoice amount is zero"));
}

// GİB's rules, run once over every document the functions above kept, each under the rule
// set of its profile. One broken document shows the rules still see a fault.
void TestInvoice::gibRulesJudgeEveryDocument()
{
    // Relabelling an eleven-digit number as a VKN must give at least one rule failure mentioning
    // VKN, which shows the rules still run.
    QByteArray broken = edmDocument(samples::info(), false);
    broken.replace("schemeID=\"TCKN\">12345678950<", "schemeID=\"VKN\">12345678950<");
    const QString brokenName = QStringLiteral("a person written as a company");
    gib.add(brokenName, broken);
    // Both rule sets must be present, so the earlier slots must have kept both e-Archive and
    // e-invoice documents.
    QVERIFY(gib.types().contains("earchive") && gib.types().contains("efatura"));

    QString error;
    QHash<QString, QStringList> failures = gib.run(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // take removes the broken document's failures, so any failure still left belongs to a document
    // the tests expected to be good.
    const QStringList seen = failures.take(brokenName);
    QVERIFY2(seen.join('\n').contains(QLatin1String("VKN")), qPrintable(seen.join('\n')));
    QVERIFY2(failures.isEmpty(), qPrintable(GibRules::describe(failures)));
}

// QTEST_MAIN supplies main: it creates the application object and runs the slots in declaration
// order.
QTEST_MAIN(TestInvoice)
#include "tst_invoice.moc"
