#pragma once

#include "integratorcall.h"
#include "invoiceinfo.h"

#include "config/user.h"

#include <QList>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
struct ReplyData;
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
    // The service answered readably (accepted or refused). Without an answer the invoices
    // may or may not exist: only a service that recognises repeats can tell afterwards.
    bool answered = false;
    bool reached = false;   // the request may have reached the service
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
    QList<QString> gone;   // drafts a failed deletion found no longer there
};

// What a client needs of the store that made it: the shared parameters (service addresses).
class IntegrationHost
{
public:
    virtual ~IntegrationHost() = default;
    virtual QString parameter(const QString &key) const = 0;
};

// A draft at the integrator: its identifier (ETTN) and the buyer's identity number, which
// EDM needs to address a registered buyer.
struct DraftRef
{
    QString draftId;
    qint64 ident = 0;
};
// The drafts of the rows at these indices; rows without one and indices past the list are left out.
QList<DraftRef> draftRefs(const QList<Row> &rows, const QList<int> &indices);

// What the EDM registry knows of a buyer.
struct CheckUserResult
{
    QString identifier;
    QString alias;
    bool registered = false;   // a registered e-invoice user: both identifier and alias came back
    bool answered = false;     // the service gave a readable answer at all
};

// Whether a document of a known ETTN exists at the integrator.
struct Found
{
    enum State { Unknown, Absent, Exists };
    State state = Unknown;   // Unknown: no usable answer
    QString invoiceNo;
};

// An e-invoice integrator's SOAP service as the rest of the program sees it. Documents are
// built from values without asking anything; every call to the service is asynchronous:
// it returns the call in flight and hands its result to the continuation. Failures come
// back in the results, nothing throws.
class Integration : public std::enable_shared_from_this<Integration>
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
    // The user's client for its current integrator, made at first use. A call in flight
    // keeps its client alive even when the user's integrator changes meanwhile.
    static std::shared_ptr<Integration> of(User *user);
    // An amount such as "1234.56" in Turkish words for the invoice note.
    static QString ntot(const QString &amount);

    // The action words the server accepts ("send", "send_draft", "cancel", "query", "pdf").
    static QString actionWord(InvoiceAction action);
    static bool actionFromWord(const QString &word, InvoiceAction *action);

    virtual IntegratorType type() const = 0;

    // Whether the service takes the ETTN a document carries (InvoiceInfo::uuid) and can be
    // asked about it later: a send whose answer was lost can then be recognised.
    virtual bool recognisesRepeats() const { return false; }
    // Whether building a document needs the buyers' registration first (lookUpBuyers).
    virtual bool asksRegistration() const { return false; }
    // The request that sends these invoices, built from values alone: `buyers` holds one
    // registration per invoice where the integrator asks for it. Empty when an invoice
    // cannot be built.
    virtual QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos,
                        const QList<CheckUserResult> &buyers) = 0;
    virtual QString xml(InvoiceAction action, const QList<QString> &ettnList) = 0;
    virtual InvoiceConfig invoiceConfig(InvoiceDest dest) const = 0;
    virtual QString getSoapAction(InvoiceAction action, InvoiceDest dest) const = 0;
    virtual QString getUrl() const = 0;
    virtual QString getContentType() const;
    // The SOAPAction header value of a request name.
    virtual QString getSoapActionFromCmd(const QString &requestName) const = 0;

    // The calls. Each returns the call in flight (deleted after its finished()); the
    // continuation runs on a later turn of the event loop, never inside the call.

    // Asks what building needs (the buyers' registration at EDM), then builds the request;
    // empty when an invoice cannot be built or a registration question went unanswered.
    IntegratorCall *prepare(const InvoiceConfig &config, const QList<InvoiceInfo> &infos, Then<QString> then);
    // One registration per invoice, in order; nothing is asked where the integrator needs none.
    IntegratorCall *lookUpBuyers(const QList<InvoiceInfo> &infos, Then<QList<CheckUserResult>> then);
    IntegratorCall *sendInvoice(InvoiceDest dest, const QString &request, Then<SendResult> then);
    // Issues the drafts; how many were issued (0 on failure).
    IntegratorCall *sendDraft(const QList<DraftRef> &drafts, Then<int> then);
    IntegratorCall *cancelDraft(const QList<DraftRef> &drafts, Then<bool> then);
    // The drafts' status number (per integrator; -1 when nothing usable came back).
    IntegratorCall *queryStatus(const QList<DraftRef> &drafts, Then<int> then);
    // Posts one SOAP request as it is; the reply's data.
    IntegratorCall *postRequest(const QString &requestName, const QString &body, Then<ReplyData> then);
    IntegratorCall *checkConnection(const User &account, Then<bool> then);
    // Whether the document of this ETTN exists; Unknown where the service cannot be asked.
    IntegratorCall *find(const QString &ettn, Then<Found> then);
    IntegratorCall *executeAction(InvoiceAction action, const QString &request, InvoiceDest dest,
                                  Then<ActionResult> then);
    IntegratorCall *executeAction(InvoiceAction action, const QList<QString> &ettnList, Then<ActionResult> then);

    // A new call that keeps this client alive while it runs; callers that chain several
    // calls into one (the invoicing service) use it as theirs.
    IntegratorCall *startCall();

    User *user = nullptr;         // not owned
    // Longest wait for an answer; the services can be slow to sign and issue.
    int timeoutMs = 120000;

protected:
    QNetworkAccessManager *manager() const;
    // A shared parameter of the store; empty without one.
    QString parameter(const QString &key) const;
    // Delay before a busy indicator may appear.
    virtual int busyDelayMs() const = 0;

    // Posts a request within a call; `next` gets the reply's data (a call given up gets
    // that of a request not sent). The EDM client adds its session here.
    virtual void post(IntegratorCall *call, const QString &requestName, const QString &body,
                      Then<ReplyData> next) const;
    // The post itself, with the time-out.
    void send(IntegratorCall *call, const QString &requestName, const QString &body, Then<ReplyData> next) const;
    // The registration of one buyer by identity number; EDM asks its registry.
    virtual void askRegistration(IntegratorCall *call, const QString &identityNumber,
                                 Then<CheckUserResult> next) const;
    virtual void testConnection(IntegratorCall *call, const User &account, Then<bool> next) = 0;
    virtual void findDocument(IntegratorCall *call, const QString &ettn, Then<Found> next) const;

    // The address of a service from its "<service>.schm", ".host" and ".testhost" parameters
    // (HTTPS unless the scheme says otherwise); empty when the host is not configured.
    QString serviceUrl(const QString &service, bool test, const QString &path) const;
    // The destination of new invoices; anything but an explicit final send stays a draft,
    // so that nothing is issued by mistake.
    static InvoiceConfig destination(InvoiceDest dest, const QString &draftRequest, const QString &finalRequest);

    // Whether every invoice can be built; the first reason why not goes to the log.
    static bool buildable(const QList<InvoiceInfo> &infos);

    // Sending, the draft operations and the actions on ETTNs run the same steps for both
    // services; what differs is asked of the client below.

    // What one answer says, read once for the action on ETTNs and the draft operation alike.
    struct Answer
    {
        ActionResult action;          // success, message, statusCode and errorCode of the action
        int rowStatus = -1;           // what queryStatus of drafts returns
        bool rowConfirmed = false;    // whether sendDraft or cancelDraft of drafts succeeded
    };

    // The request an action on ETTNs is posted under.
    virtual QString actionRequest(InvoiceAction action) const = 0;
    // The request a draft operation (SendDraft, CancelDraft, QueryStatus) is posted under.
    virtual QString rowRequest(InvoiceAction action) const = 0;
    // Whether a draft operation is posted when there is no draft.
    virtual bool postsWithoutDrafts(InvoiceAction action) const = 0;
    // One part of a draft operation per draft (EDM asks each buyer's registration).
    virtual void draftParts(IntegratorCall *call, const QList<DraftRef> &drafts, Then<QList<QString>> next) = 0;
    // The envelope of a draft operation around its parts; empty when it cannot be posted.
    virtual QString partsRequest(const QString &requestName, const QList<QString> &parts) const = 0;
    // Takes one start element of the answer to new invoices.
    virtual void readSent(QXmlStreamReader &reader, SendResult &result) const = 0;
    // The answer to a status question.
    virtual Answer readStatus(const QByteArray &body) const = 0;
    // The answer to sending or cancelling drafts, or to fetching the rendered invoice.
    virtual Answer readConfirmation(InvoiceAction action, const QByteArray &body) const = 0;

private:
    // Posts a draft operation; `next` gets the answer to read, empty when there is none.
    void postRows(IntegratorCall *call, InvoiceAction action, const QList<DraftRef> &drafts,
                  Then<QByteArray> next);

    std::shared_ptr<IntegrationHost> host;
    mutable std::unique_ptr<QNetworkAccessManager> nam;
};
