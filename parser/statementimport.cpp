#include "statementimport.h"

#include "accountparser.h"
#include "parserlog.h"

#include "config/user.h"
#include "records/combinator.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

bool hasPayment(const QList<Row> &rows)
{
    return std::any_of(rows.cbegin(), rows.cend(), [](const Row &row) { return !row.invalid; });
}

void skip(StatementImport &result, const QString &name, SkipReason reason, const QString &detail = QString())
{
    qCInfo(lcParser).noquote() << "Statement" << name << "gave no payment:" << skipReasonWord(reason)
                               << detail;
    result.skipped.append({name, reason, detail});
}

void finish(StatementImport &result, User *user, const ImportOptions &options)
{
    if (options.merge)
        mergeRows(result.rows, *user);
    if (options.price) {
        lookUpRows(result.rows, options.rates);
        priceRows(result.rows);
    }
}

} // namespace

QString skipReasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::Unreadable:
        return QStringLiteral("Dosya okunamadı");
    case SkipReason::NotStatement:
        return QStringLiteral("Dosyada hesap hareketi bulunamadı");
    case SkipReason::NoPayments:
        return QStringLiteral("Dosyada gelen ödeme bulunamadı");
    case SkipReason::TooLarge:
        return QStringLiteral("Dosya çok büyük (en çok %1 MB)").arg(maxStatementBytes / (1024 * 1024));
    }
    return QString();
}

QString skipReasonWord(SkipReason reason)
{
    switch (reason) {
    case SkipReason::Unreadable:
        return QStringLiteral("unreadable");
    case SkipReason::NotStatement:
        return QStringLiteral("no statement table");
    case SkipReason::NoPayments:
        return QStringLiteral("no incoming payment");
    case SkipReason::TooLarge:
        return QStringLiteral("too large");
    }
    return QString();
}

QByteArray statementText(const QByteArray &data, QByteArray *header, bool *readable)
{
    QBuffer device;
    device.setData(data);
    if (!device.open(QIODevice::ReadOnly)) {
        if (readable)
            *readable = false;
        return QByteArray();
    }
    return AccountParser::readTable(device, header, readable);
}

StatementImport importStatements(const QList<StatementFile> &files, User *user, const ImportOptions &options)
{
    StatementImport result;
    if (!user)
        return result;
    AccountParser parser(user);
    for (const StatementFile &file : files) {
        if (file.data.size() > maxStatementBytes) {
            skip(result, file.name, SkipReason::TooLarge);
            continue;
        }
        QByteArray header;
        bool readable = true;
        const QByteArray text = statementText(file.data, &header, &readable);
        if (text.isEmpty()) {
            skip(result, file.name, readable ? SkipReason::NotStatement : SkipReason::Unreadable);
            continue;
        }
        parser.readHeader(header);
        QList<Row> rows = parser.parseText(text);
        if (!hasPayment(rows))
            skip(result, file.name, SkipReason::NoPayments);
        result.rows.append(std::move(rows));
    }
    finish(result, user, options);
    return result;
}

StatementImport importStatementPaths(const QStringList &paths, User *user, const ImportOptions &options)
{
    QList<StatementFile> files;
    QList<SkippedStatement> refused;   // before reading: unopened or too large
    for (const QString &path : paths) {
        QFile file(path);
        const QString name = QFileInfo(path).fileName();
        if (!file.open(QIODevice::ReadOnly)) {
            refused.append({name, SkipReason::Unreadable, file.errorString()});
            continue;
        }
        // Refused by its size before a byte is read.
        if (file.size() > maxStatementBytes) {
            refused.append({name, SkipReason::TooLarge, QString()});
            continue;
        }
        files.append({name, file.readAll()});
        if (file.error() != QFileDevice::NoError) {
            refused.append({name, SkipReason::Unreadable, file.errorString()});
            files.removeLast();
        }
    }
    StatementImport result = importStatements(files, user, options);
    for (const SkippedStatement &s : std::as_const(refused))
        qCInfo(lcParser).noquote() << "Statement" << s.name << "gave no payment:" << skipReasonWord(s.reason)
                                   << s.detail;
    result.skipped = refused + result.skipped;
    return result;
}

StatementImport importText(const QByteArray &text, User *user, const ImportOptions &options,
                           const QByteArray &header)
{
    StatementImport result;
    if (!user)
        return result;
    AccountParser parser(user);
    parser.readHeader(header);
    result.rows = parser.parseText(text);
    finish(result, user, options);
    return result;
}

void mergeRows(QList<Row> &rows, const User &user)
{
    combineRecords(rows, user.combine);
    if (user.autofilter)
        autoFilterRows(rows, user.filters);
}

void priceRows(QList<Row> &rows)
{
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), rows, [](Row &row) { row(); });
}
