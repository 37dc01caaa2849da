#pragma once

#include <QByteArray>

// gzip framing of a body (zlib deflate, window bits 31); empty on failure or for empty input.
// `level`: zlib's 1 (fastest) to 9; the default is zlib's own.
QByteArray gzipCompress(const QByteArray &data, int level = -1);
