#include "uyumsoftintegration.h"
#include "invoicelog.h"

#include "replydata.h"
#include "soapnamespaces.h"
#include "ubl.h"
#include "xmlutil.h"

#include "config/user.h"
#include "records/row.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

struct Token
{
    QString created;
    QString expires;
    QString id;
};

Token newToken()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {now.toString(Qt::ISODateWithMs), now.addSecs(300).toString(Qt::ISODateWithMs),
            QStringLiteral("uuid-") + QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

bool isResult(QStringView name)
{
    return name.contains(QLatin1String("Result"), Qt::CaseInsensitive);
}

// The service spells the flag both ways, and not always in the same case.
bool readSuccess(const QXmlStreamAttributes &attributes, bool *success)
{
    for (const QXmlStreamAttribute &a : attributes) {
        const QStringView n = a.name();
        if (n.compare(QLatin1String("IsSucceded"), Qt::CaseInsensitive) == 0
            || n.compare(QLatin1String("IsSucceeded"), Qt::CaseInsensitive) == 0) {
            *success = a.value().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            return true;
        }
    }
    return false;
}

QString attributeIgnoringCase(const QXmlStreamAttributes &attributes, QLatin1String name, bool *present = nullptr)
{
    for (const QXmlStreamAttribute &a : attributes) {
        if (a.name().compare(name, Qt::CaseInsensitive) == 0) {
            if (present)
                *present = true;
            return a.value().toString();
        }
    }
    if (present)
        *present = false;
    return QString();
}

bool named(QStringView name, QLatin1String expected)
{
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace

UyumsoftIntegration::UyumsoftIntegration(User *user) : Integration(user) {}

QString UyumsoftIntegration::getSoapActionFromCmd(const QString &requestName) const
{
    return QLatin1Char('"') + soapns::uyumsoftAction + requestName + QLatin1Char('"');
}

QString UyumsoftIntegration::getUrl() const
{
    const bool test = user && user->name == QLatin1String("Uyumsoft");
    return serviceUrl(QStringLiteral("uyumsoft"), test, QStringLiteral("/Services/Integration"));
}

InvoiceConfig UyumsoftIntegration::invoiceConfig(InvoiceDest dest) const
{
    return destination(dest, QStringLiteral("SaveAsDraft"), QStringLiteral("SendInvoice"));
}

QString UyumsoftIntegration::actionRequest(InvoiceAction action) const
{
    switch (action) {
    case InvoiceAction::SendDraft:
        return QStringLiteral("SendDraft");
    case InvoiceAction::CancelDraft:
        return QStringLiteral("CancelDraft");
    case InvoiceAction::QueryStatus:
        return QStringLiteral("GetOutboxInvoiceView");
    case InvoiceAction::Pdf:
        return QStringLiteral("GetOutboxInvoicePdf");
    default:
        return QString();
    }
}

QString UyumsoftIntegration::getSoapAction(InvoiceAction action, InvoiceDest dest) const
{
    if (action == InvoiceAction::Send)
        return getSoapActionFromCmd(invoiceConfig(dest).request);
    const QString name = actionRequest(action);
    return getSoapActionFromCmd(name.isEmpty() ? QStringLiteral("SaveAsDraft") : name);
}

QString UyumsoftIntegration::envelope(const QString &requestName, const QString &account, const QString &password,
                                      const QString &content)
{
    const Token t = newToken();
    return QStringLiteral("<s:Envelope xmlns:s=\"%1\" xmlns:u=\"%2\"><s:Header>"
                          "<o:Security s:mustUnderstand=\"1\" xmlns:o=\"%3\">"
                          "<u:Timestamp u:Id=\"_0\"><u:Created>%4</u:Created><u:Expires>%5</u:Expires></u:Timestamp>"
                          "<o:UsernameToken u:Id=\"%6\"><o:Username>%7</o:Username>"
                          "<o:Password Type=\"%8\">%9</o:Password></o:UsernameToken></o:Security></s:Header>")
               .arg(soapns::envelope, soapns::wsu, soapns::wsse, t.created, t.expires, t.id, xmlutil::escape(account),
                    soapns::passwordText, xmlutil::escape(password))
        + QStringLiteral("<s:Body xmlns:xsi=\"%1\" xmlns:xsd=\"%2\"><%3 xmlns=\"%4\">")
              .arg(soapns::xsi, soapns::xsd, requestName, soapns::tempuri)
        + content + QStringLiteral("</%1></s:Body></s:Envelope>").arg(requestName);
}

QString UyumsoftIntegration::partsEnvelope(const QString &name, const QString &account, const QString &password,
                                          const QList<QString> &parts)
{
    if (account.isEmpty() || password.isEmpty())
        return QString();
    const QString content = parts.isEmpty()
        ? QString()
        : QStringLiteral("<invoiceIds>") + parts.join(QString()) + QStringLiteral("</invoiceIds>");
    return envelope(name, account, password, content);
}

QString UyumsoftIntegration::partsRequest(const QString &requestName, const QList<QString> &parts) const
{
    return user ? partsEnvelope(requestName, user->name, user->pass, parts) : QString();
}

void UyumsoftIntegration::draftParts(IntegratorCall *call, const QList<DraftRef> &drafts, Then<QList<QString>> next)
{
    QList<QString> nodes;
    for (const DraftRef &draft : drafts)
        nodes.append(xmlutil::element(QStringLiteral("string"), draft.draftId));
    QTimer::singleShot(0, call, [next, nodes] { next(nodes); });
}

void UyumsoftIntegration::testConnection(IntegratorCall *call, const User &account, Then<bool> next)
{
    const QString request = partsEnvelope(QStringLiteral("TestConnection"), account.name, account.pass, {});
    if (request.isEmpty()) {
        QTimer::singleShot(0, call, [next] { next(false); });
        return;
    }
    post(call, QStringLiteral("TestConnection"), request, [next](const ReplyData &reply) {
        if (reply.failed) {
            next(false);
            return;
        }
        // An answer that says so itself is a failed test too.
        bool success = true;
        QXmlStreamReader reader(reply.body);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && isResult(reader.name()))
                readSuccess(reader.attributes(), &success);
        }
        next(success);
    });
}

QString UyumsoftIntegration::profile(qint64 ident)
{
    // The service is not asked whether the buyer is a registered e-invoice user: a company
    // is sent as an e-invoice, a person (almost never registered) as an e-archive invoice.
    return ubl::scheme(ident) == QLatin1String("VKN") ? QStringLiteral("TEMELFATURA") : QStringLiteral("EARSIVFATURA");
}

void UyumsoftIntegration::line(QXmlStreamWriter &w, const InvoiceInfo &info)
{
    const CompanySettings &seller = info.company;
    w.writeStartElement(QStringLiteral("InvoiceInfo"));
    // The invoice stays in the request's namespace, as the service's contract has it; the
    // service numbers it and gives it its ETTN.
    w.writeStartElement(QStringLiteral("Invoice"));
    ubl::declare(w, {QLatin1String("ds"), QLatin1String("ext"), QLatin1String("xsi"), QLatin1String("xades"),
                     QLatin1String("cac"), QLatin1String("cbc")});
    ubl::header(w, info, profile(info.customer.ident), QString(), QString());
    ubl::seller(w, seller,
                {{QStringLiteral("MERSISNO"), seller.MersisNo},
                 {QStringLiteral("HIZMETNO"), QString()},
                 {QStringLiteral("TICARETSICILNO"), seller.SicilNo}},
                true);
    ubl::buyer(w, info.customer, QStringLiteral("cbc:StreetName"), true);
    ubl::amounts(w, info);
    w.writeEndElement();   // Invoice
    w.writeEndElement();   // InvoiceInfo
}

QString UyumsoftIntegration::xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos,
                                const QList<CheckUserResult> &)
{
    if (infos.isEmpty() || !buildable(infos))
        return QString();
    const InvoiceInfo &first = infos.first();
    const Token t = newToken();
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("s:Envelope"));
    w.writeAttribute(QStringLiteral("xmlns:s"), soapns::envelope);
    w.writeAttribute(QStringLiteral("xmlns:u"), soapns::wsu);
    w.writeStartElement(QStringLiteral("s:Header"));
    w.writeStartElement(QStringLiteral("o:Security"));
    w.writeAttribute(QStringLiteral("s:mustUnderstand"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("xmlns:o"), soapns::wsse);
    w.writeStartElement(QStringLiteral("u:Timestamp"));
    w.writeAttribute(QStringLiteral("u:Id"), QStringLiteral("_0"));
    w.writeTextElement(QStringLiteral("u:Created"), t.created);
    w.writeTextElement(QStringLiteral("u:Expires"), t.expires);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("o:UsernameToken"));
    w.writeAttribute(QStringLiteral("u:Id"), t.id);
    xmlutil::text(w, QStringLiteral("o:Username"), first.userName);
    xmlutil::text(w, QStringLiteral("o:Password"), QStringLiteral("Type"), soapns::passwordText, first.password);
    w.writeEndElement();   // UsernameToken
    w.writeEndElement();   // Security
    w.writeEndElement();   // Header
    w.writeStartElement(QStringLiteral("s:Body"));
    w.writeAttribute(QStringLiteral("xmlns:xsi"), soapns::xsi);
    w.writeAttribute(QStringLiteral("xmlns:xsd"), soapns::xsd);
    w.writeStartElement(config.request);
    w.writeAttribute(QStringLiteral("xmlns"), soapns::tempuri);
    w.writeStartElement(QStringLiteral("invoices"));
    for (const InvoiceInfo &info : infos)
        line(w, info);
    w.writeEndDocument();
    return out;
}

void UyumsoftIntegration::readSent(QXmlStreamReader &reader, SendResult &result) const
{
    const QXmlStreamAttributes attributes = reader.attributes();
    if (isResult(reader.name())) {
        result.answered = readSuccess(attributes, &result.success) || result.answered;
    } else if (named(reader.name(), QLatin1String("Value"))) {
        const QString id = attributes.value(QLatin1String("Id")).toString().trimmed();
        const QString number = attributes.value(QLatin1String("Number")).toString().trimmed();
        if (!id.isEmpty())
            result.ettnList.append(id);
        if (!number.isEmpty())
            result.invoiceNumbers.append(number);
    }
}

// The status is the "StatusCode" of a value of the result. The row operation takes the last
// valid code anywhere in a successful answer; the action the codes after a result element.
Integration::Answer UyumsoftIntegration::readStatus(const QByteArray &body) const
{
    Answer answer;
    ActionResult &result = answer.action;
    bool sawResult = false;
    int rowCode = -1;
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isResult(reader.name())) {
            sawResult = true;
            readSuccess(reader.attributes(), &result.success);
        } else if (named(reader.name(), QLatin1String("Value"))) {
            bool present = false;
            const QString code = attributeIgnoringCase(reader.attributes(), QLatin1String("StatusCode"), &present);
            if (!present)
                continue;
            bool ok = false;
            const int value = code.trimmed().toInt(&ok);
            if (ok)
                rowCode = value;
            if (sawResult) {
                result.statusCode = ok ? value : 0;
                if (ok && value >= 0)
                    result.message = QStringLiteral("Status code: %1").arg(value);
            }
        }
    }
    if (reader.hasError()) {
        result.success = false;
        result.message = QStringLiteral("Malformed response from server");
    } else if (!sawResult) {
        result.message = QStringLiteral("Failed to parse query response");
    } else if (result.message.isEmpty()) {
        result.message = result.success ? QStringLiteral("OK") : QStringLiteral("Failed to parse query response");
    }
    answer.rowStatus = result.success && rowCode >= 0 ? rowCode : -1;
    return answer;
}

Integration::Answer UyumsoftIntegration::readConfirmation(InvoiceAction action, const QByteArray &body) const
{
    Answer answer;
    ActionResult &result = answer.action;
    ErrorTexts errors(Qt::CaseInsensitive);
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || errors.take(reader, result))
            continue;
        if (isResult(reader.name())) {
            readSuccess(reader.attributes(), &result.success);
            switch (action) {
            case InvoiceAction::SendDraft:
                result.message = result.success ? QStringLiteral("Draft sent successfully")
                                                : QStringLiteral("Failed to send draft");
                break;
            case InvoiceAction::CancelDraft:
                result.message = result.success ? QStringLiteral("Draft cancelled successfully")
                                                : QStringLiteral("Failed to cancel draft");
                break;
            default:
                result.message = result.success ? QStringLiteral("PDF fetched successfully")
                                                : QStringLiteral("Failed to fetch PDF");
                break;
            }
        }
    }
    errors.finish(reader, result);
    answer.rowConfirmed = result.success;
    return answer;
}

QString UyumsoftIntegration::xml(InvoiceAction action, const QList<QString> &ettnList)
{
    const QString name = actionRequest(action);
    if (ettnList.isEmpty() || !user || user->name.isEmpty() || user->pass.isEmpty() || name.isEmpty())
        return QString();
    QString items;
    for (const QString &ettn : ettnList)
        items += xmlutil::element(QStringLiteral("string"), ettn);
    const bool single = action == InvoiceAction::QueryStatus || action == InvoiceAction::Pdf;
    const QString content = QStringLiteral("<%1>%2</%1>")
                                .arg(single ? QStringLiteral("invoiceId") : QStringLiteral("invoiceIds"), items);
    return envelope(name, user->name, user->pass, content);
}
