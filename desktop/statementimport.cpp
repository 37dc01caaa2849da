#include "statementimport.h"

#include "config/config.h"
#include "parser/accountparser.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

QString skipReasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::Unreadable: return QStringLiteral("Dosya okunamadı");
    case SkipReason::NotStatement: return QStringLiteral("Hesap hareketi bulunamadı");
    case SkipReason::NoPayments: return QStringLiteral("Gelen ödeme yok");
    }
    return QString();
}

namespace {

void finish(QList<Row> &rows, User *user, const ImportOptions &options)
{
    if (options.merge && user) {
        combineRecords(rows, user->combine);
        if (user->autofilter)
            autoFilterRows(rows, user->filters);
    }
    if (options.price)
        priceRows(rows);
}

} // namespace

StatementImport importText(const QByteArray &text, User *user, const ImportOptions &options)
{
    StatementImport result;
    if (!user)
        return result;
    AccountParser parser(user);
    result.rows = parser.parseText(text);
    finish(result.rows, user, options);
    return result;
}

StatementImport importStatements(const QList<StatementFile> &files, User *user, const ImportOptions &options)
{
    StatementImport result;
    if (!user)
        return result;
    AccountParser parser(user);
    for (const StatementFile &file : files) {
        QBuffer device;
        device.setData(file.data);
        device.open(QIODevice::ReadOnly);
        const QByteArray text = AccountParser::readTable(device);
        if (text.isEmpty()) {
            result.skipped.append({file.name, SkipReason::NotStatement, QString()});
            continue;
        }
        const QList<Row> rows = parser.parseText(text);
        if (rows.isEmpty()) {
            result.skipped.append({file.name, SkipReason::NoPayments, QString()});
            continue;
        }
        result.rows += rows;
    }
    finish(result.rows, user, options);
    return result;
}

StatementImport importStatementPaths(const QStringList &paths, User *user, const ImportOptions &options)
{
    QList<StatementFile> files;
    QList<SkippedStatement> unreadable;
    for (const QString &path : paths) {
        QFile file(path);
        const QString name = QFileInfo(path).fileName();
        if (!file.open(QIODevice::ReadOnly)) {
            unreadable.append({name, SkipReason::Unreadable, file.errorString()});
            continue;
        }
        files.append({name, file.readAll()});
    }
    StatementImport result = importStatements(files, user, options);
    result.skipped = unreadable + result.skipped;
    return result;
}

void priceRows(QList<Row> &rows)
{
    for (Row &row : rows)
        row.reset();
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), rows, [](Row &row) { row(); });
}
