#pragma once

// The split search as first written: every quantity and rate of the grid evaluated in
// full, with plain 128-bit divisions. Kept only to check that the product's faster search
// finds exactly the same candidates.

#include "pricing/carat.h"
#include "pricing/muldiv.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace reference {

inline qint64 divOrZero(qint64 a, qint64 b)
{
    return b == 0 ? 0 : a / b;
}

inline qint64 nearest(qint64 x)
{
    return (x + 50) / 100;
}

inline bool wholeHundreds(qint64 v)
{
    return v % 100 == 0;
}

inline qint64 stepFactor(qint64 n)
{
    qint64 p = 100;
    while (p <= n && p <= std::numeric_limits<qint64>::max() / 10)
        p *= 10;
    return n >= p / 2 ? p / 20 : p / 100;
}

inline qint64 alignDown(qint64 v, qint64 step)
{
    return (v / step) * step;
}

inline bool present(const CaratVals &v)
{
    return v.at != 0 && v.lp != 0 && v.lt != 0;
}

inline CaratVals split(const CaratConfig &line, qint64 P, qint64 Q, qint64 R, Ratio tax)
{
    CaratVals v;
    v.ci = quint8(line.index);
    v.ct = line.ctype;
    v.li = 0;
    v.ll = 3;
    v.pos = 0;
    v.dv = 20;
    v.ob = 0;
    v.pc = P;
    v.at = Q;
    v.rt = R;
    v.unit = nearest(divOrZero(P * 10000, Q));
    if (R >= v.unit)
        return v;
    const qint64 t = tax.num;
    const qint64 d = tax.den;
    if (d != 0)
        v.lt = nearest(mulDiv(Q * t, v.unit - R, t + d));
    if (R != 0) {
        if (t == 0)
            return v;
        v.lp = nearest(mulDiv(d * v.lt, 100, t));
    } else {
        v.lp = P - v.lt;
    }
    if (v.lt == 0 || v.lp == 0)
        return v;
    v.np = P - v.lt;
    v.pp = P - v.lt - v.lp;
    v.lu = nearest(divOrZero(v.lp * 10000, Q));
    const qint64 g = nearest(divOrZero(v.pp * 10000, Q));
    if (line.cf.num != 0) {
        if (line.cfine.num != 0) {
            const __int128 num = __int128(g) * line.cf.den * line.cfine.den;
            const __int128 den = __int128(line.cf.num) * line.cfine.num;
            v.pr = qint64(num / den);
        }
        v.lg = mulDiv(v.lu, line.cf.den, line.cf.num);
    }
    int penalty = 0;
    if (wholeHundreds(v.lt))
        penalty += 4;
    if (wholeHundreds(v.lp))
        penalty += 5;
    if (wholeHundreds(v.pp))
        penalty += 5;
    if (wholeHundreds(v.lu))
        penalty += 2;
    if (wholeHundreds(g))
        penalty += 3;
    if (wholeHundreds(Q))
        penalty += 1;
    v.dv = qint8(20 - penalty);
    return v;
}

inline void level(CaratVals &v, qint64 a, qint64 b, qint64 c)
{
    const qint64 r = v.lp == 0 || c == 0 ? 0 : (v.pp * 100 / v.lp) / c;
    const qint32 fiveR = qint32(quint32(qint32(r)) * 5u);
    const qint64 span = b - a;
    const qint32 f = span == 0 ? 0 : qint32(((b - 6 * a) + fiveR) / span);
    v.ll = quint8(6 - std::clamp(f, 0, 6));
    const qint64 shifted = qint64(f) + (v.rt == 0 ? 1 : 0);
    const qint64 distance = std::abs(shifted + v.ll - 6);
    v.ob = qint32(std::min<qint64>(distance, std::numeric_limits<qint32>::max()));
}

inline QList<Carat> calc(const LaborConfig &labor, const CaratConfig &line, const RateConfig &rates, qint64 price,
                         qint64 amount, qint64 rate)
{
    if (labor.unitmin == 0 || labor.unitmax == 0 || labor.limit == 0 || labor.taxratio.den == 0
        || line.index == 0 || !line.enabled || line.levelScale == 0 || line.cf.den == 0
        || line.cfine.den == 0 || rates.low == 0 || rates.high == 0)
        return {};
    const Ratio tax = labor.taxratio;
    const Ratio k(tax.num + tax.den, tax.den);
    const qint64 s = line.ctype == 0 ? 100 : 1;
    const qint64 lo = rate != 0 ? rate : rates.low;
    const qint64 hi = rate != 0 ? rate : rates.high;
    const qint32 x = 20000 / labor.unitmax;
    const qint32 y = 20000 / labor.unitmin;
    if (x == y)
        return {};
    const qint32 m = qint32(std::min<qint64>(labor.limit, qint32(price / lo)));
    const qint64 U0 = scaled(lo, line.cfine, line.cf);
    const qint64 U1 = scaled(hi, line.cfine, line.cf);
    const qint64 L0 = scaled(lo, line.cf, Ratio(labor.unitmin, 100000));
    const qint64 L1 = scaled(hi, line.cf, Ratio(labor.unitmax, 100000));
    const qint64 T0 = scaled(L0, k);
    const qint64 T1 = scaled(L1, k);
    const qint64 payment = price * 100;
    qint64 rlo = U0, rhi = U1;
    if (T0 + U0 > payment)
        rlo = rhi = 0;
    qint64 qmin, qmax, h = 1;
    if (amount != 0) {
        qmin = qmax = amount;
    } else {
        qmin = payment / std::max<qint64>(T1 + rhi, 1);
        qmax = payment / std::max<qint64>(T0 + rlo, 1);
        const qint64 n = (qmax - qmin) / (s * 10);
        if (n >= 50)
            h = stepFactor(n);
    }
    const qint64 qstep = h * s;
    const qint64 rstep = rhi - rlo < 50000 ? 100 : stepFactor((rhi - rlo) / 1000) * 100;
    const qint64 qs = alignDown(qmin, qstep);
    const qint64 qe = alignDown(qmax, qstep);
    const qint64 rs = alignDown(rlo, rstep);
    const qint64 re = alignDown(rhi, rstep);
    if (qs > qe)
        return {};
    const qint64 q = qint64(6) * m * (y - x) / labor.limit - qint64(3) * (y - x);
    const qint64 A = qint64(5) * x + std::max<qint64>(q, 0);
    const qint64 B = qint64(5) * y + std::min<qint64>(q, 0);
    std::array<CaratVals, 7> best;
    for (CaratVals &slot : best) {
        slot = CaratVals();
        slot.ci = slot.ct = slot.li = slot.ll = slot.pos = 0;
        slot.dv = 0;
        slot.ob = std::numeric_limits<qint32>::max();
    }
    for (qint64 Q = qs; Q <= qe; Q += qstep) {
        if (Q == 0)
            continue;
        for (qint64 R = rs; R <= re; R += rstep) {
            CaratVals v = split(line, price, Q, R, tax);
            if (!present(v))
                continue;
            level(v, A, B, line.levelScale);
            CaratVals &slot = best[v.ll];
            const bool better = v.ob < slot.ob
                                || (v.ob == slot.ob && (v.dv < slot.dv || (v.dv == slot.dv && v.lt < slot.lt)));
            if (better)
                slot = v;
        }
    }
    QList<Carat> result;
    for (const CaratVals &slot : best) {
        if (present(slot))
            result.append(Carat(slot));
    }
    return result;
}

} // namespace reference
