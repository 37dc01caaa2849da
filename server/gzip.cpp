#include "gzip.h"
#include "serverlog.h"

#include <QtDebug>

#include <zlib.h>

QByteArray gzipCompress(const QByteArray &data, int level)
{
    if (data.isEmpty())
        return QByteArray();
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        qCDebug(lcServer) << "Failed to initialize zlib for compression";
        return QByteArray();
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[16384];
    int ret = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        ret = deflate(&stream, Z_FINISH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
            qCDebug(lcServer) << "Compression failed, ret:" << ret;
            deflateEnd(&stream);
            return QByteArray();
        }
        out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    } while (ret != Z_STREAM_END);
    deflateEnd(&stream);
    return out;
}
