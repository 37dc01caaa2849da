// File readers: a statement file in, normalised text out (one line per entry, the
// entry's date first as d.m.yyyy, fields separated by '|', Latin letters only).

#include "accountparser.h"

#include "config/turkish.h"
#include "tableparser/tableparser.h"

#include <QBuffer>
#include <QIODevice>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace {

// Multi-line cells ("05.03.2024\n10:15") are dates too, hence '.' matches line breaks.
const QRegularExpression &dayFirstCell()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*([0-9]{1,2})([./-])([0-9]{1,2})\\2(20[0-9]{2})\\b.*$"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression &yearFirstCell()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(20[0-9]{2})([./-])([0-9]{1,2})\\2([0-9]{1,2})\\b.*$"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// In PDF text '@' marks a line break; a line that starts with a date starts an entry.
const QRegularExpression &dayFirstLine()
{
    static const QRegularExpression re(
        QStringLiteral("\\s*@\\s*([0-9]{1,2})([./-])([0-9]{1,2})\\2(20[0-9]{2})\\b"));
    return re;
}

const QRegularExpression &yearFirstLine()
{
    static const QRegularExpression re(
        QStringLiteral("\\s*@\\s*(20[0-9]{2})([./-])([0-9]{1,2})\\2([0-9]{1,2})\\b"));
    return re;
}

// A date right after a "label:" is a value of the label, not the start of an entry.
const QRegularExpression &labelledDate()
{
    static const QRegularExpression re(QStringLiteral("\\s*[:=]\\s*;"));
    return re;
}

// Both date patterns start with a digit after any leading white space.
bool mayBeDateCell(const QString &cell)
{
    for (const QChar ch : cell) {
        const char16_t u = ch.unicode();
        if (u == ' ' || (u >= '\t' && u <= '\r'))
            continue;
        return u >= '0' && u <= '9';
    }
    return false;
}

bool isDateCell(const QString &cell)
{
    return mayBeDateCell(cell) && (dayFirstCell().match(cell).hasMatch() || yearFirstCell().match(cell).hasMatch());
}

// A run of grid rows whose first date cell lies in the same column.
struct Block
{
    int dateColumn = 0;
    int lastColumn = -1;
    int firstRow = 0;
    int lastRow = -1;

    qint64 width() const { return qint64(lastColumn) - dateColumn + 1; }
    qint64 area() const { return width() * (qint64(lastRow) - firstRow + 1); }
};

class Grid
{
public:
    explicit Grid(const QByteArray &bytes)
        : data(parseTableData(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())))
    {
        rowCount = data.cells ? int(data.shape & 0xffffffffu) : 0;
        columnCount = data.cells ? int(data.shape >> 32) : 0;
    }
    ~Grid() { freeTableData(data.shape, data.cells); }
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    bool empty() const { return rowCount <= 0 || columnCount <= 0; }
    const char *raw(int r, int c) const
    {
        const char *cell = data.cells[r] ? data.cells[r][c] : nullptr;
        return cell ? cell : "";
    }
    bool filled(int r, int c) const { return *raw(r, c) != '\0'; }
    QString text(int r, int c) const { return QString::fromUtf8(raw(r, c)); }

    int rowCount = 0;
    int columnCount = 0;

private:
    TableData data;
};

QList<Block> findBlocks(const Grid &grid)
{
    QList<Block> stored;
    Block current;
    for (int r = 0; r < grid.rowCount; ++r) {
        int dateColumn = grid.columnCount;
        for (int c = 0; c < grid.columnCount; ++c) {
            if (grid.filled(r, c) && isDateCell(grid.text(r, c))) {
                dateColumn = c;
                break;
            }
        }
        int lastColumn = 0;
        for (int c = grid.columnCount - 1; c >= 1; --c) {
            if (grid.filled(r, c)) {
                lastColumn = c;
                break;
            }
        }
        if (dateColumn == current.dateColumn && current.width() > 3) {
            current.lastColumn = std::max(current.lastColumn, lastColumn);
            current.lastRow = r;
        } else {
            if (current.width() > 3)
                stored.append(current);
            current = Block{dateColumn, lastColumn, r, r};
        }
    }
    if (current.width() > 3)
        stored.append(current);
    return stored;
}

// Cells of a grid row as one comparable value.
QStringList rowTexts(const Grid &grid, int r)
{
    QStringList cells;
    for (int c = 0; c < grid.columnCount; ++c)
        cells << grid.text(r, c);
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

// Another block belongs to the chosen table when it is the same export again
// (two downloads pasted one below the other): its dates stand in the same
// column and the row right above it is the same header row, word for word.
// Separate tables of one file (summaries, card totals) have headers of their own.
bool sameExport(const Grid &grid, const Block &block, const Block &chosen)
{
    if (block.dateColumn != chosen.dateColumn || block.firstRow < 1 || chosen.firstRow < 1)
        return false;
    const QStringList header = rowTexts(grid, chosen.firstRow - 1);
    if (header.isEmpty())
        return false;
    for (const QString &cell : header) {
        if (isDateCell(cell))
            return false;
    }
    return rowTexts(grid, block.firstRow - 1) == header;
}

// Numeric cells as the table reader writes them: a sign, digits, a decimal point and
// digits, a line break at most after them; nothing for any other cell.
std::optional<double> plainNumberValue(const char *cell)
{
    const char *p = cell;
    if (*p == '+' || *p == '-')
        ++p;
    const auto digits = [&p] {
        const char *start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        return p != start;
    };
    if (!digits())
        return std::nullopt;
    if (*p == '.') {
        ++p;
        if (!digits())
            return std::nullopt;
    }
    const char *end = p;
    if (*p == '\n')
        ++p;
    if (*p != '\0')
        return std::nullopt;
    // from_chars rounds correctly, as QString::toDouble does, and takes no '+'.
    const char *first = *cell == '+' ? cell + 1 : cell;
    double value = 0;
    if (std::from_chars(first, end, value).ec == std::errc::result_out_of_range)
        return QString::fromLatin1(cell, end - cell).toDouble();   // infinity or 0, as Qt gives them
    return value;
}

// Whether a column title names money (amount, debit, credit, balance) and no
// identifier ("Referans No", "Dekont No").
bool moneyTitle(QString title)
{
    util::latinize(title);
    static const QRegularExpression nonLetters(QStringLiteral("[^A-Z]+"));
    bool money = false;
    for (const QString &word : title.toUpper().split(nonLetters, Qt::SkipEmptyParts)) {
        for (const char *identifier : {"NO", "NUMARA", "NUMARASI", "REFERANS", "DEKONT", "FIS", "SIRA", "KOD", "KODU"}) {
            if (word == QLatin1String(identifier))
                return false;
        }
        for (const char *stem : {"TUTAR", "BORC", "ALACAK", "BAKIYE", "MEBLAG", "AMOUNT", "BALANCE", "DEBIT", "CREDIT"}) {
            if (word.startsWith(QLatin1String(stem)))
                money = true;
        }
    }
    return money;
}

// What a column holds, by its title: the amount (signed, or unsigned beside a
// direction column), the debit or the credit of a pair, the running balance, or
// the direction of the amount ("Borç/Alacak": B or A).
enum class MoneyRole { None, Amount, Debit, Credit, Balance, Direction };

MoneyRole moneyRole(QString title)
{
    if (!moneyTitle(title))
        return MoneyRole::None;
    util::latinize(title);
    title = title.toUpper();
    const auto has = [&title](std::initializer_list<const char *> stems) {
        static const QRegularExpression nonLetters(QStringLiteral("[^A-Z]+"));
        for (const QString &word : title.split(nonLetters, Qt::SkipEmptyParts)) {
            for (const char *stem : stems) {
                if (word.startsWith(QLatin1String(stem)))
                    return true;
            }
        }
        return false;
    };
    if (has({"BAKIYE", "BALANCE"}))
        return MoneyRole::Balance;
    const bool debit = has({"BORC", "DEBIT"});
    const bool credit = has({"ALACAK", "CREDIT"});
    if (debit && credit)
        return MoneyRole::Direction;
    if (has({"TUTAR", "MEBLAG", "AMOUNT"}))
        return MoneyRole::Amount;
    return debit ? MoneyRole::Debit : credit ? MoneyRole::Credit : MoneyRole::None;
}

// A money cell that holds nothing but zeros ("0,00", "0.00 TL"): the unused half of
// a debit/credit pair.
bool zeroAmount(const QString &cell)
{
    bool digit = false;
    for (const QChar ch : cell) {
        if (ch.isDigit()) {
            if (ch != QLatin1Char('0'))
                return false;
            digit = true;
        }
    }
    return digit;
}

bool signedAmount(const QString &cell)
{
    for (const QChar ch : cell) {
        if (ch == QLatin1Char('-') || ch == QLatin1Char('+') || ch.unicode() == 0x2212)
            return true;
        if (ch.isDigit())
            return false;
    }
    return false;
}

// A number in a description ("TTNET 339,00", "fatura 2025.330749", a GSM bill's
// "50340001,0000000000000000") is never the amount once the amount's column is known:
// its separators become blanks, so that the line reader sees digits only.
void breakDecimals(QString &cell)
{
    for (qsizetype i = 1; i + 1 < cell.size(); ++i) {
        if ((cell[i] == QLatin1Char('.') || cell[i] == QLatin1Char(',')) && cell[i - 1].isDigit()
            && cell[i + 1].isDigit())
            cell[i] = QLatin1Char(' ');
    }
}

// The title of a column: the nearest cell with a letter in it in the two rows
// above the block (a pseudo-row such as BLOKE BAKIYESI may stand between).
QString columnTitle(const Grid &grid, const Block &block, int c)
{
    static const QRegularExpression letter(QStringLiteral("[^\\W\\d_]"));
    for (int r = block.firstRow - 1; r >= 0 && r >= block.firstRow - 2; --r) {
        const QString cell = grid.text(r, c);
        if (letter.match(cell).hasMatch())
            return cell;
    }
    return QString();
}

// Spreadsheets in the General format store a whole amount as "1500", which
// reads as no amount at all, and an export whose amounts are all round sums
// has no fraction to tell them by. Within a block, a column holding numbers
// only is a money column, its whole numbers amounts too, when
// - one of them has a fraction (reference and identity columns never do), or
// - its title names money (Tutar, Borç, Alacak, Bakiye), or
// - its numbers explain a running balance: from row to row another numeric
//   column moves by exactly this column's amount (oldest or newest first),
//   which makes that column money as well, or
// - it stands between two money columns among the numeric columns.
QList<bool> moneyColumns(const Grid &grid, const Block &block)
{
    const int first = block.dateColumn + 1;
    const int last = std::min(block.lastColumn, grid.columnCount - 1);
    QList<bool> money(grid.columnCount, false);
    // Cents of every numeric column's cells; absent for other columns.
    QHash<int, QList<std::optional<qint64>>> values;
    for (int c = first; c <= last; ++c) {
        bool numbers = true;
        bool filled = false;
        bool fraction = false;
        QList<std::optional<qint64>> cents(block.lastRow - block.firstRow + 1);
        for (int r = block.firstRow; r <= block.lastRow && numbers; ++r) {
            if (!grid.filled(r, c))
                continue;
            const std::optional<double> value = plainNumberValue(grid.raw(r, c));
            numbers = value.has_value();
            filled = true;
            fraction = fraction || std::strchr(grid.raw(r, c), '.') != nullptr;
            if (numbers && std::fabs(*value) < 1e15)
                cents[r - block.firstRow] = qint64(std::llround(*value * 100));
        }
        if (!numbers || !filled)
            continue;
        money[c] = fraction || moneyTitle(columnTitle(grid, block, c));
        values.insert(c, cents);
    }

    const auto explains = [&](int a, int b) {
        const QList<std::optional<qint64>> &amount = values[a];
        const QList<std::optional<qint64>> &balance = values[b];
        int tested[2] = {0, 0};
        int matched[2] = {0, 0};
        for (qsizetype k = 1; k < balance.size(); ++k) {
            if (!balance[k] || !balance[k - 1])
                continue;
            const qint64 step = std::llabs(*balance[k] - *balance[k - 1]);
            if (step == 0)
                continue;
            // Oldest first: this row's amount moved the balance; newest first: the row above's.
            for (int order = 0; order < 2; ++order) {
                const std::optional<qint64> &moved = amount[order == 0 ? k : k - 1];
                if (!moved)
                    continue;
                ++tested[order];
                matched[order] += std::llabs(*moved) == step ? 1 : 0;
            }
        }
        for (int order = 0; order < 2; ++order) {
            if (matched[order] >= 2 && 2 * matched[order] >= tested[order])
                return true;
        }
        return false;
    };
    const QList<int> numeric = values.keys();
    for (const int a : numeric) {
        for (const int b : numeric) {
            if (a != b && (!money[a] || !money[b]) && explains(a, b))
                money[a] = money[b] = true;
        }
    }

    // Runs of adjacent numeric columns (a column empty in the block does not
    // break one, a text column does): those between two money columns hold money.
    int runStart = first;
    for (int c = first; c <= last + 1; ++c) {
        bool blank = c <= last && !values.contains(c);
        for (int r = block.firstRow; blank && r <= block.lastRow; ++r)
            blank = !grid.filled(r, c);
        if (c <= last && (values.contains(c) || blank))
            continue;
        int firstMoney = -1;
        int lastMoney = -1;
        for (int k = runStart; k < c; ++k) {
            if (money[k]) {
                firstMoney = firstMoney < 0 ? k : firstMoney;
                lastMoney = k;
            }
        }
        for (int k = firstMoney + 1; firstMoney >= 0 && k < lastMoney; ++k)
            money[k] = money[k] || values.contains(k);
        runStart = c + 1;
    }
    return money;
}

QString cleanCell(QString cell)
{
    for (QChar &ch : cell) {
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r') || ch == QLatin1Char('\'') || ch == QLatin1Char('_'))
            ch = QLatin1Char(' ');
        else if (ch == QLatin1Char(';'))
            ch = QLatin1Char('|');
    }
    return cell;
}

// A date cell as d.m.yyyy; any other cell as it is. Each pattern spans the whole cell.
QString dateOfCell(const QString &cell)
{
    if (!mayBeDateCell(cell))
        return cell;
    const auto joined = [](QStringView day, QStringView month, QStringView year) {
        QString date;
        date.reserve(day.size() + month.size() + year.size() + 2);
        date.append(day).append(QLatin1Char('.')).append(month).append(QLatin1Char('.')).append(year);
        return date;
    };
    if (const QRegularExpressionMatch m = dayFirstCell().match(cell); m.hasMatch())
        return joined(m.capturedView(1), m.capturedView(3), m.capturedView(4));
    if (const QRegularExpressionMatch m = yearFirstCell().match(cell); m.hasMatch())
        return joined(m.capturedView(4), m.capturedView(3), m.capturedView(1));
    return cell;
}

// The typographic minus sign and the en dash stand for "-" ("−145,00 TL"); left
// alone they would become field separators and lose the sign.
void foldDashes(QString &text)
{
    for (QChar &ch : text) {
        if (ch.unicode() == 0x2212 || ch.unicode() == 0x2013)
            ch = QLatin1Char('-');
    }
}

// Separators, line ends and Latin-1: the common tail of both readers.
QByteArray finishText(QString &text)
{
    util::markFieldSeparators(text);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
        text.append(QLatin1Char(';'));
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    return text.toLatin1();
}

// A workbook (ZIP or compound document) that gave no cells is damaged; bytes with NULs that
// do not fall into UTF-16's every-other-byte pattern, or full of control codes, are no text.
bool unreadableBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("PK") || bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return true;
    const QByteArray head = bytes.left(64 * 1024);
    qsizetype nulls[2] = {0, 0};
    qsizetype controls = 0;
    for (qsizetype i = 0; i < head.size(); ++i) {
        const uchar c = uchar(head.at(i));
        if (c == 0)
            ++nulls[i % 2];
        else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            ++controls;
    }
    const bool utf16 = (nulls[0] == 0) != (nulls[1] == 0);
    return (nulls[0] + nulls[1] > 0 && !utf16) || controls * 10 > head.size();
}

} // namespace

QByteArray AccountParser::readTable(QIODevice &device, QByteArray *header, bool *readable)
{
    if (readable)
        *readable = true;
    if (device.peek(5) == QByteArrayLiteral("%PDF-"))
        return readPDF(device, header, readable);

    const QByteArray bytes = device.readAll();
    device.close();
    const Grid grid(bytes);
    if (grid.empty()) {
        // The table reader gives nothing for a workbook it could not open or for bytes that
        // are no text; plain text without a table is readable, only no statement.
        if (readable)
            *readable = !unreadableBytes(bytes);
        return QByteArray();
    }

    const QList<Block> blocks = findBlocks(grid);
    if (blocks.isEmpty())
        return QByteArray();
    Block chosen = blocks.first();
    for (const Block &block : blocks) {
        if (block.area() > chosen.area())
            chosen = block;
    }

    if (header) {
        // The meta rows above the table: one line per grid row, cells separated by '|'.
        QString meta;
        for (int r = 0; r < chosen.firstRow; ++r) {
            QStringList cells;
            for (int c = 0; c < grid.columnCount; ++c) {
                if (grid.filled(r, c))
                    cells << cleanCell(grid.text(r, c));
            }
            if (cells.isEmpty())
                continue;
            QString line = cells.join(QLatin1Char('|'));
            util::latinize(line);
            util::markFieldSeparators(line);
            meta += line + QLatin1Char('\n');
        }
        *header = meta.toLatin1();
    }

    QString text;
    QSet<QString> earlierLines;
    for (const Block &block : blocks) {
        if (block.firstRow != chosen.firstRow && !sameExport(grid, block, chosen))
            continue;
        // Pasted exports of overlapping periods repeat whole entries; an entry
        // identical in every cell (balance and receipt number included) is
        // the same booking.
        const QList<bool> money = moneyColumns(grid, block);
        // The columns of the amount, when their titles tell them: the amount then comes
        // from them alone, its sign from the column of a debit/credit pair or from a
        // direction column, and no other cell can pass for it.
        QList<MoneyRole> roles(grid.columnCount, MoneyRole::None);
        int direction = -1;
        bool amountColumn = false;
        bool debitColumn = false;
        bool creditColumn = false;
        for (int c = block.dateColumn + 1; c <= block.lastColumn && c < grid.columnCount; ++c) {
            roles[c] = moneyRole(columnTitle(grid, block, c));
            amountColumn = amountColumn || roles[c] == MoneyRole::Amount;
            debitColumn = debitColumn || roles[c] == MoneyRole::Debit;
            creditColumn = creditColumn || roles[c] == MoneyRole::Credit;
            if (roles[c] == MoneyRole::Direction && direction < 0)
                direction = c;
        }
        const bool columnsKnown = amountColumn || (debitColumn && creditColumn);
        QSet<QString> blockLines;
        for (int r = block.firstRow; r <= block.lastRow; ++r) {
            QString line = dateOfCell(grid.text(r, block.dateColumn));
            line += QLatin1Char('|');
            bool debitFlag = false;
            if (direction >= 0) {
                QString flag = grid.text(r, direction).trimmed().toUpper();
                util::latinize(flag);
                debitFlag = flag == QLatin1String("B") || flag.startsWith(QLatin1String("BORC"));
            }
            for (int c = block.dateColumn + 1; c <= block.lastColumn && c < grid.columnCount; ++c) {
                if (!grid.filled(r, c))
                    continue;
                QString cell = cleanCell(grid.text(r, c));
                const MoneyRole role = roles.at(c);
                if (columnsKnown) {
                    if ((role == MoneyRole::Debit || role == MoneyRole::Credit) && zeroAmount(cell))
                        continue;
                    if ((role == MoneyRole::Debit || (role == MoneyRole::Amount && debitFlag))
                        && !signedAmount(cell))
                        cell.prepend(QLatin1Char('-'));
                    else if (role == MoneyRole::None && !money.at(c))
                        breakDecimals(cell);
                }
                line += cell;
                if (money.at(c) && std::strchr(grid.raw(r, c), '.') == nullptr)
                    line += QLatin1String(".00");
                line += QLatin1Char('|');
            }
            line[line.size() - 1] = QLatin1Char(';');
            if (earlierLines.contains(line))
                continue;
            blockLines.insert(line);
            text += line;
        }
        earlierLines.unite(blockLines);
    }
    foldDashes(text);
    util::latinize(text);
    return finishText(text);
}

QByteArray AccountParser::readPDF(QIODevice &device, QByteArray *header, bool *readable)
{
    // Qt loads from a random-access device at once; a buffer guarantees that.
    QBuffer buffer;
    buffer.setData(device.readAll());
    device.close();
    buffer.open(QIODevice::ReadOnly);

    QPdfDocument document;
    document.load(&buffer);
    // A document the PDF reader cannot open, or one without pages, holds nothing to read.
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) {
        if (readable)
            *readable = false;
        return QByteArray();
    }
    QString text;
    {
        for (int page = 0; page < document.pageCount(); ++page) {
            QString pageText = document.getAllText(page).text();
            for (QChar &ch : pageText) {
                switch (ch.unicode()) {
                case '\'': case '\r': case '_': ch = QLatin1Char(' '); break;
                case '@': case ';': ch = QLatin1Char('|'); break;
                case '\n': ch = QLatin1Char('@'); break;
                default: break;
                }
            }
            text += pageText;
            text += QLatin1Char('@');
        }
    }
    document.close();

    foldDashes(text);
    util::latinize(text);
    text.replace(dayFirstLine(), QStringLiteral(";\\1.\\3.\\4"));
    text.replace(yearFirstLine(), QStringLiteral(";\\4.\\3.\\1"));
    text.replace(labelledDate(), QStringLiteral("|"));
    if (header) {
        // The page heading before the first entry, one line per text line.
        QString meta = text.left(std::max<qsizetype>(0, text.indexOf(QLatin1Char(';'))));
        QStringList lines = meta.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        for (QString &line : lines)
            util::markFieldSeparators(line);
        *header = lines.join(QLatin1Char('\n')).toLatin1();
    }
    text.replace(QLatin1Char('@'), QLatin1Char(' '));
    util::markFieldSeparators(text);
    const qsizetype start = text.indexOf(QLatin1Char(';'));
    if (start >= 0)
        text.remove(0, start + 1);
    if (!text.endsWith(QLatin1Char(';')))
        text.append(QLatin1Char(';'));
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    return text.toLatin1();
}
