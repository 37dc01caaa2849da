// Legacy Excel (BIFF / compound document) workbooks through FreeXL.
//
// FreeXL 1.0 only opens a path, so the bytes go to a private temporary file
// (mkstemp, mode 0600, in $TMPDIR or /tmp), removed once the workbook is read.
//
// FreeXL 1.0.6 trusts lengths and skips taken from damaged records: a shared
// string table can send it reading hundreds of megabytes past its buffer, which
// ends the process (found by fuzzing). A bank statement must never take the
// program down, so FreeXL runs in a helper process of the reader's own,
// corvina-xls (xlshelper.cpp), that writes the cells back through a pipe; a
// helper that crashes, hangs or says too much gives no rows. The helper is
// found beside the code that holds this reader (the shared library or the
// program it is linked into), in ../bin from there, beside the running
// program, at the path in CORVINA_XLS_HELPER, or where the build put it; see
// helperPath(). A plain fork() would copy the locks other threads hold at that
// moment (allocator, iconv) and could hang in the child, and starting the host
// program itself again would only work for a host that knows about it.
// Inside the helper FreeXL also runs on a thread whose stack starts with zeroed
// headroom: FreeXL can hand iconv a length from a damaged record while the
// string sits in a small stack buffer, and that over-read must stay in mapped
// memory.
//
// FreeXL reports boolean cells as the integers 1 and 0, error cells not as
// their text, and cuts a string at a NUL character. The helper therefore also
// walks the workbook's records itself (compound file, BOUNDSHEET, SST, LABEL,
// LABELSST, BOOLERR, FORMULA) for exactly these facts.
#include "sheetgrid.h"
#include "tablereaders.h"

#include <freexl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <limits.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvina::tableparser {

namespace {

bool writeAll(int fd, const char *p, std::size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

class TempFile
{
public:
    explicit TempFile(std::string_view bytes)
    {
        const char *dir = std::getenv("TMPDIR");
        if (dir == nullptr || *dir == '\0')
            dir = "/tmp";
        m_path = std::string(dir) + "/corvina-xls-XXXXXX";
        const int fd = mkostemp(m_path.data(), O_CLOEXEC);
        if (fd < 0) {
            m_path.clear();
            return;
        }
        bool ok = writeAll(fd, bytes.data(), bytes.size());
        if (::close(fd) != 0)
            ok = false;
        if (!ok)
            remove();
    }
    ~TempFile() { remove(); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    const std::string &path() const { return m_path; }

    void remove()
    {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }

private:
    std::string m_path;
};

// --- The workbook's own records ---------------------------------------------

std::uint16_t le16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t le32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

// The workbook stream ("Workbook", or "Book" in BIFF5) of a compound file;
// false when the container is damaged. Every chain is bounded by the number
// of sectors, so a cycle or a wild sector number ends the walk.
bool workbookStream(std::string_view file, std::string &out)
{
    constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
    if (file.size() < 512 || file.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return false;
    const unsigned shift = le16(file, 0x1E);
    if ((shift != 9 && shift != 12) || le16(file, 0x20) != 6)
        return false;
    const std::size_t sectorSize = std::size_t{1} << shift;
    const std::size_t sectorCount = (file.size() - 1) / sectorSize; // the header takes the first one
    const auto sector = [&](std::uint32_t n) -> std::string_view {
        const std::size_t offset = (std::size_t{n} + 1) << shift;
        if (n >= sectorCount || offset >= file.size())
            return {};
        return file.substr(offset, std::min(sectorSize, file.size() - offset));
    };

    // Sectors of the allocation table: 109 in the header, the rest in a chain.
    std::vector<std::uint32_t> fatSectors;
    const std::uint32_t fatCount = le32(file, 0x2C);
    for (std::size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(le32(file, 0x4C + 4 * i));
    std::uint32_t difat = le32(file, 0x44);
    for (std::size_t steps = 0; fatSectors.size() < fatCount && steps < sectorCount; ++steps) {
        const std::string_view d = sector(difat);
        if (d.size() < sectorSize)
            break;
        for (std::size_t at = 0; at + 4 < sectorSize && fatSectors.size() < fatCount; at += 4)
            fatSectors.push_back(le32(d, at));
        difat = le32(d, sectorSize - 4);
    }
    std::vector<std::uint32_t> fat;
    for (const std::uint32_t n : fatSectors) {
        const std::string_view d = sector(n);
        for (std::size_t at = 0; at + 4 <= d.size(); at += 4)
            fat.push_back(le32(d, at));
        if (fat.size() > sectorCount * (sectorSize / 4))
            break;
    }
    const auto chain = [&](std::uint32_t start) {
        std::string data;
        for (std::size_t steps = 0; start != kEndOfChain && start < fat.size() && steps <= sectorCount; ++steps) {
            data += sector(start);
            start = fat[start];
        }
        return data;
    };

    const std::string directory = chain(le32(file, 0x30));
    std::uint32_t rootStart = kEndOfChain;
    std::uint32_t rootSize = 0;
    std::uint32_t start = kEndOfChain;
    std::uint32_t size = 0;
    bool found = false;
    for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
        const std::string_view entry = std::string_view(directory).substr(at, 128);
        const unsigned type = static_cast<unsigned char>(entry[0x42]);
        if (type == 5) {
            rootStart = le32(entry, 0x74);
            rootSize = le32(entry, 0x78);
            continue;
        }
        const std::size_t nameBytes = std::min<std::size_t>(le16(entry, 0x40), 64);
        std::string name;
        for (std::size_t k = 0; k + 1 < nameBytes; k += 2) {
            const std::uint16_t unit = le16(entry, k);
            if (unit == 0)
                break;
            name += unit < 0x80 ? static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit + 32 : unit) : '?';
        }
        // FreeXL reads "Workbook" first; "Book" is the BIFF5 name.
        if (type == 2 && (name == "workbook" || (name == "book" && !found))) {
            start = le32(entry, 0x74);
            size = le32(entry, 0x78);
            found = true;
        }
    }
    if (!found)
        return false;

    if (size >= le32(file, 0x38)) {
        out = chain(start);
    } else {
        // Small streams live in 64-byte sectors inside the root's stream.
        std::string miniStream = chain(rootStart);
        if (miniStream.size() > rootSize)
            miniStream.resize(rootSize);
        std::vector<std::uint32_t> miniFat;
        const std::string miniFatBytes = chain(le32(file, 0x3C));
        for (std::size_t at = 0; at + 4 <= miniFatBytes.size(); at += 4)
            miniFat.push_back(le32(miniFatBytes, at));
        out.clear();
        for (std::size_t steps = 0; start != kEndOfChain && start < miniFat.size() && steps <= miniFat.size(); ++steps) {
            const std::size_t offset = std::size_t{start} * 64;
            if (offset >= miniStream.size())
                break;
            out.append(miniStream, offset, 64);
            start = miniFat[start];
        }
    }
    if (out.size() > size)
        out.resize(size);
    return true;
}

const char *errorText(unsigned code)
{
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#N/A";
    }
}

// Reads a string's characters that may run on over CONTINUE records (the
// shared string table): each continuation of the characters starts with a
// fresh option byte; other data continues without one.
class Segments
{
public:
    explicit Segments(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}

    bool atEnd()
    {
        while (m_part < m_parts.size() && m_at >= m_parts[m_part].size()) {
            ++m_part;
            m_at = 0;
        }
        return m_part >= m_parts.size();
    }
    bool byte(unsigned &v)
    {
        if (atEnd())
            return false;
        v = static_cast<unsigned char>(m_parts[m_part][m_at++]);
        return true;
    }
    bool u16(unsigned &v)
    {
        unsigned lo, hi;
        if (!byte(lo) || !byte(hi))
            return false;
        v = lo | hi << 8;
        return true;
    }
    bool u32(std::uint32_t &v)
    {
        unsigned lo, hi;
        if (!u16(lo) || !u16(hi))
            return false;
        v = lo | static_cast<std::uint32_t>(hi) << 16;
        return true;
    }
    bool skip(std::uint64_t n)
    {
        while (n > 0) {
            if (atEnd())
                return false;
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, m_parts[m_part].size() - m_at));
            m_at += step;
            n -= step;
        }
        return true;
    }
    // `count` characters, one or two bytes each; true in `nul` when one is 0.
    bool characters(unsigned count, bool wide, bool &nul)
    {
        nul = false;
        while (count > 0) {
            if (m_part >= m_parts.size())
                return false;
            if (m_at >= currentSize()) {
                // The characters go on in the next record, after an option byte.
                ++m_part;
                if (m_part >= m_parts.size() || m_parts[m_part].empty())
                    return false;
                wide = (static_cast<unsigned char>(m_parts[m_part][0]) & 1) != 0;
                m_at = 1;
                continue;
            }
            const std::size_t width = wide ? 2 : 1;
            const std::size_t available = (currentSize() - m_at) / width;
            if (available == 0) { // half a character: a damaged record
                m_at = currentSize();
                continue;
            }
            const std::size_t n = std::min<std::size_t>(count, available);
            const std::string_view part = m_parts[m_part];
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = m_at + k * width;
                if (part[at] == 0 && (!wide || part[at + 1] == 0))
                    nul = true;
            }
            m_at += n * width;
            count -= static_cast<unsigned>(n);
        }
        return true;
    }

private:
    std::size_t currentSize() const { return m_part < m_parts.size() ? m_parts[m_part].size() : 0; }

    std::vector<std::string_view> m_parts;
    std::size_t m_part = 0;
    std::size_t m_at = 0;
};

// Indices of the shared strings that hold a NUL character.
std::set<std::uint32_t> sharedStringsWithNul(std::vector<std::string_view> parts)
{
    std::set<std::uint32_t> found;
    Segments in(std::move(parts));
    std::uint32_t total, unique;
    if (!in.u32(total) || !in.u32(unique))
        return found;
    for (std::uint32_t i = 0; i < unique; ++i) {
        unsigned count, options;
        if (!in.u16(count) || !in.byte(options))
            break;
        unsigned runs = 0;
        std::uint32_t extension = 0;
        if ((options & 8) != 0 && !in.u16(runs))
            break;
        if ((options & 4) != 0 && !in.u32(extension))
            break;
        bool nul = false;
        if (!in.characters(count, (options & 1) != 0, nul))
            break;
        if (nul)
            found.insert(i);
        if (!in.skip(std::uint64_t{runs} * 4 + extension))
            break;
    }
    return found;
}

// True when the string of a LABEL or RSTRING record holds a NUL character.
bool labelHasNul(std::string_view data, bool biff8)
{
    if (data.size() < 8)
        return false;
    const std::size_t count = le16(data, 6);
    std::size_t at = 8;
    bool wide = false;
    if (biff8) {
        if (data.size() < 9)
            return false;
        wide = (static_cast<unsigned char>(data[8]) & 1) != 0;
        at = 9;
    }
    const std::size_t width = wide ? 2 : 1;
    const std::size_t end = std::min(data.size(), at + count * width);
    for (; at + width <= end; at += width) {
        if (data[at] == 0 && (!wide || data[at + 1] == 0))
            return true;
    }
    return false;
}

XlsRecordFacts scanWorkbook(std::string_view stream)
{
    XlsRecordFacts facts;
    std::map<std::uint32_t, std::size_t> sheetAt; // substream offset -> BOUNDSHEET index
    std::vector<std::string_view> sst;
    bool inSst = false;
    std::set<std::uint32_t> nulStrings;
    std::vector<std::uint32_t> usedStrings;
    bool biff8 = false;
    // BOUNDSHEET index of each open substream (-1: none); a chart embedded in
    // a sheet is a substream inside the sheet's.
    std::vector<long> open;
    const auto sheet = [&open] { return open.empty() ? -1L : open.back(); };
    for (std::size_t pos = 0; pos + 4 <= stream.size();) {
        const unsigned type = le16(stream, pos);
        const std::size_t length = le16(stream, pos + 2);
        if (stream.size() - pos - 4 < length)
            break;
        const std::string_view data = stream.substr(pos + 4, length);
        if (inSst && type != 0x003C) {
            nulStrings = sharedStringsWithNul(sst);
            inSst = false;
        }
        switch (type) {
        case 0x0809: { // BOF
            if (data.size() >= 2 && open.empty() && facts.sheets.empty())
                biff8 = le16(data, 0) == 0x0600;
            const auto it = sheetAt.find(static_cast<std::uint32_t>(pos));
            if (open.size() < 64)
                open.push_back(it != sheetAt.end() ? static_cast<long>(it->second) : -1L);
            break;
        }
        case 0x000A: // EOF
            if (!open.empty())
                open.pop_back();
            break;
        case 0x0085: // BOUNDSHEET
            if (data.size() >= 6) {
                sheetAt[le32(data, 0)] = facts.sheets.size();
                XlsRecordFacts::Sheet s;
                s.worksheet = data[5] == 0;
                facts.sheets.push_back(std::move(s));
            }
            break;
        case 0x00FC: // SST
            sst = {data};
            inSst = true;
            break;
        case 0x003C: // CONTINUE
            if (inSst)
                sst.push_back(data);
            break;
        case 0x00FD: // LABELSST
            if (data.size() >= 10)
                usedStrings.push_back(le32(data, 6));
            break;
        case 0x0204: // LABEL
        case 0x00D6: // RSTRING
            facts.nulText = facts.nulText || labelHasNul(data, biff8);
            break;
        case 0x0205: // BOOLERR
            if (sheet() >= 0 && data.size() >= 8) {
                const unsigned value = static_cast<unsigned char>(data[6]);
                facts.sheets[static_cast<std::size_t>(sheet())].cells[cellKey(le16(data, 0), le16(data, 2))] =
                    data[7] != 0 ? errorText(value) : value != 0 ? "true" : "false";
            }
            break;
        case 0x0006: // FORMULA: a boolean or error result
            if (sheet() >= 0 && data.size() >= 14 && le16(data, 12) == 0xFFFF) {
                const unsigned kind = static_cast<unsigned char>(data[6]);
                const unsigned value = static_cast<unsigned char>(data[8]);
                if (kind == 1 || kind == 2)
                    facts.sheets[static_cast<std::size_t>(sheet())].cells[cellKey(le16(data, 0), le16(data, 2))] =
                        kind == 2 ? errorText(value) : value != 0 ? "true" : "false";
            }
            break;
        default:
            break;
        }
        pos += 4 + length;
    }
    if (inSst)
        nulStrings = sharedStringsWithNul(sst);
    for (const std::uint32_t index : usedStrings)
        facts.nulText = facts.nulText || nulStrings.count(index) != 0;
    return facts;
}

XlsRecordFacts scanFile(const char *path)
{
    std::string bytes;
    if (FILE *f = std::fopen(path, "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return readXlsRecordFacts(bytes);
}

// --- FreeXL ------------------------------------------------------------------

class Handle
{
public:
    ~Handle()
    {
        if (m_handle != nullptr)
            freexl_close(m_handle);
    }
    const void *get() const { return m_handle; }
    const void **out() { return &m_handle; }

private:
    const void *m_handle = nullptr;
};

struct NumberCell {
    unsigned int row;
    unsigned short col;
    double value;
};

// Text of a non-numeric cell.
std::string cellText(const FreeXL_CellValue &value)
{
    switch (value.type) {
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
        return value.value.text_value != nullptr ? std::string(value.value.text_value) : std::string();
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
        // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"; the time of day is dropped.
        if (value.value.text_value == nullptr)
            return {};
        const std::string text(value.value.text_value);
        return text.substr(0, text.find(' '));
    }
    default:
        return {};
    }
}

void readWorkbook(const char *path, Rows &rows)
{
    const XlsRecordFacts facts = scanFile(path);
    if (facts.nulText)
        return; // FreeXL would cut the text; the Part empties the grid

    Handle handle;
    const int opened = freexl_open(path, handle.out());
    if (opened != FREEXL_OK || handle.get() == nullptr)
        return;

    unsigned int info = 0;
    // Protected workbooks are stored encrypted: their cells are noise.
    if (freexl_get_info(handle.get(), FREEXL_BIFF_PASSWORD, &info) != FREEXL_OK || info != FREEXL_BIFF_PLAIN)
        return;
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle.get(), FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        return;

    // FreeXL's sheets are the worksheets among the BOUNDSHEET entries (or all
    // of them); when neither count agrees, the record facts are left out.
    std::vector<const XlsRecordFacts::Sheet *> known;
    for (const XlsRecordFacts::Sheet &s : facts.sheets) {
        if (s.worksheet)
            known.push_back(&s);
    }
    if (known.size() != sheetCount) {
        known.clear();
        for (const XlsRecordFacts::Sheet &s : facts.sheets)
            known.push_back(&s);
    }
    if (known.size() != sheetCount)
        known.clear();

    for (unsigned int sheet = 0; sheet < sheetCount && sheet <= 0xFFFF; ++sheet) {
        if (freexl_select_active_worksheet(handle.get(), static_cast<unsigned short>(sheet)) != FREEXL_OK)
            continue;
        unsigned int rowCount = 0;
        unsigned short colCount = 0;
        if (freexl_worksheet_dimensions(handle.get(), &rowCount, &colCount) != FREEXL_OK)
            continue;
        // BIFF8 ends at 65536 x 256; anything beyond is a damaged DIMENSION.
        if (std::uint64_t{rowCount} * colCount > std::uint64_t{65536} * 256)
            continue;
        const std::map<CellKey, std::string> *fixed = sheet < known.size() ? &known[sheet]->cells : nullptr;
        SheetGrid grid;
        std::vector<NumberCell> numbers;
        std::set<unsigned short> fractionalColumns;
        for (unsigned int r = 0; r < rowCount; ++r) {
            for (unsigned short c = 0; c < colCount; ++c) {
                if (fixed != nullptr) {
                    if (const auto it = fixed->find(cellKey(r, c)); it != fixed->end()) {
                        grid.add(it->first, it->second);
                        continue;
                    }
                }
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle.get(), r, c, &value) != FREEXL_OK)
                    continue;
                if (value.type == FREEXL_CELL_NULL)
                    continue;
                if (value.type == FREEXL_CELL_INT || value.type == FREEXL_CELL_DOUBLE) {
                    const double number = value.type == FREEXL_CELL_INT ? double(value.value.int_value)
                                                                         : value.value.double_value;
                    if (std::isfinite(number) && number != std::trunc(number))
                        fractionalColumns.insert(c);
                    numbers.push_back({r, c, number});
                    continue;
                }
                grid.add(cellKey(r, c), cellText(value));
            }
        }
        // FreeXL does not tell the number format, so a column is judged by
        // its values: one that holds fractional numbers holds money, and its
        // whole amounts get their decimals back. Other columns (references,
        // identity numbers, counts) keep plain digits.
        for (const NumberCell &cell : numbers) {
            const bool money = fractionalColumns.count(cell.col) != 0 && cell.value == std::trunc(cell.value);
            grid.add(cellKey(cell.row, cell.col), money ? decimalNumberText(cell.value) : numberText(cell.value));
        }
        grid.appendTo(rows);
    }
}

struct Job {
    const char *path;
    Rows rows;
    std::exception_ptr error;
};

// Record strings are at most 64 Ki characters; twice that in bytes.
constexpr std::size_t kHeadroom = 256 * 1024;
constexpr std::size_t kThreadStack = 4 * 1024 * 1024;

__attribute__((noinline)) void runJob(Job &job)
{
    try {
        readWorkbook(job.path, job.rows);
    } catch (...) {
        job.error = std::current_exception();
    }
}

void *jobThread(void *arg)
{
    volatile unsigned char headroom[kHeadroom] = {};
    runJob(*static_cast<Job *>(arg));
    headroom[0] = headroom[kHeadroom - 1]; // keeps the headroom in this frame
    return nullptr;
}

void readInThisProcess(const char *path, Rows &rows)
{
    Job job{path, {}, nullptr};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return;
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, jobThread, &job);
    pthread_attr_destroy(&attr);
    if (created != 0)
        return;
    pthread_join(thread, nullptr);
    if (job.error)
        std::rethrow_exception(job.error);
    for (Row &row : job.rows)
        rows.push_back(std::move(row));
}

// The helper's answer: a fixed mark, then per row a cell count, per cell a
// length and the bytes, all counts as native 32-bit integers (both ends come
// from one build). The mark keeps a stray program at the helper's path from
// being taken for it.
constexpr std::string_view kAnswerMark("CORVXLS1", 8);

void putCount(std::string &out, std::size_t n)
{
    const auto v = static_cast<std::uint32_t>(n);
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

std::string encodeRows(const Rows &rows)
{
    std::string out(kAnswerMark);
    for (const Row &row : rows) {
        putCount(out, row.size());
        for (const std::string &cell : row) {
            putCount(out, cell.size());
            out += cell;
        }
    }
    return out;
}

bool takeCount(std::string_view &in, std::size_t &n)
{
    std::uint32_t v;
    if (in.size() < sizeof v)
        return false;
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    n = v;
    return true;
}

// All or nothing: a truncated or inconsistent answer gives no rows.
bool decodeRows(std::string_view in, Rows &out)
{
    if (in.substr(0, kAnswerMark.size()) != kAnswerMark)
        return false;
    in.remove_prefix(kAnswerMark.size());
    Rows rows;
    std::size_t cells = 0;
    while (!in.empty()) {
        std::size_t count;
        if (!takeCount(in, count) || count > in.size() / sizeof(std::uint32_t))
            return false;
        cells += count;
        if (cells > kMaxGridCells)
            return false;
        Row row;
        row.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t length;
            if (!takeCount(in, length) || length > in.size())
                return false;
            row.emplace_back(in.substr(0, length));
            in.remove_prefix(length);
        }
        rows.push_back(std::move(row));
    }
    for (Row &row : rows)
        out.push_back(std::move(row));
    return true;
}

// --- Finding and starting the helper -------------------------------------------

constexpr const char *kHelperName = "corvina-xls";
constexpr const char *kHelperVariable = "CORVINA_XLS_HELPER";

bool isProgram(const std::string &path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string resolved(const char *path)
{
    char buffer[PATH_MAX];
    return ::realpath(path, buffer) != nullptr ? std::string(buffer) : std::string(path);
}

} // namespace

XlsRecordFacts readXlsRecordFacts(std::string_view file)
{
    std::string stream;
    if (!workbookStream(file, stream))
        return {};
    return scanWorkbook(stream);
}

std::string xlsHelperPath()
{
    // An explicit choice is taken as it is, even when nothing is there.
    if (const char *chosen = std::getenv(kHelperVariable); chosen != nullptr && *chosen != '\0')
        return chosen;
    std::vector<std::string> folders;
    // The shared library, or the program a static copy is linked into:
    // installed as bin/<program> + lib/<library> + bin/corvina-xls, or all in one folder.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&readXls), &info) != 0 && info.dli_fname != nullptr
        && *info.dli_fname != '\0') {
        const std::string folder = folderOf(resolved(info.dli_fname));
        if (!folder.empty()) {
            folders.push_back(folder);
            folders.push_back(folder + "../bin/");
        }
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        folders.push_back(folderOf(self));
    }
    for (const std::string &folder : folders) {
        if (isProgram(folder + kHelperName))
            return folder + kHelperName;
    }
#ifdef CORVINA_XLS_HELPER_FALLBACK
    if (isProgram(CORVINA_XLS_HELPER_FALLBACK))
        return CORVINA_XLS_HELPER_FALLBACK;
#endif
    return {};
}

bool xlsHelperAnswer(const char *path, std::string &answer)
{
    Rows rows;
    readInThisProcess(path, rows);
    answer = encodeRows(rows);
    return true;
}

namespace {

// Starts the helper on the file; returns its pid, or -1.
pid_t spawnHelper(const std::string &helper, const std::string &path, int out)
{
    std::string program = helper;
    std::string file = path;
    char *argv[] = {program.data(), file.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, ::environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Longest a workbook may take; a statement is read in well under a second.
constexpr int kChildTimeoutMs = 60000;
// Most the helper may answer; the grid bound keeps real answers far below.
constexpr std::size_t kMaxAnswer = 512u * 1024 * 1024;

} // namespace

void readXls(std::string_view bytes, Rows &rows)
{
    const std::string helper = xlsHelperPath();
    if (helper.empty())
        return;
    TempFile file(bytes);
    if (file.path().empty())
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t child = spawnHelper(helper, file.path(), fds[1]);
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return;
    }

    std::string answer;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildTimeoutMs);
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        if (n == 0) {
            complete = true;
            break;
        }
        if (answer.size() + static_cast<std::size_t>(n) > kMaxAnswer)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!complete)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return;
    decodeRows(answer, rows);
}

} // namespace corvina::tableparser
