// Invoices from a client's rows: the integrator request, and the integrator's operations.
#include "invoiceendpoints.h"
#include "gzip.h"
#include "httpserver.h"
#include "invoicejson.h"
#include "requestlimits.h"

#include "config/config.h"
#include "config/user.h"
#include "config/invoicedlines.h"
#include "invoice/integration.h"
#include "invoicing/invoiceservice.h"
#include "serverlog.h"

#include <QJsonDocument>
#include <QTcpSocket>

namespace {

InvoiceDest destinationOf(const QJsonObject &object)
{
    return object.value("destination").toString().toLower() == QLatin1String("final") ? InvoiceDest::Final
                                                                                       : InvoiceDest::Draft;
}

// The outcome of an action as the answer object carries it.
QJsonObject actionAnswer(QJsonObject answer, InvoiceAction action, const ActionResult &result);
QJsonObject sendAnswer(QJsonObject answer, const PaymentReport &report, const QJsonArray &rowIds);
// A row that cannot make an invoice: the client's fault, with the reason and the field.
ApiAnswer refused(const InvoiceRefusal &refusal, qsizetype row);

} // namespace

IntegratorCall *prepareInvoices(User *user, const QByteArray &body, Answered done)
{
    const auto fail = [&done](int status, const QString &word) {
        done(ApiAnswer::fail(status, word));
        return nullptr;
    };
    QJsonObject object;
    const QString errorWord = RequestLimits::requestObject(body, &object);
    if (!errorWord.isEmpty())
        return fail(400, errorWord);
    const InvoiceDest dest = destinationOf(object);

    QList<InvoiceInfo> infos;
    const QJsonArray rows = object.value("rows").toArray();
    if (rows.size() > RequestLimits::invoiceRows)
        return fail(400, QStringLiteral("TooManyRows"));
    if (rows.isEmpty()) {
        infos.append(invoiceInfoFromJson(object, user));
    } else {
        for (const QJsonValue &row : rows) {
            if (!row.isObject())
                return fail(400, QStringLiteral("InvalidRow"));
            infos.append(invoiceInfoFromJson(row.toObject(), user));
        }
    }
    // What the client sent cannot become an invoice: its fault, said before the integrator
    // is asked anything. What fails after this is the server's or the integrator's.
    for (qsizetype i = 0; i < infos.size(); ++i) {
        const InvoiceRefusal refusal = infos.at(i).refusal();
        if (!refusal.isEmpty()) {
            done(refused(refusal, rows.isEmpty() ? -1 : i));
            return nullptr;
        }
    }

    const std::shared_ptr<Integration> integration = Integration::of(user);
    if (!integration)
        return fail(500, QStringLiteral("PrepareXMLFailed"));
    return integration->prepare(integration->invoiceConfig(dest), infos, [done](const QString &document) {
        if (document.isEmpty())
            done(ApiAnswer::fail(500, QStringLiteral("PrepareXMLFailed")));
        else
            // Shown to a person, kept in a browser: never the account's password.
            done(ApiAnswer::raw(200, withoutCredentials(document).toUtf8(), "application/xml; charset=utf-8"));
    });
}

IntegratorCall *invoiceAction(User *user, const QByteArray &body, Answered done)
{
    const auto fail = [&done](int status, const QString &word) {
        done(ApiAnswer::fail(status, word));
        return nullptr;
    };
    QJsonObject object;
    const QString errorWord = RequestLimits::requestObject(body, &object);
    if (!errorWord.isEmpty())
        return fail(400, errorWord);

    QString word = object.value("action").toString().toLower();
    if (word.isEmpty())
        word = QStringLiteral("send");
    InvoiceAction action;
    if (!Integration::actionFromWord(word, &action))
        return fail(400, QStringLiteral("UnknownAction"));

    QJsonObject answer{{"action", word}};
    // Held by the call: a login meanwhile may switch the user's integrator.
    const std::shared_ptr<Integration> integration = Integration::of(user);
    if (action == InvoiceAction::Send) {
        const InvoiceDest dest = destinationOf(object);
        const QJsonArray rows = object.value("rows").toArray();
        if (rows.isEmpty())
            return fail(400, QStringLiteral("NoRows"));
        if (rows.size() > RequestLimits::invoiceRows)
            return fail(400, QStringLiteral("TooManyRows"));
        QJsonArray rowIds;
        QList<Payment> payments;
        for (const QJsonValue &row : rows) {
            // A row that is no object cannot become an invoice.
            if (!row.isObject())
                return fail(500, QStringLiteral("RowProcessFailed"));
            const QJsonObject rowObject = row.toObject();
            rowIds.append(rowObject.value("id").toString());
            Payment p;
            p.info = invoiceInfoFromJson(rowObject, user);
            p.fingerprints = lineFingerprints(rowObject);
            p.ident = p.info.customer.ident;
            payments.append(p);
        }
        // The client's fault is said before the integrator is asked anything.
        for (qsizetype i = 0; i < payments.size(); ++i) {
            const InvoiceRefusal refusal = payments.at(i).info.refusal();
            if (!refusal.isEmpty()) {
                done(refused(refusal, i));
                return nullptr;
            }
        }
        if (!integration || !user->config)
            return fail(500, QStringLiteral("PrepareXMLFailed"));
        answer.insert("row_ids", rowIds);
        answer.insert("count", rows.size());
        // Lines already drafts or invoices are not sent again, and a send is recorded before
        // it goes out (invoicing/invoiceservice.h).
        InvoiceService service(user->config->store, user->uid, integration);
        return service.send(dest, payments, [done, answer, action, rowIds](const PaymentReport &report) {
            if (!report.refusal.isEmpty()) {
                done(refused(report.refusal, report.refusedAt));
                return;
            }
            if (report.recordFailed) {
                done(ApiAnswer::fail(500, QStringLiteral("RecordFailed")));
                return;
            }
            done(ApiAnswer::ok(QJsonArray{sendAnswer(answer, report, rowIds)}));
        });
    }
    const auto reply = [done, answer, action](const ActionResult &result) {
        done(ApiAnswer::ok(QJsonArray{actionAnswer(answer, action, result)}));
    };
    QString error;
    const QList<QString> ettnList = parseEttnList(object, &error);
    if (!error.isEmpty())
        return fail(400, error);
    if (!integration) {
        ActionResult result;
        result.message = QStringLiteral("No integrator is set for this account");
        reply(result);
        return nullptr;
    }
    if (!user->config || (action != InvoiceAction::SendDraft && action != InvoiceAction::CancelDraft))
        return integration->executeAction(action, ettnList, reply);
    // Drafts issued or deleted here change the record of the lines behind them.
    const Store *store = &user->config->store;
    const qint64 uid = user->uid;
    if (action == InvoiceAction::SendDraft) {
        return integration->executeAction(action, ettnList, [reply, store, uid, ettnList](const ActionResult &result) {
            if (result.success)
                invoicedlines::issueDrafts(*store, uid, ettnList);
            reply(result);
        });
    }
    IntegratorCall *call = integration->startCall();
    call->follow(integration->executeAction(action, ettnList, [call, integration, reply, store, uid, ettnList](const ActionResult &result) {
        if (result.success) {
            invoicedlines::forgetDrafts(*store, uid, ettnList);
            call->finish([reply, result] { reply(result); });
            return;
        }
        // Refused, or gone already? Only a draft the integrator does not find is forgotten;
        // a refusal keeps it, whatever code the refusal carried.
        auto gone = std::make_shared<QList<QString>>();
        auto left = std::make_shared<QList<QString>>(ettnList);
        auto chain = std::make_shared<std::function<void()>>();
        *chain = [call, integration, reply, store, uid, result, gone, left, weak = std::weak_ptr<std::function<void()>>(chain)] {
            const auto step = weak.lock();
            if (left->isEmpty()) {
                invoicedlines::forgetDrafts(*store, uid, *gone);
                ActionResult r = result;
                r.gone = *gone;
                call->finish([reply, r] { reply(r); });
                return;
            }
            const QString ettn = left->takeFirst();
            call->follow(integration->find(ettn, [gone, ettn, step](const Found &found) {
                if (found.state == Found::Absent)
                    gone->append(ettn);
                (*step)();
            }));
        };
        (*chain)();
    }));
    return call;
}

namespace {

ApiAnswer refused(const InvoiceRefusal &refusal, qsizetype row)
{
    qCInfo(lcServer).noquote() << "Invoice refused:" << refusal.word << refusal.reason;
    ApiAnswer answer = ApiAnswer::fail(400, QStringLiteral("InvalidInvoice"));
    answer.detail = {{"reason", refusal.word}, {"field", refusal.field}, {"message", refusal.reason}};
    if (row >= 0)
        answer.detail.insert("row", int(row));
    return answer;
}

QString stateWord(PaymentOutcome::Kind kind)
{
    switch (kind) {
    case PaymentOutcome::Sent: return QStringLiteral("sent");
    case PaymentOutcome::Issued: return QStringLiteral("issued");
    case PaymentOutcome::AlreadyDraft: return QStringLiteral("draft");
    case PaymentOutcome::AlreadyInvoiced: return QStringLiteral("invoiced");
    case PaymentOutcome::InProgress: return QStringLiteral("in_progress");
    case PaymentOutcome::Uncertain: return QStringLiteral("uncertain");
    default: return QStringLiteral("failed");
    }
}

// The answer to a send: the keys it always had, the ETTNs and numbers in the rows' order
// when every row has one, and each row's own outcome under "rows".
QJsonObject sendAnswer(QJsonObject answer, const PaymentReport &report, const QJsonArray &rowIds)
{
    ActionResult result = report.integrator;
    QList<QString> ettns;
    QList<QString> numbers;
    QJsonArray rows;
    bool all = true;
    for (qsizetype i = 0; i < report.outcomes.size(); ++i) {
        const PaymentOutcome &o = report.outcomes.at(i);
        QJsonObject row{{"id", rowIds.at(i).toString()}, {"state", stateWord(o.kind)}};
        if (!o.ettn.isEmpty())
            row.insert("ettn", o.ettn);
        if (!o.invoiceNo.isEmpty())
            row.insert("invoice_no", o.invoiceNo);
        rows.append(row);
        ettns.append(o.ettn);
        numbers.append(o.invoiceNo);
        all = all && !o.ettn.isEmpty();
    }
    if (result.success && all) {
        result.ettnList = ettns;
        result.invoiceNumbers = numbers;
    }
    if (result.success && result.message.isEmpty())
        result.message = QStringLiteral("Invoice sent successfully");
    answer = actionAnswer(answer, InvoiceAction::Send, result);
    answer.insert("rows", rows);
    return answer;
}

QJsonObject actionAnswer(QJsonObject answer, InvoiceAction action, const ActionResult &result)
{
    answer.insert("success", result.success);
    answer.insert("message", result.message);
    if (!result.ettnList.isEmpty())
        answer.insert("ettn_list", QJsonArray::fromStringList(result.ettnList));
    if (!result.invoiceNumbers.isEmpty())
        answer.insert("invoice_numbers", QJsonArray::fromStringList(result.invoiceNumbers));
    if (result.statusCode >= 0)
        answer.insert("status_code", result.statusCode);
    if (!result.errorCode.isEmpty())
        answer.insert("error_code", result.errorCode);
    if (!result.gone.isEmpty())
        answer.insert("gone", QJsonArray::fromStringList(result.gone));

    if (action == InvoiceAction::Send || action == InvoiceAction::SendDraft || action == InvoiceAction::CancelDraft) {
        HtmlAndErrors scan;
        if (!result.responseXml.isEmpty()) {
            answer.insert("response_xml", withoutCredentials(result.responseXml));
            scan = extractHtmlAndErrorsFromXml(result.responseXml);
            if (!scan.errors.isEmpty())
                answer.insert("error_message", scan.errors);
        }
        if (scan.errors.isEmpty()) {
            if (!result.errorCode.isEmpty())
                answer.insert("error_message", QStringLiteral("Return Code: %1").arg(result.errorCode));
            else if (!result.success && !result.message.isEmpty())
                answer.insert("error_message", result.message);
        }
    } else if (!result.responseXml.isEmpty()) {
        const HtmlAndErrors scan = extractHtmlAndErrorsFromXml(result.responseXml);
        if (!scan.pdf.isEmpty()) {
            answer.insert("pdf", QString::fromLatin1(scan.pdf.toBase64()));
            answer.insert("pdf_encoding", "base64");
        } else if (!scan.html.isEmpty()) {
            const QByteArray utf8 = scan.html.toUtf8();
            const QByteArray packed = gzipCompress(utf8);
            if (!packed.isEmpty()) {
                answer.insert("html", QString::fromLatin1(packed.toBase64()));
                answer.insert("html_encoding", "gzip+base64");
            } else {
                answer.insert("html", QString::fromLatin1(utf8.toBase64()));
                answer.insert("html_encoding", "base64");
            }
        }
        if (!scan.errors.isEmpty())
            answer.insert("error_message", scan.errors);
    }
    return answer;
}

} // namespace

void HttpServer::handlePrepareEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                                       RequestGate::Ticket &&ticket)
{
    answerWhenDone(request, QStringLiteral("/api/prepare"), std::move(responder), std::move(ticket),
                   [&request](Answered done) { prepareInvoices(request.user, request.http.body(), std::move(done)); });
}

void HttpServer::handleActionEndpoint(const ApiRequest &request, QHttpServerResponder &&responder,
                                      RequestGate::Ticket &&ticket)
{
    answerWhenDone(request, QStringLiteral("/api/action"), std::move(responder), std::move(ticket),
                   [&request](Answered done) { invoiceAction(request.user, request.http.body(), std::move(done)); });
}

void HttpServer::answerWhenDone(const ApiRequest &request, const QString &path, QHttpServerResponder &&responder,
                                RequestGate::Ticket &&ticket, const std::function<void(Answered)> &start)
{
    const quint64 job = ++jobs;
    const QPointer<QTcpSocket> socket(responder.socket());
    waiting.emplace(job, Waiting{std::make_unique<QHttpServerResponder>(std::move(responder)), socket,
                                 std::move(ticket), request.peer, request.user->uid, false});
    const QPointer<HttpServer> self(this);
    start([self, job, path](const ApiAnswer &answer) {
        if (!self)
            return;
        const auto it = self->waiting.find(job);
        if (it == self->waiting.end())
            return;
        Waiting done = std::move(it->second);
        self->waiting.erase(it);
        QHttpServerResponse response = respond(answer);
        self->logRequest(QStringLiteral("POST"), path, int(response.statusCode()), done.peer, done.uid);
        // A client that left meanwhile has no socket to answer on.
        if (done.socket)
            response.write(std::move(*done.responder));
    });
}
