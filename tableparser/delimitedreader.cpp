// Delimiter-separated text through libcsv: standard double-quote rules (a
// quoted field may hold the delimiter, line breaks and doubled quotes), records
// of differing length, no header handling of its own.
//
// Real exports are not always well-formed, and a malformed quote must not
// swallow the records after it. libcsv reads in strict mode, fed one line at a
// time, so a malformed quote is caught at the record it belongs to: a quote
// never closed, or a closing quote followed by more text ("MEHMET" KAYA). Such
// a record is read again as the single line it starts on with its quote marks
// in pairs dropped, as a spreadsheet program shows it (MEHMET KAYA), and
// reading goes on with the next line. Every other record is read as it stands.
#include "tablereaders.h"

#include <csv.h>

#include <algorithm>
#include <new>
#include <vector>

namespace corvina::tableparser {

namespace {

struct Collector {
    Rows *rows;
    Row current;
    bool anyText = false;
    bool atRecordStart = true;   // no field of the next record seen yet
    std::size_t cells = 0;
    bool tooLarge = false;
    // Exceptions must not cross libcsv's C frames.
    bool outOfMemory = false;
};

void onField(void *data, std::size_t len, void *context)
{
    auto &c = *static_cast<Collector *>(context);
    c.atRecordStart = false;
    try {
        if (data == nullptr)
            c.current.emplace_back();
        else
            c.current.emplace_back(static_cast<const char *>(data), len);
        c.anyText = c.anyText || len > 0;
    } catch (...) {
        c.outOfMemory = true;
    }
}

void onRecord(int, void *context)
{
    auto &c = *static_cast<Collector *>(context);
    try {
        if (c.anyText) {
            c.cells += c.current.size();
            c.tooLarge = c.tooLarge || c.cells > kMaxGridCells;
            if (!c.tooLarge)
                c.rows->push_back(std::move(c.current));
        }
    } catch (...) {
        c.outOfMemory = true;
    }
    c.current.clear();
    c.anyText = false;
    c.atRecordStart = true;
}

// libcsv skips blanks around unquoted fields; a tab must not count as blank
// when it is the delimiter.
int isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
int isSpaceOnly(unsigned char c) { return c == ' '; }

class Parser
{
public:
    Parser(unsigned char delimiter, int options) : m_ok(csv_init(&m_parser, options) == 0)
    {
        if (!m_ok)
            return;
        csv_set_delim(&m_parser, delimiter);
        csv_set_space_func(&m_parser, delimiter == '\t' ? isSpaceOnly : isBlank);
    }
    ~Parser()
    {
        if (m_ok)
            csv_free(&m_parser);
    }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    bool ok() const { return m_ok; }
    void setQuote(unsigned char quote) { csv_set_quote(&m_parser, quote); }
    // False on a malformed quote.
    bool feed(std::string_view text, Collector &c)
    {
        return csv_parse(&m_parser, text.data(), text.size(), onField, onRecord, &c) == text.size();
    }
    bool finish(Collector &c) { return csv_fini(&m_parser, onField, onRecord, &c) == 0; }

private:
    csv_parser m_parser;
    bool m_ok;
};

// The text's lines, each with its line end.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// A malformed record's first line, read with its quote marks in pairs taken out
// ("MEHMET" KAYA is MEHMET KAYA); a quote left without a partner is a plain
// character.
bool readPlainLine(std::string_view line, unsigned char delimiter, Collector &c)
{
    std::string plain;
    plain.reserve(line.size());
    const auto quotes = std::count(line.begin(), line.end(), '"');
    const std::size_t lone = quotes % 2 == 1 ? line.rfind('"') : std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"' || i == lone)
            plain += line[i];
    }
    Parser parser(delimiter, 0);
    if (!parser.ok())
        return false;
    // No quoting on this line: libcsv's quote becomes a control character the line lacks.
    for (unsigned char quote = 1; quote < 32; ++quote) {
        if (quote != '\t' && quote != '\n' && quote != '\r' && quote != delimiter
            && plain.find(char(quote)) == std::string::npos) {
            parser.setQuote(quote);
            break;
        }
    }
    return parser.feed(plain, c) && parser.finish(c);
}

} // namespace

void readDelimited(std::string_view bytes, Rows &rows)
{
    const std::string text = decodeText(bytes);
    const auto semicolons = std::count(text.begin(), text.end(), ';');
    const auto tabs = std::count(text.begin(), text.end(), '\t');
    const auto pipes = std::count(text.begin(), text.end(), '|');
    if (semicolons < 6 && tabs < 6 && pipes < 6)
        return; // also rules out comma-separated files

    unsigned char delimiter = ';';
    if (pipes > semicolons && pipes > tabs)
        delimiter = '|';
    else if (tabs > semicolons)
        delimiter = '\t';

    const std::vector<std::string_view> lines = linesOf(text);
    Rows found;
    Collector collector{&found, {}, false, true, 0, false, false};
    std::size_t line = 0;
    while (line < lines.size()) {
        Parser parser(delimiter, CSV_STRICT | CSV_STRICT_FINI);
        if (!parser.ok())
            return;
        collector.current.clear();
        collector.anyText = false;
        collector.atRecordStart = true;
        std::size_t recordStart = line;
        bool malformed = false;
        for (; line < lines.size(); ++line) {
            if (collector.atRecordStart)
                recordStart = line;
            if (!parser.feed(lines[line], collector)) {
                malformed = true;
                break;
            }
        }
        if (!malformed && !parser.finish(collector))
            malformed = true;
        if (collector.outOfMemory)
            throw std::bad_alloc();
        if (!malformed)
            break;
        // Read the malformed record's first line on its own and go on after it.
        collector.current.clear();
        collector.anyText = false;
        if (!readPlainLine(lines[recordStart], delimiter, collector))
            return;
        if (collector.outOfMemory)
            throw std::bad_alloc();
        line = recordStart + 1;
    }
    if (collector.tooLarge)
        return; // the grid would be refused anyway
    for (Row &row : found)
        rows.push_back(std::move(row));
}

} // namespace corvina::tableparser
