#include "invoicedlines.h"

#include "configlog.h"
#include "store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

namespace invoicedlines {

namespace {

// Runs the statement once per fingerprint in one transaction.
template <class Bind>
bool each(const Store &store, const QString &statement, const QList<QByteArray> &fingerprints, Bind bind)
{
    if (fingerprints.isEmpty())
        return true;
    return store.transaction([&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(statement);
        for (const QByteArray &fp : fingerprints) {
            bind(q, fp);
            if (!q.exec()) {
                qCDebug(lcConfig) << "Failed to write invoiced_lines:" << q.lastError().text();
                return false;
            }
        }
        return true;
    });
}

InvoicedLine decoded(const QVariant &draftId, const QVariant &invoiceNo, const QVariant &state)
{
    const int v = state.toInt();
    return {draftId.toString().toLatin1(), invoiceNo.toString().toLatin1(), v == 1 || v == 3, v >= 2};
}

} // namespace

bool remember(const Store &store, qint64 uid, const QList<QByteArray> &fingerprints, const InvoicedLine &line)
{
    return each(store,
                QStringLiteral("INSERT OR REPLACE INTO invoiced_lines (uid, fp, draftid, invoiceno, invoiced) "
                               "VALUES (?, ?, ?, ?, ?)"),
                fingerprints, [&](QSqlQuery &q, const QByteArray &fp) {
                    q.addBindValue(uid);
                    q.addBindValue(QString::fromLatin1(fp));
                    // Empty, not NULL: a line being sent at a service that assigns the ETTN has none yet.
                    q.addBindValue(line.draftId.isEmpty() ? QStringLiteral("") : QString::fromLatin1(line.draftId));
                    q.addBindValue(QString::fromLatin1(line.invoiceNo));
                    q.addBindValue((line.sending ? 2 : 0) + (line.invoiced ? 1 : 0));
                });
}

bool forget(const Store &store, qint64 uid, const QList<QByteArray> &fingerprints)
{
    return each(store, QStringLiteral("DELETE FROM invoiced_lines WHERE uid = ? AND fp = ?"), fingerprints,
                [&](QSqlQuery &q, const QByteArray &fp) {
                    q.addBindValue(uid);
                    q.addBindValue(QString::fromLatin1(fp));
                });
}

namespace {

bool byDraft(const Store &store, const QString &statement, qint64 uid, const QList<QString> &ettns)
{
    QList<QByteArray> ids;
    for (const QString &e : ettns)
        ids.append(e.toLatin1());
    return each(store, statement, ids, [&](QSqlQuery &q, const QByteArray &id) {
        q.addBindValue(uid);
        q.addBindValue(QString::fromLatin1(id));
    });
}

} // namespace

bool issueDrafts(const Store &store, qint64 uid, const QList<QString> &ettns)
{
    return byDraft(store, QStringLiteral("UPDATE invoiced_lines SET invoiced = 1 WHERE uid = ? AND draftid = ? AND invoiced = 0"),
                   uid, ettns);
}

bool forgetDrafts(const Store &store, qint64 uid, const QList<QString> &ettns)
{
    return byDraft(store, QStringLiteral("DELETE FROM invoiced_lines WHERE uid = ? AND draftid = ? AND invoiced = 0"), uid,
                   ettns);
}

QHash<QByteArray, InvoicedLine> find(const Store &store, qint64 uid, const QList<QByteArray> &fingerprints, bool *ok)
{
    if (ok)
        *ok = true;
    QHash<QByteArray, InvoicedLine> found;
    QSqlQuery q(store.userDb());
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
            found.insert(fp, decoded(q.value(0), q.value(1), q.value(2)));
    }
    return found;
}

QHash<QByteArray, InvoicedLine> all(const Store &store, qint64 uid, bool *ok)
{
    QHash<QByteArray, InvoicedLine> found;
    QSqlQuery q(store.userDb());
    q.prepare(QStringLiteral("SELECT fp, draftid, invoiceno, invoiced FROM invoiced_lines WHERE uid = ?"));
    q.addBindValue(uid);
    const bool done = q.exec();
    if (!done)
        qCDebug(lcConfig) << "Failed to query invoiced_lines:" << q.lastError().text();
    if (ok)
        *ok = done;
    while (done && q.next())
        found.insert(q.value(0).toString().toLatin1(), decoded(q.value(1), q.value(2), q.value(3)));
    return found;
}

} // namespace invoicedlines
