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

bool sessionRefused(QNetworkReply *reply)
{
    if (!reply || reply->error() == QNetworkReply::NoError || !reply->isOpen())
        return false;
    // Peeked: the caller still reads the whole answer.
    QXmlStreamReader reader(reply->peek(reply->bytesAvailable()));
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

QNetworkReply *EDMIntegration::postRequest(const char *name, QWidget *parent, QList<QString> parts) const
{
    const QString body = envelope(QString::fromLatin1(name), header() + parts.join(QString()));
    return postRequest(name, body, parent);
}

QNetworkReply *EDMIntegration::postParts(const QString &requestName, const QList<QString> &parts, QWidget *parent) const
{
    const QByteArray name = requestName.toLatin1();
    return postRequest(name.constData(), parent, parts);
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

QNetworkReply *EDMIntegration::postRequest(const char *name, const QString &body, QWidget *parent) const
{
    // Without a session the service would refuse: log in first. When that fails the request
    // still goes out, and the service's answer says why.
    const bool first = sessionId == QLatin1String("0");
    if (first && user)
        login(*user);
    QNetworkReply *reply = Integration::postRequest(name, withSession(body), parent);
    if (first || !user || !sessionRefused(reply))
        return reply;
    qCDebug(lcInvoice) << "EDM no longer knows the session; logging in again for" << name;
    // The login's wait deletes the first reply: the request goes out again either way, and
    // after a failed login its answer says why.
    login(*user);
    return Integration::postRequest(name, withSession(body), parent);
}

bool EDMIntegration::login(const User &account) const
{
    if (account.name.isEmpty() || account.pass.isEmpty())
        return false;
    const QString content = header() + QStringLiteral("<USER_NAME xmlns=\"\">") + xmlutil::escape(account.name)
        + QStringLiteral("</USER_NAME><PASSWORD xmlns=\"\">") + xmlutil::escape(account.pass)
        + QStringLiteral("</PASSWORD>");
    const ReplyData reply = ReplyData::from(
        Integration::postRequest("LoginRequest", envelope(QStringLiteral("LoginRequest"), content), nullptr));
    if (reply.failed) {
        qCDebug(lcInvoice) << "Failed to log in to EDM:" << reply.errorText;
        return false;
    }
    QString session;
    QXmlStreamReader reader(reply.body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("SESSION_ID"))
            session = reader.readElementText().trimmed();
    }
    if (reader.hasError() || session.isEmpty() || session == QLatin1String("0"))
        return false;
    sessionId = session;
    return true;
}

bool EDMIntegration::checkConnection(const User &account)
{
    return login(account);
}

CheckUserResult EDMIntegration::checkUser(const QString &identityNumber) const
{
    CheckUserResult result;
    if (identityNumber.isEmpty())
        return result;
    const QString part = QStringLiteral("<USER xmlns=\"\">") + xmlutil::element(QStringLiteral("IDENTIFIER"), identityNumber)
        + QStringLiteral("</USER>");
    const ReplyData reply = ReplyData::from(postRequest("CheckUserRequest", nullptr, {part}));
    if (reply.failed || reply.body.isEmpty())
        return result;
    QXmlStreamReader reader(reply.body);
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
                QStringLiteral("ABC2009123456789"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    ubl::seller(w, info.company,
                {{QStringLiteral("MERSISNO"), info.company.MersisNo}, {QStringLiteral("TICARETSICILNO"), QString()}},
                false);
    ubl::buyer(w, info.customer, QStringLiteral("cbc:BuildingName"), false);
    ubl::amounts(w, info);
    w.writeEndElement();   // Invoice
}

QString EDMIntegration::xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos)
{
    if (infos.isEmpty() || !buildable(infos))
        return QString();
    // Asked before the header is written: the first question logs in, and the header
    // carries that session.
    QList<CheckUserResult> buyers;
    for (const InvoiceInfo &info : infos) {
        buyers.append(checkUser(identityText(info.customer.ident)));
        // Without an answer the profile (e-invoice or e-archive) cannot be chosen.
        if (!buyers.last().answered) {
            qCDebug(lcInvoice) << "Failed to build the invoice request: no registration answer for" << info.customer.ident;
            return QString();
        }
    }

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

QList<QString> EDMIntegration::invoiceElements(const QList<int> &rowIndices)
{
    QList<QString> elements;
    for (const DraftRef &draft : drafts(rowIndices)) {
        const CheckUserResult cu = checkUser(draft.ident ? identityText(draft.ident) : QString());
        elements.append(draftElement(draft.draftId, cu));
    }
    return elements;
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
