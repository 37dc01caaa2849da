#pragma once

#include "config/config.h"
#include "records/row.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <array>

class QIODevice;
class User;

// Words and phrases of one word list that may match at one position of a text.
struct FieldMatch
{
    QSet<QByteArray> words;
    QList<QByteArray> phrases;   // longest first, so the most specific phrase decides
};

// Words that steer the reading of a whole statement rather than of one field; conf.db
// keeps them in params section "statement".
struct StatementWords
{
    QList<QByteArray> holderLabels;   // header labels whose value is the account holder
    QList<QByteArray> senderSlots;    // texts a bank writes just before a credit's sender
    QList<QByteArray> abbreviations;  // "SAN=SANAYI": a short form of a company-name word
    QList<QByteArray> legalForms;     // "LTD STI": the words that end a company's name
};

// Where the account holder's name was learnt.
enum class HolderSource { Settings, Header, Recurring };

struct Holder
{
    QByteArray name;   // upper-case Latin words, single spaces
    HolderSource source = HolderSource::Header;
};

QString holderSourceWord(HolderSource source);

// A name offered to a row while its line was read, and what became of it.
struct NameOffer
{
    QByteArray name;
    int level = 0;
    int score = 0;
    bool taken = false;
};

// What the running balance says about a row's amount.
enum class BalanceCheck {
    None,         // the statement shows no running balance to judge by
    Reconciled,   // a neighbouring entry's balance plus the amount gives the row's balance
    Unjudged,     // first or last entry: the entry that explains it lies outside the file
    Unreconciled, // no neighbour explains it: the amount or the balance was misread
};

QString balanceCheckText(BalanceCheck check);

// Why a row got its payer: kept per row when tracing is on (support tool).
struct LineTrace
{
    BalanceCheck balance = BalanceCheck::None;
    QByteArray slotMarker;    // the sender-slot marker met on the line
    QByteArray slotText;      // the field after it
    QByteArray slotName;      // the payer taken from that field
    QList<NameOffer> offers;
    bool holderSeen = false;  // the holder's name was taken out of the line
    bool ownMoney = false;    // nothing but the holder named: the holder's own money
    bool noteFilterIgnored = false;   // a filter word in the sender's note did not count
};

// Position 0: the whole text; 1: its first word; 2: its last word; 3: a word inside.
using FieldMatchers = std::array<FieldMatch, 4>;
using WordLists = std::array<QList<QByteArray>, FilterCategoryCount>;

// Turns bank statement files into payment rows: a reader makes one normalised line per
// entry ("d.m.yyyy|field|...|field"), parseText classifies the fields of each line.
class AccountParser
{
public:
    // Marker codes that checkWord returns and that stand in for matched words.
    enum Marker { Ordinary = 0, Erase = 1, Filter = 2, IgnoreRest = 3, NameNext = 4, NamePrev = 5 };

    explicit AccountParser(User *user);
    // A parser steered by the given lists and name table alone (tools, fuzzing, tests).
    AccountParser(const WordLists &lists, const QHash<QByteArray, NamePoints> *names, User *user = nullptr);

    // The text before the table (meta rows, page heading) goes to header when given.
    // readable, when given, becomes false for bytes that no reader could make sense of (a
    // damaged workbook or PDF, a binary file); an empty result of a readable file holds no table.
    static QByteArray readTable(QIODevice &device, QByteArray *header = nullptr, bool *readable = nullptr);
    static QByteArray readPDF(QIODevice &device, QByteArray *header = nullptr, bool *readable = nullptr);

    QList<Row> parseText(QByteArray text);

    void setStatementWords(const StatementWords &words);
    const StatementWords &statementWordsOf() const { return statementWords; }
    // The holder of the statement about to be parsed, from the rows above its table
    // (readTable's header); replaces what an earlier statement's header gave.
    void readHeader(const QByteArray &header);
    void addHolder(const QByteArray &name, HolderSource source);
    const QList<Holder> &holderList() const { return holders; }
    // Upper-case Latin words of a name, single spaces; empty unless two words or more.
    static QByteArray holderName(const QString &text);
    // When on, parseText keeps one trace per row it returns.
    void setTracing(bool on) { tracing = on; }
    const QList<LineTrace> &traces() const { return lineTraces; }
    void combineRecords(QList<Row> &rows);

    // Field classification; public so that each step can be exercised on its own.
    void makeFilter(FieldMatchers &matchers, const QList<QByteArray> &entries);
    int checkWord(QByteArray &word, int position) const;
    int formatWord(QByteArray &word, int index, int count) const;
    QList<QByteArray> splitField(const QByteArray &field, const QByteArray &previous);
    void pushWords(QList<QByteArray> &out, QList<QByteArray> &words, const QByteArray &previous);
    QList<QByteArray> formatField(const QByteArray &field, const QByteArray &previous);
    void formatAlpha(const QByteArray &field, const QByteArray &previous);
    void formatNumber(QByteArray &field, int lastComma, int commas, int lastDot, int dots);
    void formatDigits(QByteArray &field);
    void formatDate(QByteArray &field);
    void formatLine();
    int checkName(const QList<QByteArray> &words) const;
    int checkName(const QByteArray &name) const;
    bool saveName(const QByteArray &name, int level);
    int fnamePoint(const QByteArray &word) const;
    int snamePoint(const QByteArray &word) const;

    // The row being filled; tests feed fields into it and read it back.
    Row &currentRow() { return row; }
    void clearRow();
    const QSet<QByteArray> &suspectSet() const { return suspectWords; }
    const FieldMatchers &matchersOf(FilterCategory category) const { return matchers[category]; }

private:
    void init(const WordLists &lists);
    bool isCompanyWord(QByteArray word) const;
    qsizetype initialsDot(const char *text, qsizetype i, qsizetype length) const;
    qsizetype companySuffixDot(const char *text, qsizetype i, qsizetype length) const;
    qsizetype abbreviationLetters(const QList<QByteArray> &words, qsizetype k) const;
    bool endsInLegalForm(const QByteArray &name) const;
    qsizetype nameLetters(const QList<QByteArray> &words, qsizetype k) const;
    void walkPart(const QByteArray &part, QList<QByteArray> &result, const QByteArray &previous);
    QList<Row> parseLines(QByteArray text);
    QList<Row> parseStatement(const QByteArray &text);
    QByteArray eraseHolders(const QByteArray &field);
    QList<QByteArray> fullWords(const QByteArray &word) const;
    QList<QByteArray> fullWords(const QList<QByteArray> &words, QList<qsizetype> *source = nullptr) const;
    qsizetype holderEnd(const QList<QByteArray> &field, qsizetype start, const QList<QByteArray> &holder) const;
    QByteArray personBefore(const QByteArray &field) const;
    QByteArray recurringHolder(const QList<Row> &found) const;
    void noteTextField(const QByteArray &field);
    bool markOwnMoney();
    void clearLineState();
    void judgeBalances(QList<Row> &found);

    QList<Row> rows;
    Row row;
    std::array<FieldMatchers, FilterCategoryCount> matchers;
    QSet<QByteArray> companyWords;
    QSet<QByteArray> suspectWords;
    const QHash<QByteArray, NamePoints> *nameTable = nullptr;
    User *user = nullptr;
    int nameLookahead = 0;   // depth of the look-ahead after a "name follows" word

    StatementWords statementWords;
    QHash<QByteArray, QList<QByteArray>> abbreviations;   // short form -> the words it stands for
    QList<Holder> holders;
    // The line's sender slot and holder: set while a line is read, cleared at its end.
    QList<QByteArray> recentFields;   // text fields since the last number, for markers of several fields
    bool slotSeen = false;            // a marker was met; only the first counts
    bool slotPending = false;         // the next text field is the sender
    bool slotTaken = false;           // the sender was taken as the row's payer
    bool slotHolder = false;          // the sender is the holder
    bool lineHolder = false;          // the holder's name was erased from the line
    QByteArray lineHolderName;
    bool tracing = false;
    LineTrace trace;
    QList<LineTrace> lineTraces;

    // The amount of a line and the balance after it, for telling a "- " sign in running
    // text from a dash that ends a description (parseText).
    struct LineAmount
    {
        qint64 price = 0;
        qint64 balance = 0;
        bool witnessed = false;   // a second decimal number followed the amount
        bool textSign = false;    // the amount's sign was a "- " in running text
        QList<qint64> values;     // every decimal number of the line, in order
        qsizetype row = -1;       // the row made of the line; -1 when it made none
    };
    QList<LineAmount> lineAmounts;      // one per line read so far
    LineAmount lineAmount;              // of the line being read
    QSet<qsizetype> separatorDashLines; // lines whose "- " before the amount is a separator
    bool fieldTextSign = false;         // the field being read got such a sign
    qsizetype textSignToken = -1;       // the token holding that number, waiting for its witness
};
