#include "nametable.h"

QHash<QByteArray, NamePoints> unpackNameTable(const QByteArray &bytes)
{
    QHash<QByteArray, NamePoints> table;
    const qint64 count = qint64(bytes.size()) * 8 / 5;
    // Bits beyond the data read as zero.
    auto unit = [&bytes](qint64 k) -> quint8 {
        quint8 value = 0;
        for (int b = 0; b < 5; ++b) {
            const qint64 bit = k * 5 + b;
            const qint64 byteIndex = bit / 8;
            int v = 0;
            if (byteIndex < bytes.size())
                v = (quint8(bytes[byteIndex]) >> (7 - bit % 8)) & 1;
            value = quint8((value << 1) | v);
        }
        return value;
    };
    qint64 i = 0;
    while (i < count - 4) {
        const quint8 first = unit(i);
        const quint8 last = unit(i + 1);
        const quint8 n = unit(i + 2);
        i += 3;
        if (i + n > count)
            break;
        QByteArray word(n, Qt::Uninitialized);
        for (int j = 0; j < n; ++j)
            word[j] = char(unit(i + j) + 64);
        table.insert(word, NamePoints(first, last));
        i += n;
    }
    return table;
}

QByteArray packNameTable(const QList<QPair<QByteArray, NamePoints>> &entries)
{
    QByteArray bytes;
    quint32 buffer = 0;
    int bits = 0;
    auto put = [&](quint8 unit) {
        buffer = (buffer << 5) | (unit & 31);
        bits += 5;
        while (bits >= 8) {
            bits -= 8;
            bytes.append(char((buffer >> bits) & 0xFF));
        }
    };
    for (const auto &[word, points] : entries) {
        put(points.first);
        put(points.second);
        put(quint8(word.size()));
        for (char c : word)
            put(quint8(c - 64));
    }
    if (bits > 0)
        bytes.append(char((buffer << (8 - bits)) & 0xFF));
    return bytes;
}
