#pragma once

#include "invoiceinfo.h"

#include "config/user.h"

#include <QList>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QWidget;
class QXmlStreamReader;
class Row;
class User;

enum class InvoiceDest : int {
    Draft = 0,   // kept at the integrator as a draft
    Final = 1,   // issued to the Revenue Administration
    Auto = 2,    // the desktop's table send decides per row before calling a client
};

enum class InvoiceAction : int { Send = 0, SendDraft = 1, CancelDraft = 2, QueryStatus = 3, Pdf = 4 };

// How new invoices reach one destination of one integrator.
struct InvoiceConfig
{
    int dest = 0;
    QString request;    // SOAP request element and action
    QString destText;
    QString destHtml;
};

struct SendResult
{
    bool success = false;
    QList<QString> ettnList;
    QList<QString> invoiceNumbers;
    QString responseXml;
};

struct ActionResult
{
    bool success = false;
    QString message;
    QList<QString> ettnList;
    QList<QString> invoiceNumbers;
    int statusCode = -1;
    QString errorCode;
    QString responseXml;
};

// What a client needs of the store that made it: the shared parameters (service
// addresses) and a wait for a reply that a person may give up.
class IntegrationHost
{
public:
    virtual ~IntegrationHost() = default;
    virtual QString parameter(const QString &key) const = 0;
    // Waits for the reply, aborting it after timeoutMs; quiet waits show no busy indicator.
    // Null when the wait was given up; otherwise the reply, to be read at once.
    virtual QNetworkReply *wait(QNetworkReply *reply, const QString &label, int minimumDurationMs, int timeoutMs,
                                bool quiet) = 0;
};

// An e-invoice integrator's SOAP service as the rest of the program sees it. Every call
// waits for its answer; failures come back in the results, nothing throws.
class Integration
{
public:
    // A client of the user's store; without a store it can build documents but not send.
    explicit Integration(User *user);
    Integration(User *user, std::shared_ptr<IntegrationHost> host);
    virtual ~Integration();

    Integration(const Integration &) = delete;
    Integration &operator=(const Integration &) = delete;

    // EDM gives an EDM client, which logs in at its first request; anything else a Uyumsoft client.
    static std::unique_ptr<Integration> create(IntegratorType type, User *user);
    // The user's client for its current integrator, made at first use. Holding the pointer
    // keeps the client alive through a long wait even when the user's integrator changes
    // meanwhile.
    static std::shared_ptr<Integration> of(User *user);
    // An amount such as "1234.56" in Turkish words for the invoice note.
    static QString ntot(const QString &amount);

    // The action words the server accepts ("send", "send_draft", "cancel", "query", "pdf").
    static QString actionWord(InvoiceAction action);
    static bool actionFromWord(const QString &word, InvoiceAction *action);

    virtual IntegratorType type() const = 0;

    virtual QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos) = 0;
    virtual QString xml(InvoiceAction action, const QList<QString> &ettnList) = 0;
    virtual SendResult sendInvoice(InvoiceDest dest, const QString &request, QWidget *parent);
    // The drafts of the desktop's rows at these indices; rows without a draft are left out.
    virtual int sendDraft(const QList<int> &rowIndices, QWidget *parent);
    virtual bool cancelDraft(const QList<int> &rowIndices, QWidget *parent);
    virtual int queryStatus(const QList<int> &rowIndices, QWidget *parent);
    // Posts one SOAP request and waits for it. Null when it could not be posted (no
    // configured address) or the person cancelled the wait; the reply is deleted later.
    virtual QNetworkReply *postRequest(const char *requestName, const QString &body, QWidget *parent) const;
    virtual InvoiceConfig invoiceConfig(InvoiceDest dest) const = 0;
    virtual bool checkConnection(const User &account) = 0;
    virtual QString getSoapAction(InvoiceAction action, InvoiceDest dest) const = 0;
    virtual QString getUrl() const = 0;
    virtual QString getContentType() const;
    virtual ActionResult executeAction(InvoiceAction action, const QString &request, InvoiceDest dest);
    virtual ActionResult executeAction(InvoiceAction action, const QList<QString> &ettnList);

    // The SOAPAction header value of a request name.
    virtual QString getSoapActionFromCmd(const QString &requestName) const = 0;

    QList<Row> *rows = nullptr;   // the desktop's rows; not owned
    User *user = nullptr;         // not owned
    // Longest wait for an answer; the services can be slow to sign and issue.
    int timeoutMs = 120000;

protected:
    QNetworkAccessManager *manager() const;
    // A shared parameter of the store; empty without one.
    QString parameter(const QString &key) const;
    // Delay before the busy indicator may appear.
    virtual int busyDelayMs() const = 0;
    // Drafts of the rows at these indices: identifier and the payer's identity number.
    struct DraftRef
    {
        QString draftId;
        qint64 ident = 0;
    };
    QList<DraftRef> drafts(const QList<int> &rowIndices) const;

    // The address of a service from its "<service>.schm", ".host" and ".testhost" parameters
    // (HTTPS unless the scheme says otherwise); empty when the host is not configured.
    QString serviceUrl(const QString &service, bool test, const QString &path) const;
    // The destination of new invoices; anything but an explicit final send stays a draft,
    // so that nothing is issued by mistake.
    static InvoiceConfig destination(InvoiceDest dest, const QString &draftRequest, const QString &finalRequest);

    // Whether every invoice can be built; the first reason why not goes to the log.
    static bool buildable(const QList<InvoiceInfo> &infos);

    // Sending, the row operations and the actions on ETTNs run the same steps for both
    // services; what differs is asked of the client below.

    // What one answer says, read once for the action on ETTNs and the row operation alike.
    struct Answer
    {
        ActionResult action;          // success, message, statusCode and errorCode of the action
        int rowStatus = -1;           // what queryStatus of rows returns
        bool rowConfirmed = false;    // whether sendDraft or cancelDraft of rows succeeded
    };

    // The request an action on ETTNs is posted under.
    virtual QString actionRequest(InvoiceAction action) const = 0;
    // The request a row operation (SendDraft, CancelDraft, QueryStatus) is posted under.
    virtual QString rowRequest(InvoiceAction action) const = 0;
    // Whether a row operation is posted when none of the rows has a draft.
    virtual bool postsWithoutDrafts(InvoiceAction action) const = 0;
    // One part of a row operation per row with a draft.
    virtual QList<QString> draftParts(const QList<int> &rowIndices) = 0;
    // Posts the parts of a row operation in the service's envelope; null when nothing was posted.
    virtual QNetworkReply *postParts(const QString &requestName, const QList<QString> &parts,
                                     QWidget *parent) const = 0;
    // Takes one start element of the answer to new invoices.
    virtual void readSent(QXmlStreamReader &reader, SendResult &result) const = 0;
    // The answer to a status question.
    virtual Answer readStatus(const QByteArray &body) const = 0;
    // The answer to sending or cancelling drafts, or to fetching the rendered invoice.
    virtual Answer readConfirmation(InvoiceAction action, const QByteArray &body) const = 0;

private:
    // Builds and posts the request of an action on existing invoices, filling what both
    // services answer alike (the ids, failures to build or to reach the service, the
    // answer's text). Returns the answer to read; empty when result is final.
    QByteArray postAction(InvoiceAction action, const QList<QString> &ettnList, ActionResult &result);
    // Posts a row operation; the answer to read, empty when there is none.
    QByteArray postRows(InvoiceAction action, const QList<QString> &parts, QWidget *parent);

    std::shared_ptr<IntegrationHost> host;
    mutable std::unique_ptr<QNetworkAccessManager> nam;
};
