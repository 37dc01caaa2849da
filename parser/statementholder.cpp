// What a statement says about itself rather than about one payment: whose account it
// is, and where its bank writes the sender of a credit. The holder is never the payer
// of an incoming payment; a credit that names nobody else is the holder's own money.

#include "accountparser.h"

#include "config/turkish.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cstring>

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
    statementWords.abbreviations = words.abbreviations;
    statementWords.legalForms = words.legalForms;
    abbreviations.clear();
    for (const QByteArray &entry : words.abbreviations) {
        const qsizetype eq = entry.indexOf('=');
        const QList<QByteArray> full = wordsOf(entry.mid(eq + 1));
        if (eq > 0 && !full.isEmpty())
            abbreviations.insert(entry.left(eq), full);
    }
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

QList<QByteArray> AccountParser::fullWords(const QByteArray &word) const
{
    const auto it = abbreviations.constFind(word);
    return it != abbreviations.cend() ? it.value() : QList<QByteArray>{word};
}

// The words of a name in full; letters that spell an abbreviation ("A S" from "A.S.")
// count as one word. source, when given, gets the index of the word each came from.
QList<QByteArray> AccountParser::fullWords(const QList<QByteArray> &words, QList<qsizetype> *source) const
{
    QList<QByteArray> full;
    for (qsizetype k = 0; k < words.size(); ++k) {
        QByteArray word = words.at(k);
        qsizetype end = k + 1;
        if (word.size() == 1) {
            QByteArray letters = word;
            while (end < words.size() && words.at(end).size() == 1)
                letters += words.at(end++);
            if (end - k > 1 && abbreviations.contains(letters))
                word = letters;
            else
                end = k + 1;
        }
        for (const QByteArray &part : fullWords(word)) {
            full.append(part);
            if (source)
                source->append(k);
        }
        k = end - 1;
    }
    return full;
}

namespace {

bool hasVowel(const QByteArray &word)
{
    return std::any_of(word.cbegin(), word.cend(), [](char c) { return std::strchr("AEIOU", c) != nullptr; });
}

// "DMR" for "DEMIR", "CLK" for "CELIK": the long word's consonants alone.
bool consonantForm(const QByteArray &shortForm, const QByteArray &word)
{
    if (shortForm.size() < 2 || shortForm.size() >= word.size() || hasVowel(shortForm))
        return false;
    QByteArray consonants;
    for (const char c : word) {
        if (!std::strchr("AEIOU", c))
            consonants.append(c);
    }
    return consonants == shortForm;
}

// One word of a name written two ways. A word cut short counts where a text was cut: at the
// end of the field (fieldCut), or at the end of a long holder name (holderCut).
bool sameWord(const QByteArray &inField, const QByteArray &inHolder, bool fieldCut, bool holderCut)
{
    return inField == inHolder || consonantForm(inField, inHolder) || consonantForm(inHolder, inField)
        || (fieldCut && inHolder.startsWith(inField)) || (holderCut && inField.startsWith(inHolder));
}

// A header cuts a holder's name at 20 to 50 characters; a shorter name is whole.
constexpr qsizetype shortestCutHolder = 20;
// A field cut inside the holder's name still names the holder from this many letters on,
// or when it holds two words of the name that are no company words.
constexpr qsizetype shortestCutMatch = 10;

} // namespace

// Where the holder's name, in the words of a field from field[start] on, ends; -1 when it
// does not stand there. Both sides are in full words (fullWords). The name may be
// abbreviated on either side, glued to the next word ("CELIKSANA") or cut at the end of
// the field; the legal form after a whole name belongs to it too.
qsizetype AccountParser::holderEnd(const QList<QByteArray> &field, qsizetype start,
                                   const QList<QByteArray> &holder) const
{
    const bool longHolder = holder.join(' ').size() >= shortestCutHolder;
    qsizetype j = 0;   // holder words matched
    qsizetype k = start;
    while (j < holder.size() && k < field.size()) {
        const bool fieldCut = k + 1 == field.size();
        const bool holderCut = longHolder && j + 1 == holder.size();
        const QByteArray &word = field.at(k);
        if (sameWord(word, holder.at(j), fieldCut && j > 0, holderCut)) {
            ++j;
            ++k;
            continue;
        }
        // Two words run together: the first whole, the second whole or cut.
        if (j > 0 && j + 1 < holder.size() && word.size() > holder.at(j).size() && word.startsWith(holder.at(j))) {
            const QByteArray rest = fullWords(word.mid(holder.at(j).size())).first();
            if (sameWord(rest, holder.at(j + 1), fieldCut, longHolder && j + 2 == holder.size())) {
                j += 2;
                ++k;
                continue;
            }
        }
        break;
    }
    if (j == holder.size()) {
        while (k < field.size() && isCompanyWord(field.at(k)))
            ++k;
        return k;
    }
    if (k < field.size() || j < 2)
        return -1;
    qsizetype letters = 0;
    int own = 0;   // matched words that are no company words
    for (qsizetype m = 0; m < j; ++m) {
        letters += holder.at(m).size() + (m > 0 ? 1 : 0);
        own += isCompanyWord(holder.at(m)) ? 0 : 1;
    }
    return own >= 2 || letters >= shortestCutMatch ? k : -1;
}

QByteArray AccountParser::eraseHolders(const QByteArray &field)
{
    if (holders.isEmpty())
        return field;
    // The field's words in full, each with the word of the field it came from.
    const QList<QByteArray> words = wordsOf(field);
    QList<qsizetype> source;
    const QList<QByteArray> full = fullWords(words, &source);
    QList<bool> erase(words.size(), false);
    bool erased = false;
    for (const Holder &holder : std::as_const(holders)) {
        const QList<QByteArray> name = fullWords(wordsOf(holder.name));
        if (name.isEmpty())
            continue;
        // Most fields hold nothing of the holder: the first word, or its consonant form,
        // must be there.
        if (hasVowel(name.first()) && !field.contains(name.first()))
            continue;
        for (qsizetype k = 0; k < full.size(); ++k) {
            const qsizetype end = holderEnd(full, k, name);
            if (end < 0)
                continue;
            const qsizetype last = end < full.size() ? std::max(source.at(end - 1), source.at(end) - 1) : words.size() - 1;
            for (qsizetype m = source.at(k); m <= last; ++m)
                erase[m] = true;
            erased = true;
            lineHolderName = holder.name;
            k = end - 1;
        }
    }
    if (!erased)
        return field;
    QList<QByteArray> kept;
    for (qsizetype k = 0; k < words.size(); ++k) {
        if (!erase.at(k))
            kept.append(words.at(k));
        else if (k == 0 || !erase.at(k - 1))
            kept.append(QByteArrayLiteral("@"));
    }
    lineHolder = true;
    trace.holderSeen = true;
    return kept.join(' ');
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
