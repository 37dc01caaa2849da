#include "ubl.h"

#include "integration.h"
#include "soapnamespaces.h"
#include "xmlutil.h"

#include "records/row.h"

#include <QTime>
#include <QXmlStreamWriter>

namespace ubl {

namespace {

const qint64 firstPersonalNumber = 10000000000LL;

void amount(QXmlStreamWriter &w, const QString &name, const QString &value)
{
    xmlutil::text(w, name, QStringLiteral("currencyID"), QStringLiteral("TRY"), value);
}

void kdvScheme(QXmlStreamWriter &w)
{
    w.writeStartElement(QStringLiteral("cac:TaxScheme"));
    w.writeTextElement(QStringLiteral("cbc:Name"), QStringLiteral("KDV"));
    w.writeTextElement(QStringLiteral("cbc:TaxTypeCode"), QStringLiteral("0015"));
    w.writeEndElement();
}

// The gold: exempt under code 805, its whole amount the base of a zero tax.
void exemptTaxTotal(QXmlStreamWriter &w, const InvoiceInfo &info)
{
    const QString zero = QStringLiteral("0");
    w.writeStartElement(QStringLiteral("cac:TaxTotal"));
    amount(w, QStringLiteral("cbc:TaxAmount"), zero);
    w.writeStartElement(QStringLiteral("cac:TaxSubtotal"));
    amount(w, QStringLiteral("cbc:TaxableAmount"), info.productPrice());
    amount(w, QStringLiteral("cbc:TaxAmount"), zero);
    w.writeTextElement(QStringLiteral("cbc:Percent"), zero);
    w.writeStartElement(QStringLiteral("cac:TaxCategory"));
    w.writeTextElement(QStringLiteral("cbc:TaxExemptionReasonCode"), QStringLiteral("805"));
    w.writeTextElement(QStringLiteral("cbc:TaxExemptionReason"),
                       QStringLiteral("805 Altından mamül veya altın ihtiva eden ziynet eşyaları ile sikke "
                                      "altınların teslim ve ithali"));
    kdvScheme(w);
    w.writeEndElement();   // TaxCategory
    w.writeEndElement();   // TaxSubtotal
    w.writeEndElement();   // TaxTotal
}

// The labour: VAT at the ratio the amounts were computed with.
void laborTaxTotal(QXmlStreamWriter &w, const InvoiceInfo &info)
{
    w.writeStartElement(QStringLiteral("cac:TaxTotal"));
    amount(w, QStringLiteral("cbc:TaxAmount"), info.laborTax());
    w.writeStartElement(QStringLiteral("cac:TaxSubtotal"));
    amount(w, QStringLiteral("cbc:TaxableAmount"), info.laborPrice());
    amount(w, QStringLiteral("cbc:TaxAmount"), info.laborTax());
    w.writeTextElement(QStringLiteral("cbc:Percent"), percent(info.taxratio));
    w.writeStartElement(QStringLiteral("cac:TaxCategory"));
    kdvScheme(w);
    w.writeEndElement();   // TaxCategory
    w.writeEndElement();   // TaxSubtotal
    w.writeEndElement();   // TaxTotal
}

void invoiceLine(QXmlStreamWriter &w, const InvoiceInfo &info, int id, const QString &total, bool gold,
                 const QString &itemName, const QString &unitPrice)
{
    w.writeStartElement(QStringLiteral("cac:InvoiceLine"));
    w.writeTextElement(QStringLiteral("cbc:ID"), QString::number(id));
    xmlutil::text(w, QStringLiteral("cbc:InvoicedQuantity"), QStringLiteral("unitCode"), info.unitCode(),
                  info.amount());
    amount(w, QStringLiteral("cbc:LineExtensionAmount"), total);
    if (gold)
        exemptTaxTotal(w, info);
    else
        laborTaxTotal(w, info);
    w.writeStartElement(QStringLiteral("cac:Item"));
    xmlutil::text(w, QStringLiteral("cbc:Name"), itemName);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("cac:Price"));
    amount(w, QStringLiteral("cbc:PriceAmount"), unitPrice);
    w.writeEndElement();
    w.writeEndElement();   // InvoiceLine
}

// Lines before taxes and the taxes make the total: what is paid is what the lines and the
// VAT on them come to.
void monetaryTotal(QXmlStreamWriter &w, const InvoiceInfo &info)
{
    w.writeStartElement(QStringLiteral("cac:LegalMonetaryTotal"));
    amount(w, QStringLiteral("cbc:LineExtensionAmount"), info.netPrice());
    amount(w, QStringLiteral("cbc:TaxExclusiveAmount"), info.netPrice());
    amount(w, QStringLiteral("cbc:TaxInclusiveAmount"), info.price());
    amount(w, QStringLiteral("cbc:AllowanceTotalAmount"), QStringLiteral("0"));
    amount(w, QStringLiteral("cbc:PayableAmount"), info.price());
    w.writeEndElement();
}

void identification(QXmlStreamWriter &w, const QString &scheme, const QString &value)
{
    w.writeStartElement(QStringLiteral("cac:PartyIdentification"));
    xmlutil::text(w, QStringLiteral("cbc:ID"), QStringLiteral("schemeID"), scheme, value);
    w.writeEndElement();
}

void partyName(QXmlStreamWriter &w, const QString &name)
{
    w.writeStartElement(QStringLiteral("cac:PartyName"));
    xmlutil::text(w, QStringLiteral("cbc:Name"), name);
    w.writeEndElement();
}

void postalAddress(QXmlStreamWriter &w, const QString &streetElement, const QString &street, const QString &district,
                   const QString &city, const QString &countryName)
{
    w.writeStartElement(QStringLiteral("cac:PostalAddress"));
    xmlutil::text(w, streetElement, street);
    xmlutil::text(w, QStringLiteral("cbc:CitySubdivisionName"), district);
    xmlutil::text(w, QStringLiteral("cbc:CityName"), city);
    w.writeStartElement(QStringLiteral("cac:Country"));
    xmlutil::text(w, QStringLiteral("cbc:Name"), countryName);
    w.writeEndElement();
    w.writeEndElement();
}

// "cac:TaxScheme" of a party with the tax office as its name.
void partyTaxScheme(QXmlStreamWriter &w, const QString &taxOffice)
{
    w.writeStartElement(QStringLiteral("cac:PartyTaxScheme"));
    w.writeStartElement(QStringLiteral("cac:TaxScheme"));
    xmlutil::text(w, QStringLiteral("cbc:Name"), taxOffice);
    w.writeEndElement();
    w.writeEndElement();
}

void person(QXmlStreamWriter &w, const QString &first, const QString &family)
{
    w.writeStartElement(QStringLiteral("cac:Person"));
    xmlutil::text(w, QStringLiteral("cbc:FirstName"), first);
    xmlutil::text(w, QStringLiteral("cbc:FamilyName"), family);
    w.writeEndElement();
}

} // namespace

QString scheme(qint64 ident)
{
    return ident < firstPersonalNumber ? QStringLiteral("VKN") : QStringLiteral("TCKN");
}

qint64 sellerIdent(const CompanySettings &seller)
{
    const QString text = seller.TaxNo.trimmed();
    bool ok = text.size() == 10 || text.size() == 11;
    for (const QChar c : text)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return ok ? text.toLongLong() : 0;
}

PersonName splitName(const QString &name)
{
    QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    PersonName n;
    if (words.size() >= 2)
        n.family = words.takeLast();
    n.first = words.join(QLatin1Char(' '));
    return n;
}

void declare(QXmlStreamWriter &w, const QList<QLatin1String> &prefixes)
{
    static const QList<std::pair<QLatin1String, QLatin1String>> known{
        {QLatin1String("cac"), soapns::cac}, {QLatin1String("cbc"), soapns::cbc},
        {QLatin1String("ds"), soapns::ds},   {QLatin1String("ext"), soapns::ext},
        {QLatin1String("xades"), soapns::xades}, {QLatin1String("xsi"), soapns::xsi}};
    for (const QLatin1String prefix : prefixes) {
        for (const auto &[name, uri] : known) {
            if (name == prefix)
                w.writeAttribute(QStringLiteral("xmlns:") + prefix, uri);
        }
    }
}

int lineCount(const InvoiceInfo &info)
{
    return info.carat.pp >= 1 ? 2 : 1;
}

QString issueTime()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString percent(const Ratio &ratio)
{
    if (ratio.den == 0)
        return QStringLiteral("0");
    const qint64 hundredths = ratio.num * 10000 / ratio.den;
    QString text = QString::number(hundredths / 100);
    if (hundredths % 100 != 0) {
        text += QLatin1Char('.') + QString::number(hundredths % 100).rightJustified(2, QLatin1Char('0'));
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
    }
    return text;
}

void header(QXmlStreamWriter &w, const InvoiceInfo &info, const QString &profile, const QString &id,
            const QString &uuid)
{
    w.writeTextElement(QStringLiteral("cbc:UBLVersionID"), QStringLiteral("2.1"));
    w.writeTextElement(QStringLiteral("cbc:CustomizationID"), QStringLiteral("TR1.2"));
    w.writeTextElement(QStringLiteral("cbc:ProfileID"), profile);
    if (!id.isEmpty())
        w.writeTextElement(QStringLiteral("cbc:ID"), id);
    w.writeTextElement(QStringLiteral("cbc:CopyIndicator"), QStringLiteral("false"));
    if (!uuid.isEmpty())
        w.writeTextElement(QStringLiteral("cbc:UUID"), uuid);
    xmlutil::text(w, QStringLiteral("cbc:IssueDate"), info.date);
    w.writeTextElement(QStringLiteral("cbc:IssueTime"), issueTime());
    w.writeTextElement(QStringLiteral("cbc:InvoiceTypeCode"), QStringLiteral("OZELMATRAH"));
    xmlutil::text(w, QStringLiteral("cbc:Note"), Integration::ntot(info.price()));
    if (!info.description.isEmpty())
        xmlutil::text(w, QStringLiteral("cbc:Note"), info.description);
    w.writeTextElement(QStringLiteral("cbc:DocumentCurrencyCode"), QStringLiteral("TRY"));
    w.writeTextElement(QStringLiteral("cbc:LineCountNumeric"), QString::number(lineCount(info)));
}

void seller(QXmlStreamWriter &w, const CompanySettings &s, const Identifications &more, bool withPerson)
{
    const qint64 ident = sellerIdent(s);
    w.writeStartElement(QStringLiteral("cac:AccountingSupplierParty"));
    w.writeStartElement(QStringLiteral("cac:Party"));
    identification(w, scheme(ident), identityText(ident));
    for (const auto &[idScheme, value] : more)
        identification(w, idScheme, value);
    partyName(w, s.Company);
    postalAddress(w, QStringLiteral("cbc:StreetName"), s.Address, s.District, s.CityName, QStringLiteral("Türkiye"));
    partyTaxScheme(w, s.TaxOffice);
    if (withPerson || ident >= firstPersonalNumber)
        person(w, s.FirstName, s.LastName);
    w.writeEndElement();   // Party
    w.writeEndElement();   // AccountingSupplierParty
}

void buyer(QXmlStreamWriter &w, const CustomerInfo &b, const QString &streetElement, bool contact)
{
    const bool company = b.ident < firstPersonalNumber;
    w.writeStartElement(QStringLiteral("cac:AccountingCustomerParty"));
    w.writeStartElement(QStringLiteral("cac:Party"));
    identification(w, scheme(b.ident), identityText(b.ident));
    if (company)
        partyName(w, b.name.simplified());
    postalAddress(w, streetElement, b.address, b.district, b.city, b.country);
    partyTaxScheme(w, b.taxoffice);
    if (contact) {
        w.writeStartElement(QStringLiteral("cac:Contact"));
        xmlutil::text(w, QStringLiteral("cbc:Telephone"), b.phone);
        w.writeEndElement();
    }
    if (!company) {
        const PersonName name = splitName(b.name);
        person(w, name.first, name.family);
    }
    w.writeEndElement();   // Party
    w.writeEndElement();   // AccountingCustomerParty
}

void amounts(QXmlStreamWriter &w, const InvoiceInfo &info)
{
    exemptTaxTotal(w, info);
    laborTaxTotal(w, info);
    monetaryTotal(w, info);
    const int n = lineCount(info);
    if (n == 2)
        invoiceLine(w, info, 1, info.productPrice(), true, info.line.pname, info.rate());
    invoiceLine(w, info, n, info.laborPrice(), false, info.line.lname, info.laborUnit());
}

} // namespace ubl
