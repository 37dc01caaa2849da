// What a statement says about itself rather than about one payment: whose account it
// is, and where its bank writes the sender of a credit. The holder is never the payer
// of an incoming payment; a credit that names nobody else is the holder's own money.

#include "accountparser.h"

#include "config/turkish.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cctype>

namespace {

QList<QByteArray> wordsOf(const QByteArray &text)
{
    QList<QByteArray> words = text.split(' ');
    words.removeAll(QByteArray());
    return words;
}

QList<QByteArray> longestFirst(QList<QByteArray> list)
{
    std::stable_sort(list.begin(), list.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    return list;
}

bool isLetterWord(const QByteArray &word)
{
    return std::all_of(word.cbegin(), word.cend(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Fewer credits than this never make a recurring name the holder.
constexpr int recurringMinRows = 4;

} // namespace

QString holderSourceWord(HolderSource source)
{
    switch (source) {
    case HolderSource::Settings:
        return QStringLiteral("settings");
    case HolderSource::Header:
        return QStringLiteral("header");
    case HolderSource::Recurring:
        return QStringLiteral("recurring");
    }
    return QString();
}

void AccountParser::setStatementWords(const StatementWords &words)
{
    statementWords.holderLabels = longestFirst(words.holderLabels);
    statementWords.senderSlots = words.senderSlots;
}

QByteArray AccountParser::holderName(const QString &text)
{
    QString name = util::latinized(text).toUpper();
    for (QChar &c : name) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            c = QLatin1Char(' ');
    }
    const QList<QByteArray> words = wordsOf(name.toLatin1());
    if (words.size() < 2)
        return QByteArray();
    return words.join(' ');
}

void AccountParser::addHolder(const QByteArray &name, HolderSource source)
{
    if (name.isEmpty())
        return;
    for (const Holder &holder : std::as_const(holders)) {
        if (holder.name == name)
            return;
    }
    holders.append({name, source});
}

void AccountParser::readHeader(const QByteArray &header)
{
    holders.removeIf([](const Holder &h) { return h.source != HolderSource::Settings; });
    if (statementWords.holderLabels.isEmpty())
        return;
    for (const QByteArray &line : header.split('\n')) {
        QList<QByteArray> fields;
        for (const QByteArray &field : line.split('|')) {
            const QByteArray cell = field.simplified().toUpper();
            // Cells of punctuation alone (the ":" between a label and its value) say nothing.
            if (std::any_of(cell.cbegin(), cell.cend(), [](char c) { return std::isalnum(uchar(c)); }))
                fields.append(cell);
        }
        for (qsizetype k = 0; k < fields.size(); ++k) {
            const QByteArray &cell = fields.at(k);
            const QList<QByteArray> &labels = statementWords.holderLabels;
            QByteArray value;
            if (labels.contains(cell)) {
                // "Musteri Adi Soyadi / Unvani: <value>": labels in a row, then the value.
                qsizetype next = k + 1;
                while (next < fields.size() && labels.contains(fields.at(next)))
                    ++next;
                value = fields.value(next);
            } else {
                for (const QByteArray &label : labels) {
                    if (cell.startsWith(label + ' ')) {
                        value = cell.mid(label.size() + 1);
                        break;
                    }
                }
            }
            // A value that runs into the next label ("... LTD STI MUSTERI NO") ends there.
            for (const QByteArray &label : labels) {
                const qsizetype at = (value + ' ').indexOf(' ' + label + ' ');
                if (at > 0)
                    value.truncate(at);
            }
            // A name has letters only: an IBAN, a date or an account number is none.
            if (value.isEmpty() || std::any_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const QByteArray name = holderName(QString::fromLatin1(value));
            if (!name.isEmpty() && wordsOf(name).size() <= 8)
                addHolder(name, HolderSource::Header);
            break;
        }
    }
}

QByteArray AccountParser::eraseHolders(const QByteArray &field)
{
    // Most fields hold no holder at all: a plain search spares splitting them into words.
    if (std::none_of(holders.cbegin(), holders.cend(),
                     [&](const Holder &holder) { return field.contains(holder.name); }))
        return field;
    QList<QByteArray> words = wordsOf(field);
    bool erased = false;
    for (const Holder &holder : std::as_const(holders)) {
        const QList<QByteArray> name = wordsOf(holder.name);
        for (qsizetype k = 0; k + name.size() <= words.size(); ++k) {
            if (!std::equal(name.cbegin(), name.cend(), words.cbegin() + k))
                continue;
            words.remove(k, name.size() - 1);
            words[k] = QByteArrayLiteral("@");
            erased = true;
            lineHolderName = holder.name;
        }
    }
    if (!erased)
        return field;
    lineHolder = true;
    trace.holderSeen = true;
    return words.join(' ');
}

void AccountParser::noteTextField(const QByteArray &field)
{
    recentFields.append(field);
    if (recentFields.size() > 4)
        recentFields.removeFirst();
    if (slotSeen || std::none_of(statementWords.senderSlots.cbegin(), statementWords.senderSlots.cend(),
                                 [&](const QByteArray &marker) { return marker.endsWith(field); }))
        return;
    // A marker may span fields that the line walk split at case changes ("Gelen|FAST|Anlik Odeme").
    for (qsizetype count = 1; count <= recentFields.size(); ++count) {
        const QByteArray joined = recentFields.mid(recentFields.size() - count).join(' ');
        if (statementWords.senderSlots.contains(joined)) {
            slotSeen = slotPending = true;
            trace.slotMarker = joined;
            return;
        }
    }
}

bool AccountParser::markOwnMoney()
{
    if (lineHolderName.isEmpty())
        return false;
    row.tokens.clear();
    row.names = {lineHolderName};
    row.scores = {checkName(lineHolderName)};
    row.invalid = row.price < Row::minimumPrice;
    // Set aside the way the auto filter does: shown under its switch, never offered.
    row.excluded = true;
    row.filtered = true;
    trace.ownMoney = true;
    return true;
}

void AccountParser::clearLineState()
{
    recentFields.clear();
    slotSeen = slotPending = slotTaken = slotHolder = lineHolder = false;
    lineHolderName.clear();
    trace = LineTrace();
}

// A person's name that recurs in at least half the credits of one statement, in at least
// half of those next to another name, is the holder written as the recipient. A customer's
// own payments ("AHMET YILMAZ" paying in twelve instalments) never qualify: the name must
// keep company.
QByteArray AccountParser::recurringHolder(const QList<Row> &found) const
{
    int credits = 0;
    QHash<QByteArray, int> seen;       // name -> credits that hold it
    QHash<QByteArray, int> accompanied; // name -> of those, credits that name someone else too
    for (const Row &r : found) {
        if (r.price <= 0)
            continue;
        ++credits;
        QSet<QByteArray> inRow;
        for (const QByteArray &field : r.raw.toUpper().split('|')) {
            const QList<QByteArray> words = wordsOf(field);
            for (qsizetype k = 0; k + 1 < words.size(); ++k) {
                if (fnamePoint(words.at(k)) == 0 || !isLetterWord(words.at(k)))
                    continue;
                for (qsizetype n = 2; n <= 3 && k + n <= words.size(); ++n) {
                    const auto begin = words.cbegin() + k;
                    if (snamePoint(words.at(k + n - 1)) == 0 || !std::all_of(begin, begin + n, isLetterWord))
                        continue;
                    const QByteArray name = words.mid(k, n).join(' ');
                    const int score = checkName(name);
                    if (score % 11 == 0 && score >= 44)   // a person's name, well attested
                        inRow.insert(name);
                }
            }
        }
        for (const QByteArray &name : std::as_const(inRow)) {
            ++seen[name];
            const bool other = std::any_of(r.names.cbegin(), r.names.cend(), [&](const QByteArray &n) {
                return n.contains(' ') && !n.contains(name) && !name.contains(n);
            });
            accompanied[name] += other ? 1 : 0;
        }
    }
    QByteArray best;
    int bestCount = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    if (bestCount < recurringMinRows || 2 * bestCount < credits || 2 * accompanied.value(best) < bestCount)
        return QByteArray();
    return best;
}

QList<Row> AccountParser::parseText(QByteArray text)
{
    holders.removeIf([](const Holder &h) { return h.source == HolderSource::Recurring; });
    QList<Row> found = parseStatement(text);
    const bool known = std::any_of(holders.cbegin(), holders.cend(),
                                   [](const Holder &h) { return h.source == HolderSource::Header; });
    if (known)
        return found;
    const QByteArray recurring = recurringHolder(found);
    if (recurring.isEmpty())
        return found;
    addHolder(recurring, HolderSource::Recurring);
    return parseStatement(text);
}
