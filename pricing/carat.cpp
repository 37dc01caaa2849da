#include "carat.h"

#include <QLocale>

#include <charconv>

QString formatTurkish(qint64 value, int decimals)
{
    if (value == 0)
        return QString();
    const bool negative = value < 0;
    const quint64 magnitude = negative ? 0 - quint64(value) : quint64(value);
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QString text = turkish.toString(qulonglong(magnitude / 100));
    if (decimals > 0) {
        QString fraction = QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
        if (decimals > 2)
            fraction += QString(decimals - 2, QLatin1Char('0'));
        else
            fraction.truncate(decimals);
        text += turkish.decimalPoint() + fraction;
    }
    return negative ? turkish.negativeSign() + text : text;
}

void appendTurkish(QByteArray &out, qint64 value, int decimals)
{
    if (value == 0)
        return;
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    if (value < 0)
        out += '-';
    char digits[24];
    int n = 0;
    for (quint64 whole = magnitude / 100; n == 0 || whole != 0; whole /= 10)
        digits[n++] = char('0' + whole % 10);
    // Lira in groups of three, split by dots, as the Turkish locale writes them.
    for (int i = n - 1; i >= 0; --i) {
        out += digits[i];
        if (i > 0 && i % 3 == 0)
            out += '.';
    }
    if (decimals <= 0)
        return;
    const int kurus = int(magnitude % 100);
    const char fraction[2] = {char('0' + kurus / 10), char('0' + kurus % 10)};
    out += ',';
    out.append(fraction, qMin(decimals, 2));
    if (decimals > 2)
        out.append(decimals - 2, '0');
}

namespace {

void appendNumber(QByteArray &out, const char *key, qint64 value)
{
    out += key;
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
}

void appendAmount(QByteArray &out, const char *key, qint64 value)
{
    out += key;
    out += '"';
    appendTurkish(out, value);
    out += '"';
}

} // namespace

void Carat::appendJson(QByteArray &out) const
{
    // Keys in the order QJsonObject keeps them (sorted), so the bytes match toJO()'s.
    out += "{\"at\":\"";
    if (at != 0 && ct == 0) {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, at / 100).ptr;
        out.append(text, end - text);
    } else if (at != 0) {
        appendTurkish(out, at, 2 * ct);
    }
    out += '"';
    appendNumber(out, ",\"ci\":", ci);
    appendNumber(out, ",\"ct\":", ct);
    appendNumber(out, ",\"dv\":", dv);
    appendAmount(out, ",\"lg\":", lg);
    appendNumber(out, ",\"li\":", li);
    appendNumber(out, ",\"ll\":", ll);
    appendAmount(out, ",\"lp\":", lp);
    appendAmount(out, ",\"lt\":", lt);
    appendAmount(out, ",\"lu\":", lu);
    appendAmount(out, ",\"np\":", np);
    appendNumber(out, ",\"ob\":", ob);
    appendAmount(out, ",\"pc\":", pc);
    appendAmount(out, ",\"pp\":", pp);
    appendAmount(out, ",\"pr\":", pr);
    appendAmount(out, ",\"rt\":", rt);
    out += '}';
}

QJsonObject Carat::toJO() const
{
    QJsonObject o{
        {"ci", ci}, {"ct", ct}, {"ll", ll}, {"li", li}, {"dv", dv}, {"ob", ob},
        {"pc", formatTurkish(pc)}, {"np", formatTurkish(np)}, {"rt", formatTurkish(rt)},
        {"pr", formatTurkish(pr)}, {"lg", formatTurkish(lg)}, {"lu", formatTurkish(lu)},
        {"pp", formatTurkish(pp)}, {"lp", formatTurkish(lp)}, {"lt", formatTurkish(lt)},
    };
    if (at == 0)
        o["at"] = QString();
    else if (ct == 0)
        o["at"] = QString::number(at / 100);
    else
        o["at"] = formatTurkish(at, 2 * ct);
    return o;
}

void Carat::fromJO(const QJsonObject &o)
{
    ct = quint8(o["ct"].toInteger());
    at = o["at"].toInteger();
    pc = o["pc"].toInteger();
    pp = o["pp"].toInteger();
    rt = o["rt"].toInteger();
    pr = o["pr"].toInteger();
    lp = o["lp"].toInteger();
    lt = o["lt"].toInteger();
    lu = o["lu"].toInteger();
    np = o["np"].toInteger();
}

QString Carat::name(const PricingProfile *user) const
{
    if (!user || ci >= user->carats.size())
        return QString();
    return user->carats.at(ci).cname;
}

QJsonArray CaratList::toJA() const
{
    QJsonArray a;
    for (const Carat &c : *this)
        a.append(c.toJO());
    return a;
}
