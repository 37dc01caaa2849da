// Payers' names as banks print them, read with the shipped word lists and names: the
// account holder written another way than in the header, reversals, one-letter words of
// company names, a sender written twice, a note after the name. Each row is one credit
// line the way the file readers hand it over ("d.m.yyyy|field|...").

#include "common/testdata.h"
#include "config/config.h"
#include "parser/accountparser.h"

#include <QTest>

#include <memory>

namespace {

// The names a row offers and what becomes of it: a sale, the holder's own money set
// aside, or invalid (not offered).
QByteArray verdict(const Row &row)
{
    const char *what = row.excluded && row.filtered ? "own" : row.invalid ? "invalid" : "sale";
    return row.names.join(',') + '|' + what;
}

const QByteArray amounts = "|45.000,00|345.000,00\n";

} // namespace

class tst_PayerNames : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<Config> config;

    void check();
    void addRow(const char *name, const QByteArray &header, const QByteArray &line, const QByteArray &expected)
    {
        QTest::newRow(name) << header << line << expected;
    }
    static void addColumns()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
    }

private Q_SLOTS:
    void initTestCase()
    {
        data = std::make_unique<TestDataDir>();
        config = std::make_unique<Config>(false);
        QVERIFY(config->ok);
    }
    void cleanupTestCase()
    {
        config.reset();
        data.reset();
    }

    void holderWrittenOtherwise_data();
    void holderWrittenOtherwise() { check(); }
    void holderAfterPayer_data();
    void holderAfterPayer() { check(); }
    void reversals_data();
    void reversals() { check(); }
    void oneLetterWords_data();
    void oneLetterWords() { check(); }
    void senderTwice_data();
    void senderTwice() { check(); }
    void noteAfterName_data();
    void noteAfterName() { check(); }
};

void tst_PayerNames::check()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    AccountParser parser(&config->localUser);
    parser.readHeader(header);
    const QList<Row> rows = parser.parseText(line);
    QCOMPARE(rows.size(), 1);
    // An expected value without names compares only what becomes of the row.
    const QByteArray found = verdict(rows.first());
    QCOMPARE(expected.contains('|') ? found : found.mid(found.lastIndexOf('|') + 1), expected);
}

// The header abbreviates the holder, the credit writes it out, or the other way round;
// transfers between the holder's own accounts are no sale.
void tst_PayerNames::holderWrittenOtherwise_data()
{
    addColumns();
    const QByteArray shortHeader = "Hesap Sahibi|ORNEK DMR CELIK SAN VE TIC LTD STI\n";
    const QByteArray fullHeader = "Unvani|ORNEK DEMIR CELIK SANAYI VE TICARET LIMITED SIRKETI\n";
    const QByteArray own = "ORNEK DMR CELIK SAN VE TIC LTD STI|own";
    addRow("written out in full", shortHeader,
           "03.11.2025|FAST|ORNEK DEMIR CELIK SANAYI VE TICARET LIMITED SIRKETI" + amounts, own);
    addRow("with dots", shortHeader, "03.11.2025|EFT|ORNEK DEMIR CELIK SAN.VE TIC.LTD.STI." + amounts, own);
    addRow("cut inside a word", shortHeader, "03.11.2025|EFT|ORNEK DEMIR CELIK SANAYI VE TICARET L" + amounts, own);
    addRow("cut after two words", shortHeader, "03.11.2025|FAST|ORNEK DEMIR" + amounts, own);
    addRow("glued to the next word", shortHeader, "03.11.2025|FAST|ORNEK DEMIR CELIKSANA" + amounts, own);
    addRow("glued and whole", shortHeader, "03.11.2025|FAST|ORNEK DEMIR CELIKSANAYI VE TICARET LTD STI" + amounts,
           own);
    addRow("abbreviated in the credit", fullHeader, "03.11.2025|FAST|ORNEK DMR CELIK SAN VE TIC LTD STI" + amounts,
           "ORNEK DEMIR CELIK SANAYI VE TICARET LIMITED SIRKETI|own");
    addRow("the bank's channel words around it", "Hesap Sahibi|OZGUVEN KUY SAN VE TIC LTD STI\n",
           "07.11.2025|Is Cep|241.977,00|621.607,38|FAST|OZGUVEN KUYUMCULUK SANAYI VE TICARET LIMITED SIRKETI|0062\n",
           "OZGUVEN KUY SAN VE TIC LTD STI|own");
    addRow("anonim sirketi as A.S.", "Musteri Unvani|KORUK KUYUMCULUK ANONIM SIRKETI\n",
           "03.11.2025|GELEN EFT|KORUK KUYUMCULUK A.S." + amounts, "KORUK KUYUMCULUK ANONIM SIRKETI|own");
    addRow("header cut, credit in full", "Hesap Sahibi|ORNEK DEMIR CELIK SANAYI VE TIC\n",
           "03.11.2025|FAST|ORNEK DEMIR CELIK SANAYI VE TICARET LIMITED SIRKETI" + amounts,
           "ORNEK DEMIR CELIK SANAYI VE TIC|own");
    // Another company or person that only begins like the holder is a customer.
    addRow("another company of the same first words", shortHeader,
           "03.11.2025|FAST|ORNEK DEMIR INSAAT LTD STI" + amounts, "ORNEK DEMIR INSAAT LTD STI|sale");
    addRow("a longer word is no consonant form", shortHeader,
           "03.11.2025|FAST|ORNEK DEMIRCILIK LTD STI" + amounts, "ORNEK DEMIRCILIK LTD STI|sale");
    addRow("a person's longer surname", "Sayin|AYSE DEMIR\n", "03.11.2025|GELEN FAST|AYSE DEMIRCI" + amounts,
           "AYSE DEMIRCI|sale");
}

// The bank appends the holder (the recipient) to the sender: the holder's words are no
// part of the payer.
void tst_PayerNames::holderAfterPayer_data()
{
    addColumns();
    const QByteArray header = "Hesap Sahibi|ORNEK DMR CELIK SAN VE TIC LTD STI\n";
    addRow("company, holder cut", header,
           "04.11.2025|FAST|A.B.K. MAKINA ELEKTRIK MUHENDISLIK SANAYI VE TICARET ORNEK DEMIR" + amounts,
           "A B K MAKINA ELEKTRIK MUHENDISLIK SANAYI VE TICARET|sale");
    addRow("company, the holder's first words only", "Hesap Sahibi|AKMERCAN GIDA SAN VE TIC LTD STI\n",
           "16.11.2025|FAST GELEN|DEMIRKAPI OTOMOTIV YEDEK PARCA SANAYI VE TICARET LIMITED SIRKETI AKMERCAN GIDA|cari"
               + amounts,
           "DEMIRKAPI OTOMOTIV YEDEK PARCA SANAYI VE TICARET LIMITED SIRKETI|sale");
    addRow("person, holder whole", header, "04.11.2025|GELEN FAST|NESRIN KOCAK ORNEK DMR CELIK SAN VE TIC LTD STI" + amounts,
           "NESRIN KOCAK|sale");
    addRow("person, holder written out", header,
           "04.11.2025|EFT|TAYFUN ERDEM ORNEK DEMIR CELIK SANAYI VE TICARET LIMITED SIRKETI" + amounts,
           "TAYFUN ERDEM|sale");
}

// The bank undoing the holder's own transfer or its fee: no sale, whoever it names.
void tst_PayerNames::reversals_data()
{
    addColumns();
    addRow("ters islem with a person", QByteArray(),
           "05.11.2025|TERS ISLEM - 7777/MBL-1234567-Ayse Kaya-Kasim avans odemesi" + amounts,
           "invalid");
    addRow("ters kayit of a fee", QByteArray(), "05.11.2025|EFT UCRETI TERS KAYIT|Levent Aslan" + amounts,
           "invalid");
    addRow("storno", QByteArray(), "05.11.2025|STORNO|FAST|Derya Polat kira" + amounts,
           "invalid");
}

// Initials and one-letter words belong to a company's name; a word the bank cut in two
// is read to the name's end, and joined again when the two halves make a known word.
void tst_PayerNames::oneLetterWords_data()
{
    addColumns();
    addRow("a leading letter", QByteArray(),
           "06.11.2025|EFT|K DOKUM METAL KALIP SEKILLENDIRME SANAYI VE TICARET L" + amounts,
           "K DOKUM METAL KALIP SEKILLENDIRME SANAYI VE TICARET|sale");
    addRow("dotted initials", QByteArray(), "06.11.2025|FAST|A.B.K. MAKINA ELEKTRIK SANAYI VE TICARET LTD STI" + amounts,
           "A B K MAKINA ELEKTRIK SANAYI VE TICARET LTD STI|sale");
    addRow("a word cut in two", QByteArray(),
           "07.11.2025|FAST|SELVI TURIZM TASIMACILIK INSAA T GIDA SANAYI TIC" + amounts,
           "SELVI TURIZM TASIMACILIK INSAAT GIDA SANAYI TIC|sale");
    addRow("a cut of an unknown word", QByteArray(),
           "07.11.2025|FAST|CINARALTI MADENCILI K INSAAT OTOMOTIV SANAYI TIC" + amounts,
           "CINARALTI MADENCILIK INSAAT OTOMOTIV SANAYI TIC|sale");
    addRow("a word cut into two longer parts", QByteArray(), "07.11.2025|FAST|CINAR YAPI MALZEMELERI TICAR ET LTD STI" + amounts,
           "CINAR YAPI MALZEMELERI TICARET LTD STI|sale");
    addRow("a letter after a known word stays", QByteArray(), "07.11.2025|FAST|KARACA K INSAAT LTD STI" + amounts,
           "KARACA K INSAAT LTD STI|sale");
    // A person's name keeps no stray letter.
    addRow("a letter before a person", QByteArray(), "06.11.2025|GELEN FAST|M SEDA KORKMAZ" + amounts,
           "SEDA KORKMAZ|sale");
}

// A sender written again, whole, cut or abbreviated, is one payer.
void tst_PayerNames::senderTwice_data()
{
    addColumns();
    addRow("company, the copy cut", QByteArray(),
           "08.11.2025|FAST|MRT KAPI SISTEMLERI URETIM VE DAGITIM SAN VE TIC MRT KAPI" + amounts,
           "MRT KAPI SISTEMLERI URETIM VE DAGITIM SAN VE TIC|sale");
    addRow("person, then the bank's name cut", QByteArray(), "09.11.2025|FAST|ELIF SOYLU ELIF SOYLU TURKIYE I" + amounts,
           "ELIF SOYLU|sale");
    addRow("company, the copy abbreviated", QByteArray(),
           "10.11.2025|EFT|KARTAL GIDA SANAYI VE TICARET LIMITED SIRKETI KARTAL GIDA SAN VE TIC LTD STI NIN" + amounts,
           "KARTAL GIDA SANAYI VE TICARET LIMITED SIRKETI|sale");
    // A word met twice inside one name is no repeat of the name.
    addRow("a word twice inside a name", QByteArray(),
           "10.11.2025|FAST|DEMIR CELIK DEMIR DOKUM SANAYI VE TICARET LTD STI" + amounts,
           "DEMIR CELIK DEMIR DOKUM SANAYI VE TICARET LTD STI|sale");
}

// After a company's legal form a note follows; its words are no second name.
void tst_PayerNames::noteAfterName_data()
{
    addColumns();
    addRow("parcel and land", QByteArray(),
           "11.11.2025|EFT|YILDIZTEPE END. UR. SAN. VE TIC. LTD STI 12 ADA 7 PARSEL KAPORA ARSA ICIN" + amounts,
           "YILDIZTEPE END UR SAN VE TIC LTD STI|sale");
    addRow("abbreviations with dots", QByteArray(),
           "11.11.2025|GELEN FAST|OZGUVEN OTO. YED. PAR. SAN. VE TIC. LTD. STI. 14 ADA 9 PARSEL KAPORA ARSA ICIN" + amounts,
           "OZGUVEN OTO YED PAR SAN VE TIC LTD STI|sale");
    addRow("flat number", QByteArray(), "11.11.2025|EFT|TUNCER MIMARLIK LTD. STI. 3 NOLU DAIRE ODEMESI" + amounts,
           "TUNCER MIMARLIK LTD STI|sale");
    addRow("goods after A.S.", QByteArray(), "11.11.2025|FAST|BOZKURT MOBILYA A.S. 15 ADET MASA BEDELI" + amounts,
           "BOZKURT MOBILYA A S|sale");
}

QTEST_GUILESS_MAIN(tst_PayerNames)
#include "tst_payernames.moc"
