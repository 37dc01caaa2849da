// Feeds arbitrary bytes to the request gate's head reader. A head that is complete must not
// depend on the bytes after it, and every shorter start of it must read as incomplete: the
// gate decides on heads that arrive in pieces.
#include "server/requesthead.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const HeadScan scan = scanRequestHead(bytes);
    if (scan.state != HeadScan::Complete)
        return 0;
    if (scan.size <= 0 || scan.size > bytes.size() || scan.head.contentLength < 0)
        std::abort();
    const QByteArray head = bytes.left(scan.size);
    const HeadScan alone = scanRequestHead(head);
    if (alone.state != HeadScan::Complete || alone.size != scan.size || alone.head.path != scan.head.path
        || alone.head.contentLength != scan.head.contentLength)
        std::abort();
    if (scanRequestHead(head.left(head.size() - 1)).state != HeadScan::Incomplete)
        std::abort();
    sessionToken(scan.head.authorization, scan.head.query);
    return 0;
}
