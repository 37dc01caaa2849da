// corvina-statement: shows how statement files are read, for finding out why a
// statement is misread. For each file it prints one JSON object: the normalised text
// the reader made (one entry per line) and the payment rows the parser found in it.
// With --explain it prints instead, row by row, what the running balance says about the
// amount and why the payer was chosen.

#include "config/config.h"
#include "server/rowjson.h"
#include "parser/accountparser.h"
#include "parser/statementimport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

namespace {

QString money(qint64 kurus)
{
    return QString::number(kurus / 100.0, 'f', 2);
}

// The rows of one statement with the reasons for their payers, as plain text.
void explain(QTextStream &out, const QByteArray &text, const QByteArray &header, User *user)
{
    AccountParser parser(user);
    parser.setTracing(true);
    parser.readHeader(header);
    const QList<Row> rows = parser.parseText(text);
    const QList<LineTrace> &traces = parser.traces();

    if (parser.holderList().isEmpty())
        out << "holder: none found\n";
    for (const Holder &holder : parser.holderList())
        out << "holder: " << holder.name << " (from " << holderSourceWord(holder.source) << ")\n";
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const Row &row = rows.at(k);
        const LineTrace trace = traces.value(k);
        QString verdict = !row.problem.isEmpty() ? QStringLiteral("not offered (invalid: %1)").arg(row.problem)
            : row.invalid             ? QStringLiteral("not offered (invalid)")
            : row.excluded            ? QStringLiteral("set aside")
                                      : QStringLiteral("offered");
        if (trace.ownMoney)
            verdict = QStringLiteral("the holder's own money, set aside");
        out << "\nrow " << k + 1 << ": " << row.date << "  " << money(row.price) << "  " << verdict << "\n";
        out << "  line:    " << row.raw << "\n";
        out << "  balance: " << balanceCheckText(trace.balance) << "\n";
        QStringList names;
        for (qsizetype n = 0; n < row.names.size(); ++n)
            names << QStringLiteral("%1 [%2]").arg(QString::fromLatin1(row.names.at(n))).arg(row.scores.value(n));
        out << "  payer:   " << (names.isEmpty() ? QStringLiteral("-") : names.join(QLatin1String(", "))) << "\n";
        if (!trace.slotMarker.isEmpty()) {
            out << "  slot:    after \"" << trace.slotMarker << "\": \"" << trace.slotText << "\"";
            if (!trace.slotName.isEmpty())
                out << " -> payer " << trace.slotName;
            out << "\n";
        }
        if (trace.holderSeen)
            out << "  holder:  taken out of the line\n";
        if (trace.noteFilterIgnored)
            out << "  note:    a filter word in the sender's note did not count\n";
        for (const NameOffer &offer : trace.offers) {
            out << "  offered: " << offer.name << " score " << offer.score << " at level " << offer.level
                << (offer.taken ? " taken" : " refused") << "\n";
        }
    }
    out << "\n";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvina-statement"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "Reads bank statement files and prints, per file, the normalised text and the payment rows "
        "found in it as JSON."));
    options.addHelpOption();
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Data directory holding conf.db and data.db "
                                                       "(default: data beside the program's directory)."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption mergeOption(QStringLiteral("merge"),
                                         QStringLiteral("Also merge and filter the rows with the user's settings."));
    const QCommandLineOption explainOption(QStringLiteral("explain"),
                                           QStringLiteral("Print for each row whether its amount reconciled with "
                                                          "the running balance and why its payer was chosen: the "
                                                          "holder found and where, the sender slot, the names "
                                                          "offered with their scores."));
    options.addOption(dataOption);
    options.addOption(mergeOption);
    options.addOption(explainOption);
    options.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Statement files."), QStringLiteral("FILE..."));
    options.process(app);

    const QStringList files = options.positionalArguments();
    if (files.isEmpty())
        options.showHelp(2);
    if (options.isSet(dataOption))
        Config::setDataDir(options.value(dataOption));

    // Reading statements needs no gold rates: the store alone, no rate thread.
    Config config(false);
    if (!config.ok) {
        std::fprintf(stderr, "corvina-statement: cannot open the data directory %s\n",
                     qPrintable(Config::dataDir()));
        return 1;
    }

    ImportOptions steps;
    steps.merge = options.isSet(mergeOption);
    steps.price = false;
    int status = 0;
    QTextStream out(stdout);
    for (const QString &path : files) {
        QJsonObject report;
        report.insert(QStringLiteral("file"), path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            report.insert(QStringLiteral("error"), file.errorString());
            out << QJsonDocument(report).toJson(QJsonDocument::Indented);
            status = 1;
            continue;
        }
        QByteArray header;
        const QByteArray text = statementText(file.readAll(), &header);
        if (options.isSet(explainOption)) {
            out << "file: " << path << "\n";
            if (text.isEmpty())
                out << "no table of dated entries in it\n\n";
            else
                explain(out, text, header, &config.localUser);
            continue;
        }
        QJsonArray lines;
        for (const QByteArray &line : text.split('\n')) {
            if (!line.isEmpty())
                lines.append(QString::fromLatin1(line));
        }
        const QList<Row> rows = importText(text, &config.localUser, steps, header).rows;
        QJsonArray found;
        for (const Row &row : rows)
            found.append(rowObject(row));
        QJsonArray headerLines;
        for (const QByteArray &line : header.split('\n')) {
            if (!line.isEmpty())
                headerLines.append(QString::fromLatin1(line));
        }
        report.insert(QStringLiteral("header"), headerLines);
        report.insert(QStringLiteral("text"), lines);
        report.insert(QStringLiteral("rows"), found);
        out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    }
    return status;
}
