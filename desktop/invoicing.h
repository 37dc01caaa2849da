#pragma once

// The desktop's invoice operations on rows of its working set, as a thin caller of the
// invoicing service: which rows go, the questions and messages, and what the outcomes
// change on the rows. No widgets: the window hands in how to show a message and how to
// ask a question, and the wait shows its busy dialog.

#include "invoice/integration.h"
#include "invoicing/invoiceservice.h"
#include "records/row.h"

#include <QByteArray>
#include <QList>

#include <functional>

class Store;
class User;
class QWidget;

class Invoicing
{
public:
    Invoicing(QList<Row> &rows, User &user, const Store &store) : rows(rows), user(user), store(store) {}

    // Sends the rows to the destination (draft or final; a final send first issues those
    // with drafts). Returns how many invoices or drafts were made.
    int send(InvoiceDest dest, QList<int> indices, bool skipConfirm);
    // Deletes the rows' drafts; true when the integrator deleted them.
    bool cancel(const QList<int> &indices);

    enum class Issue { Issued, Retry, Gone, Failed };
    // Issues the draft of one row.
    Issue issueDraft(int index);

    // The integrator's request for these rows, empty when it cannot be built.
    QString prepare(const InvoiceConfig &config, const QList<int> &indices) const;
    // Buyers of the rows with a valid number and a name go into the customer directory;
    // true when one was new.
    bool saveCustomers(const QList<int> &indices);
    // Rows whose lines were saved as drafts or issued before take that state again;
    // returns how many did.
    int applyRemembered();

    // Message to show (text, StatusMessageType) and a Yes/No question titled "Onay".
    std::function<void(const QString &, int)> notify;
    std::function<bool(const QString &, bool defaultYes)> confirm;
    // The person's word on a payment whose send was left unfinished where the integrator
    // cannot be asked: 1 the invoice exists, 0 it does not, -1 not now.
    std::function<int(const QString &)> decide;
    QWidget *parent = nullptr;   // the integrator's dialogs' parent; none in the preview

private:
    std::shared_ptr<Integration> client();
    void say(const QString &text, int type) const;
    Payment payment(int index) const;
    // Leaves out rows whose lines are already invoiced (marking them so); false when the
    // record cannot be read, and then nothing may be sent.
    bool dropInvoiced(QList<int> &indices);
    // Asks about rows whose send was left unfinished; leaves out those still undecided or
    // now known to exist. False when the record cannot be read or written.
    bool settleUncertain(QList<int> &indices, const std::shared_ptr<Integration> &integration);

    QList<Row> &rows;
    User &user;
    const Store &store;
};
