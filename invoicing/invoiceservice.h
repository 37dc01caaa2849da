#pragma once

// Invoicing as both front ends do it: which payments are already drafts or invoices, sends
// that make one invoice per payment whatever fails on the way, and draft deletions that
// forget a draft only when the integrator says it is gone. No widgets, no sockets: the
// front ends hand in values and get values back.

#include "config/invoicedlines.h"
#include "invoice/integration.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QJsonObject;
class Row;
class Store;

// Fingerprints of the statement lines behind a payment: each line as the statement gives
// it, with its date, amount and text. A payment without lines (typed in by hand, or a
// client that does not send them back) has one made of its own fields.
QList<QByteArray> lineFingerprints(const Row &row);
// The same for a row object of a client: its statement line fields ("sl"), else its row id,
// date, amount, identity number and name.
QList<QByteArray> lineFingerprints(const QJsonObject &row);

// What the record says of a payment.
struct PaymentMark
{
    enum State { None, Draft, Invoiced, Sending };
    State state = None;
    QByteArray ettn;        // the draft's or invoice's; while sending, the one chosen (if any)
    QByteArray invoiceNo;
};

// One payment to invoice, or one draft to issue or delete.
struct Payment
{
    InvoiceInfo info;                  // for new invoices
    QList<QByteArray> fingerprints;
    QString draftId;                   // a draft at the integrator the caller knows of
    QString invoiceNo;                 // and its number
    qint64 ident = 0;                  // the buyer, for addressing the draft
};

// What became of one payment.
struct PaymentOutcome
{
    enum Kind {
        Sent,             // a new draft or invoice
        Issued,           // its draft was issued
        AlreadyDraft,     // the record knew it (perhaps only now, from the integrator)
        AlreadyInvoiced,
        InProgress,       // another send of it is under way
        Uncertain,        // a send left unfinished that the integrator cannot be asked about
        Failed,           // nothing came of it; it may be sent again
        Deleted,          // its draft was deleted
        Gone,             // its draft no longer exists at the integrator
        Kept,             // the integrator refused to delete its draft, which stays
    };
    Kind kind = Failed;
    QString ettn;
    QString invoiceNo;
};

struct PaymentReport
{
    QList<PaymentOutcome> outcomes;    // one per payment, in order
    // The record could not be read or written: nothing was sent.
    bool recordFailed = false;
    // The first payment that cannot make an invoice (nothing was sent then).
    InvoiceRefusal refusal;
    qsizetype refusedAt = -1;
    // The integrator's answer to the send or issue, for messages and the server's answer.
    ActionResult integrator;

    int count(PaymentOutcome::Kind kind) const;
};

class InvoiceService
{
public:
    // On the store's thread, which runs the calls; the store outlives them, as the user does.
    InvoiceService(const Store &store, qint64 uid, std::shared_ptr<Integration> client);

    // The record's marks of these payments (one list of fingerprints each), on any thread;
    // *ok false when the record could not be read.
    static QList<PaymentMark> marks(const Store &store, qint64 uid, const QList<QList<QByteArray>> &payments,
                                    bool *ok = nullptr);

    // Sends new payments as drafts or invoices; a final send issues the drafts among them
    // instead. Each line is recorded as being sent, with the ETTN chosen for it, before
    // anything goes out; a line found so again is first asked about at the integrator.
    IntegratorCall *send(InvoiceDest dest, const QList<Payment> &payments, Then<PaymentReport> then);
    // Deletes the payments' drafts. A refusal is told from a draft already gone by asking
    // the integrator for the draft itself; only a gone or deleted draft is forgotten.
    IntegratorCall *cancel(const QList<Payment> &drafts, Then<PaymentReport> then);

    // The person's word on a payment whose send was left unfinished: the document exists
    // (recorded as a draft or invoice, as the send meant it) or not (forgotten, to be sent
    // again). False when the record could not be written.
    bool settle(const QList<QByteArray> &fingerprints, bool exists);

private:
    struct SendJob;
    void resolve(const std::shared_ptr<SendJob> &job);
    void issue(const std::shared_ptr<SendJob> &job);
    void sendNew(const std::shared_ptr<SendJob> &job);
    void recover(const std::shared_ptr<SendJob> &job, const SendResult &sent);
    void finishSend(const std::shared_ptr<SendJob> &job);
    bool record(const QList<QByteArray> &fingerprints, const InvoicedLine &line);

    const Store *store = nullptr;
    qint64 uid = 0;
    std::shared_ptr<Integration> client;
};
