#pragma once

#include <QByteArray>

// gzip framing of a body (zlib deflate, window bits 31); empty on failure or for empty input.
QByteArray gzipCompress(const QByteArray &data);
