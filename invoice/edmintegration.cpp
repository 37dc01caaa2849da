#include "edmintegration.h"
#include "invoicelog.h"

#include "replydata.h"
#include "soapnamespaces.h"
#include "ubl.h"
#include "xmlutil.h"

#include "config/user.h"
#include "records/row.h"

#include <QDate>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// How the service refuses a request whose session it does not know (any more): a fault
// carrying this error code.
const QLatin1String unknownSession("10001");

bool sessionRefused(const ReplyData &reply)
{
    if (!reply.failed || reply.body.isEmpty())
        return false;
    QXmlStreamReader reader(reply.body);
    bool fault = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("Fault"))
            fault = true;
        else if (fault && reader.name() == QLatin1String("ERROR_CODE"))
            return reader.readElementText().trimmed() == unknownSession;
    }
    return false;
}

} // namespace

EDMIntegration::EDMIntegration(User *user) : Integration(user) {}

QString EDMIntegration::envelope(const QString &requestName, const QString &content)
{
    return QStringLiteral("<s:Envelope xmlns:s=\"%1\"><s:Body xmlns:xsi=\"%2\" xmlns:xsd=\"%3\">"
                          "<%4 xmlns=\"%5\">%6</%4></s:Body></s:Envelope>")
        .arg(soapns::envelope, soapns::xsi, soapns::xsd, requestName, soapns::tempuri, content);
}

QString EDMIntegration::hostLabel() const
{
    const QString label = parameter(QStringLiteral("edm.hostname"));
    return label.isEmpty() ? QStringLiteral("CORVINA") : label;
}

QString EDMIntegration::header() const
{
    using xmlutil::element;
    return QStringLiteral("<REQUEST_HEADER xmlns=\"\">") + element(QStringLiteral("SESSION_ID"), sessionId)
        + element(QStringLiteral("ACTION_DATE"), today())
        + element(QStringLiteral("REASON"), QStringLiteral("E-fatura/E-Arşiv Test Login"))
        + element(QStringLiteral("APPLICATION_NAME"), QStringLiteral("KR Connector"))
        + element(QStringLiteral("HOSTNAME"), hostLabel())
        + element(QStringLiteral("CHANNEL_NAME"), QStringLiteral("KRTEST")) + QStringLiteral("</REQUEST_HEADER>");
}

QString EDMIntegration::getUrl() const
{
    const bool test = user && user->name == QLatin1String("kestrel");
    return serviceUrl(QStringLiteral("edm"), test,
                      QStringLiteral("/EFaturaEDM%1/EFaturaEDM.svc").arg(test ? QStringLiteral("21ea") : QString()));
}

InvoiceConfig EDMIntegration::invoiceConfig(InvoiceDest dest) const
{
    return destination(dest, QStringLiteral("LoadInvoiceRequest"), QStringLiteral("SendInvoiceRequest"));
}

QString EDMIntegration::getSoapAction(InvoiceAction action, InvoiceDest dest) const
{
    switch (action) {
    case InvoiceAction::Send:
        return invoiceConfig(dest).request;
    case InvoiceAction::SendDraft:
        return QStringLiteral("SendInvoiceRequest");
    case InvoiceAction::CancelDraft:
        return QStringLiteral("CancelInvoiceRequest");
    case InvoiceAction::QueryStatus:
        return QStringLiteral("GetInvoiceRequest");
    default:
        return QStringLiteral("LoadInvoiceRequest");
    }
}

QString EDMIntegration::rowRequest(InvoiceAction action) const
{
    // Rows ask for the status alone, not for the whole invoice.
    return action == InvoiceAction::QueryStatus ? QStringLiteral("GetInvoiceStatusRequest") : actionRequest(action);
}

QString EDMIntegration::partsRequest(const QString &requestName, const QList<QString> &parts) const
{
    return envelope(requestName, header() + parts.join(QString()));
}

QString EDMIntegration::withSession(const QString &body) const
{
    static const QRegularExpression element(QStringLiteral("<SESSION_ID>[^<]*</SESSION_ID>"));
    const QRegularExpressionMatch m = element.match(body);
    if (!m.hasMatch())
        return body;
    QString out = body;
    return out.replace(m.capturedStart(), m.capturedLength(),
                       xmlutil::element(QStringLiteral("SESSION_ID"), sessionId));
}

void EDMIntegration::post(IntegratorCall *call, const QString &name, const QString &body, Then<ReplyData> next) const
{
    // Without a session the service would refuse: log in first. When that fails the request
    // still goes out, and the service's answer says why.
    const bool first = sessionId == QLatin1String("0");
    auto attempt = [this, call, name, body, next, first](const bool &) {
        send(call, name, withSession(body), [this, call, name, body, next, first](const ReplyData &reply) {
            if (first || !user || call->aborted() || !sessionRefused(reply)) {
                next(reply);
                return;
            }
            qCDebug(lcInvoice) << "EDM no longer knows the session; logging in again for" << name;
            // The request goes out again either way; after a failed login its answer says why.
            login(call, *user, [this, call, name, body, next](const bool &) {
                send(call, name, withSession(body), next);
            });
        });
    };
    if (first && user)
        login(call, *user, attempt);
    else
        attempt(false);
}

void EDMIntegration::login(IntegratorCall *call, const User &account, Then<bool> next) const
{
    if (account.name.isEmpty() || account.pass.isEmpty()) {
        QTimer::singleShot(0, call, [next] { next(false); });
        return;
    }
    const QString content = header() + QStringLiteral("<USER_NAME xmlns=\"\">") + xmlutil::escape(account.name)
        + QStringLiteral("</USER_NAME><PASSWORD xmlns=\"\">") + xmlutil::escape(account.pass)
        + QStringLiteral("</PASSWORD>");
    send(call, QStringLiteral("LoginRequest"), envelope(QStringLiteral("LoginRequest"), content),
         [this, next](const ReplyData &reply) {
             if (reply.failed) {
                 qCDebug(lcInvoice) << "Failed to log in to EDM:" << reply.errorText;
                 next(false);
                 return;
             }
             QString session;
             QXmlStreamReader reader(reply.body);
             while (!reader.atEnd()) {
                 if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("SESSION_ID"))
                     session = reader.readElementText().trimmed();
             }
             if (reader.hasError() || session.isEmpty() || session == QLatin1String("0")) {
                 next(false);
                 return;
             }
             sessionId = session;
             next(true);
         });
}

IntegratorCall *EDMIntegration::login(const User &account, Then<bool> then)
{
    IntegratorCall *call = startCall();
    login(call, account, [call, then](const bool &ok) { call->finish([then, ok] { then(ok); }); });
    return call;
}

void EDMIntegration::testConnection(IntegratorCall *call, const User &account, Then<bool> next)
{
    login(call, account, next);
}

IntegratorCall *EDMIntegration::checkUser(const QString &identityNumber, Then<CheckUserResult> then)
{
    IntegratorCall *call = startCall();
    askRegistration(call, identityNumber,
                    [call, then](const CheckUserResult &r) { call->finish([then, r] { then(r); }); });
    return call;
}

namespace {

CheckUserResult readRegistration(const QByteArray &body)
{
    CheckUserResult result;
    QXmlStreamReader reader(body);
    int depth = 0;
    int userDepth = -1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (reader.name() == QLatin1String("USER")) {
                userDepth = depth;
                result.identifier.clear();
                result.alias.clear();
            } else if (userDepth > 0 && reader.name() == QLatin1String("IDENTIFIER") && result.identifier.isEmpty()) {
                result.identifier = reader.readElementText().trimmed();
                --depth;
            } else if (userDepth > 0 && reader.name() == QLatin1String("ALIAS") && !result.identifier.isEmpty()
                       && result.alias.isEmpty()) {
                result.alias = reader.readElementText().trimmed();
                --depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == userDepth) {
                userDepth = -1;
                if (!result.identifier.isEmpty() && !result.alias.isEmpty()) {
                    result.registered = true;
                    result.answered = true;
                    return result;
                }
            }
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return CheckUserResult();
    result.answered = true;
    return result;
}

} // namespace

void EDMIntegration::askRegistration(IntegratorCall *call, const QString &identityNumber,
                                     Then<CheckUserResult> next) const
{
    if (identityNumber.isEmpty()) {
        QTimer::singleShot(0, call, [next] { next(CheckUserResult()); });
        return;
    }
    const QString part = QStringLiteral("<USER xmlns=\"\">")
        + xmlutil::element(QStringLiteral("IDENTIFIER"), identityNumber) + QStringLiteral("</USER>");
    post(call, QStringLiteral("CheckUserRequest"), partsRequest(QStringLiteral("CheckUserRequest"), {part}),
         [next](const ReplyData &reply) {
             next(reply.failed || reply.body.isEmpty() ? CheckUserResult() : readRegistration(reply.body));
         });
}

void EDMIntegration::line(QXmlStreamWriter &w, const InvoiceInfo &info, const CheckUserResult &cu)
{
    w.writeStartElement(QStringLiteral("Invoice"));
    w.writeAttribute(QStringLiteral("xmlns"), soapns::ublInvoice);
    ubl::declare(w, {QLatin1String("cac"), QLatin1String("cbc"), QLatin1String("ds"), QLatin1String("ext"),
                     QLatin1String("xades"), QLatin1String("xsi")});
    w.writeAttribute(QStringLiteral("xsi:schemaLocation"),
                     QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:Invoice-2 UBL-Invoice-2.1.xsd"));
    // Registration decides the profile; the buyer's number alone decides how it is named.
    // The request asks the service to number the invoice; the ID only fills the slot.
    ubl::header(w, info, cu.registered ? QStringLiteral("TEMELFATURA") : QStringLiteral("EARSIVFATURA"),
                QStringLiteral("ABC2009123456789"),
                info.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : info.uuid);
    ubl::seller(w, info.company,
                {{QStringLiteral("MERSISNO"), info.company.MersisNo}, {QStringLiteral("TICARETSICILNO"), QString()}},
                false);
    ubl::buyer(w, info.customer, QStringLiteral("cbc:BuildingName"), false);
    ubl::amounts(w, info);
    w.writeEndElement();   // Invoice
}

QString EDMIntegration::xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos,
                           const QList<CheckUserResult> &buyers)
{
    if (infos.isEmpty() || buyers.size() != infos.size() || !buildable(infos))
        return QString();

    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("s:Envelope"));
    w.writeAttribute(QStringLiteral("xmlns:s"), soapns::envelope);
    w.writeStartElement(QStringLiteral("s:Body"));
    w.writeAttribute(QStringLiteral("xmlns:xsi"), soapns::xsi);
    w.writeAttribute(QStringLiteral("xmlns:xsd"), soapns::xsd);
    w.writeStartElement(config.request);
    w.writeAttribute(QStringLiteral("xmlns"), soapns::tempuri);

    w.writeStartElement(QStringLiteral("REQUEST_HEADER"));
    w.writeAttribute(QStringLiteral("xmlns"), QString());
    xmlutil::text(w, QStringLiteral("SESSION_ID"), sessionId);
    w.writeTextElement(QStringLiteral("ACTION_DATE"), today());
    w.writeTextElement(QStringLiteral("REASON"), QStringLiteral("E-fatura/E-Arşiv Testleri"));
    w.writeTextElement(QStringLiteral("APPLICATION_NAME"), QStringLiteral("KR CONNECTOR"));
    xmlutil::text(w, QStringLiteral("HOSTNAME"), hostLabel());
    w.writeTextElement(QStringLiteral("CHANNEL_NAME"), QStringLiteral("TEST"));
    w.writeEndElement();

    for (qsizetype i = 0; i < infos.size(); ++i) {
        const InvoiceInfo &info = infos.at(i);
        const CheckUserResult &cu = buyers.at(i);
        w.writeStartElement(QStringLiteral("INVOICE"));
        w.writeAttribute(QStringLiteral("xmlns"), QString());
        if (cu.registered) {
            w.writeStartElement(QStringLiteral("HEADER"));
            xmlutil::text(w, QStringLiteral("SENDER"), info.company.TaxNo);
            xmlutil::text(w, QStringLiteral("RECEIVER"), cu.identifier);
            xmlutil::text(w, QStringLiteral("TO"), cu.alias);
            w.writeEndElement();
        }
        QByteArray document;
        QXmlStreamWriter dw(&document);
        line(dw, info, cu);
        w.writeTextElement(QStringLiteral("CONTENT"), QString::fromLatin1(document.toBase64()));
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("GENERATEINVOICEIDONLOAD"));
    w.writeAttribute(QStringLiteral("xmlns"), QString());
    w.writeCharacters(QStringLiteral("true"));
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void EDMIntegration::readSent(QXmlStreamReader &reader, SendResult &result) const
{
    if (reader.name() == QLatin1String("RETURN_CODE")) {
        result.answered = true;
        result.success = reader.readElementText().trimmed() == QLatin1String("0");
    } else if (reader.name() == QLatin1String("INVOICE")) {
        const QString uuid = reader.attributes().value(QLatin1String("UUID")).toString().trimmed();
        const QString id = reader.attributes().value(QLatin1String("ID")).toString().trimmed();
        if (!uuid.isEmpty())
            result.ettnList.append(uuid);
        if (!id.isEmpty())
            result.invoiceNumbers.append(id);
    }
}

QString EDMIntegration::draftElement(const QString &uuid, const CheckUserResult &cu) const
{
    QString e = QStringLiteral("<INVOICE TRXID=\"0\" UUID=\"%1\" xmlns=\"\">").arg(xmlutil::escape(uuid));
    if (cu.registered) {
        e += QStringLiteral("<HEADER>") + xmlutil::element(QStringLiteral("SENDER"), user ? user->company.TaxNo : QString())
            + xmlutil::element(QStringLiteral("RECEIVER"), cu.identifier)
            + xmlutil::element(QStringLiteral("TO"), cu.alias) + QStringLiteral("</HEADER>");
    }
    return e + QStringLiteral("</INVOICE>");
}

void EDMIntegration::draftParts(IntegratorCall *call, const QList<DraftRef> &drafts, Then<QList<QString>> next)
{
    auto elements = std::make_shared<QList<QString>>();
    auto chain = std::make_shared<std::function<void()>>();
    *chain = [this, call, drafts, elements, next, weak = std::weak_ptr<std::function<void()>>(chain)] {
        const auto step = weak.lock();
        if (elements->size() == drafts.size()) {
            next(*elements);
            return;
        }
        const DraftRef &draft = drafts.at(elements->size());
        askRegistration(call, draft.ident ? identityText(draft.ident) : QString(),
                        [this, draft, elements, step](const CheckUserResult &cu) {
                            elements->append(draftElement(draft.draftId, cu));
                            (*step)();
                        });
    };
    (*chain)();
}

QString EDMIntegration::xml(InvoiceAction action, const QList<QString> &ettnList)
{
    if (ettnList.isEmpty())
        return QString();
    QString content;
    switch (action) {
    case InvoiceAction::SendDraft:
    case InvoiceAction::CancelDraft:
        for (const QString &ettn : ettnList)
            content += QStringLiteral("<INVOICE TRXID=\"0\" UUID=\"%1\" xmlns=\"\"></INVOICE>").arg(xmlutil::escape(ettn));
        break;
    case InvoiceAction::QueryStatus:
        content = QStringLiteral("<INVOICE_SEARCH_KEY xmlns=\"\">") + xmlutil::element(QStringLiteral("UUID"), ettnList.first())
            + QStringLiteral("<LIMIT>1</LIMIT></INVOICE_SEARCH_KEY><HEADER_ONLY xmlns=\"\">N</HEADER_ONLY>"
                             "<INVOICE_CONTENT_TYPE xmlns=\"\">HTML</INVOICE_CONTENT_TYPE>");
        break;
    default:
        return QString();
    }
    return envelope(getSoapAction(action, InvoiceDest::Draft), header() + content);
}

// The status is in "STATUS", a refusal in "ERROR_CODE". The action stops at the first
// error above 0; the row operation reads the whole answer and takes the last valid code.
Integration::Answer EDMIntegration::readStatus(const QByteArray &body) const
{
    Answer answer;
    ActionResult &result = answer.action;
    int firstError = 0;
    int lastError = 0;
    QString status;
    bool haveStatus = false;
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("ERROR_CODE")) {
            bool ok = false;
            const int code = reader.readElementText().trimmed().toInt(&ok);
            if (ok) {
                lastError = code;
                if (firstError == 0 && code > 0)
                    firstError = code;
            }
        } else if (reader.name() == QLatin1String("STATUS")) {
            status = reader.readElementText().trimmed();
            haveStatus = true;
        }
    }
    const bool malformed = reader.hasError();
    const auto processing = [](const QString &s) {
        return s.contains(QLatin1String("PROCESSING"), Qt::CaseInsensitive) ? 2000 : 0;
    };

    if (firstError != 0) {
        result.errorCode = QString::number(firstError);
        result.statusCode = firstError;
        result.message = QStringLiteral("Error code: %1").arg(firstError);
    } else if (malformed) {
        result.message = QStringLiteral("Malformed response from server");
    } else if (haveStatus) {
        result.success = true;
        result.statusCode = processing(status);
        result.message = QStringLiteral("Status: %1").arg(status);
    } else {
        result.message = QStringLiteral("Failed to parse query response");
    }

    if (!malformed)
        answer.rowStatus = lastError >= 1 ? lastError : haveStatus ? processing(status) : -1;
    return answer;
}

Integration::Answer EDMIntegration::readConfirmation(InvoiceAction action, const QByteArray &body) const
{
    Answer answer;
    ActionResult &result = answer.action;
    ErrorTexts errors(Qt::CaseSensitive);
    QString firstCode;
    bool sawCode = false;
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || errors.take(reader, result))
            continue;
        if (reader.name() == QLatin1String("RETURN_CODE")) {
            const QString code = reader.readElementText().trimmed();
            if (!sawCode)
                firstCode = code;
            sawCode = true;
            result.success = code == QLatin1String("0");
            if (!result.success) {
                result.errorCode = code;
                result.message = QStringLiteral("Failed: return code %1").arg(code);
            } else {
                result.message = action == InvoiceAction::SendDraft ? QStringLiteral("Draft sent successfully")
                                                                    : QStringLiteral("Draft cancelled successfully");
            }
        }
    }
    // The rows count the first code, the action the last.
    answer.rowConfirmed = !reader.hasError() && sawCode && firstCode == QLatin1String("0");
    errors.finish(reader, result);
    return answer;
}

void EDMIntegration::findDocument(IntegratorCall *call, const QString &ettn, Then<Found> next) const
{
    const QString request = const_cast<EDMIntegration *>(this)->xml(InvoiceAction::QueryStatus, {ettn});
    post(call, actionRequest(InvoiceAction::QueryStatus), request, [ettn, next](const ReplyData &reply) {
        Found found;
        if (!reply.usable()) {
            next(found);
            return;
        }
        // An answer that returns success and no invoice of this ETTN says there is none.
        bool returned = false;
        bool exists = false;
        QXmlStreamReader reader(reply.body);
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("RETURN_CODE")) {
                returned = reader.readElementText().trimmed() == QLatin1String("0");
            } else if (reader.name() == QLatin1String("INVOICE")
                       && reader.attributes().value(QLatin1String("UUID")).trimmed() == ettn) {
                exists = true;
                found.invoiceNo = reader.attributes().value(QLatin1String("ID")).toString().trimmed();
            }
        }
        if (!reader.hasError() && (exists || returned))
            found.state = exists ? Found::Exists : Found::Absent;
        next(found);
    });
}
