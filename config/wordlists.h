#pragma once

// The seven word lists that steer the statement parser, as conf.db stores them: one
// params row per category, words separated by ':'.

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// Categories of the parser's word lists, in stored order.
enum FilterCategory : int {
    FilterWord = 0,   // the payment is set aside
    SelectNext = 1,   // the next field is the payer
    SelectPrev = 2,   // the previous field is the payer
    IgnoreNext = 3,   // everything after is ignored
    CompFields = 4,   // words of company names
    SuspFields = 5,   // words never part of a payer's name
    EraseField = 6,   // words that stick to a payer's name
    FilterCategoryCount = 7
};

struct FieldWordList
{
    FilterCategory category = FilterWord;
    QString title;
    QString description;
    QString placeholder;
    QList<QByteArray> words;
    QList<QByteArray> defaults;
};

using FieldWordLists = std::array<FieldWordList, FilterCategoryCount>;

// The category's key in conf.db ("filterword", ...); empty for no category.
QString wordListKey(int category);
// The words of a stored list; none for an empty text.
QList<QByteArray> splitWordList(const QString &stored);
// The seven lists with their titles and descriptions for the settings, and no words yet.
FieldWordLists emptyWordLists();
