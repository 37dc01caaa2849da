#include "turkish.h"

#include <QRegularExpression>

#include <algorithm>

namespace util {

void latinize(QString &text)
{
    // One pass over the text; none of the replacements is itself replaced.
    const auto folded = [](char16_t ch) -> char16_t {
        switch (ch) {
        case u'ç': return u'c';
        case u'Ç': return u'C';
        case u'ğ': return u'g';
        case u'Ğ': return u'G';
        case u'ı': return u'i';
        case u'İ': return u'I';
        case u'ö': return u'o';
        case u'Ö': return u'O';
        case u'ş': return u's';
        case u'Ş': return u'S';
        case u'ü': return u'u';
        case u'Ü': return u'U';
        case u'#': return u'i';
        default: return ch;
        }
    };
    const char16_t *begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = begin + text.size();
    const char16_t *first = std::find_if(begin, end, [&](char16_t ch) { return folded(ch) != ch; });
    if (first != end) {
        // Detaches only when something changes.
        for (auto it = text.begin() + (first - begin); it != text.end(); ++it)
            *it = QChar(folded(it->unicode()));
    }

    // Some PDF fonts extract the dotless i as U+FFFE. Fold it only where it cannot be
    // anything else: the text has no 'i' of its own, or it sits between capital consonants.
    static const QChar marker(0xFFFE);
    if (!text.contains(marker))
        return;
    static const QRegularExpression betweenConsonants(
        QStringLiteral("[BCDFGHJKLMNPRSTVYZ]\uFFFE[BCDFGHJKLMNPRSTVYZ]"));
    if (!text.contains(QLatin1Char('i')) || text.contains(betweenConsonants))
        text.replace(marker, QLatin1Char('i'));
}

QString latinized(QString text)
{
    latinize(text);
    return text;
}

namespace {

bool plainFieldChar(char16_t ch)
{
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') || ch == u' '
        || ch == u'.' || ch == u',' || ch == u';' || ch == u'-';
}

} // namespace

void markFieldSeparators(QString &text)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    const auto plainRunEnd = [&](qsizetype from) {
        while (from < size && plainFieldChar(in[from]))
            ++from;
        return from;
    };
    qsizetype special = plainRunEnd(0);
    if (special == size)
        return;
    QString out;
    out.reserve(size);
    qsizetype i = 0;
    while (special < size) {
        // A separator takes the spaces right before it and right after it.
        qsizetype start = special;
        while (start > i && in[start - 1] == u' ')
            --start;
        out.append(QStringView(in + i, start - i));
        out.append(QLatin1Char('|'));
        i = special;
        while (i < size && !plainFieldChar(in[i]))
            ++i;
        while (i < size && in[i] == u' ')
            ++i;
        special = plainRunEnd(i);
    }
    out.append(QStringView(in + i, size - i));
    text = std::move(out);
}

} // namespace util

void normalizeName(QString &name)
{
    util::latinize(name);
    name = name.trimmed().toUpper();
}
