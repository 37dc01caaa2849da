#include "rowset.h"

#include "config/user.h"
#include "pricing/carat.h"

#include <QHash>
#include <QMap>

#include <algorithm>

const QString allEntries = QStringLiteral("Tümü");

namespace {

const QString identYes = QStringLiteral("Var");
const QString identNo = QStringLiteral("Yok");

QByteArray folded(const QString &text)
{
    QString t = text;
    normalizeName(t);
    return t.toLatin1();
}

// Terms of a filter text: the folded text split at ';', each piece folded again, empty pieces dropped.
QList<QByteArray> termsOf(const QString &text)
{
    QList<QByteArray> terms;
    for (const QByteArray &piece : folded(text).split(';')) {
        const QByteArray term = folded(QString::fromLatin1(piece));
        if (!term.isEmpty())
            terms.append(term);
    }
    return terms;
}

bool containsAny(const QByteArray &text, const QList<QByteArray> &terms)
{
    return std::any_of(terms.cbegin(), terms.cend(), [&](const QByteArray &term) { return text.contains(term); });
}

// Keys ordered by descending count, equal counts by descending key.
template <typename Key>
QList<Key> byCount(const QMap<Key, int> &counts)
{
    QList<Key> keys = counts.keys();
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        const int ca = counts.value(a);
        const int cb = counts.value(b);
        return ca != cb ? ca > cb : b < a;
    });
    return keys;
}

// The product line of the row's selected candidate, -1 for a row without candidates.
int productOf(const Row &row)
{
    const Carat *c = row.selected();
    return c ? c->ci : -1;
}

} // namespace

RowCategory rowCategory(const Row &row)
{
    if (row.excluded)
        return CategoryRemoved;
    if (row.invalid)
        return CategoryInvalid;
    if (row.invoiced)
        return CategoryInvoiced;
    if (!row.draftId.isEmpty())
        return CategoryDraft;
    if (row.names.size() == 1 && !row.names.first().isEmpty() && row.ident() != 0)
        return CategoryReady;
    return CategoryPending;
}

CategoryFlags shownCategories(const CategoryFlags &checked)
{
    if (std::any_of(checked.cbegin(), checked.cend(), [](bool on) { return on; }))
        return checked;
    CategoryFlags shown{};
    shown[CategoryReady] = shown[CategoryPending] = shown[CategoryDraft] = shown[CategoryInvoiced] = true;
    return shown;
}

QString kindText(int kind)
{
    switch (kind) {
    case PayerCompany: return QStringLiteral("İşletme");
    case PayerPerson: return QStringLiteral("Şahıs");
    default: return QStringLiteral("Belirsiz");
    }
}

QString totalText(qint64 value)
{
    const QString text = formatTurkish(value);
    return text.isEmpty() ? QStringLiteral("0,00") : text;
}

QStringList datesWithoutRate(const QList<Row> &rows)
{
    QStringList dates;
    for (const Row &row : rows) {
        if (!row.invalid && !row.excluded && row.rate.low == 0 && !dates.contains(QString::fromLatin1(row.date)))
            dates.append(QString::fromLatin1(row.date));
    }
    dates.sort();
    return dates;
}

void RowSet::clear()
{
    rows.clear();
    statusIndices.clear();
    columnIndices.clear();
    shownIndices.clear();
    foldCache.clear();
}

void RowSet::makeIndices(const CategoryFlags &checked)
{
    statusIndices.clear();
    columnIndices.clear();
    shownIndices.clear();
    const CategoryFlags shown = shownCategories(checked);
    for (int i = 0; i < rows.size(); ++i) {
        if (shown[rowCategory(rows.at(i))])
            statusIndices.append(i);
    }
}

ColumnEntries RowSet::columnEntries(const QString &date) const
{
    QMap<int, int> identCounts;   // 1: with a number, 0: without
    QMap<int, int> kindCounts;
    QMap<int, int> productCounts;
    QMap<QString, int> days;
    QMap<QString, int> months;
    QMap<QString, int> years;
    for (int i : statusIndices) {
        const Row &row = rows.at(i);
        ++identCounts[row.ident() != 0 ? 1 : 0];
        ++kindCounts[row.kind()];
        const int product = productOf(row);
        if (product >= 0)
            ++productCounts[product];
        const QString day = QString::fromLatin1(row.date);
        ++days[day];
        ++months[day.left(7)];
        ++years[day.left(4)];
    }

    ColumnEntries entries;
    if (statusIndices.isEmpty())
        return entries;

    // Years for a long span, months for several months of many days, otherwise days.
    const QMap<QString, int> &dates = years.size() >= 2 && months.size() >= 11 ? years
                                      : months.size() >= 2 && days.size() >= 11 ? months
                                                                                 : days;
    QStringList dateEntries = byCount(dates);
    // A chosen year or month opens below itself: a year its months (and its days when it has
    // only one month), a month itself once more and its days.
    if (!date.isEmpty() && !date.startsWith(QLatin1Char('T')) && dateEntries.first().size() <= 9) {
        const auto chosen = std::find_if(dateEntries.begin(), dateEntries.end(),
                                         [&](const QString &entry) { return date.startsWith(entry); });
        if (chosen != dateEntries.end()) {
            QStringList opened;
            for (auto it = months.cbegin(); it != months.cend(); ++it) {
                if (date.startsWith(it.key()) || it.key().startsWith(date))
                    opened.append(it.key());
            }
            if (opened.size() <= 1) {
                for (auto it = days.cbegin(); it != days.cend(); ++it) {
                    if (it.key().startsWith(date))
                        opened.append(it.key());
                }
            }
            const qsizetype at = chosen - dateEntries.begin() + 1;
            for (qsizetype k = 0; k < opened.size(); ++k)
                dateEntries.insert(at + k, opened.at(k));
        }
    }

    entries.date = QStringList{allEntries} + dateEntries;
    entries.ident = {allEntries};
    // "Var" before "Yok" on equal counts.
    QList<int> identKeys = identCounts.keys();
    std::stable_sort(identKeys.begin(), identKeys.end(), [&](int a, int b) {
        return identCounts.value(a) != identCounts.value(b) ? identCounts.value(a) > identCounts.value(b) : a > b;
    });
    for (int key : identKeys)
        entries.ident.append(key ? identYes : identNo);
    entries.kind = {allEntries};
    for (int kind : byCount(kindCounts))
        entries.kind.append(kindText(kind));
    entries.product = {allEntries};
    for (int product : byCount(productCounts))
        entries.product.append(user && product < user->carats.size() ? user->carats.at(product).cname : QString());
    return entries;
}

void RowSet::filterColumns(const ColumnFilter &filter)
{
    auto set = [](const QString &text) { return !text.isEmpty() && text != allEntries; };
    const bool byDate = set(filter.date);
    const bool byKind = set(filter.kind);
    const bool byIdent = set(filter.ident);
    const bool byProduct = set(filter.product);
    const QByteArray date = filter.date.toLatin1();
    columnIndices.clear();
    for (int i : statusIndices) {
        const Row &row = rows.at(i);
        if (byIdent && (filter.ident == identNo) != (row.ident() == 0))
            continue;
        if (byKind && kindText(row.kind()) != filter.kind)
            continue;
        if (byDate && !row.date.startsWith(date))
            continue;
        if (byProduct) {
            const Carat *c = row.selected();
            if (!c || c->name(user) != filter.product)
                continue;
        }
        columnIndices.append(i);
    }
}

const QByteArray &RowSet::foldedTexts(int index) const
{
    if (foldCache.size() != rows.size())
        foldCache.resize(rows.size());
    Folded &entry = foldCache[index];
    const QList<QString> &texts = rows.at(index).texts;
    // Texts a row rewrites are a new list; the same list is known by its data alone.
    if (entry.folded.isEmpty() || (entry.texts.constData() != texts.constData() && entry.texts != texts)) {
        entry.texts = texts;
        entry.folded.clear();
        // A separator no folded term holds keeps a term from matching across two texts.
        for (const QString &text : texts)
            entry.folded += folded(text) + '\x1f';
    }
    return entry.folded;
}

QList<int> RowSet::searchResult(const QString &search, const QString &exclusion) const
{
    const QList<QByteArray> searchTerms = termsOf(search);
    const QList<QByteArray> exclusionTerms = termsOf(exclusion);
    if (searchTerms.isEmpty() && exclusionTerms.isEmpty())
        return columnIndices;
    QList<int> result;
    for (int i : columnIndices) {
        const QByteArray &texts = foldedTexts(i);
        if (!searchTerms.isEmpty() && !containsAny(texts, searchTerms))
            continue;
        if (containsAny(texts, exclusionTerms))
            continue;
        result.append(i);
    }
    return result;
}

bool RowSet::showSearchResult(const QString &search, const QString &exclusion)
{
    QList<int> result = searchResult(search, exclusion);
    if (!result.isEmpty() && result == shownIndices)
        return false;
    shownIndices = std::move(result);
    return true;
}

QStringList RowSet::totals(const QList<int> &indices) const
{
    QStringList texts(ColumnCount);
    if (shownIndices.isEmpty())
        return texts;
    std::array<qint64, ColumnCount> sums{};
    qint64 n = 0;
    for (int i : indices) {
        const Row &row = rows.at(i);
        if (row.invalid)
            continue;
        for (int c = ColPrice; c < ColumnCount; ++c)
            sums[c] += row.value(c);
        ++n;
    }
    const qint64 count = n > 1 ? n : 1;
    const qint64 pure = sums[ColAmount] > 1 ? sums[ColAmount] : 1;
    for (int c : {ColPrice, ColAmount, ColProductPrice, ColLaborPrice, ColLaborTax})
        texts[c] = totalText(sums[c]);
    texts[ColPureRate] = totalText(sums[ColPureRate] / count);
    texts[ColLaborGram] = totalText(sums[ColLaborGram] / count);
    texts[ColRate] = totalText(sums[ColProductPrice] * 100 / pure);
    texts[ColLaborUnit] = totalText(sums[ColLaborPrice] * 100 / pure);
    return texts;
}

QString RowSet::countText() const
{
    QString text = QStringLiteral("Toplam %1 kayıt").arg(shownIndices.size());
    if (shownIndices.size() != statusIndices.size())
        text += QStringLiteral(" (%1 kayıttan filtrelendi)").arg(statusIndices.size());
    return text;
}

namespace {

struct Candidate
{
    int row;
    int product;
    int pos;
    qint64 price;
    qint64 extraLabor;   // labour of this candidate less that of the row's first one
};

// a.extraLabor / a.price < b.extraLabor / b.price, exactly (prices are positive).
bool cheaper(const Candidate &a, const Candidate &b)
{
    return __int128(a.extraLabor) * b.price < __int128(b.extraLabor) * a.price;
}

} // namespace

void optimizeCarats(QList<Row> &rows, const User &user)
{
    const CaratConfigList &lines = user.carats;
    QHash<int, qint64> target;
    QHash<int, qint64> actual;
    qint64 total = 0;
    for (Row &row : rows) {
        if (row.invalid || row.excluded || row.carats.isEmpty())
            continue;
        int product;
        if (row.caratId != 0 || row.locked()) {
            const Carat *c = row.selected();
            if (!c)
                continue;
            product = c->ci;
        } else {
            // An earlier pass may have moved the row: it starts again from its first candidate.
            if (row.caratIndex != 0) {
                row.caratIndex = 0;
                row.refresh();
            }
            product = row.carats.first().ci;
        }
        actual[product] += row.price;
        total += row.price;
    }
    if (total == 0)
        return;
    bool anyTarget = false;
    for (const CaratConfig &line : lines) {
        if (line.index == 0 || !line.enabled || line.levelScale == 0 || line.cf.den == 0 || line.cfine.den == 0)
            continue;
        const qint64 share = qint64(__int128(total) * line.minperc / 100);
        target[line.index] = share;
        anyTarget = anyTarget || share != 0;
    }
    if (!anyTarget)
        return;

    QList<Candidate> candidates;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        if (row.caratId != 0 || row.invalid || row.excluded || row.locked() || row.carats.isEmpty())
            continue;
        const Carat &first = row.carats.first();
        if (actual.value(first.ci) < target.value(first.ci))
            continue;
        for (qsizetype k = 1; k < row.carats.size(); ++k) {
            const Carat &c = row.carats.at(k);
            // Beyond here the labour level or band differs from the one the user chose.
            if (c.li != 0 || c.ob != 0)
                break;
            if (actual.value(c.ci) < target.value(c.ci))
                candidates.append({i, c.ci, c.pos, row.price, c.lp - first.lp});
        }
    }

    while (!candidates.isEmpty()) {
        int product = -1;
        qint64 deficit = 0;
        for (const Candidate &c : std::as_const(candidates)) {
            const qint64 d = target.value(c.product) - actual.value(c.product);
            if (d > deficit) {
                deficit = d;
                product = c.product;
            }
        }
        if (product < 0)
            break;
        qsizetype best = -1;
        for (qsizetype k = 0; k < candidates.size(); ++k) {
            if (candidates.at(k).product == product && (best < 0 || cheaper(candidates.at(k), candidates.at(best))))
                best = k;
        }
        const Candidate chosen = candidates.at(best);
        Row &row = rows[chosen.row];
        const int own = row.carats.first().ci;
        if (actual.value(own) - row.price >= target.value(own)) {
            row.caratIndex = chosen.pos;
            row.refresh();
            actual[own] -= row.price;
            actual[product] += row.price;
            candidates.removeIf([&](const Candidate &c) { return c.row == chosen.row; });
        } else {
            candidates.removeAt(best);
        }
    }
}

QString statusText(const Row &row)
{
    if (row.excluded)
        return row.filtered ? QStringLiteral("FİLTRELENMİŞ") : QStringLiteral("SİLİNMİŞ");
    if (row.invalid)
        return row.problem.isEmpty() ? QStringLiteral("GEÇERSİZ") : QStringLiteral("GEÇERSİZ: ") + row.problem;
    if (row.invoiced)
        return QStringLiteral("FATURA:  ") + QString::fromLatin1(row.invoiceNo);
    if (!row.draftId.isEmpty())
        return QStringLiteral("TASLAK:  ") + QString::fromLatin1(row.invoiceNo);
    const qint64 id = row.ident();
    if (row.names.size() == 1 && !row.names.first().isEmpty() && id != 0)
        return QStringLiteral("HAZIR");
    if (id == 0)
        return QStringLiteral("EKSİK: Kimlik No");
    if (row.names.size() < 2)
        return QStringLiteral("EKSİK: Gönderen");
    return QStringLiteral("EKSİK: Gönderen (Belirsiz)");
}
