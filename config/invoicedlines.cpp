#include "invoicedlines.h"

#include "configlog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace invoicedlines {

namespace {

// Runs the statement once per fingerprint in one transaction.
template <class Bind>
bool each(QSqlDatabase db, const QString &statement, const QList<QByteArray> &fingerprints, Bind bind)
{
    if (fingerprints.isEmpty())
        return true;
    if (!db.transaction()) {
        qCDebug(lcConfig) << "Failed to begin invoiced_lines transaction:" << db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.prepare(statement);
    for (const QByteArray &fp : fingerprints) {
        bind(q, fp);
        if (!q.exec()) {
            qCDebug(lcConfig) << "Failed to write invoiced_lines:" << q.lastError().text();
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        qCDebug(lcConfig) << "Failed to commit invoiced_lines:" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

bool remember(QSqlDatabase db, qint64 uid, const QList<QByteArray> &fingerprints, const InvoicedLine &line)
{
    return each(db,
                QStringLiteral("INSERT OR REPLACE INTO invoiced_lines (uid, fp, draftid, invoiceno, invoiced) "
                               "VALUES (?, ?, ?, ?, ?)"),
                fingerprints, [&](QSqlQuery &q, const QByteArray &fp) {
                    q.addBindValue(uid);
                    q.addBindValue(QString::fromLatin1(fp));
                    q.addBindValue(QString::fromLatin1(line.draftId));
                    q.addBindValue(QString::fromLatin1(line.invoiceNo));
                    q.addBindValue(line.invoiced ? 1 : 0);
                });
}

bool forget(QSqlDatabase db, qint64 uid, const QList<QByteArray> &fingerprints)
{
    return each(db, QStringLiteral("DELETE FROM invoiced_lines WHERE uid = ? AND fp = ?"), fingerprints,
                [&](QSqlQuery &q, const QByteArray &fp) {
                    q.addBindValue(uid);
                    q.addBindValue(QString::fromLatin1(fp));
                });
}

QHash<QByteArray, InvoicedLine> find(QSqlDatabase db, qint64 uid, const QList<QByteArray> &fingerprints, bool *ok)
{
    if (ok)
        *ok = true;
    QHash<QByteArray, InvoicedLine> found;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT draftid, invoiceno, invoiced FROM invoiced_lines WHERE uid = ? AND fp = ?"));
    for (const QByteArray &fp : fingerprints) {
        q.addBindValue(uid);
        q.addBindValue(QString::fromLatin1(fp));
        if (!q.exec()) {
            qCDebug(lcConfig) << "Failed to query invoiced_lines:" << q.lastError().text();
            if (ok)
                *ok = false;
            continue;
        }
        if (q.next())
            found.insert(fp, {q.value(0).toString().toLatin1(), q.value(1).toString().toLatin1(),
                              q.value(2).toInt() != 0});
    }
    return found;
}

QHash<QByteArray, InvoicedLine> all(QSqlDatabase db, qint64 uid, bool *ok)
{
    QHash<QByteArray, InvoicedLine> found;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT fp, draftid, invoiceno, invoiced FROM invoiced_lines WHERE uid = ?"));
    q.addBindValue(uid);
    const bool done = q.exec();
    if (!done)
        qCDebug(lcConfig) << "Failed to query invoiced_lines:" << q.lastError().text();
    if (ok)
        *ok = done;
    while (done && q.next())
        found.insert(q.value(0).toString().toLatin1(),
                     {q.value(1).toString().toLatin1(), q.value(2).toString().toLatin1(), q.value(3).toInt() != 0});
    return found;
}

} // namespace invoicedlines
