/*
 * Unit tests for the table parser's C interface and its helpers: every case sends bytes through
 * parseTableData, frees them with freeTableData, and compares the resulting grid with the expected
 * rows. The parse helper below turns the returned shape and cell pointers into Qt rows and checks
 * the grid's layout rules along the way, so each data-driven test only needs to compare rows. Each
 * slot named with _data supplies the rows that QtTest feeds to the slot of the same name without
 * the suffix. Other cases call the library's format-code, escape, date, trimming and helper-lookup
 * functions directly, check concurrent parsing, and check that a copy of the shared library finds
 * its XLS helper relative to itself.
 */
#include "tableparser/tableparser.h"
#include "tableparser/tablereaders.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QStringEncoder>
#include <QTest>

#include <dlfcn.h>
#include <cstdlib>
#include <thread>
#include <vector>

using Rows = QList<QStringList>;

// FreeXL 1.0.6 over-reads a stack buffer into iconv and leaks on some damaged
// files (see tableparser/README.md); the regression inputs hit both, and a
// sanitizer build of this test must not count the library's own faults.
extern "C" const char *__asan_default_suppressions()
{
    return "interceptor_via_lib:libfreexl.so.1\n";
}

// LeakSanitizer reads this hook the same way, one suppression per line, so leaks whose stack
// passes through the FreeXL library are not reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfreexl.so\n";
}

namespace {

// A parsed grid as Qt values: each row holds its own cells (the padding is
// checked here, not returned).
struct Grid {
    // Rows in returned order. Each row holds only the cells before its first null pointer, so rows
    // can be shorter than columns.
    Rows rows;
    // The column count as reported in the high 32 bits of the shape, not as counted from the rows.
    int columns = 0;
    // Holds the last invariant found broken. It stays empty when the grid is well formed, and each
    // later failure overwrites an earlier one.
    QString error; // broken grid invariants
};

// Parses the bytes, copies every cell into a QString and checks four rules: cells are null exactly
// when the shape is zero, nulls only pad the end of a row, no row is empty, and the widest row
// equals the column count. The table is freed before returning, and the Grid owns its copies.
Grid parse(const QByteArray &bytes)
{
    const TableData table =
        parseTableData(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    Grid grid;
    // The low 32 bits count rows and the high 32 bits count columns. For example, a shape of
    // 0x0000000700000002 means 2 rows of 7 columns.
    const auto rowCount = static_cast<uint32_t>(table.shape & 0xFFFFFFFFu);
    grid.columns = static_cast<int>(table.shape >> 32);
    // Both null cells with a non-zero shape and cells with a zero shape count as broken, because
    // callers rely on the null pointer to signal an empty result.
    if ((table.cells == nullptr) != (table.shape == 0))
        grid.error = QStringLiteral("shape %1 with cells %2").arg(table.shape).arg(table.cells != nullptr);
    // The cells check keeps a null table from being indexed even when its shape claims rows.
    for (uint32_t r = 0; r < rowCount && table.cells != nullptr; ++r) {
        QStringList row;
        bool padding = false;
        for (int c = 0; c < grid.columns; ++c) {
            const char *cell = table.cells[r][c];
            // From the first null on, the rest of the row is padding. A later non-null cell means
            // the reader left a hole, and that is reported.
            if (cell == nullptr) {
                padding = true;
            } else if (padding) {
                grid.error = QStringLiteral("row %1: cell after null padding").arg(r);
            } else {
                // fromUtf8 copies the bytes, so the row stays valid after freeTableData releases
                // the cell.
                row << QString::fromUtf8(cell);
            }
        }
        // A reader drops rows that have nothing in them, so a row whose first cell is null is
        // reported.
        if (row.isEmpty())
            grid.error = QStringLiteral("row %1 has no cells").arg(r);
        grid.rows << row;
    }
    int widest = 0;
    for (const QStringList &row : std::as_const(grid.rows))
        widest = std::max(widest, static_cast<int>(row.size()));
    // The column count must match the longest row exactly, not merely bound it. For example, rows
    // of 4 and 1 cells need columns to be 4.
    if (widest != grid.columns)
        grid.error = QStringLiteral("column count %1, widest row %2").arg(grid.columns).arg(widest);
    // Freed only after every cell has been copied. It is also called with a zero shape, which
    // freeIgnoresEmptyGrids shows is harmless.
    freeTableData(table.shape, table.cells);
    return grid;
}

// TABLE_FIXTURES_DIR is supplied by the build. A missing file stops the whole run through qFatal
// instead of letting a case pass on empty input.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TABLE_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QByteArray encoded(const QString &text, QStringConverter::Encoding encoding)
{
    // WriteBom puts a byte-order mark first, so the UTF-16 cases also test that the reader detects
    // the encoding from it.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// The same Turkish statement line in every encoding the reader must accept.
const QString kTurkishCsv = QStringLiteral("İşlem;Açıklama;Tutar;;\nGönd: ŞÜKRÜ ĞÖÇ;ığüşöç;1.500,00;;\n");
// The two trailing semicolons on each line become two empty cells, so both rows are five wide.
const Rows kTurkishRows = {{"İşlem", "Açıklama", "Tutar", "", ""}, {"Gönd: ŞÜKRÜ ĞÖÇ", "ığüşöç", "1.500,00", "", ""}};

} // namespace

// QtTest runs the private slots in declaration order. Each *_data slot fills a table of named
// rows, and its partner slot runs once per row, reading the columns with QFETCH.
class TstTableParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void html_data();
    void html();
    void workbooks_data();
    void workbooks();
    void damagedInput_data();
    void damagedInput();
    void regressions_data();
    void regressions();
    void formatCodes_data();
    void formatCodes();
    void excelEscapes_data();
    void excelEscapes();
    void civilDates_data();
    void civilDates();
    void trimming_data();
    void trimming();
    void xlsHelperIsFound();
    void xlsHelperChosenByVariable();
    void sharedLibraryFindsItsHelper();
    void emptyArguments();
    void freeIgnoresEmptyGrids();
    void parallelCallsAgree();
};

void TstTableParser::text_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Rows>("expected");

    // The first pair shows a threshold. The first input has six semicolons in all and is read,
    // with its first line kept as data. The second has fewer and is not read.
    QTest::newRow("six semicolons are read, first line is data")
        << QByteArray("a;b;c;d\n1;2;3;4\n") << Rows{{"a", "b", "c", "d"}, {"1", "2", "3", "4"}};
    QTest::newRow("five semicolons are not") << QByteArray("a;b;c\n1;2;3\n") << Rows{};
    QTest::newRow("comma-separated is not read")
        << QByteArray("a,b,c,d\n1,2,3,4\n5,6,7,8\n9,0,1,2\n") << Rows{};
    // Each line has six tabs and six semicolons. On a tie, the semicolon is chosen.
    QTest::newRow("tabs as many as semicolons: ';' wins")
        << QByteArray("a\tb;c\td;e\tf;g\th;i\tj;k\tl;m\n")
        << Rows{{"a\tb", "c\td", "e\tf", "g\th", "i\tj", "k\tl", "m"}};
    // Here there are seven tabs against two semicolons, so tabs split the fields and the
    // semicolons stay inside cells.
    QTest::newRow("more tabs than semicolons")
        << QByteArray("a;b\tc\td\n1\t2\t3;4\n5\t6\t7\t8\n")
        << Rows{{"a;b", "c", "d"}, {"1", "2", "3;4"}, {"5", "6", "7", "8"}};
    QTest::newRow("pipes must beat both others")
        << QByteArray("a|b|c|d;x\n1|2|3|4\n5|6|7|8\n") << Rows{{"a", "b", "c", "d;x"}, {"1", "2", "3", "4"}, {"5", "6", "7", "8"}};
    // Six pipes tie with six semicolons, and the semicolon wins again. So pipes are chosen only
    // when they outnumber the semicolons, as in the case above with nine pipes and one semicolon.
    QTest::newRow("pipes tied with semicolons")
        << QByteArray("a|b|c|d;e;f;g\n1|2|3|4;5;6;7\n")
        << Rows{{"a|b|c|d", "e", "f", "g"}, {"1|2|3|4", "5", "6", "7"}};
    // A quoted field may hold the delimiter, a doubled quote that becomes one quote, and a newline
    // that does not end the record.
    QTest::newRow("quoted delimiter, doubled quote, line break in quotes")
        << QByteArray("\"x;y\";\"say \"\"hi\"\"\";\"two\nlines\";d\n1;2;3;4\n")
        << Rows{{"x;y", "say \"hi\"", "two\nlines", "d"}, {"1", "2", "3", "4"}};
    // The row "x" keeps one cell and is padded with nulls up to the seven columns. The four
    // trailing semicolons of the header give four empty cells.
    QTest::newRow("short rows are padded, trailing delimiter kept")
        << QByteArray("Zincir No;İşyeri No;Tutar;;;;\nx\n") << Rows{{"Zincir No", "İşyeri No", "Tutar", "", "", "", ""}, {"x"}};
    // The line of only semicolons and the blank line are both dropped. CRLF endings leave no
    // carriage return in the cells.
    QTest::newRow("records of empty fields are dropped, CRLF lines")
        << QByteArray("a;b;c;d\r\n;;;\r\n\r\n1;2;3;4\r\n") << Rows{{"a", "b", "c", "d"}, {"1", "2", "3", "4"}};
    // The string literal is split after the hex escapes so the following letters are not read as
    // more hex digits. The no-break space and the em space are trimmed like ASCII blanks.
    QTest::newRow("cells trimmed of Unicode white space")
        << QByteArray("  a ;\xC2\xA0" "b\xE2\x80\x83;\t c\t;d\n1;2;3;4\n") << Rows{{"a", "b", "c", "d"}, {"1", "2", "3", "4"}};
    // The explicit size keeps the embedded NUL, which the C-string constructor would stop at. Any
    // NUL makes the whole result empty, not just that cell.
    QTest::newRow("NUL inside a cell empties the grid")
        << QByteArray("a;b;c;d\n1;2\0003;4;5\n", 19) << Rows{};
    // The byte-order mark is stripped before the first field, so the date cell compares equal
    // without it.
    QTest::newRow("UTF-8 byte-order mark does not stick to the first date")
        << QByteArray("\xEF\xBB\xBF" "05.03.2024;a;b;c\n1;2;3;4\n") << Rows{{"05.03.2024", "a", "b", "c"}, {"1", "2", "3", "4"}};
    QTest::newRow("UTF-8 used as is") << kTurkishCsv.toUtf8() << kTurkishRows;
    // These bytes are expected to decode to the same rows as the UTF-8 text, because the reader
    // falls back to this code page when the input is not valid UTF-8.
    QTest::newRow("windows-1254")
        << QByteArray("\xDD\xFElem;A\xE7\xFDklama;Tutar;;\nG\xF6nd: \xDE\xDCKR\xDC \xD0\xD6\xC7;\xFD\xF0\xFC\xFE\xF6\xE7;1.500,00;;\n")
        << kTurkishRows;
    QTest::newRow("UTF-16LE with BOM") << encoded(kTurkishCsv, QStringConverter::Utf16LE) << kTurkishRows;
    QTest::newRow("UTF-16BE with BOM") << encoded(kTurkishCsv, QStringConverter::Utf16BE) << kTurkishRows;
    // A byte left over after the last UTF-16 unit becomes U+FFFD appended to the final cell, and
    // the rest of the text is kept.
    QTest::newRow("UTF-16LE odd trailing byte")
        << encoded(QStringLiteral("a;b;c;d;e;f;g"), QStringConverter::Utf16LE) + 'x'
        << Rows{{"a", "b", "c", "d", "e", "f", QStringLiteral("g\uFFFD")}};
    // With a UTF-8 byte-order mark, the text is treated as UTF-8 even when it is broken. An
    // invalid byte becomes U+FFFD instead of switching to the single-byte code page.
    QTest::newRow("broken UTF-8 after a BOM gets replacement characters")
        << QByteArray("\xEF\xBB\xBF" "a;b\xFF;c;d;e;f;g\n") << Rows{{"a", QStringLiteral("b\uFFFD"), "c", "d", "e", "f", "g"}};
    // A malformed quote costs no other record.
    QTest::newRow("text after a closing quote stays in the field")
        << QByteArray("a;b;c;d\n05.03.2024;\"MEHMET\" KAYA;1.500,00;x\n1;2;3;4\n")
        << Rows{{"a", "b", "c", "d"}, {"05.03.2024", "MEHMET KAYA", "1.500,00", "x"}, {"1", "2", "3", "4"}};
    // A quote with no closing partner on its line is kept as a literal character. The field ends
    // at the delimiter and the record ends at the line end, so the following rows are still read.
    QTest::newRow("unclosed quote ends at its line end")
        << QByteArray("a;b;c;d\n05.03.2024;\"MEHMET KAYA;1.500,00;x\n1;2;3;4\n5;6;7;8\n")
        << Rows{{"a", "b", "c", "d"}, {"05.03.2024", "\"MEHMET KAYA", "1.500,00", "x"}, {"1", "2", "3", "4"},
                {"5", "6", "7", "8"}};
    // Unlike the earlier line-break case, this closing quote is followed by more text. The
    // expected rows show that the field is then cut at the first line end with its quote kept, and
    // the next line starts a new record.
    QTest::newRow("quote closed on a later line with text after it")
        << QByteArray("a;\"b\nc\" d;e;f\n1;2;3;4\n")
        << Rows{{"a", "\"b"}, {"c\" d", "e", "f"}, {"1", "2", "3", "4"}};
    QTest::newRow("quote inside an unquoted field is a plain character")
        << QByteArray("AHMET \"KAYA;b;c;d\n1;2;3;4\n") << Rows{{"AHMET \"KAYA", "b", "c", "d"}, {"1", "2", "3", "4"}};
    // Blanks outside the quotes are dropped, and the quoted delimiter stays inside the field.
    QTest::newRow("spaces around a quoted field")
        << QByteArray("  \"x;y\"  ;b;c;d\n1;2;3;4\n") << Rows{{"x;y", "b", "c", "d"}, {"1", "2", "3", "4"}};
    QTest::newRow("windows-1254 holes become replacement characters")
        << QByteArray("a\x81;b;c;d;e;f;g\n") << Rows{{QStringLiteral("a\uFFFD"), "b", "c", "d", "e", "f", "g"}};
}

// text and html share the same check. The grid must be well formed before its rows are compared.
void TstTableParser::text()
{
    QFETCH(QByteArray, input);
    QFETCH(Rows, expected);
    const Grid grid = parse(input);
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.rows, expected);
}

void TstTableParser::html_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Rows>("expected");

    // Text pieces split by inline tags are joined with a space, and the spaces already in them are
    // kept. That is why "1.500," "00" and " TL" give two spaces before TL.
    QTest::newRow("th and td cells, pieces joined by spaces")
        << QByteArray("<html><body><p>Hesap</p><table><tr><th>Tarih</th><th>Tutar</th></tr>"
                      "<tr><td>05.03.2024</td><td>1.500,<b>00</b> TL</td></tr></table></body></html>")
        << Rows{{"Tarih", "Tutar"}, {"05.03.2024", "1.500, 00  TL"}};
    QTest::newRow("upper-case tags")
        << QByteArray("<TABLE><TR><TD>a</TD><TD> b </TD></TR></TABLE>") << Rows{{"a", "b"}};
    // An empty tr produces no row, while empty or blank td cells still give empty strings.
    QTest::newRow("row without cells dropped, row of empty cells kept")
        << QByteArray("<table><tr></tr><tr><td></td><td> </td></tr><tr><td>x</td></tr></table>")
        << Rows{{"", ""}, {"x"}};
    // The expected rows fix how nested tables are read. The outer row gets the outer cell, the
    // inner table's text and the inner cell. The inner row is then listed twice more.
    QTest::newRow("nested table rows appear twice")
        << QByteArray("<table><tr><td>out</td><td><table><tr><td>in</td></tr></table></td></tr></table>")
        << Rows{{"out", "in", "in"}, {"in"}, {"in"}};
    QTest::newRow("unclosed markup as browsers repair it")
        << QByteArray("<table><tr><td>a<td>b</tr><tr><td>c</td></table>") << Rows{{"a", "b"}, {"c"}};
    // A table of only th cells is not taken as HTML. The input then falls through to the text
    // reader, whose six semicolons split the raw markup.
    QTest::newRow("th-only page is read as text, not HTML")
        << QByteArray("<table><tr><th>a;b;c;d;e;f;g</th></tr></table>")
        << Rows{{"<table><tr><th>a", "b", "c", "d", "e", "f", "g</th></tr></table>"}};
    QTest::newRow("windows-1254 page")
        << QByteArray("<table><tr><td>\xDD\xFElem</td><td>\xD0\xFC\xE7</td></tr></table>") << Rows{{"İşlem", "Ğüç"}};
    // A page with no table element yields an empty grid, even though it contains stray closing
    // tags.
    QTest::newRow("page without any table") << QByteArray("<div></tr></td></div>") << Rows{};
    // gumbo's time grows with the square of the depth; such pages are refused.
    QTest::newRow("absurdly deep nesting is refused")
        << QByteArray("<table><tr><td>x</td></tr></table>") + QByteArray("<div>").repeated(20000) << Rows{};
    // 200 levels of nesting are within the limit. Together with the case above, this brackets
    // where the depth limit lies.
    QTest::newRow("deep but plausible nesting is read")
        << QByteArray("<div>").repeated(200) + "<table><tr><td>x</td></tr></table>" << Rows{{"x"}};
}

void TstTableParser::html()
{
    QFETCH(QByteArray, input);
    QFETCH(Rows, expected);
    const Grid grid = parse(input);
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.rows, expected);
}

void TstTableParser::workbooks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Rows>("expected");

    // openpyxl: dates, a date-time late in the day, whole and fractional
    // numbers in the General format, a money format with optional decimals
    // (a number, no date), booleans, an error cell, empty rows, and sheets
    // whose used range starts further right.
    QTest::newRow("xlsx, three sheets in order") << "three_sheets.xlsx"
        << Rows{{"Tarih", "Açıklama", "İşlem Tutarı", "Onay"},
                {"2024-03-05", "GELEN FAST - Gizem Erkoç - aidat", "1500", "true"},
                {"2024-03-06", "Gönd: SELİN AYDOĞAN", "1500.5", "false"},
                {"", "BLOKE BAKİYESİ", "-417.85", ""},
                {"2024-03-06", "", "12340.00", "#N/A"},
                {"ikinci", "2"},
                {"üçüncü"}};
    // The 1904 date system shifts the serial numbers, so the same date only reads correctly if the
    // workbook's date system is honoured.
    QTest::newRow("xlsx, 1904 date system") << "date1904.xlsx" << Rows{{"2024-03-05", "1904"}};
    QTest::newRow("xlsx from a non-Excel exporter") << "exporter_style.xlsx"
        << Rows{{"Sayın AYŞE YILMAZ", "", "", ""},
                {"Tarih", "Fiş No", "Açıklama", "İşlem Tutarı"},
                {"14.10.2025", "F04321", "Gönd: SELİN AYDOĞAN kira 0064-Türkiye İş Bankası A.Ş. FAST işlemi", "12340"},
                {"SATIŞ IADE UYEISYERI:é(5)", "", "", ""}};
    // The amount column holds fractions, so its whole 1500 is money too.
    QTest::newRow("xls, three sheets in order") << "sheets.xls"
        << Rows{{"Tarih", "Açıklama", "İşlem Tutarı"},
                {"2024-03-05", "GELEN HAVALE -BURCU ERENLER -kira mayıs", "1500.00"},
                {"2024-03-06", "ığüşöç İĞÜŞÖÇ", "1500.5"},
                {"", "", "-417.85"},
                {"ikinci sayfa"},
                {"üçüncü sayfa"}};
    // A whole amount must still read as money, while references, receipt and
    // identity numbers keep their plain digits. XLSX: the cell's number format
    // decides (decimal places, even optional ones, mark money; General, "0",
    // "#,##0", literals and scientific formats do not).
    QTest::newRow("xlsx, number formats of amounts and identifiers") << "number_formats.xlsx"
        << Rows{{"Tarih", "Fiş No", "Açıklama", "İşlem Tutarı", "Bakiye", "Referans No"},
                {"14.10.2025", "F04321", "Gönd: SELİN AYDOĞAN kira", "1500.00", "12340.00", "123456789012"},
                {"13.10.2025", "7001234", "GELEN FAST - Gizem Erkoç - TCKN 10000000146", "-417.85", "10840.00",
                 "10000000146"},
                {"12.10.2025", "42", "NEMA FON SATIŞ - FİYAT", "2500.00", "1.304417", "12345678901"},
                {"2025-10-11", "F04322", "GELEN HAVALE -BURCU ERENLER -", "750.00", "1500.50", "1500"}};
    // XLS: FreeXL gives no formats, so a column with fractional numbers on
    // the same sheet marks money; whole-only columns (references, identity
    // numbers, the summary sheet's total) keep their digits.
    QTest::newRow("xls, amount columns judged by their values") << "number_columns.xls"
        << Rows{{"Tarih", "Saat", "Referans No", "Açıklama", "İşlem Tutarı", "Bakiye", "Müşteri No"},
                {"01/10/2025", "09:15:02", "123456789012", "GELEN FAST - Gizem Erkoç - aidat", "1500.00", "10000.00",
                 "10000000146"},
                {"02/10/2025", "11:40:51", "123456789013", "GİDEN FAST - Kemal Yurtsever", "-417.85", "9582.15", ""},
                {"03/10/2025", "", "123456789014", "GELEN HAVALE -BURCU ERENLER -kira", "7500.00", "17082.15", ""},
                {"Toplam Alacak", "9000"}};
    // An ODS file is a ZIP archive but lacks the workbook parts, so it must give an empty grid and
    // not be taken for XLSX.
    QTest::newRow("OpenDocument is a ZIP but no workbook") << "spreadsheet.ods" << Rows{};
    // Issue 19. XlsxWriter writes a carriage return as _x000D_, a control
    // character as _x0001_ and a literal "_x0041_" as _x005F_x0041_.
    QTest::newRow("xlsx, Excel's escapes decoded") << "regress/xlsx-escapes.xlsx"
        << Rows{{"Tarih", "Açıklama", "Gönderen", "İşlem Tutarı", "Bakiye"},
                {"05.03.2024", "GELEN FAST", "AHMET\r\nYILMAZ", "1500.00", "12345.67"},
                {"06.03.2024", QStringLiteral("GELEN EFT\u0001"), "AYŞE DEMİR", "2750.50", "15096.17"},
                {"07.03.2024", "Ref _x0041_ kira", "MEHMET KAYA", "1000.00", "16096.17"}};
    // Hand-written parts (make_fixtures.py, xml_shapes): the XML shapes the
    // worksheet and shared-strings readers take whatever pieces the parser
    // reports them in.
    QTest::newRow("xlsx, text split by character references") << "xml/split-text.xlsx"
        << Rows{{QStringLiteral("AçB A"), "123", QStringLiteral("İşlem"), "_x0041_"}};
    QTest::newRow("xlsx, prefixed names, an undeclared prefix") << "xml/prefixed.xlsx"
        << Rows{{QStringLiteral("paylaşılan"), QStringLiteral("iç")}};
    // Text in CDATA sections is kept, and a value element nested deeper than the cell's direct
    // children is still found.
    QTest::newRow("xlsx, CDATA, a <v> below the cell's children") << "xml/cdata-and-depth.xlsx"
        << Rows{{"123", "<b>", "aA", "5", "x"}};
    // Only the malformed sheet is dropped. The other sheet's row is still returned.
    QTest::newRow("xlsx, a malformed sheet is left out") << "xml/damaged-sheet.xlsx" << Rows{{"ikinci"}};
    QTest::newRow("xlsx, damaged shared strings keep the earlier ones") << "xml/damaged-strings.xlsx"
        << Rows{{"bir", "iki", QStringLiteral("&üç"), ""}};
    // Cells are placed by their address, not by the order they appear in. Where an address appears
    // twice, the expected rows show which value remains.
    QTest::newRow("xlsx, cells out of order, one address twice") << "xml/out-of-order.xlsx"
        << Rows{{"3", "", ""}, {"", "1", ""}};
    QTest::newRow("xlsx, a DTD's entities and defaults unused") << "xml/dtd.xlsx" << Rows{{"ab", "7"}};
    // A sheet nested beyond the XML depth limit is discarded as a whole, and only the other
    // sheet's row remains.
    QTest::newRow("xlsx, nesting past the limit spoils a sheet") << "xml/too-deep.xlsx" << Rows{{"2"}};
    // FreeXL gives booleans and error cells as the integer 1 or 0.
    QTest::newRow("xls, booleans and errors") << "regress/xls-booleans-errors.xls"
        << Rows{{"Onay", "true", "false", "1"}, {"#N/A", "#DIV/0!", "metin", ""}};
    // FreeXL cuts a string at its NUL; the grid is emptied as for any NUL.
    QTest::newRow("xls, NUL in a shared string") << "regress/xls-nul-in-string.xls" << Rows{};
    // The trailing empty header cell matches a sixth, empty column in every payment row.
    const QStringList header{"Tarih", "Açıklama", "Gönderen", "Tutar", "Bakiye", ""};
    // The two CSV regression files differ only in the third payer's cell, so one lambda builds
    // both expectations.
    const auto payments = [&](const QString &third) {
        return Rows{header,
                    {"05.03.2024", "GELEN FAST", "AHMET YILMAZ", "1.500,00", "12.345,67", ""},
                    {"06.03.2024", "GELEN EFT", "AYŞE DEMİR", "2.750,50", "15.096,17", ""},
                    {"07.03.2024", "GELEN HAVALE", third, "10.000,00", "25.096,17", ""},
                    {"08.03.2024", "GELEN FAST", "ELİF ÖZTÜRK", "3.000,00", "28.096,17", ""},
                    {"09.03.2024", "GELEN EFT", "ALİ VELİ", "4.000,00", "32.096,17", ""}};
    };
    // The stray quote is removed and its text kept, while the unclosed quote survives as a literal
    // character. In both cases all five payment rows are read.
    QTest::newRow("csv, five payments, a stray quote") << "regress/csv-stray-quote.csv" << payments("MEHMET KAYA");
    QTest::newRow("csv, five payments, an unclosed quote") << "regress/csv-unclosed-quote.csv"
                                                           << payments("\"MEHMET KAYA");
}

void TstTableParser::workbooks()
{
    QFETCH(QString, file);
    QFETCH(Rows, expected);
    const Grid grid = parse(fixture(file));
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.rows, expected);
}

void TstTableParser::damagedInput_data()
{
    QTest::addColumn<QByteArray>("input");

    // Both healthy fixtures are loaded once, and every damaged variant below is derived from them.
    const QByteArray xlsx = fixture("three_sheets.xlsx");
    const QByteArray xls = fixture("sheets.xls");
    QTest::newRow("PK alone") << QByteArray("PK");
    QTest::newRow("xlsx cut in half") << xlsx.left(xlsx.size() / 2);
    // Cutting off the last 200 bytes removes the ZIP central directory at the end of the file, so
    // the archive cannot be indexed.
    QTest::newRow("xlsx without its central directory") << xlsx.left(xlsx.size() - 200);
    // A part that claims to inflate to 200 MiB (a ZIP bomb's shape) makes the
    // whole archive unreadable instead of being inflated into memory.
    QByteArray bomb = xlsx;
    const QByteArray part = "xl/worksheets/sheet1.xml";
    // Walks every ZIP central directory header by its PK\x01\x02 signature, searching again four
    // bytes past each match.
    for (qsizetype at = bomb.indexOf("PK\x01\x02"); at >= 0; at = bomb.indexOf("PK\x01\x02", at + 4)) {
        // In a central directory header, the file name starts at offset 46, so this compares the
        // entry's name with the worksheet part.
        if (bomb.mid(at + 46, part.size()) == part) {
            // 200 shifted left by 20 is 209715200 bytes, that is 200 MiB. It is written
            // little-endian into the uncompressed-size field at offset 24.
            const quint32 claimed = 200u << 20;
            for (int k = 0; k < 4; ++k)
                bomb[at + 24 + k] = static_cast<char>((claimed >> (8 * k)) & 0xFF);
        }
    }
    // This fails the data slot if no entry matched, so the bomb row never silently tests an
    // unchanged file.
    QVERIFY(bomb != xlsx);
    QTest::newRow("xlsx part claiming 200 MiB") << bomb;
    QTest::newRow("compound signature alone") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    QTest::newRow("xls cut in half") << xls.left(xls.size() / 2);
    QByteArray garbled = xls;
    // Starting at byte 512 leaves the compound file's 512-byte header intact, so the input is
    // still recognised as XLS. Every seventh byte after it is flipped with 0x5A to corrupt the
    // records.
    for (qsizetype i = 512; i < garbled.size(); i += 7)
        garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    QTest::newRow("xls with garbled records") << garbled;
}

// Every damaged input must give a well-formed, empty grid and not crash.
void TstTableParser::damagedInput()
{
    QFETCH(QByteArray, input);
    const Grid grid = parse(input);
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.rows, Rows{});
}

void TstTableParser::regressions_data()
{
    QTest::addColumn<QString>("file");
    const QDir dir(QStringLiteral(TABLE_FIXTURES_DIR "/regress"));
    // Every file in the regress directory becomes a row, named after the file and sorted by name.
    // Adding a file there adds a case without touching this code.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << QStringLiteral("regress/") + name;
}

// Inputs that once crashed or tripped a sanitizer; they must parse to a
// well-formed grid (usually empty).
void TstTableParser::regressions()
{
    // Only the grid's invariants are checked, not its contents, so a regression input passes
    // whatever rows it yields.
    QFETCH(QString, file);
    const Grid grid = parse(fixture(file));
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
}

void TstTableParser::emptyArguments()
{
    const uint8_t byte = ';';
    // A null pointer with a non-zero length, and a valid pointer with zero length, must each give
    // a zero shape and null cells.
    const TableData fromNull = parseTableData(nullptr, 10);
    QCOMPARE(fromNull.shape, uint64_t{0});
    QVERIFY(fromNull.cells == nullptr);
    const TableData fromEmpty = parseTableData(&byte, 0);
    QCOMPARE(fromEmpty.shape, uint64_t{0});
    QVERIFY(fromEmpty.cells == nullptr);
}

// freeTableData must touch nothing when the cells pointer is null or the row count is zero. The
// shapes below give it non-zero columns to tempt it.
void TstTableParser::freeIgnoresEmptyGrids()
{
    // Any touch of these pointers would crash or trip the allocator.
    char *cell = nullptr;
    char **row = &cell;
    freeTableData(0, nullptr);
    // Three rows of two columns, but no cells. The row count alone must not lead to indexing a
    // null pointer.
    freeTableData(uint64_t{3} | (uint64_t{2} << 32), nullptr);
    freeTableData(uint64_t{0} | (uint64_t{2} << 32), &row);
    // 0xFFFFFFFF in the row field would be -1 if read as signed, or about four billion rows if
    // read as unsigned. Either way, nothing may be freed through row.
    freeTableData(uint64_t{0xFFFFFFFFu} | (uint64_t{2} << 32), &row); // row count -1
    // cell is still null, which shows nothing was written through the row pointer.
    QVERIFY(cell == nullptr);
}

void TstTableParser::parallelCallsAgree()
{
    // The inputs cover XLSX, XLS, CSV in UTF-8 and in the single-byte code page, and HTML, so
    // every reader runs at the same time.
    const QList<QByteArray> inputs = {fixture("three_sheets.xlsx"), fixture("sheets.xls"),
                                      fixture("exporter_style.xlsx"), kTurkishCsv.toUtf8(),
                                      QByteArray("<table><tr><td>a</td></tr></table>"),
                                      QByteArray("\xDD\xFElem;a;b;c;d;e;f\n")};
    // The serial results are the reference. They are computed before any thread starts and are
    // only read afterwards.
    QList<Rows> serial;
    for (const QByteArray &input : inputs)
        serial << parse(input).rows;

    constexpr int threadCount = 4;
    // Each thread appends only to its own list, so the threads share no mutable state apart from
    // the read-only inputs.
    std::vector<QList<Rows>> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (const QByteArray &input : inputs)
                    results[t] << parse(input).rows;
            }
        });
    }
    // All comparisons wait until the threads have joined, because QtTest's checks must run on the
    // test's own thread.
    for (std::thread &thread : threads)
        thread.join();
    for (const QList<Rows> &result : results) {
        for (qsizetype i = 0; i < result.size(); ++i)
            QCOMPARE(result[i], serial[i % serial.size()]);
    }
}

void TstTableParser::formatCodes_data()
{
    QTest::addColumn<QString>("code");
    // The date and decimal flags are checked separately, because a time format can be both, as in
    // the last row.
    QTest::addColumn<bool>("date");
    QTest::addColumn<bool>("decimal");
    QTest::newRow("general") << "General" << false << false;
    QTest::newRow("grouped integer") << "#,##0" << false << false;
    QTest::newRow("two decimals") << "#,##0.00" << false << true;
    QTest::newRow("optional decimals") << "#,##0.##" << false << true;
    QTest::newRow("colour and decimals") << "[Red]#,##0.00" << false << true;
    // Letters inside a quoted literal do not make a date, but the 0.00 after it still counts as
    // decimals.
    QTest::newRow("quoted text with letters") << "\"Tutar: \"0.00" << false << true;
    QTest::newRow("escaped d") << "\\d0" << false << false;
    QTest::newRow("scientific") << "0.00E+00" << false << false;
    // Only the first section decides. Decimals that appear only in the negative section do not
    // mark money.
    QTest::newRow("decimals only in the second section") << "0;-0.00" << false << false;
    // A bracket left unclosed means the decimals after it are not counted.
    QTest::newRow("unclosed bracket") << "0.00[Red" << false << false;
    QTest::newRow("day first date") << "dd.mm.yyyy" << true << false;
    QTest::newRow("locale then date") << "[$-41F]dd/mm/yyyy" << true << false;
    QTest::newRow("elapsed hours") << "[h]:mm" << true << false;
    QTest::newRow("colour is no date") << "[Red]0" << false << false;
    QTest::newRow("time with decimals") << "hh:mm:ss.00" << true << true;
}

void TstTableParser::formatCodes()
{
    QFETCH(QString, code);
    QFETCH(bool, date);
    QFETCH(bool, decimal);
    // The checks take UTF-8 bytes, not a QString.
    const std::string bytes = code.toStdString();
    QCOMPARE(corvina::tableparser::isDateFormatCode(bytes), date);
    QCOMPARE(corvina::tableparser::isDecimalFormatCode(bytes), decimal);
}

void TstTableParser::excelEscapes_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("text");
    // Excel escapes are _x followed by exactly four hex digits and an underscore, which gives one
    // UTF-16 unit. Hex digits in either case are accepted.
    QTest::newRow("carriage return") << "AHMET_x000D_\nYILMAZ" << "AHMET\r\nYILMAZ";
    QTest::newRow("tab, lower-case hex") << "a_x0009_b_x00e7_" << QStringLiteral("a\tbç");
    // _x005F_ yields a literal underscore, and the decoder does not read that underscore again as
    // the start of another escape, so "x0041_" stays text.
    QTest::newRow("escaped underscore ends the escape") << "_x005F_x0041_" << "_x0041_";
    // Two escaped surrogate halves combine into one character outside the Basic Multilingual
    // Plane. A lone half becomes U+FFFD.
    QTest::newRow("surrogate pair") << "_xD83D__xDE00_" << QStringLiteral("\U0001F600");
    QTest::newRow("lone surrogate") << "a_xD83D_b" << QStringLiteral("a\uFFFDb");
    QTest::newRow("too short is text") << "_x41_ _x004_" << "_x41_ _x004_";
    QTest::newRow("not hex is text") << "_x00G1_" << "_x00G1_";
    // The first underscore is plain text. Decoding resumes at the second underscore, so its escape
    // is still decoded.
    QTest::newRow("underscore before an escape") << "__x0041_" << "_A";
}

void TstTableParser::excelEscapes()
{
    QFETCH(QString, written);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(corvina::tableparser::decodeXstring(written.toStdString())), text);
}

void TstTableParser::civilDates_data()
{
    QTest::addColumn<qlonglong>("year");
    QTest::addColumn<uint>("month");
    QTest::addColumn<uint>("day");
    QTest::addColumn<QString>("text");
    // The year is zero-padded to at least four digits. Larger years print in full, and negative
    // years keep their sign in front of the padded digits, as -001.
    QTest::newRow("a statement date") << 2024LL << 3u << 5u << "2024-03-05";
    QTest::newRow("the first serial day") << 1899LL << 12u << 31u << "1899-12-31";
    QTest::newRow("the last day a sheet shows") << 9999LL << 12u << 31u << "9999-12-31";
    QTest::newRow("short years padded") << 7LL << 1u << 9u << "0007-01-09";
    QTest::newRow("past four digits") << 10000LL << 1u << 1u << "10000-01-01";
    QTest::newRow("before year zero") << -1LL << 1u << 1u << "-001-01-01";
}

void TstTableParser::civilDates()
{
    QFETCH(qlonglong, year);
    QFETCH(uint, month);
    QFETCH(uint, day);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(corvina::tableparser::civilDateText(year, month, day)), text);
}

void TstTableParser::trimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("nothing to trim") << "12,50 TL" << "12,50 TL";
    QTest::newRow("inner spaces stay") << "a b" << "a b";
    // All six ASCII white-space controls are trimmed from both ends, including the vertical tab
    // and the form feed.
    QTest::newRow("ASCII spaces and controls") << " \t\v\f\r\nab\n " << "ab";
    QTest::newRow("a vertical tab before") << "\vab" << "ab";
    QTest::newRow("a tab after") << "ab\t" << "ab";
    QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00A0ab\u3000") << "ab";
    QTest::newRow("line separator at the end") << QStringLiteral("ab\u2028") << "ab";
    QTest::newRow("letters beyond ASCII at both ends") << QStringLiteral("Şöç") << QStringLiteral("Şöç");
    // Only white space is trimmed. Other control characters, such as 0x1F, are kept at the edge.
    QTest::newRow("a control that is no space") << "\x1F" "ab" << "\x1F" "ab";
    QTest::newRow("only spaces") << QStringLiteral(" \u00A0 ") << "";
    QTest::newRow("empty") << "" << "";
}

void TstTableParser::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    const std::string bytes = text.toStdString();
    // The result of trimUnicode is wrapped in a std::string before it is converted to a QString.
    QCOMPARE(QString::fromStdString(std::string(corvina::tableparser::trimUnicode(bytes))), trimmed);
}

void TstTableParser::xlsHelperIsFound()
{
    // The path is checked only by its last component and by being executable, so the test does not
    // depend on where the build places it.
    const QString path = QString::fromStdString(corvina::tableparser::xlsHelperPath());
    QVERIFY2(path.endsWith(QStringLiteral("/corvina-xls")), qPrintable(path));
    QVERIFY(QFileInfo(path).isExecutable());
}

void TstTableParser::xlsHelperChosenByVariable()
{
    const QByteArray xls = fixture("sheets.xls");
    // This first parse shows the fixture is readable with the normal helper, so the empty result
    // below comes from the variable alone.
    QVERIFY(!parse(xls).rows.isEmpty());
    // CORVINA_XLS_HELPER takes precedence over the default lookup. Pointing it at a missing
    // program must give an empty grid and not a crash.
    qputenv("CORVINA_XLS_HELPER", "/nonexistent/corvina-xls");
    const Grid grid = parse(xls);
    // The variable is removed before the checks, because a failing QVERIFY returns at once and
    // would otherwise leave it set for later tests.
    qunsetenv("CORVINA_XLS_HELPER");
    QVERIFY2(grid.error.isEmpty(), qPrintable(grid.error));
    QCOMPARE(grid.rows, Rows{});
}

// A program that loads the shared reader at run time (a Python binding, say)
// knows nothing of the helper: the library finds it relative to itself. Here
// the library is copied into lib/ of a fresh tree whose bin/ holds a stand-in
// helper with a recognisable answer.
void TstTableParser::sharedLibraryFindsItsHelper()
{
    QTemporaryDir tree;
    QVERIFY(QDir().mkpath(tree.filePath("lib")) && QDir().mkpath(tree.filePath("bin")));
    const QString library = tree.filePath("lib/libcorvina_tableparser.so");
    QVERIFY(QFile::copy(QStringLiteral(TABLEPARSER_SHARED_LIBRARY), library));
    QFile helper(tree.filePath("bin/corvina-xls"));
    QVERIFY(helper.open(QIODevice::WriteOnly));
    // The script replaces the real XLS reader with a fixed answer. Only a library that finds bin/
    // next to its own lib/ directory can return the "from-helper" cell.
    helper.write("#!/bin/sh\nprintf 'CORVXLS1\\001\\000\\000\\000\\013\\000\\000\\000from-helper'\n");
    helper.close();
    // Owner execute permission is required before the library can run the script.
    QVERIFY(helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // RTLD_LOCAL keeps the copy's symbols from mixing with those already linked into the test.
    // RTLD_NOW makes a missing symbol fail here instead of on first call.
    void *handle = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(handle != nullptr, dlerror());
    using Parse = TableData (*)(const uint8_t *, size_t);
    using Free = void (*)(uint64_t, char ***);
    // The functions are looked up by their unmangled names, so both must be exported with C
    // linkage.
    const auto parseShared = reinterpret_cast<Parse>(dlsym(handle, "parseTableData"));
    const auto freeShared = reinterpret_cast<Free>(dlsym(handle, "freeTableData"));
    QVERIFY(parseShared != nullptr && freeShared != nullptr);
    const QByteArray xls = fixture("sheets.xls");
    const TableData table = parseShared(reinterpret_cast<const uint8_t *>(xls.constData()), size_t(xls.size()));
    // One row and one column, that is 1 | 1 << 32. Any other shape means the copy ran a different
    // helper or none.
    QCOMPARE(table.shape, uint64_t{1} | (uint64_t{1} << 32));
    QCOMPARE(QByteArray(table.cells[0][0]), QByteArray("from-helper"));
    freeShared(table.shape, table.cells);
    dlclose(handle);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstTableParser)
#include "tst_tableparser.moc"
