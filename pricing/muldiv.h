#pragma once

#include "ratio.h"

#include <limits>

// A 128-bit intermediate brought back to 64 bits, saturating at either end.
inline qint64 saturated(__int128 q)
{
    if (q > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (q < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(q);
}

// Exact a × b ÷ c, truncated toward zero, with a 128-bit intermediate so that money
// times rate times a fraction cannot overflow on the way. A zero divisor gives 0;
// a result beyond 64 bits saturates.
inline qint64 mulDiv(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return 0;
    return saturated(__int128(a) * b / c);
}

// The integer value of v × r (0 when r's denominator is 0).
inline qint64 scaled(qint64 v, const Ratio &r)
{
    return mulDiv(v, r.num, r.den);
}

// The integer value of v × a × b (0 when a denominator is 0).
inline qint64 scaled(qint64 v, const Ratio &a, const Ratio &b)
{
    if (a.den == 0 || b.den == 0)
        return 0;
    const __int128 num = __int128(v) * a.num * b.num;
    const __int128 den = __int128(a.den) * b.den;
    return saturated(num / den);
}

// (value × 100 + 50) ÷ at: a price over a quantity in hundredths, to the nearest kuruş per
// unit; 0 for no quantity.
inline qint64 perUnit(qint64 value, qint64 at)
{
    if (at == 0)
        return 0;
    return saturated((__int128(value) * 100 + 50) / at);
}

// |a − b| without overflow, saturating.
inline qint64 distance(qint64 a, qint64 b)
{
    const __int128 d = __int128(a) - b;
    return saturated(d < 0 ? -d : d);
}
