#include "settingsmodel.h"

#include "config/turkish.h"

namespace settings {

QByteArray wordKey(const QString &typed)
{
    QString text = typed;
    normalizeName(text);
    return text.toLatin1();
}

WordAdd addWord(QList<QByteArray> &words, const QString &typed)
{
    const QByteArray key = wordKey(typed);
    if (key.isEmpty())
        return WordAdd::Empty;
    if (words.contains(key))
        return WordAdd::Duplicate;
    words.append(key);
    return WordAdd::Added;
}

QList<QByteArray> matchingWords(const QList<QByteArray> &words, const QString &typed)
{
    const QByteArray key = wordKey(typed);
    if (key.isEmpty())
        return words;
    QList<QByteArray> shown;
    for (const QByteArray &word : words) {
        if (word.contains(key))
            shown.append(word);
    }
    return shown;
}

QStringList cleanFilterLines(const QString &text)
{
    QStringList filters;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Through Latin-1 and back, as the parser compares them.
        const QString word = QString::fromLatin1(wordKey(line));
        if (!word.isEmpty() && !filters.contains(word))
            filters.append(word);
    }
    return filters;
}

Ratio taxRatioOfPercent(int percent)
{
    return Ratio(percent, 100);
}

int percentOfTaxRatio(const Ratio &ratio)
{
    return ratio.den == 0 ? 0 : int(ratio.num * 100 / ratio.den);
}

QList<int> caratTableOrder(const CaratConfigList &carats)
{
    QList<int> order;
    auto pass = [&](auto wanted) {
        for (int i = 0; i < carats.size(); ++i) {
            const CaratConfig &line = carats.at(i);
            if (line.index != 0 && wanted(line) && !order.contains(i))
                order.append(i);
        }
    };
    pass([](const CaratConfig &c) { return c.required; });
    pass([](const CaratConfig &c) { return c.enabled; });
    pass([](const CaratConfig &) { return true; });
    return order;
}

int caratPercMax(const CaratConfigList &carats, int position)
{
    int used = 0;
    for (const CaratConfig &line : carats)
        used += line.minperc;
    const int own = position >= 0 && position < carats.size() ? carats.at(position).minperc : 0;
    return qBound(0, 100 - used + own, 100);
}

bool allListsFilled(const FieldWordLists &fields)
{
    for (const FieldWordList &field : fields) {
        if (field.words.isEmpty())
            return false;
    }
    return true;
}

} // namespace settings
