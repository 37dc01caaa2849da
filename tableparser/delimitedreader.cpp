// Delimiter-separated text: standard double-quote rules (a quoted field may
// hold the delimiter, line breaks and doubled quotes), records of differing
// length, no header handling of its own.
//
// Real exports are not always well-formed, and a malformed quote must not
// swallow the records after it. A field written "MEHMET" KAYA keeps the text
// after its closing quote, as spreadsheet programs read it (MEHMET KAYA). A
// quote that is never closed, or whose closing quote is followed by more text
// on a later line, is malformed: its record is read again as the single line
// it starts on, with that quote taken as a plain character, and reading goes
// on with the next line. Every other record is read as it stands.
#include "tablereaders.h"

#include <algorithm>

namespace corvina::tableparser {

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

class RecordReader
{
public:
    RecordReader(std::string_view text, char delimiter) : m_text(text), m_delimiter(delimiter) {}

    // Reads the next record into `fields`; false at the end of the text.
    // Empty lines give no record.
    bool next(Row &fields)
    {
        while (m_pos < m_text.size() && isLineEnd(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return false;
        const std::size_t start = m_pos;
        if (!read(fields, false)) {
            m_pos = start;
            read(fields, true);
        }
        return true;
    }

private:
    // Spaces around unquoted fields do not count; a tab does when it is the
    // delimiter.
    bool isBlank(char c) const { return c == ' ' || (c == '\t' && m_delimiter != '\t'); }
    bool endsField(std::size_t i) const
    {
        return i >= m_text.size() || m_text[i] == m_delimiter || isLineEnd(m_text[i]);
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
            ++m_pos;
    }

    // Plain text up to the end of the field, without trailing blanks.
    std::string plainRest()
    {
        const std::size_t from = m_pos;
        while (!endsField(m_pos))
            ++m_pos;
        std::size_t to = m_pos;
        while (to > from && isBlank(m_text[to - 1]))
            --to;
        return std::string(m_text.substr(from, to - from));
    }

    // One record from m_pos. Line mode (`singleLine`) lets no quoted field
    // run past the end of the line. False when a quoted field turned out to
    // be malformed across a line end: the caller reads the record again in
    // line mode.
    bool read(Row &fields, bool singleLine)
    {
        fields.clear();
        while (true) {
            skipBlanks();
            if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                if (!readQuoted(fields, singleLine))
                    return false;
            } else {
                fields.push_back(plainRest());
            }
            if (m_pos < m_text.size() && m_text[m_pos] == m_delimiter) {
                ++m_pos;
                continue;
            }
            return true; // a line end or the end of the text
        }
    }

    bool readQuoted(Row &fields, bool singleLine)
    {
        const std::size_t quote = m_pos;
        std::string content;
        bool crossedLine = false;
        std::size_t i = quote + 1;
        bool closed = false;
        while (i < m_text.size()) {
            const char c = m_text[i];
            if (c == '"') {
                if (i + 1 < m_text.size() && m_text[i + 1] == '"') {
                    content += '"';
                    i += 2;
                    continue;
                }
                closed = true;
                break;
            }
            if (isLineEnd(c)) {
                if (singleLine)
                    break;
                crossedLine = true;
            }
            content += c;
            ++i;
        }

        if (closed) {
            std::size_t after = i + 1;
            while (after < m_text.size() && isBlank(m_text[after]))
                ++after;
            if (endsField(after)) {
                m_pos = after;
                fields.push_back(std::move(content));
                return true;
            }
            if (!crossedLine) {
                // "MEHMET" KAYA: the text after the closing quote belongs to the field.
                m_pos = i + 1;
                fields.push_back(content + plainRest());
                return true;
            }
        } else if (!singleLine && crossedLine) {
            return false; // never closed: recover at the line end
        }
        if (!singleLine)
            return false;
        // Line mode: the quote is a plain character of an unquoted field.
        m_pos = quote;
        fields.push_back(plainRest());
        return true;
    }

    std::string_view m_text;
    char m_delimiter;
    std::size_t m_pos = 0;
};

} // namespace

void readDelimited(std::string_view bytes, Rows &rows)
{
    const std::string text = decodeText(bytes);
    const auto semicolons = std::count(text.begin(), text.end(), ';');
    const auto tabs = std::count(text.begin(), text.end(), '\t');
    const auto pipes = std::count(text.begin(), text.end(), '|');
    if (semicolons < 6 && tabs < 6 && pipes < 6)
        return; // also rules out comma-separated files

    char delimiter = ';';
    if (pipes > semicolons && pipes > tabs)
        delimiter = '|';
    else if (tabs > semicolons)
        delimiter = '\t';

    Rows found;
    std::size_t cells = 0;
    RecordReader reader(text, delimiter);
    Row fields;
    while (reader.next(fields)) {
        const bool anyText = std::any_of(fields.begin(), fields.end(), [](const std::string &f) { return !f.empty(); });
        if (!anyText)
            continue;
        cells += fields.size();
        if (cells > kMaxGridCells)
            return; // the grid would be refused anyway
        found.push_back(std::move(fields));
        fields = Row();
    }
    for (Row &row : found)
        rows.push_back(std::move(row));
}

} // namespace corvina::tableparser
