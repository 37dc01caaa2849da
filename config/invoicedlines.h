#pragma once

// What became of statement lines once their payment was saved as a draft or issued, kept in
// the user's database by the lines' fingerprints. A statement loaded again (or one whose
// period overlaps) finds its lines here and is not offered for invoicing a second time.

#include <QByteArray>
#include <QHash>
#include <QList>

class Store;

struct InvoicedLine
{
    QByteArray draftId;
    QByteArray invoiceNo;
    bool invoiced = false;   // issued (or, while sending, to be issued); otherwise a draft
    // Recorded before a send: the send is under way or its outcome was never learnt.
    // draftId holds the ETTN chosen for the document, empty where the integrator assigns it.
    bool sending = false;
};

// Stored in the "invoiced" column: 0 draft, 1 invoiced, 2 sending as a draft, 3 sending as
// an invoice. A program that knows only 0 and 1 reads a line being sent as invoiced, which
// keeps it from sending the line again. Every function works on the calling thread's
// connection of the store.
namespace invoicedlines {

// Records the lines under one draft or invoice, replacing what was there; all or nothing.
bool remember(const Store &store, qint64 uid, const QList<QByteArray> &fingerprints, const InvoicedLine &line);
// Forgets the lines (a draft deleted); all or nothing.
bool forget(const Store &store, qint64 uid, const QList<QByteArray> &fingerprints);
// The known ones among these lines, by fingerprint; *ok false when the store could not
// answer, which callers take as "possibly invoiced".
QHash<QByteArray, InvoicedLine> find(const Store &store, qint64 uid, const QList<QByteArray> &fingerprints,
                                     bool *ok = nullptr);

// By the drafts' ETTNs, for callers that know no lines: drafts issued become invoices,
// drafts deleted are forgotten. Lines being sent or invoiced are left alone.
bool issueDrafts(const Store &store, qint64 uid, const QList<QString> &ettns);
bool forgetDrafts(const Store &store, qint64 uid, const QList<QString> &ettns);

// Every line of the user, by fingerprint: one query for a whole statement's rows.
QHash<QByteArray, InvoicedLine> all(const Store &store, qint64 uid, bool *ok = nullptr);

} // namespace invoicedlines
