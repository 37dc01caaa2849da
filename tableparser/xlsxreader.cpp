// Excel 2007+ workbooks: the ZIP container is opened with liborcus's
// zip_archive (from memory). The worksheets and the shared strings, where
// the time goes, are read with libxml2's SAX2 callbacks; the small parts with
// its streaming reader. The SpreadsheetML semantics live here because orcus 0.17's
// own xlsx filter loses whole sheets when a workbook lists them by absolute
// part names (as openpyxl and several bank exporters do), ignores inline
// strings and cells without an "r" address, and drops boolean and error
// formula results.
#include "sheetgrid.h"
#include "tablereaders.h"

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <libxml/SAX2.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <charconv>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace corvina::tableparser {

namespace {

// --- XML ------------------------------------------------------------------

void initLibxml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ignoreXmlError(void *, const char *, ...) {}
void ignoreStructuredXmlError(void *, xmlErrorPtr) {}

// Some libxml2 errors (encoding conversion, I/O) bypass XML_PARSE_NOERROR and
// go to the thread's generic handler, which prints to stderr. The handlers
// are per thread in libxml2; the caller's are put back afterwards.
class QuietLibxml
{
public:
    QuietLibxml()
        : m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext),
          m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, ignoreXmlError);
        xmlSetStructuredErrorFunc(nullptr, ignoreStructuredXmlError);
    }
    ~QuietLibxml()
    {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    }
    QuietLibxml(const QuietLibxml &) = delete;
    QuietLibxml &operator=(const QuietLibxml &) = delete;

private:
    xmlGenericErrorFunc m_generic;
    void *m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void *m_structuredContext;
};

// Thin pull-reader over one part. Names are compared without their prefix:
// some exporters write every element as <x:row>, <x:c>.
class XmlPart
{
public:
    explicit XmlPart(const std::vector<unsigned char> &data)
    {
        initLibxml();
        if (data.size() > static_cast<std::size_t>(INT32_MAX))
            return;
        m_reader = xmlReaderForMemory(reinterpret_cast<const char *>(data.data()), static_cast<int>(data.size()),
                                      nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~XmlPart()
    {
        if (m_reader != nullptr)
            xmlFreeTextReader(m_reader);
    }
    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    // Advances to the next node; false at the end or on malformed XML.
    bool next()
    {
        if (m_reader == nullptr || m_failed)
            return false;
        const int rc = xmlTextReaderRead(m_reader);
        if (rc < 0)
            m_failed = true;
        return rc == 1;
    }
    bool failed() const { return m_reader == nullptr || m_failed; }

    int type() const { return xmlTextReaderNodeType(m_reader); }
    bool isStart() const { return type() == XML_READER_TYPE_ELEMENT; }
    bool isEnd() const { return type() == XML_READER_TYPE_END_ELEMENT || (isStart() && isEmptyElement()); }
    bool isEmptyElement() const { return xmlTextReaderIsEmptyElement(m_reader) == 1; }
    bool isText() const
    {
        const int t = type();
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_WHITESPACE
            || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    }
    std::string_view name() const { return view(xmlTextReaderConstLocalName(m_reader)); }
    std::string_view value() const { return view(xmlTextReaderConstValue(m_reader)); }

    // Attribute by local name, whatever its prefix.
    std::optional<std::string> attribute(std::string_view localName, bool namespaced = false)
    {
        std::optional<std::string> result;
        if (xmlTextReaderMoveToFirstAttribute(m_reader) != 1)
            return result;
        do {
            if (view(xmlTextReaderConstLocalName(m_reader)) != localName)
                continue;
            if (namespaced && xmlTextReaderConstNamespaceUri(m_reader) == nullptr)
                continue;
            result = std::string(view(xmlTextReaderConstValue(m_reader)));
            break;
        } while (xmlTextReaderMoveToNextAttribute(m_reader) == 1);
        xmlTextReaderMoveToElement(m_reader);
        return result;
    }

private:
    static std::string_view view(const xmlChar *s)
    {
        return s != nullptr ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
    }

    xmlTextReaderPtr m_reader = nullptr;
    bool m_failed = false;
};

// --- SAX ------------------------------------------------------------------

// The element and attribute names the worksheet and shared-strings readers
// look at, by local name.
enum class Name : unsigned char { Other, SheetData, Row, C, V, Is, T, RPh, Si };
constexpr const char *kNames[] = {nullptr, "sheetData", "row", "c", "v", "is", "t", "rPh", "si"};
constexpr std::size_t kNameCount = std::size(kNames);

enum Attribute : unsigned char { AttrR, AttrT, AttrS, kAttributeCount };
constexpr const char *kAttributes[kAttributeCount] = {"r", "t", "s"};

// One start tag as the SAX parser reports it.
class StartTag
{
public:
    Name name = Name::Other;
    bool empty = false; // written as <name/>: no end tag follows for the handler

    // The values of the attributes r, t and s, each found by local name
    // whatever its prefix, as the streaming reader gives them: namespace
    // declarations come first (their local name is the prefix), then the
    // attributes as written; the first one of a name counts.
    struct Values {
        std::optional<std::string_view> value[kAttributeCount];
        std::string storage[kAttributeCount];
    };
    void attributes(Values &out) const
    {
        for (auto &value : out.value)
            value.reset();
        for (int i = 0; i < m_namespaceCount; ++i) {
            const int k = attributeIndex(m_namespaces[2 * i]);
            if (k >= 0 && !out.value[k])
                out.value[k] = view(m_namespaces[2 * i + 1]);
        }
        for (int i = 0; i < m_attributeCount; ++i) {
            const xmlChar *const *a = m_attributes + 5 * i;
            // An undeclared prefix stays part of the name.
            if (a[1] != nullptr && a[2] == nullptr)
                continue;
            const int k = attributeIndex(a[0]);
            if (k < 0 || out.value[k])
                continue;
            const std::string_view value(reinterpret_cast<const char *>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
            if (value.find('&') == std::string_view::npos) {
                out.value[k] = value;
            } else {
                out.storage[k] = referencedValue(value);
                out.value[k] = out.storage[k];
            }
        }
    }

private:
    template <class Handler>
    friend class SaxPart;

    static std::string_view view(const xmlChar *s)
    {
        return s != nullptr ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
    }

    // Names come from the parser's dictionary, so equal names are one pointer.
    int attributeIndex(const xmlChar *localName) const
    {
        for (int k = 0; k < kAttributeCount; ++k) {
            if (localName == m_attributeNames[k])
                return k;
        }
        return -1;
    }

    // Without entity substitution the parser leaves "&#38;" and "&name;" in
    // an attribute value; resolve them as the tree would (entities declared
    // in the document's own DTD, nothing fetched).
    std::string referencedValue(std::string_view value) const
    {
        std::string out;
        const auto *text = reinterpret_cast<const xmlChar *>(value.data());
        const std::unique_ptr<xmlNode, void (*)(xmlNodePtr)> list(
            xmlStringLenGetNodeList(m_doc, text, static_cast<int>(value.size())), xmlFreeNodeList);
        for (xmlNodePtr node = list.get(); node != nullptr; node = node->next) {
            const std::unique_ptr<xmlChar, void (*)(void *)> content(xmlNodeGetContent(node), xmlFree);
            out += view(content.get());
        }
        return out;
    }

    int m_namespaceCount = 0;
    const xmlChar **m_namespaces = nullptr;
    int m_attributeCount = 0;
    const xmlChar **m_attributes = nullptr;
    const xmlChar *const *m_attributeNames = nullptr;
    xmlDocPtr m_doc = nullptr;
};

// Parses one part from memory and hands elements and text to a handler with
//   void start(const StartTag &);  void end(Name);
//   void text(std::string_view);   bool stopped() const;
// Element names are local names, so <x:row> is a row; with an undeclared
// prefix the name matches nothing. Text includes whitespace and CDATA.
// Entities declared in the part's own DTD are not expanded into the text
// (their references are skipped), nothing is loaded from outside, and the
// parser's default limits hold. run() is false for malformed XML; the
// handler has seen everything before the fault.
template <class Handler>
class SaxPart
{
public:
    explicit SaxPart(Handler &handler) : m_handler(handler) {}

    bool run(const std::vector<unsigned char> &data)
    {
        initLibxml();
        if (data.size() > static_cast<std::size_t>(INT32_MAX))
            return false;
        xmlSAXHandler sax;
        // The tree builder's callbacks keep the DTD (declared entities) and
        // build the content of entities, which the parser checks once each.
        xmlSAXVersion(&sax, 2);
        sax.startElementNs = startElement;
        sax.endElementNs = endElement;
        sax.characters = characters;
        sax.ignorableWhitespace = characters;
        sax.cdataBlock = cdataBlock;
        sax.comment = comment;
        sax.processingInstruction = processingInstruction;
        sax.reference = reference;
        sax.warning = nullptr;
        sax.error = nullptr;
        sax.fatalError = nullptr;
        sax.serror = nullptr;
        // Fed as the streaming reader feeds its parser: four bytes first to
        // detect the encoding, then in pieces, so that the parser's own copy
        // of the input stays small (it drops what it has read).
        const char *bytes = reinterpret_cast<const char *>(data.data());
        const std::size_t size = data.size();
        const std::size_t head = size >= 4 ? 4 : 0;
        xmlParserCtxtPtr ctxt =
            xmlCreatePushParserCtxt(&sax, nullptr, head > 0 ? bytes : nullptr, static_cast<int>(head), nullptr);
        if (ctxt == nullptr)
            return false;
        xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        for (std::size_t i = 1; i < kNameCount; ++i)
            m_names[i] = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar *>(kNames[i]), -1);
        for (int k = 0; k < kAttributeCount; ++k)
            m_attributeNames[k] = xmlDictLookup(ctxt->dict, reinterpret_cast<const xmlChar *>(kAttributes[k]), -1);
        m_ctxt = ctxt;
        ctxt->_private = this;
        constexpr std::size_t chunk = 64 * 1024;
        int rc = 0;
        for (std::size_t at = head; rc == 0;) {
            const std::size_t n = std::min(chunk, size - at);
            const bool last = at + n == size;
            rc = xmlParseChunk(ctxt, bytes + at, static_cast<int>(n), last ? 1 : 0);
            at += n;
            if (last || ctxt->instate == XML_PARSER_EOF)
                break;
        }
        const bool ok = rc == 0 && ctxt->wellFormed != 0 && !m_tooDeep && !m_handler.stopped();
        if (ctxt->myDoc != nullptr)
            xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlFreeParserCtxt(ctxt);
        m_ctxt = nullptr;
        if (m_exception)
            std::rethrow_exception(m_exception);
        return ok;
    }

private:
    // This part's own events; nullptr for those of an entity's content,
    // which the parser reads in a context of its own and which go to the
    // tree builder.
    static SaxPart *self(void *ctx)
    {
        auto *ctxt = static_cast<xmlParserCtxtPtr>(ctx);
        auto *part = static_cast<SaxPart *>(ctxt->_private);
        return part != nullptr && part->m_ctxt == ctxt ? part : nullptr;
    }

    // The handler may throw std::bad_alloc, which must not unwind through
    // the parser: it is kept, the parser stopped and the exception rethrown
    // once the parser is freed.
    template <class F>
    void guarded(F &&f)
    {
        if (m_exception)
            return;
        try {
            f();
        } catch (...) {
            m_exception = std::current_exception();
            xmlStopParser(m_ctxt);
            return;
        }
        if (m_handler.stopped())
            xmlStopParser(m_ctxt);
    }

    Name nameOf(const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri) const
    {
        if (prefix != nullptr && uri == nullptr)
            return Name::Other;
        for (std::size_t i = 1; i < kNameCount; ++i) {
            if (localname == m_names[i])
                return static_cast<Name>(i);
        }
        return Name::Other;
    }

    static void startElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri,
                             int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                             const xmlChar **attributes)
    {
        SaxPart *part = self(ctx);
        if (part == nullptr) {
            xmlSAX2StartElementNs(ctx, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                                  attributes);
            return;
        }
        const xmlParserCtxtPtr ctxt = part->m_ctxt;
        // Without a tree the parser does not limit the nesting; the tree
        // builder stops past xmlParserMaxDepth open elements, and so does this.
        if (++part->m_depth > xmlParserMaxDepth + 1 && (ctxt->options & XML_PARSE_HUGE) == 0) {
            part->m_tooDeep = true;
            xmlStopParser(ctxt);
            return;
        }
        StartTag tag;
        tag.name = part->nameOf(localname, prefix, uri);
        // The parser stands on the "/>" of an empty element.
        const xmlChar *cur = ctxt->input != nullptr ? ctxt->input->cur : nullptr;
        tag.empty = cur != nullptr && cur[0] == '/' && cur[1] == '>';
        tag.m_namespaceCount = namespaceCount;
        tag.m_namespaces = namespaces;
        // Attributes defaulted by the DTD are not part of the element.
        tag.m_attributeCount = attributeCount - defaulted;
        tag.m_attributes = attributes;
        tag.m_attributeNames = part->m_attributeNames;
        tag.m_doc = ctxt->myDoc;
        part->m_emptyOpen = tag.empty;
        part->guarded([&] { part->m_handler.start(tag); });
    }

    static void endElement(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri)
    {
        SaxPart *part = self(ctx);
        if (part == nullptr) {
            xmlSAX2EndElementNs(ctx, localname, prefix, uri);
            return;
        }
        --part->m_depth;
        if (part->m_emptyOpen) {
            part->m_emptyOpen = false;
            return;
        }
        const Name name = part->nameOf(localname, prefix, uri);
        part->guarded([&] { part->m_handler.end(name); });
    }

    static void characters(void *ctx, const xmlChar *ch, int len)
    {
        if (SaxPart *part = self(ctx)) {
            const std::string_view text(reinterpret_cast<const char *>(ch), static_cast<std::size_t>(len));
            part->guarded([&] { part->m_handler.text(text); });
        } else {
            xmlSAX2Characters(ctx, ch, len);
        }
    }

    static void cdataBlock(void *ctx, const xmlChar *value, int len)
    {
        if (SaxPart *part = self(ctx)) {
            const std::string_view text(reinterpret_cast<const char *>(value), static_cast<std::size_t>(len));
            part->guarded([&] { part->m_handler.text(text); });
        } else {
            xmlSAX2CDataBlock(ctx, value, len);
        }
    }

    static void comment(void *ctx, const xmlChar *value)
    {
        if (self(ctx) == nullptr)
            xmlSAX2Comment(ctx, value);
    }

    static void processingInstruction(void *ctx, const xmlChar *target, const xmlChar *data)
    {
        if (self(ctx) == nullptr)
            xmlSAX2ProcessingInstruction(ctx, target, data);
    }

    static void reference(void *ctx, const xmlChar *name)
    {
        if (self(ctx) == nullptr)
            xmlSAX2Reference(ctx, name);
    }

    Handler &m_handler;
    xmlParserCtxtPtr m_ctxt = nullptr;
    const xmlChar *m_names[kNameCount] = {};
    const xmlChar *m_attributeNames[kAttributeCount] = {};
    bool m_emptyOpen = false;
    unsigned int m_depth = 0;
    bool m_tooDeep = false;
    std::exception_ptr m_exception;
};

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// --- Package --------------------------------------------------------------

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string normalizePartName(std::string_view name)
{
    std::string path(name);
    for (char &c : path) {
        if (c == '\\')
            c = '/';
    }
    // Resolve "." and ".." segments; a leading "/" means the package root.
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const std::size_t slash = std::min(path.find('/', pos), path.size());
        const std::string segment = path.substr(pos, slash - pos);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        pos = slash + 1;
    }
    std::string out;
    for (const std::string &segment : segments) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

std::string directoryOf(const std::string &part)
{
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::uint32_t le32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t le16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at])
                                      | static_cast<unsigned char>(b[at + 1]) << 8);
}

// orcus inflates every entry it reads completely into memory, sized by the
// central directory. A few hundred KiB of deflated blanks can claim gigabytes,
// so the claimed sizes are checked first (ZIP64 archives are refused: no
// statement comes near 4 GiB).
bool archiveSizesPlausible(std::string_view zip)
{
    constexpr std::uint64_t maxEntry = 128u << 20;
    constexpr std::uint64_t maxTotal = 512u << 20;
    constexpr std::size_t eocdSize = 22;
    if (zip.size() < eocdSize)
        return false;
    // The end record sits in the last 64 KiB + 22 bytes (after an optional comment).
    const std::size_t lowest = zip.size() > eocdSize + 0xFFFF ? zip.size() - eocdSize - 0xFFFF : 0;
    std::size_t eocd = zip.size() - eocdSize;
    while (le32(zip, eocd) != 0x06054b50) {
        if (eocd == lowest)
            return false;
        --eocd;
    }
    const std::size_t entries = le16(zip, eocd + 10);
    std::size_t pos = le32(zip, eocd + 16);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        if (pos > zip.size() || zip.size() - pos < 46 || le32(zip, pos) != 0x02014b50)
            return false;
        // orcus sizes its read buffer by the compressed size, so a damaged
        // one claiming gigabytes must not get that far either.
        const std::uint64_t compressed = le32(zip, pos + 20);
        const std::uint64_t size = le32(zip, pos + 24);
        if (size > maxEntry || compressed > zip.size())
            return false;
        total += size;
        if (total > maxTotal)
            return false;
        pos += 46 + std::size_t{le16(zip, pos + 28)} + le16(zip, pos + 30) + le16(zip, pos + 32);
    }
    return true;
}

class Package
{
public:
    explicit Package(std::string_view bytes)
        : m_stream(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()), m_zip(&m_stream)
    {
        m_zip.load();
        const std::size_t count = m_zip.get_file_entry_count();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view entry = m_zip.get_file_entry_name(i);
            m_entries.emplace(asciiLower(normalizePartName(entry)), std::string(entry));
        }
    }

    // Part names are matched case-insensitively, as the packaging rules say.
    bool read(const std::string &partName, std::vector<unsigned char> &data) const
    {
        const auto it = m_entries.find(asciiLower(normalizePartName(partName)));
        if (it == m_entries.end())
            return false;
        if (!m_zip.read_file_entry(it->second, data))
            return false;
        // orcus hands the entry back with a terminating NUL, which an XML
        // parser would reject as content after the document.
        if (!data.empty() && data.back() == 0)
            data.pop_back();
        return true;
    }

    bool has(const std::string &partName) const
    {
        return m_entries.count(asciiLower(normalizePartName(partName))) != 0;
    }

private:
    orcus::zip_archive_stream_blob m_stream;
    orcus::zip_archive m_zip;
    std::unordered_map<std::string, std::string> m_entries;
};

struct Relationship {
    std::string type;
    std::string target; // resolved part name
};

// Relationships of `part`, by id. Targets are resolved against the part's
// folder; absolute targets against the package root.
std::unordered_map<std::string, Relationship> readRelationships(const Package &package, const std::string &part)
{
    std::unordered_map<std::string, Relationship> rels;
    const std::string dir = directoryOf(part);
    const std::string file = part.substr(dir.size());
    std::vector<unsigned char> data;
    if (!package.read(dir + "_rels/" + file + ".rels", data))
        return rels;
    XmlPart xml(data);
    while (xml.next()) {
        if (!xml.isStart() || xml.name() != "Relationship")
            continue;
        const auto id = xml.attribute("Id");
        const auto target = xml.attribute("Target");
        if (!id || !target)
            continue;
        if (const auto mode = xml.attribute("TargetMode"); mode && *mode == "External")
            continue;
        Relationship rel;
        rel.type = xml.attribute("Type").value_or(std::string());
        rel.target = normalizePartName(!target->empty() && (*target)[0] == '/' ? *target : dir + *target);
        rels.emplace(*id, std::move(rel));
    }
    return rels;
}

std::optional<std::string> findByType(const std::unordered_map<std::string, Relationship> &rels,
                                      std::string_view typeSuffix)
{
    for (const auto &[id, rel] : rels) {
        if (ends_with(rel.type, typeSuffix))
            return rel.target;
    }
    return std::nullopt;
}

// --- Parts ------------------------------------------------------------------

struct SheetRef {
    std::string name;
    std::string part;
};

struct WorkbookInfo {
    std::vector<SheetRef> sheets;
    bool date1904 = false;
    std::string sharedStringsPart;
    std::string stylesPart;
};

bool isTrue(const std::optional<std::string> &value)
{
    return value && (*value == "1" || *value == "true");
}

bool readWorkbook(const Package &package, WorkbookInfo &info)
{
    const auto rootRels = readRelationships(package, "");
    std::string workbookPart = findByType(rootRels, "/officeDocument").value_or("xl/workbook.xml");
    std::vector<unsigned char> data;
    if (!package.read(workbookPart, data))
        return false;

    const auto rels = readRelationships(package, workbookPart);
    XmlPart xml(data);
    while (xml.next()) {
        if (!xml.isStart())
            continue;
        if (xml.name() == "workbookPr") {
            info.date1904 = isTrue(xml.attribute("date1904"));
        } else if (xml.name() == "sheet") {
            const auto id = xml.attribute("id", true);
            if (!id)
                continue;
            const auto rel = rels.find(*id);
            if (rel == rels.end() || !ends_with(rel->second.type, "/worksheet"))
                continue; // chart sheets and dialog sheets hold no cells
            info.sheets.push_back({xml.attribute("name").value_or(std::string()), rel->second.target});
        }
    }
    if (xml.failed())
        return false;

    const std::string dir = directoryOf(workbookPart);
    info.sharedStringsPart = findByType(rels, "/sharedStrings").value_or(dir + "sharedStrings.xml");
    info.stylesPart = findByType(rels, "/styles").value_or(dir + "styles.xml");
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The UTF-16 code unit of an escape "_xHHHH_" at s[i], or -1.
long escapeAt(std::string_view s, std::size_t i)
{
    if (s.size() - i < 7 || s[i] != '_' || (s[i + 1] != 'x' && s[i + 1] != 'X') || s[i + 6] != '_')
        return -1;
    long unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(s[k]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// SpreadsheetML strings (ST_Xstring) write characters that XML cannot carry,
// such as a carriage return, as "_xHHHH_" (a UTF-16 code unit in hex), and a
// literal "_x" that would look like one as "_x005F_x". Excel decodes them left
// to right; so does this. A surrogate pair is two escapes in a row; a lone
// surrogate becomes U+FFFD.
std::string decodeXstring(std::string_view s)
{
    if (s.find('_') == std::string_view::npos)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const long unit = s[i] == '_' ? escapeAt(s, i) : -1;
        if (unit < 0) {
            out += s[i++];
            continue;
        }
        i += 7;
        char32_t cp = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = i < s.size() ? escapeAt(s, i) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

namespace {

// Text of an <si> or <is> element: its <t> pieces, leaving out the phonetic
// reading runs (<rPh>), with Excel's escapes decoded. Fed the events inside
// the element; end() is true on the element's own end tag.
class RichText
{
public:
    void start(const StartTag &tag)
    {
        if (tag.empty)
            return;
        ++m_depth;
        if (tag.name == Name::T)
            ++m_inT;
        else if (tag.name == Name::RPh)
            ++m_inPhonetic;
    }

    bool end(Name name)
    {
        if (m_depth == 0)
            return true;
        --m_depth;
        if (name == Name::T && m_inT > 0) {
            --m_inT;
            flushPiece();
        } else if (name == Name::RPh && m_inPhonetic > 0) {
            --m_inPhonetic;
        }
        return false;
    }

    void text(std::string_view value)
    {
        if (m_inT > 0 && m_inPhonetic == 0)
            m_piece += value;
    }

    // The text so far (an unclosed <t> of a damaged part included); resets.
    std::string take()
    {
        flushPiece();
        std::string text = std::move(m_text);
        *this = RichText();
        return text;
    }

private:
    // An escape never spans two <t> pieces.
    void flushPiece()
    {
        if (m_piece.empty())
            return;
        if (m_text.empty() && m_piece.find('_') == std::string::npos)
            m_text.swap(m_piece);
        else
            m_text += decodeXstring(m_piece);
        m_piece.clear();
    }

    int m_depth = 0;
    int m_inT = 0;
    int m_inPhonetic = 0;
    std::string m_text;
    std::string m_piece;
};

class SharedStringsHandler
{
public:
    explicit SharedStringsHandler(std::vector<std::string> &strings) : m_strings(strings) {}

    void start(const StartTag &tag)
    {
        if (m_inString) {
            m_rich.start(tag);
        } else if (tag.name == Name::Si) {
            if (tag.empty)
                m_strings.emplace_back();
            else
                m_inString = true;
        }
    }
    void end(Name name)
    {
        if (m_inString && m_rich.end(name)) {
            m_strings.push_back(m_rich.take());
            m_inString = false;
        }
    }
    void text(std::string_view value)
    {
        if (m_inString)
            m_rich.text(value);
    }
    bool stopped() const { return false; }

    // A string cut off by damage keeps what was read of it.
    void finish()
    {
        if (m_inString)
            m_strings.push_back(m_rich.take());
        m_inString = false;
    }

private:
    std::vector<std::string> &m_strings;
    RichText m_rich;
    bool m_inString = false;
};

std::vector<std::string> readSharedStrings(const Package &package, const std::string &part)
{
    std::vector<std::string> strings;
    std::vector<unsigned char> data;
    if (!package.read(part, data))
        return strings;
    SharedStringsHandler handler(strings);
    SaxPart<SharedStringsHandler>(handler).run(data);
    handler.finish(); // a damaged tail keeps the strings read so far
    return strings;
}

// What the number format of each cell style (cellXfs entry) says about the
// value: a date, a decimal quantity (money), or nothing special.
class NumberStyles
{
public:
    enum Kind : unsigned char { Plain, Date, Decimal };

    void read(const Package &package, const std::string &part)
    {
        std::vector<unsigned char> data;
        if (!package.read(part, data))
            return;
        std::unordered_map<std::size_t, std::string> codes;
        std::vector<std::size_t> xfFormats;
        bool inCellXfs = false;
        XmlPart xml(data);
        while (xml.next()) {
            const std::string_view name = xml.name();
            if (xml.isStart() && name == "numFmt") {
                const auto id = number(xml.attribute("numFmtId"));
                if (id)
                    codes[*id] = xml.attribute("formatCode").value_or(std::string());
            } else if (xml.isStart() && name == "cellXfs") {
                inCellXfs = !xml.isEmptyElement();
            } else if (xml.type() == XML_READER_TYPE_END_ELEMENT && name == "cellXfs") {
                inCellXfs = false;
            } else if (xml.isStart() && name == "xf" && inCellXfs) {
                xfFormats.push_back(number(xml.attribute("numFmtId")).value_or(0));
            }
        }
        m_kinds.reserve(xfFormats.size());
        for (const std::size_t id : xfFormats) {
            const auto code = codes.find(id);
            if (code != codes.end())
                m_kinds.push_back(isDateFormatCode(code->second)      ? Date
                                  : isDecimalFormatCode(code->second) ? Decimal
                                                                      : Plain);
            else
                m_kinds.push_back(isBuiltinDateFormat(id)      ? Date
                                  : isBuiltinDecimalFormat(id) ? Decimal
                                                               : Plain);
        }
    }

    Kind kind(std::size_t xf) const { return xf < m_kinds.size() ? m_kinds[xf] : Plain; }

    static std::optional<std::size_t> number(std::string_view text)
    {
        std::size_t value = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size())
            return std::nullopt;
        return value;
    }
    static std::optional<std::size_t> number(const std::optional<std::string> &text)
    {
        return text ? number(std::string_view(*text)) : std::nullopt;
    }
    static std::optional<std::size_t> number(const std::optional<std::string_view> &text)
    {
        return text ? number(*text) : std::nullopt;
    }

private:
    std::vector<Kind> m_kinds;
};

// "B12" -> column 1 and row 11; false for anything else.
bool parseCellReference(std::string_view ref, std::int64_t &row, std::int64_t &col)
{
    std::size_t i = 0;
    std::int64_t c = 0;
    for (; i < ref.size() && i < 4; ++i) {
        const char ch = static_cast<char>(ref[i] & ~0x20);
        if (ch < 'A' || ch > 'Z')
            break;
        c = c * 26 + (ch - 'A' + 1);
    }
    if (i == 0)
        return false;
    std::int64_t r = 0;
    const std::size_t digitsStart = i;
    for (; i < ref.size() && i - digitsStart < 8; ++i) {
        if (ref[i] < '0' || ref[i] > '9')
            return false;
        r = r * 10 + (ref[i] - '0');
    }
    if (i != ref.size() || i == digitsStart || r < 1 || r > 1048576 || c > 16384)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

struct SheetContext {
    const std::vector<std::string> &sharedStrings;
    const NumberStyles &styles;
    bool date1904;
};

std::string numberCellText(std::string_view raw, const std::optional<std::size_t> &xf, const SheetContext &ctx)
{
    const std::string_view trimmed = trimUnicode(raw);
    double value = 0;
    const auto res = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (res.ec != std::errc() || res.ptr != trimmed.data() + trimmed.size())
        return std::string(raw); // not a number after all: keep what was written
    switch (xf ? ctx.styles.kind(*xf) : NumberStyles::Plain) {
    case NumberStyles::Date:
        return serialDateText(value, ctx.date1904);
    case NumberStyles::Decimal:
        return decimalNumberText(value);
    case NumberStyles::Plain:
        break;
    }
    // General and whole-number formats: identity, reference and receipt
    // numbers live here and must keep their plain digits.
    return numberText(value);
}

enum class CellType { Number, SharedString, InlineString, Boolean, FormulaString, Error, Date };

CellType cellType(const std::optional<std::string_view> &t)
{
    if (!t)
        return CellType::Number;
    if (*t == "s")
        return CellType::SharedString;
    if (*t == "inlineStr")
        return CellType::InlineString;
    if (*t == "b")
        return CellType::Boolean;
    if (*t == "str")
        return CellType::FormulaString;
    if (*t == "e")
        return CellType::Error;
    if (*t == "d")
        return CellType::Date;
    return CellType::Number; // "n" and anything unknown
}

// The text of one <c> element from what it held; false when it holds no value.
bool cellText(CellType type, const std::optional<std::size_t> &xf, std::optional<std::string> &v,
              std::optional<std::string> &inlineText, const SheetContext &ctx, std::string &text)
{
    if (type == CellType::InlineString || (inlineText && !v)) {
        if (!inlineText)
            return false;
        text = std::move(*inlineText);
        return true;
    }
    if (!v)
        return false;
    switch (type) {
    case CellType::SharedString: {
        const auto index = NumberStyles::number(trimUnicode(*v));
        if (!index || *index >= ctx.sharedStrings.size())
            return false;
        text = ctx.sharedStrings[*index];
        return true;
    }
    case CellType::Boolean: {
        const std::string_view b = trimUnicode(*v);
        text = (b == "1" || b == "true") ? "true" : "false";
        return true;
    }
    case CellType::FormulaString:
        text = decodeXstring(*v); // a formula's text result
        return true;
    case CellType::Error:
    case CellType::Date:
        text = std::move(*v); // error text ("#N/A") or ISO date, as written
        return true;
    case CellType::Number:
    case CellType::InlineString:
        break;
    }
    if (trimUnicode(*v).empty())
        return false;
    text = numberCellText(*v, xf, ctx);
    return true;
}

// Cells of one worksheet into a grid. A cell address beyond the sheet's
// limits spoils the whole sheet.
class SheetHandler
{
public:
    SheetHandler(const SheetContext &ctx, SheetGrid &grid) : m_ctx(ctx), m_grid(grid) {}

    void start(const StartTag &tag)
    {
        if (m_inCell) {
            cellStart(tag);
            return;
        }
        if (tag.name == Name::SheetData) {
            m_inSheetData = !tag.empty;
        } else if (m_inSheetData && tag.name == Name::Row) {
            // Without "r" a row follows the previous one.
            tag.attributes(m_attributes);
            const auto r = NumberStyles::number(m_attributes.value[AttrR]);
            m_row = (r && *r >= 1 && *r <= 1048576) ? static_cast<std::int64_t>(*r) - 1 : m_row + 1;
            m_col = -1;
        } else if (m_inSheetData && tag.name == Name::C) {
            tag.attributes(m_attributes);
            std::int64_t cellRow = m_row < 0 ? 0 : m_row;
            std::int64_t cellCol = m_col + 1;
            if (const auto &ref = m_attributes.value[AttrR])
                parseCellReference(*ref, cellRow, cellCol);
            if (cellRow > 1048575 || cellCol > 16383) {
                m_stopped = true;
                return;
            }
            m_row = cellRow;
            m_col = cellCol;
            m_type = cellType(m_attributes.value[AttrT]);
            m_xf = NumberStyles::number(m_attributes.value[AttrS]);
            m_v.reset();
            m_inlineText.reset();
            m_depth = 0;
            m_inV = false;
            if (tag.empty)
                addCell();
            else
                m_inCell = true;
        }
    }

    void end(Name name)
    {
        if (m_inCell) {
            cellEnd(name);
        } else if (name == Name::SheetData) {
            m_inSheetData = false;
        }
    }

    void text(std::string_view value)
    {
        if (m_inRich)
            m_rich.text(value);
        else if (m_inCell && m_inV)
            *m_v += value;
    }

    bool stopped() const { return m_stopped; }

private:
    // Inside a <c>: its first-level <v> holds the value, an <is> (at any
    // depth) an inline string.
    void cellStart(const StartTag &tag)
    {
        if (m_inRich) {
            m_rich.start(tag);
            return;
        }
        if (tag.name == Name::Is) {
            if (tag.empty)
                m_inlineText.emplace();
            else
                m_inRich = true;
            return;
        }
        if (tag.empty)
            return;
        ++m_depth;
        m_inV = m_depth == 1 && tag.name == Name::V;
        if (m_inV && !m_v)
            m_v.emplace();
    }

    void cellEnd(Name name)
    {
        if (m_inRich) {
            if (m_rich.end(name)) {
                m_inlineText = m_rich.take();
                m_inRich = false;
            }
            return;
        }
        if (m_depth == 0) {
            m_inCell = false;
            addCell();
            return;
        }
        --m_depth;
        m_inV = false;
    }

    void addCell()
    {
        std::string text;
        if (cellText(m_type, m_xf, m_v, m_inlineText, m_ctx, text))
            m_grid.add(cellKey(m_row, m_col), std::move(text));
    }

    const SheetContext &m_ctx;
    SheetGrid &m_grid;
    StartTag::Values m_attributes;
    std::int64_t m_row = -1;
    std::int64_t m_col = -1;
    bool m_inSheetData = false;
    bool m_stopped = false;
    // The open <c>.
    bool m_inCell = false;
    CellType m_type = CellType::Number;
    std::optional<std::size_t> m_xf;
    int m_depth = 0;
    bool m_inV = false;
    std::optional<std::string> m_v;
    std::optional<std::string> m_inlineText;
    bool m_inRich = false;
    RichText m_rich;
};

// Cells of one worksheet part; false when the part is missing or malformed.
bool readSheet(const Package &package, const std::string &part, const SheetContext &ctx, SheetGrid &grid)
{
    std::vector<unsigned char> data;
    if (!package.read(part, data))
        return false;
    SheetHandler handler(ctx, grid);
    return SaxPart<SheetHandler>(handler).run(data);
}

} // namespace

void readXlsx(std::string_view bytes, Rows &rows)
{
    initLibxml();
    const QuietLibxml quiet;
    if (!archiveSizesPlausible(bytes))
        return;
    std::optional<Package> package;
    try {
        package.emplace(bytes);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        return; // orcus throws zip_error for a damaged archive
    }

    WorkbookInfo info;
    if (!readWorkbook(*package, info))
        return; // an OpenDocument file or any other ZIP lands here

    const std::vector<std::string> sharedStrings = readSharedStrings(*package, info.sharedStringsPart);
    NumberStyles styles;
    styles.read(*package, info.stylesPart);
    const SheetContext ctx{sharedStrings, styles, info.date1904};

    for (const SheetRef &sheet : info.sheets) {
        SheetGrid grid;
        if (readSheet(*package, sheet.part, ctx, grid))
            grid.appendTo(rows);
    }
}

} // namespace corvina::tableparser
