#pragma once

// What became of statement lines once their payment was saved as a draft or issued, kept in
// the user's database by the lines' fingerprints. A statement loaded again (or one whose
// period overlaps) finds its lines here and is not offered for invoicing a second time.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSqlDatabase>

struct InvoicedLine
{
    QByteArray draftId;
    QByteArray invoiceNo;
    bool invoiced = false;   // issued; otherwise a draft at the integrator
};

namespace invoicedlines {

// Records the lines under one draft or invoice, replacing what was there; all or nothing.
bool remember(QSqlDatabase db, qint64 uid, const QList<QByteArray> &fingerprints, const InvoicedLine &line);
// Forgets the lines (a draft deleted); all or nothing.
bool forget(QSqlDatabase db, qint64 uid, const QList<QByteArray> &fingerprints);
// The known ones among these lines, by fingerprint; *ok false when the store could not
// answer, which callers take as "possibly invoiced".
QHash<QByteArray, InvoicedLine> find(QSqlDatabase db, qint64 uid, const QList<QByteArray> &fingerprints,
                                     bool *ok = nullptr);

// Every line of the user, by fingerprint: one query for a whole statement's rows.
QHash<QByteArray, InvoicedLine> all(QSqlDatabase db, qint64 uid, bool *ok = nullptr);

} // namespace invoicedlines
