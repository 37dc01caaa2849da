// The split search: for each carat line, the best split of a payment at each labour level.
#include "carat.h"
#include "muldiv.h"


#include <libdivide.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace {

constexpr int levelCount = 7;

qint64 divOrZero(qint64 a, qint64 b)
{
    return b == 0 ? 0 : a / b;
}

// The hundredth of x, halves going up.
qint64 nearest(qint64 x)
{
    return (x + 50) / 100;
}

bool wholeHundreds(qint64 v)
{
    return v % 100 == 0;
}

// Keeps a loop over a range of about n·10 grains to a few hundred values.
qint64 stepFactor(qint64 n)
{
    qint64 p = 100;
    while (p <= n && p <= std::numeric_limits<qint64>::max() / 10)
        p *= 10;
    return n >= p / 2 ? p / 20 : p / 100;
}

qint64 alignDown(qint64 v, qint64 step)
{
    return (v / step) * step;
}

// The roundness score of a split is 20 less points for each figure in whole lira. The
// quantity, VAT, labour and gold are known before the labour and gold per unit, which the
// search works out only for a split that may win.
int figuresPenalty(qint64 Q, qint64 lt, qint64 lp, qint64 pp)
{
    return (wholeHundreds(Q) ? 1 : 0) + (wholeHundreds(lt) ? 4 : 0) + (wholeHundreds(lp) ? 5 : 0)
        + (wholeHundreds(pp) ? 5 : 0);
}

constexpr int perUnitPenaltyMost = 2 + 3;

int perUnitPenalty(qint64 lu, qint64 g)
{
    return (wholeHundreds(lu) ? 2 : 0) + (wholeHundreds(g) ? 3 : 0);
}

qint8 roundness(qint64 lt, qint64 lp, qint64 pp, qint64 lu, qint64 g, qint64 Q)
{
    return qint8(20 - figuresPenalty(Q, lt, lp, pp) - perUnitPenalty(lu, g));
}

bool present(const CaratVals &v)
{
    return v.at != 0 && v.lp != 0 && v.lt != 0;
}

// Packs (ob, li, lt, dv, ci) so that comparing packs compares the fields in that order.
// ob and lt are non-negative in every split the search keeps; negative ones (foreign lists)
// still order correctly through the signed first field.
struct SortKey
{
    qint32 ob;
    quint8 li;
    qint64 lt;
    qint8 dv;
    quint8 ci;

    explicit SortKey(const Carat &c) : ob(c.ob), li(c.li), lt(c.lt), dv(c.dv), ci(c.ci) {}
    bool operator<(const SortKey &o) const
    {
        if (ob != o.ob)
            return ob < o.ob;
        if (li != o.li)
            return li < o.li;
        if (lt != o.lt)
            return lt < o.lt;
        if (dv != o.dv)
            return dv < o.dv;
        return ci < o.ci;
    }
};

} // namespace

CaratVals::CaratVals(const CaratConfig &line, qint64 P, qint64 Q, qint64 R, Ratio tax)
    : ci(quint8(line.index)), ct(line.ctype), li(0), ll(3), pos(0), dv(20), ob(0), pc(P), at(Q), rt(R)
{
    unit = nearest(divOrZero(P * 10000, Q));
    if (R >= unit)
        return;

    const qint64 t = tax.num;
    const qint64 d = tax.den;
    if (d != 0)
        lt = nearest(mulDiv(Q * t, unit - R, t + d));
    if (R != 0) {
        if (t == 0)
            return;
        lp = nearest(mulDiv(d * lt, 100, t));
    } else {
        lp = P - lt;
    }
    if (lt == 0 || lp == 0)
        return;

    np = P - lt;
    pp = P - lt - lp;
    lu = nearest(divOrZero(lp * 10000, Q));
    const qint64 g = nearest(divOrZero(pp * 10000, Q));

    if (line.cf.num != 0) {
        if (line.cfine.num != 0) {
            const __int128 num = __int128(g) * line.cf.den * line.cfine.den;
            const __int128 den = __int128(line.cf.num) * line.cfine.num;
            pr = qint64(num / den);
        }
        lg = mulDiv(lu, line.cf.den, line.cf.num);
    }

    dv = roundness(lt, lp, pp, lu, g, Q);
}

void CaratVals::operator()(qint64 a, qint64 b, qint64 c)
{
    const qint64 r = lp == 0 || c == 0 ? 0 : (pp * 100 / lp) / c;
    // The reference arithmetic is 32-bit here: 5r wraps and f is kept in 32 bits.
    const qint32 fiveR = qint32(quint32(qint32(r)) * 5u);
    const qint64 span = b - a;
    const qint32 f = span == 0 ? 0 : qint32(((b - 6 * a) + fiveR) / span);
    ll = quint8(6 - std::clamp(f, 0, 6));
    const qint64 shifted = qint64(f) + (rt == 0 ? 1 : 0);
    const qint64 distance = std::abs(shifted + ll - 6);
    ob = qint32(std::min<qint64>(distance, std::numeric_limits<qint32>::max()));
}

namespace {

// A divisor that stays the same through a loop, divided by with a multiplication and a
// shift instead of a division; truncates toward zero like '/', and dividing by 0 gives 0.
class Divisor
{
public:
    explicit Divisor(qint64 value) : value(value)
    {
        if (value != 0)
            divider = libdivide::divider<int64_t, libdivide::BRANCHFREE>(value);
    }
    qint64 of(qint64 n) const { return value == 0 ? 0 : qint64(int64_t(n) / divider); }
    qint64 raw() const { return value; }

private:
    qint64 value;
    libdivide::divider<int64_t, libdivide::BRANCHFREE> divider;
};

// a × b ÷ c as mulDiv computes it, in 64 bits when the product fits there.
inline qint64 fastMulDiv(qint64 a, qint64 b, const Divisor &c)
{
    qint64 product;
    if (c.raw() != 0 && !__builtin_mul_overflow(a, b, &product))
        return c.of(product);
    return mulDiv(a, b, c.raw());
}

// The splits of one payment over the grid of quantities and rates of one line. A split is
// judged on what the choice of the best per labour level needs (labour, VAT, roundness,
// level); the remaining figures are worked out only for a split that takes a slot.
class SplitGrid
{
public:
    SplitGrid(const CaratConfig &line, qint64 price, Ratio tax, qint64 a, qint64 b)
        : line(line), P(price), t(tax.num), d(tax.den), A(a), B(b), byT(tax.num), byTaxed(tax.num + tax.den),
          byScale(line.levelScale), bySpan(b - a),
          // With the usual ratios (1/5, 1/10) the labour is a whole multiple of its VAT.
          laborPerTax(tax.num > 0 && tax.den * 100 % tax.num == 0 ? tax.den * 100 / tax.num : 0),
          bandOrdered(orderedAlongRates(price, tax.num, tax.den, line.levelScale, b - a))
    {
    }

    // Evaluates the rates rs, rs + rstep, ... up to re at quantity Q into the slots. False
    // when the first rate is already at or above the unit price.
    bool searchQuantity(qint64 Q, qint64 rs, qint64 re, qint64 rstep,
                        std::array<CaratVals, levelCount> &best)
    {
        const qint64 unit = nearest(divOrZero(P * 10000, Q));
        if (rs <= re && rs >= unit)
            return false;
        const Divisor byQ(Q);
        // The VAT's numerator Q·t·(unit − R) falls by Q·t·rstep a rate: its quotient by t + d
        // is stepped with the remainder instead of divided anew, while it stays positive.
        const qint64 taxed = t + d;
        qint64 first = 0, fall = 0;
        const bool stepped = d != 0 && t >= 0 && taxed > 0 && rs < unit
                             && !__builtin_mul_overflow(Q * t, unit - rs, &first)
                             && !__builtin_mul_overflow(Q * t, rstep, &fall) && Q > 0;

        // Along the rates the VAT and the labour only fall and the gold only grows, so the
        // band position only rises: the splits below the band come first, those above it
        // last. Once a level's slot holds a split inside the band, such splits lose to it
        // and need not be looked at.
        const auto firstGoldNotNegative = [&] {
            const qint64 lt = nearest(first / taxed);
            return P - lt - laborFor(lt) >= 0;
        };
        const bool ordered = bandOrdered && stepped && rs > 0 && rstep > 0 && firstGoldNotNegative();
        qint64 skipped = 0;
        if (ordered && best[levelCount - 1].ob == 0) {
            const qint64 last = std::min(re, unit - 1);
            const qint64 count = last >= rs ? (last - rs) / rstep + 1 : 0;
            const auto belowBand = [&](qint64 index) {
                const qint64 lt = nearest((first - index * fall) / taxed);
                const qint64 lp = laborFor(lt);
                return lt != 0 && lp != 0 && bandPosition(lp, P - lt - lp) < 0;
            };
            // The first rate whose split is not below the band, searched outward from where
            // it was at the previous quantity: it moves little from one quantity to the next.
            qint64 low = 0, high = count;   // the first such rate lies in [low, high]
            qint64 probe = std::clamp<qint64>(bandStartHint, 0, count);
            if (probe < count && belowBand(probe)) {
                for (qint64 step = 1; low = probe + 1, probe + step < count; step *= 2) {
                    if (!belowBand(probe + step)) {
                        high = probe + step;
                        break;
                    }
                    probe += step;
                }
            } else {
                high = probe;
                for (qint64 step = 1; probe - step >= 0; step *= 2) {
                    if (belowBand(probe - step)) {
                        low = probe - step + 1;
                        break;
                    }
                    high = probe - step;
                }
            }
            while (low < high) {
                const qint64 middle = low + (high - low) / 2;
                if (belowBand(middle))
                    low = middle + 1;
                else
                    high = middle;
            }
            skipped = low;
            bandStartHint = low;
        }

        // Once every level holds a split inside the band, a split can only win on roundness:
        // one that is not round enough on the figures known before the level is found loses
        // whatever its level and its labour and gold per unit turn out to be.
        int notRoundEnough = roundnessToWin(best);

        qint64 quotient = 0, remainder = 0, fallQuotient = 0, fallRemainder = 0;
        if (stepped) {
            const qint64 start = first - skipped * fall;
            quotient = start / taxed;
            remainder = start % taxed;
            fallQuotient = fall / taxed;
            fallRemainder = fall % taxed;
        }
        for (qint64 R = rs + skipped * rstep; R <= re && R < unit; R += rstep) {
            qint64 lt = 0;
            if (stepped) {
                lt = nearest(quotient);
                remainder -= fallRemainder;
                const bool borrow = remainder < 0;
                quotient -= fallQuotient + borrow;
                remainder += borrow ? taxed : 0;
            } else if (d != 0) {
                lt = nearest(fastMulDiv(Q * t, unit - R, byTaxed));
            }
            qint64 lp;
            if (R != 0) {
                if (t == 0)
                    continue;
                lp = laborFor(lt);
            } else {
                lp = P - lt;
            }
            if (lt == 0 || lp == 0)
                continue;
            const qint64 pp = P - lt - lp;
            const int knownPenalty = figuresPenalty(Q, lt, lp, pp);
            if (knownPenalty < notRoundEnough)
                continue;

            // The labour level first, as CaratVals::operator() finds it: most splits lose to
            // the level's best on their distance from the band alone.
            const qint32 f = bandPosition(lp, pp);
            const quint8 ll = quint8(6 - std::clamp(f, 0, 6));
            const qint64 shifted = qint64(f) + (R == 0 ? 1 : 0);
            const qint32 ob = qint32(std::min<qint64>(std::abs(shifted + ll - 6), std::numeric_limits<qint32>::max()));
            CaratVals &slot = best[ll];
            if (ob > slot.ob) {
                // Above the band, and the rest of the rates lie further above it.
                if (ordered && f > 6 && slot.ob == 0)
                    break;
                continue;
            }

            const qint64 lu = nearest(byQ.of(lp * 10000));
            const qint64 g = nearest(byQ.of(pp * 10000));
            const qint8 dv = qint8(20 - knownPenalty - perUnitPenalty(lu, g));
            const bool better = ob < slot.ob || dv < slot.dv || (dv == slot.dv && lt < slot.lt);
            if (!better)
                continue;
            CaratVals &v = slot;
            v.ci = quint8(line.index);
            v.ct = line.ctype;
            v.li = 0;
            v.ll = ll;
            v.pos = 0;
            v.dv = dv;
            v.ob = ob;
            v.pc = P;
            v.at = Q;
            v.rt = R;
            v.unit = unit;
            v.pp = pp;
            v.lu = lu;
            v.lp = lp;
            v.lt = lt;
            v.np = P - lt;
            v.pr = 0;
            v.lg = 0;
            if (line.cf.num != 0) {
                if (line.cfine.num != 0) {
                    const __int128 num = __int128(g) * line.cf.den * line.cfine.den;
                    const __int128 den = __int128(line.cf.num) * line.cfine.num;
                    v.pr = qint64(num / den);
                }
                v.lg = mulDiv(lu, line.cf.den, line.cf.num);
            }
            notRoundEnough = roundnessToWin(best);
        }
        return true;
    }

private:
    // The roundness penalty a split needs on its VAT, labour, gold and quantity before its
    // level is worth finding: with every slot inside the band, a split wins only on a score
    // no higher than some slot's, and the labour and gold per unit lower the score by
    // perUnitPenaltyMost at most. 0 while some slot is still open to any split.
    static int roundnessToWin(const std::array<CaratVals, levelCount> &best)
    {
        int highest = 0;
        for (const CaratVals &slot : best) {
            if (slot.ob != 0)
                return 0;
            highest = std::max<int>(highest, slot.dv);
        }
        return 20 - perUnitPenaltyMost - highest;
    }

    // The net labour that goes with a VAT amount (at a rate other than 0, t other than 0).
    qint64 laborFor(qint64 lt) const
    {
        qint64 lp;
        if (laborPerTax == 0 || __builtin_mul_overflow(lt, laborPerTax, &lp))
            lp = fastMulDiv(d * lt, 100, byT);
        return nearest(lp);
    }

    // Where a split's gold-to-labour share falls against the band: 0 to 6 inside it, as
    // CaratVals::operator() finds it. Two truncating divisions by positive divisors make one.
    qint32 bandPosition(qint64 lp, qint64 pp) const
    {
        qint64 laborShare;
        const qint64 r = lp > 0 && byScale.raw() > 0 && !__builtin_mul_overflow(lp, byScale.raw(), &laborShare)
                             ? pp * 100 / laborShare
                             : byScale.of(pp * 100 / lp);
        const qint32 fiveR = qint32(quint32(qint32(r)) * 5u);
        return qint32(bySpan.of((B - 6 * A) + fiveR));
    }

    // The band position only rises along the rates when the labour follows its VAT upward,
    // the band has a width, and the share, at most P·100 / scale, stays clear of the 32-bit
    // wrap of 5r.
    static bool orderedAlongRates(qint64 P, qint64 t, qint64 d, qint64 scale, qint64 span)
    {
        constexpr qint64 widestShare = std::numeric_limits<qint32>::max() / 5;
        return t > 0 && d > 0 && scale > 0 && span > 0 && P >= 0
               && P <= std::numeric_limits<qint64>::max() / 100 && P * 100 / scale <= widestShare;
    }

    const CaratConfig &line;
    const qint64 P;
    const qint64 t;
    const qint64 d;
    const qint64 A;
    const qint64 B;
    const Divisor byT;
    const Divisor byTaxed;
    const Divisor byScale;
    const Divisor bySpan;
    const qint64 laborPerTax;
    const bool bandOrdered;
    qint64 bandStartHint = 0;
};

} // namespace

QList<Carat> Carat::calc(const LaborConfig &labor, const CaratConfig &line, const RateConfig &rates,
                         qint64 price, qint64 amount, qint64 rate)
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

    std::array<CaratVals, levelCount> best;
    for (CaratVals &slot : best) {
        slot = CaratVals();
        slot.ci = slot.ct = slot.li = slot.ll = slot.pos = 0;
        slot.dv = 0;
        slot.ob = std::numeric_limits<qint32>::max();
    }

    SplitGrid grid(line, price, tax, A, B);
    for (qint64 Q = qs; Q <= qe; Q += qstep) {
        if (Q == 0)
            continue;
        // Higher quantities only lower the unit price: once no rate of the range is below
        // it, no later quantity gives a split either.
        if (!grid.searchQuantity(Q, rs, re, rstep, best) && price > 0 && Q > 0)
            break;
    }

    QList<Carat> result;
    for (const CaratVals &slot : best) {
        if (present(slot))
            result.append(Carat(slot));
    }
    return result;
}

QList<Carat> Carat::calc(const PricingProfile *user, const RateConfig &rates, qint64 price, int index, qint64 amount,
                         qint64 rate)
{
    if (!user || index < 0 || index >= user->carats.size())
        return {};
    return calc(user->labor, user->carats.at(index), rates, price, amount, rate);
}

CaratList Carat::calc(const PricingProfile *user, const RateConfig &rates, qint64 price)
{
    CaratList list;
    list.user = user;
    if (user) {
        for (const CaratConfig &line : user->carats)
            list.append(calc(user->labor, line, rates, price, 0, 0));
    }
    if (list.isEmpty()) {
        Carat placeholder;
        placeholder.ll = 0;
        placeholder.dv = 0;
        placeholder.pc = price;
        list.append(placeholder);
        return list;
    }
    list.sort();
    return list;
}

bool candidateLess(const Carat &a, const Carat &b)
{
    return SortKey(a) < SortKey(b);
}

void CaratList::sort()
{
    const int level = user ? user->laborLevel : 3;
    for (Carat &c : *this)
        c.li = quint8(std::abs(int(c.ll) - level));
    std::stable_sort(begin(), end(), [](const Carat &a, const Carat &b) { return SortKey(a) < SortKey(b); });
    for (qsizetype i = 0; i < size(); ++i)
        (*this)[i].pos = quint8(i);
}
