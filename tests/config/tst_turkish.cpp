// The one-pass text folds against the plain forms they replace: QString::replace with the
// field-separator expression, and one replace per Turkish letter.

#include "config/turkish.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString separatorsByExpression(QString text)
{
    static const QRegularExpression separator(QStringLiteral(" *[^A-Za-z0-9 .,;-]+ *"));
    text.replace(separator, QStringLiteral("|"));
    return text;
}

QString latinizedLetterByLetter(QString text)
{
    // Every target is an ASCII letter that is not itself a source, so the order of the replaces
    // cannot change the result. The table also maps '#' to 'i'.
    static const struct { char16_t from; char16_t to; } pairs[] = {
        {u'ç', u'c'}, {u'Ç', u'C'}, {u'ğ', u'g'}, {u'Ğ', u'G'}, {u'ı', u'i'}, {u'İ', u'I'},
        {u'ö', u'o'}, {u'Ö', u'O'}, {u'ş', u's'}, {u'Ş', u'S'}, {u'ü', u'u'}, {u'Ü', u'U'},
        {u'#', u'i'},
    };
    for (const auto &p : pairs)
        text.replace(QChar(p.from), QChar(p.to));
    return text;
}

// Statement-like text: letters, digits, spaces and the characters banks put between fields.
QString randomText(QRandomGenerator &random)
{
    // Mixes characters that are kept, ASCII and non-ASCII separators, tab, newline and the Turkish
    // letters, so both folds meet every kind of input.
    static const QString alphabet = QStringLiteral("AZaz09 .,;-|/:*()'\"#_@\t\nçÇğĞıİöÖşŞüÜé€\u2212\u00a0");
    QString text;
    // Length is 0 to 39, so empty texts are included.
    const int length = int(random.bounded(40));
    for (int i = 0; i < length; ++i)
        text += alphabet.at(random.bounded(int(alphabet.size())));
    return text;
}

} // namespace

class TestTurkish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldSeparators_data();
    void fieldSeparators();
    void randomTexts();
};

void TestTurkish::fieldSeparators_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no separator") << "12.03.2024 AYSE KAYA 1.500,00" << "12.03.2024 AYSE KAYA 1.500,00";
    QTest::newRow("spaces around a bar") << "AYSE  |  KAYA" << "AYSE|KAYA";
    QTest::newRow("spaces without a separator stay") << "AYSE   KAYA " << "AYSE   KAYA ";
    QTest::newRow("a run of separators") << "A /*: B" << "A|B";
    QTest::newRow("at both ends") << " |A| " << "|A|";
    QTest::newRow("spaces between two separators") << "A | | B" << "A||B";
    QTest::newRow("letters beyond ASCII") << "HAVALE É 5" << "HAVALE|5";
    QTest::newRow("only a separator") << "€" << "|";
}

void TestTurkish::fieldSeparators()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(separatorsByExpression(text), expected);
    // markFieldSeparators changes the string in place; it must give the same result as the
    // expression.
    util::markFieldSeparators(text);
    QCOMPARE(text, expected);
}

void TestTurkish::randomTexts()
{
    // A fixed seed makes the 20000 rounds the same on every run.
    QRandomGenerator random(1212);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomText(random);
        QString marked = text;
        util::markFieldSeparators(marked);
        QCOMPARE(marked, separatorsByExpression(text));
        QCOMPARE(util::latinized(text), latinizedLetterByLetter(text));
    }
}

QTEST_APPLESS_MAIN(TestTurkish)
#include "tst_turkish.moc"
