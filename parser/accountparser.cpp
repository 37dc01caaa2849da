#include "accountparser.h"

#include "config/config.h"
#include "config/user.h"
#include "parserlog.h"

#include <algorithm>

namespace {

inline bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool isLower(char c) { return c >= 'a' && c <= 'z'; }
inline bool isLetter(char c) { return isUpper(c) || isLower(c); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

WordLists listsOf(const User *user)
{
    WordLists lists;
    if (!user || !user->config)
        return lists;
    for (int category = 0; category < FilterCategoryCount; ++category)
        lists[category] = user->config->fields[category].words;
    return lists;
}

const QHash<QByteArray, NamePoints> *namesOf(const User *user)
{
    return user && user->config ? &user->config->names : nullptr;
}

StatementWords statementWordsFor(const User *user)
{
    StatementWords words;
    if (!user || !user->config)
        return words;
    const QHash<QString, QString> &params = user->config->params;
    words.holderLabels = splitWordList(params.value(QStringLiteral("statement.holderlabel")));
    words.senderSlots = splitWordList(params.value(QStringLiteral("statement.senderslot")));
    words.abbreviations = splitWordList(params.value(QStringLiteral("statement.abbreviation")));
    words.legalForms = splitWordList(params.value(QStringLiteral("statement.legalform")));
    return words;
}

} // namespace

AccountParser::AccountParser(User *user)
    : row(user), nameTable(namesOf(user)), user(user)
{
    init(listsOf(user));
    setStatementWords(statementWordsFor(user));
    // The shop itself is never its own customer.
    if (user) {
        addHolder(holderName(user->company.Company), HolderSource::Settings);
        addHolder(holderName(user->company.FirstName + QLatin1Char(' ') + user->company.LastName),
                  HolderSource::Settings);
    }
}

AccountParser::AccountParser(const WordLists &lists, const QHash<QByteArray, NamePoints> *names, User *user)
    : row(user), nameTable(names), user(user)
{
    init(lists);
}

void AccountParser::init(const WordLists &lists)
{
    for (const QByteArray &word : lists[CompFields]) {
        if (!word.isEmpty())
            companyWords.insert(word);
    }
    for (const QByteArray &word : lists[SuspFields]) {
        if (!word.isEmpty())
            suspectWords.insert(word);
    }
    for (int category = 0; category < FilterCategoryCount; ++category) {
        if (category != CompFields && category != SuspFields)
            makeFilter(matchers[category], lists[category]);
    }
}

void AccountParser::clearRow()
{
    row.clear();
}

void AccountParser::combineRecords(QList<Row> &list)
{
    if (user)
        ::combineRecords(list, user->combine);
}

// The word of letters and dots that ends at text[end - 1] or starts at text[begin].
static QByteArray wordBefore(const char *text, qsizetype end)
{
    qsizetype begin = end;
    while (begin > 0 && (isLetter(text[begin - 1]) || text[begin - 1] == '.'))
        --begin;
    return QByteArray(text + begin, end - begin).toUpper();
}

static QByteArray wordAfter(const char *text, qsizetype begin, qsizetype length)
{
    qsizetype end = begin;
    while (end < length && (isLetter(text[end]) || text[end] == '.'))
        ++end;
    return QByteArray(text + begin, end - begin).toUpper();
}

// A decimal amount at text[i] ("15.400,00", "145,00", "4125.6"): digits with
// separators between digits, the last separator followed by one or two digits.
// Dates, times, codes and identity numbers are none.
static bool decimalAmountAt(const char *text, qsizetype i, qsizetype length)
{
    if (i >= length || !isDigit(text[i]))
        return false;
    qsizetype afterSeparator = -1;
    for (; i < length; ++i) {
        if (isDigit(text[i]))
            continue;
        if ((text[i] == '.' || text[i] == ',') && i + 1 < length && isDigit(text[i + 1])) {
            afterSeparator = i + 1;
            continue;
        }
        break;
    }
    return afterSeparator > 0 && i - afterSeparator >= 1 && i - afterSeparator <= 2;
}

bool AccountParser::isCompanyWord(QByteArray word) const
{
    if (companyWords.contains(word))
        return true;
    while (word.endsWith('.'))
        word.chop(1);
    word.replace('.', QByteArray());
    return !word.isEmpty() && (companyWords.contains(word) || abbreviations.contains(word));
}

// A dot at text[i], followed by spaces, that closes a company abbreviation
// running on into another company word ("LTD. STI.", "TIC. A.S."); returns
// where that word starts, or 0. Other dots before a space end the field.
qsizetype AccountParser::companySuffixDot(const char *text, qsizetype i, qsizetype length) const
{
    qsizetype next = i + 1;
    while (next < length && text[next] == ' ')
        ++next;
    if (next == i + 1 || next >= length || !isLetter(text[next]))
        return 0;
    if (!isCompanyWord(wordBefore(text, i) + '.') || !isCompanyWord(wordAfter(text, next, length)))
        return 0;
    return next;
}

bool AccountParser::endsInLegalForm(const QByteArray &name) const
{
    return std::any_of(statementWords.legalForms.cbegin(), statementWords.legalForms.cend(),
                       [&](const QByteArray &form) {
                           return name.size() > form.size() && name.endsWith(form)
                               && name.at(name.size() - form.size() - 1) == ' ';
                       });
}

// A dot at text[i] that closes initials ("A.B.K.", "K.") followed by spaces and an
// upper-case word; returns where that word starts, or 0. Company abbreviations
// ("A.S.") are left to companySuffixDot.
qsizetype AccountParser::initialsDot(const char *text, qsizetype i, qsizetype length) const
{
    const QByteArray before = wordBefore(text, i);
    if (before.isEmpty() || i < before.size() || !isUpper(text[i - 1]) || isCompanyWord(before + '.'))
        return 0;
    for (qsizetype k = 0; k < before.size(); ++k) {
        if ((k % 2 == 0) != isLetter(before.at(k)) || (k % 2 == 1 && before.at(k) != '.'))
            return 0;
    }
    qsizetype next = i + 1;
    while (next < length && text[next] == ' ')
        ++next;
    if (next == i + 1 || next + 1 >= length || !isUpper(text[next]) || !isUpper(text[next + 1]))
        return 0;
    return next;
}

// "- 15.400,00 TL" in running text (a PDF line) is a debit's sign as a rule, but
// the same shape ends a description whose last part is empty ("GELEN EFT - AYSE
// DEMIR - 2.750,50"). The running balance tells them apart: when the balances of
// the neighbouring lines show that the amount was added, not taken off, the
// dash was a separator, and the text is read once more with it as one.
QList<Row> AccountParser::parseStatement(const QByteArray &text)
{
    separatorDashLines.clear();
    QList<Row> found = parseLines(text);
    QSet<qsizetype> separators;
    for (qsizetype k = 0; k < lineAmounts.size(); ++k) {
        const LineAmount &line = lineAmounts.at(k);
        if (!line.textSign || !line.witnessed)
            continue;
        const qint64 amount = std::llabs(line.price);
        int added = 0;
        int taken = 0;
        for (const qsizetype j : {k - 1, k + 1}) {
            if (j < 0 || j >= lineAmounts.size() || !lineAmounts.at(j).witnessed)
                continue;
            const qint64 moved = line.balance - lineAmounts.at(j).balance;   // oldest or newest first
            added += moved == amount ? 1 : 0;
            taken += moved == -amount ? 1 : 0;
        }
        if (added > 0 && taken == 0)
            separators.insert(k);
    }
    if (!separators.isEmpty()) {
        separatorDashLines = separators;
        found = parseLines(text);
        separatorDashLines.clear();
    }
    judgeBalances(found);
    return found;
}

QString balanceCheckText(BalanceCheck check)
{
    switch (check) {
    case BalanceCheck::None:
        return QStringLiteral("not judged: the statement shows no running balance");
    case BalanceCheck::Reconciled:
        return QStringLiteral("reconciled with the balance");
    case BalanceCheck::Unjudged:
        return QStringLiteral("not judged: first or last entry");
    case BalanceCheck::Unreconciled:
        return QStringLiteral("does not reconcile with the balances around it");
    }
    return QString();
}

// Where a statement shows a running balance, the balance judges every amount: the
// balance of the entry before it (oldest first) or after it (newest first) plus the
// amount is the entry's own balance. A line holding more decimal numbers than an amount
// and a balance (a number in its description) takes the pair that reconciles. A row that
// no neighbour explains is never offered as a sale. A statement on which fewer than half
// of the entries reconcile shows no balance that could judge (a card report's commission
// column, say), and nothing is judged there.
void AccountParser::judgeBalances(QList<Row> &found)
{
    struct Pick
    {
        qint64 amount = 0;
        qint64 balance = 0;
        bool has = false;
    };
    const qsizetype count = lineAmounts.size();
    QList<Pick> picks(count);
    for (qsizetype k = 0; k < count; ++k) {
        const LineAmount &line = lineAmounts.at(k);
        if (line.witnessed)
            picks[k] = Pick{line.price, line.balance, true};
    }
    const auto neighbour = [&](qsizetype k, qsizetype step) {
        for (qsizetype j = k + step; j >= 0 && j < count; j += step) {
            if (picks.at(j).has)
                return j;
        }
        return qsizetype(-1);
    };
    const auto explains = [&](qsizetype k, qsizetype j) {
        return j >= 0 && picks.at(j).balance + picks.at(k).amount == picks.at(k).balance;
    };
    const auto reconciles = [&](qsizetype k) { return explains(k, neighbour(k, -1)) || explains(k, neighbour(k, 1)); };
    // The line's balance is the one a neighbour moved from: evidence for the pair even at
    // the file's edge, where the line's own amount cannot be checked.
    const auto borneOut = [&](qsizetype k) {
        for (const qsizetype j : {neighbour(k, -1), neighbour(k, 1)}) {
            if (j >= 0 && picks.at(k).balance + picks.at(j).amount == picks.at(j).balance)
                return true;
        }
        return false;
    };

    // Lines with numbers to spare try their other pairs; twice, as a choice made can
    // let a neighbour reconcile.
    QList<bool> moved(count, false);
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype k = 0; k < count; ++k) {
            const QList<qint64> &values = lineAmounts.at(k).values;
            if (!picks.at(k).has || values.size() < 3 || reconciles(k) || borneOut(k))
                continue;
            const Pick kept = picks.at(k);
            bool found = false;
            for (qsizetype i = 0; i + 1 < values.size() && !found; ++i) {
                picks[k] = Pick{values.at(i), values.at(i + 1), true};
                found = reconciles(k) || borneOut(k);
            }
            if (!found)
                picks[k] = kept;
            moved[k] = found && (picks.at(k).amount != lineAmounts.at(k).price);
        }
    }

    int judged = 0;
    int reconciled = 0;
    QList<BalanceCheck> checks(count, BalanceCheck::None);
    const qsizetype first = neighbour(-1, 1);
    const qsizetype last = neighbour(count, -1);
    for (qsizetype k = 0; k < count; ++k) {
        if (!picks.at(k).has)
            continue;
        ++judged;
        if (reconciles(k)) {
            ++reconciled;
            checks[k] = BalanceCheck::Reconciled;
        } else {
            checks[k] = k == first || k == last ? BalanceCheck::Unjudged : BalanceCheck::Unreconciled;
        }
    }
    const bool balanceShown = reconciled >= 2 && 2 * reconciled >= judged;
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype r = lineAmounts.at(k).row;
        if (r < 0 || r >= found.size())
            continue;
        Row &row = found[r];
        if (moved.at(k) && balanceShown) {
            qCInfo(lcParser) << "entry of" << row.date << "takes" << picks.at(k).amount << "as its amount, not"
                             << row.price << ": the balances bear it out";
            row.price = picks.at(k).amount;
            row.invalid = row.invalid || row.price < Row::minimumPrice;
        }
        const BalanceCheck check = balanceShown ? checks.at(k) : BalanceCheck::None;
        if (tracing && r < lineTraces.size())
            lineTraces[r].balance = check;
        if (check != BalanceCheck::Unreconciled)
            continue;
        row.problem = QStringLiteral("Tutar bakiyeyle uyuşmuyor");
        row.invalid = true;
        qCWarning(lcParser) << "entry of" << row.date << "with the amount" << row.price
                            << "does not reconcile with the balances around it; not offered as a sale";
    }
}

QList<Row> AccountParser::parseLines(QByteArray text)
{
    lineTraces.clear();
    clearLineState();
    lineAmounts.clear();
    lineAmount = LineAmount();
    textSignToken = -1;
    fieldTextSign = false;
    if (text.size() < 32)
        return {};
    rows.clear();
    row.clear();

    const qsizetype length = text.size();
    text.append("\n\n");
    char *t = text.data();

    char p = '\n';
    QByteArray field;
    QByteArray previous;
    int commas = 0, lastComma = -1, dots = 0, lastDot = -1;

    auto append = [&](char c) {
        field.append(c);
        row.raw.append(c);
        p = c;
    };
    auto endField = [&](char separator) {
        bool dateField = false;
        if (!field.isEmpty()) {
            if (row.date.isEmpty()) {
                formatDate(field);
                dateField = true;
            } else if (isLetter(field.at(0))) {
                field = field.toUpper();
                formatAlpha(field, previous);
            } else {
                formatNumber(field, lastComma, commas, lastDot, dots);
            }
        }
        fieldTextSign = false;
        if (separator == '\n') {
            formatLine();
            if (!row.garbage()) {
                lineAmount.row = rows.size();
                rows.append(row.move());
                if (tracing)
                    lineTraces.append(trace);
            }
            row.clear();
            clearLineState();
            previous.clear();
            lineAmounts.append(lineAmount);
            lineAmount = LineAmount();
            textSignToken = -1;
        } else {
            row.raw.append(separator);
            // Names are looked for among the fields after the date only.
            if (!dateField && !field.isEmpty())
                previous = field;
        }
        field.clear();
        commas = dots = 0;
        lastComma = lastDot = -1;
        p = separator;
    };
    // Rule S: a separator between two fields; at a field's edge it is dropped.
    auto separate = [&](char n) {
        if (p != '|' && n != '|' && n != '\n')
            endField('|');
    };

    for (qsizetype i = 0; i < length; ++i) {
        const char c = t[i];
        char n = t[i + 1];
        const char m = t[i + 2];

        if (isUpper(c) && n == 'i' && !isLower(p) && !isLower(m))
            n = t[i + 1] = 'I';

        switch (c) {
        case '\n':
            if (p != '\n')
                endField('\n');
            continue;
        case ' ':
            if (n == ' ')
                continue;
            if (isLetter(p) && isLetter(n) && (!isUpper(p) || isUpper(n))
                && (isUpper(p) == isUpper(m) || (isUpper(p) && !isLetter(m) && !isDigit(m)))
                && !field.isEmpty() && isUpper(n) == isUpper(field.at(0)))
                // An upper-case word of one letter stays with the name ("INSAA T GIDA").
                append(c);
            else
                separate(n);
            continue;
        case ',':
            if (isDigit(p) && isDigit(n)) {
                lastComma = int(field.size());   // only the order of the two positions matters
                append(c);
                ++commas;
            } else {
                separate(n);
            }
            continue;
        case '-':
            if (isDigit(p) && (n == '|' || n == '\n' || n == ' ') && !field.isEmpty() && isDigit(field.at(0))
                && decimalAmountAt(field.constData(), 0, field.size())) {
                // "1.500,00-": the sign written after the amount.
                row.raw.insert(row.raw.size() - field.size(), '-');
                field.prepend('-');
            } else if (p != '|' && n != '|' && n != '\n') {
                endField('|');
            } else if (isDigit(n)) {
                append(c);
            } else if (n == ' ' && p == '|') {
                // "- 15.400,00 TL": the sign set apart from its amount. A dash before
                // anything but a decimal amount stays a separator; so does one in running
                // text that the balances showed to be one (see above).
                qsizetype next = i + 1;
                while (next < length && t[next] == ' ')
                    ++next;
                const bool runningText = i > 0 && t[i - 1] != '|';
                if (decimalAmountAt(t, next, length)
                    && !(runningText && separatorDashLines.contains(lineAmounts.size()))) {
                    append(c);
                    fieldTextSign = runningText;
                    i = next - 1;
                }
            }
            continue;
        case '.':
            if (isDigit(p) && isDigit(n)) {
                lastDot = int(field.size());
                append(c);
                ++dots;
            } else if (isLetter(p) && isLetter(n)) {
                append(' ');
            } else if (const qsizetype next = initialsDot(t, i, length);
                       next > 0 && !field.isEmpty() && isUpper(field.at(0))) {
                // "A.B.K. MAKINA": initials open a name, they do not end a field.
                append(' ');
                i = next - 1;
            } else if (const qsizetype next = companySuffixDot(t, i, length);
                       isLetter(p) && next > 0 && !field.isEmpty() && isUpper(t[next]) == isUpper(field.at(0))) {
                // "SAN. VE TIC. LTD. STI.": the name goes on after the abbreviation.
                append(' ');
                i = next - 1;
            } else {
                separate(n);
            }
            continue;
        case '|':
            separate(n);
            continue;
        default:
            break;
        }

        // A lower-case word running into a capitalised one: read a space before the capital.
        if (isUpper(c) && isLower(p) && isLower(n) && i > 0) {
            t[i - 1] = ' ';
            i -= 2;
            continue;
        }
        if (p != ' ' && p != '|'
            && (isLetter(c) != isLetter(p) || (isUpper(c) && isLower(p) != isLower(n)))) {
            if (p != '|' && n != '|' && n != '\n') {
                endField('|');
                --i;   // c starts the next field
            }
            continue;
        }
        append(c);
    }
    return std::move(rows);
}

void AccountParser::formatLine()
{
    if (row.checkFilter())
        return;
    // The holder sent it from an account elsewhere: own money, not a sale.
    if (slotHolder && markOwnMoney())
        return;
    if (!row.names.isEmpty()) {
        row.tokens.clear();
        return;
    }
    QList<QByteArray> &tokens = row.tokens;
    // The steps below rebuild the list instead of removing in place: a line can hold
    // very many tokens, and removal one by one would cost quadratic time.
    if (tokens.size() > 1) {
        qsizetype end = tokens.indexOf(QByteArrayLiteral(">"), 1);
        if (end < 0)
            end = tokens.size();
        QList<QByteArray> kept{tokens.first()};
        for (qsizetype k = 1; k < end; ++k) {
            if (tokens.at(k).size() > 2)
                kept.append(tokens.at(k));
        }
        tokens = std::move(kept);
    }

    // A token met again names the payer; the walk from the end offers the earlier copy.
    if (tokens.size() > 1) {
        QHash<QByteArray, qsizetype> firstIndex;
        for (qsizetype k = 0; k < tokens.size(); ++k)
            firstIndex.insert(tokens.at(k), std::min(firstIndex.value(tokens.at(k), k), k));
        QList<bool> repeated(tokens.size(), false);
        for (qsizetype k = tokens.size() - 1; k >= 1; --k) {
            const qsizetype first = firstIndex.value(tokens.at(k));
            if (first < k) {
                saveName(tokens.at(first), 5);
                repeated[k] = true;
            }
        }
        QList<QByteArray> kept;
        for (qsizetype k = 0; k < tokens.size(); ++k) {
            if (!repeated.at(k))
                kept.append(tokens.at(k));
        }
        tokens = std::move(kept);
    }

    bool phrases = false;
    const QList<QByteArray> &candidates = row.names.isEmpty() ? tokens : row.names;
    for (const QByteArray &candidate : candidates) {
        if (candidate.contains(' ')) {
            phrases = true;
            break;
        }
    }
    if (tokens.size() >= 14)
        tokens.resize(13);

    QList<QByteArray> kept;
    for (const QByteArray &token : std::as_const(tokens)) {
        if (token.contains(' ') || !(phrases || suspectWords.contains(token)))
            kept.append(token);
    }
    tokens = std::move(kept);

    // A company's name that ends in its legal form is whole: the tokens after it are the
    // payment's note ("... LTD STI 12 ADA 7 PARSEL ARSA ICIN"), not further names.
    for (qsizetype k = 0; k + 1 < tokens.size(); ++k) {
        if (endsInLegalForm(tokens.at(k)) && checkName(tokens.at(k)) >= 20) {
            tokens.resize(k + 1);
            break;
        }
    }

    if (row.names.isEmpty()) {
        for (int level = 5; level >= 1; --level) {
            for (QByteArray &token : tokens) {
                if (!token.isEmpty() && saveName(token, level))
                    token.clear();
            }
        }
    }

    kept.clear();
    for (const QByteArray &token : std::as_const(tokens)) {
        if (!token.isEmpty() && !row.names.contains(token))
            kept.append(token);
    }
    tokens = std::move(kept);
    // The holder taken out and no other name of two words or more left: the holder's own
    // money ("<HOLDER> TESLIMATI", a havale from the holder to the holder).
    if (lineHolder && std::none_of(row.names.cbegin(), row.names.cend(),
                                   [](const QByteArray &name) { return name.contains(' '); })
        && markOwnMoney())
        return;
    row.checkName();
}
