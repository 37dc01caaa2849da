#pragma once

// The rules of the settings dialog that need no window: word-list keys, the filter lines,
// the labour VAT percentage, the order and share limits of the carat lines.

#include "config/wordlists.h"
#include "pricing/caratconfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace settings {

// A typed word as the lists keep it: Turkish letters folded, trimmed, upper case, Latin-1.
QByteArray wordKey(const QString &typed);

enum class WordAdd { Added, Empty, Duplicate };
WordAdd addWord(QList<QByteArray> &words, const QString &typed);
// Words of the list that contain the typed key; all of them for an empty key.
QList<QByteArray> matchingWords(const QList<QByteArray> &words, const QString &typed);

// The filter words of the text field, one a line: folded like names, blank and repeated lines dropped.
QStringList cleanFilterLines(const QString &text);

// VAT on labour as the spin box shows it (a whole percent) and as the user keeps it.
Ratio taxRatioOfPercent(int percent);
// 0 when the ratio has no denominator.
int percentOfTaxRatio(const Ratio &ratio);

// The least gap between the labour minimum and maximum, per 100,000.
constexpr int laborGap = 100;

// Positions in the list of the present lines (index ≠ 0) in table order: required lines,
// then enabled ones, then the rest, each group in list order.
QList<int> caratTableOrder(const CaratConfigList &carats);
// The largest minimum share the line at this position may take: what the others leave of 100 %.
int caratPercMax(const CaratConfigList &carats, int position);

// Seven lists of which none is empty: only then may they become the defaults.
bool allListsFilled(const FieldWordLists &fields);

} // namespace settings
