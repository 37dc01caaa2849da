#include "carat.h"

#include <QLocale>

#include <charconv>
#include <cstring>
#include <string_view>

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

namespace {

// Writes a candidate's bytes into a buffer on the stack, appended to the answer at once:
// QByteArray's own appends of single characters cost more than the formatting.
class ByteWriter
{
public:
    explicit ByteWriter(char *at) : start(at), p(at) {}

    void add(char c) { *p++ = c; }
    void add(std::string_view text)
    {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    }
    void number(qint64 value) { p = std::to_chars(p, p + 24, value).ptr; }

    // The Turkish locale's form of value / 100 ("1.234,56"); nothing for 0.
    void turkish(qint64 value, int decimals)
    {
        if (value == 0)
            return;
        const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
        if (value < 0)
            add('-');
        char digits[24];
        int n = 0;
        for (quint64 whole = magnitude / 100; n == 0 || whole != 0; whole /= 10)
            digits[n++] = char('0' + whole % 10);
        // Lira in groups of three, split by dots.
        for (int i = n - 1; i >= 0; --i) {
            add(digits[i]);
            if (i > 0 && i % 3 == 0)
                add('.');
        }
        if (decimals <= 0)
            return;
        const int kurus = int(magnitude % 100);
        add(',');
        add(char('0' + kurus / 10));
        if (decimals >= 2)
            add(char('0' + kurus % 10));
        for (int k = 2; k < decimals; ++k)
            add('0');
    }

    qsizetype size() const { return p - start; }

private:
    char *start;
    char *p;
};

// The longest Turkish amount: a sign, 19 digits, 6 dots, a comma and two decimals.
constexpr int longestAmount = 29;

void addNumber(ByteWriter &out, std::string_view key, qint64 value)
{
    out.add(key);
    out.number(value);
}

void addAmount(ByteWriter &out, std::string_view key, qint64 value)
{
    out.add(key);
    out.add('"');
    out.turkish(value, 2);
    out.add('"');
}

} // namespace

void appendTurkish(QByteArray &out, qint64 value, int decimals)
{
    if (decimals > 2) {
        // Only a damaged candidate asks for more than two decimals; no buffer bound to keep.
        appendTurkish(out, value, 2);
        if (value != 0)
            out.append(decimals - 2, '0');
        return;
    }
    char buffer[longestAmount];
    ByteWriter writer(buffer);
    writer.turkish(value, decimals);
    out.append(buffer, writer.size());
}

void Carat::appendJson(QByteArray &out) const
{
    // Keys in the order QJsonObject keeps them (sorted), so the bytes match toJO()'s.
    // At most 527 bytes: the keys, six numbers of up to 20 characters, ten amounts in quotes;
    // and the zeros of a damaged line type's decimals, 2 × 255 at most.
    char buffer[527 + 2 * 255];
    ByteWriter writer(buffer);
    writer.add("{\"at\":\"");
    if (at != 0 && ct == 0)
        writer.number(at / 100);
    else if (at != 0)
        writer.turkish(at, 2 * ct);
    writer.add('"');
    addNumber(writer, ",\"ci\":", ci);
    addNumber(writer, ",\"ct\":", ct);
    addNumber(writer, ",\"dv\":", dv);
    addAmount(writer, ",\"lg\":", lg);
    addNumber(writer, ",\"li\":", li);
    addNumber(writer, ",\"ll\":", ll);
    addAmount(writer, ",\"lp\":", lp);
    addAmount(writer, ",\"lt\":", lt);
    addAmount(writer, ",\"lu\":", lu);
    addAmount(writer, ",\"np\":", np);
    addNumber(writer, ",\"ob\":", ob);
    addAmount(writer, ",\"pc\":", pc);
    addAmount(writer, ",\"pp\":", pp);
    addAmount(writer, ",\"pr\":", pr);
    addAmount(writer, ",\"rt\":", rt);
    writer.add('}');
    out.append(buffer, writer.size());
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
