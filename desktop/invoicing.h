#pragma once

// The desktop's invoice operations on rows of its working set: drafts and invoices at the
// user's integrator, drafts deleted and issued, and the record of what was invoiced that
// keeps a statement loaded again from being invoiced twice. No widgets: the window hands in
// how to show a message and how to ask a question.

#include "invoice/integration.h"
#include "records/row.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>

#include <functional>

class User;
class QWidget;

// Fingerprints of the statement lines behind a row: each line as the statement gives it,
// with its date, amount and text. A row typed in by hand has one made of its own fields.
QList<QByteArray> lineFingerprints(const Row &row);

class Invoicing
{
public:
    Invoicing(QList<Row> &rows, User &user, QSqlDatabase db) : rows(rows), user(user), db(db) {}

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
    QWidget *parent = nullptr;   // the integrator's dialogs' parent; none in the preview

private:
    std::shared_ptr<Integration> client();
    void say(const QString &text, int type) const;
    void remember(const QList<int> &indices, bool invoiced);
    void forget(const QList<int> &indices);
    // Leaves out rows whose lines are already invoiced (marking them so); false when the
    // record cannot be read, and then nothing may be sent.
    bool dropInvoiced(QList<int> &indices);

    QList<Row> &rows;
    User &user;
    QSqlDatabase db;
};
