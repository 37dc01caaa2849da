#pragma once

// What the invoice tests check of a UBL-TR document beyond the schemas: that its amounts
// agree with each other, and the standalone invoice the Uyumsoft service makes of the one
// it receives inside its request.

#include "invoice/soapnamespaces.h"

#include <QByteArray>
#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace docs {

inline QDomElement child(const QDomElement &e, const QString &localName)
{
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.localName() == localName)
            return c;
    }
    return {};
}

inline QList<QDomElement> children(const QDomElement &e, const QString &localName)
{
    QList<QDomElement> out;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.localName() == localName)
            out.append(c);
    }
    return out;
}

// An amount as kuruş, a quantity as hundredths: a decimal with at most two places; -1 for
// anything else (which the totals below would have to round).
inline qint64 hundredths(const QDomElement &e)
{
    static const QRegularExpression decimal(QStringLiteral("^(\\d+)(?:\\.(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = decimal.match(e.text().trimmed());
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toLongLong() * 100 + m.captured(2).leftJustified(2, QLatin1Char('0')).toLongLong();
}

// The disagreements between the amounts of an invoice: lines against totals, tax against
// its base and percent, quantity times price against the line amount. Empty when they agree.
inline QStringList totalsDisagree(const QByteArray &document)
{
    QDomDocument doc;
    if (!doc.setContent(document, true))
        return {QStringLiteral("not well-formed XML")};
    const QDomElement root = doc.documentElement();
    QStringList out;
    const auto expect = [&out](const QString &what, qint64 actual, qint64 expected) {
        if (actual != expected)
            out.append(QStringLiteral("%1 is %2, not %3").arg(what).arg(actual).arg(expected));
    };

    // Tax of one TaxTotal: its subtotals add up, each is its percent of its base.
    const auto taxOf = [&](const QDomElement &total, const QString &where, qint64 base) {
        const qint64 amount = hundredths(child(total, QStringLiteral("TaxAmount")));
        qint64 sum = 0;
        for (const QDomElement &sub : children(total, QStringLiteral("TaxSubtotal"))) {
            const qint64 tax = hundredths(child(sub, QStringLiteral("TaxAmount")));
            const double percent = child(sub, QStringLiteral("Percent")).text().toDouble();
            const QDomElement taxable = child(sub, QStringLiteral("TaxableAmount"));
            const qint64 subBase = taxable.isNull() ? base : hundredths(taxable);
            if (base >= 0)
                expect(where + QStringLiteral(" taxable amount"), subBase, base);
            // Half a kuruş either way: the tax is rounded to the kuruş. A document total
            // without its base is checked against the lines' tax below.
            if (subBase >= 0 && std::abs(double(tax) - double(subBase) * percent / 100.0) > 0.5)
                out.append(
                    QStringLiteral("%1 tax %2 is not %3% of %4").arg(where).arg(tax).arg(percent).arg(subBase));
            sum += tax;
        }
        expect(where + QStringLiteral(" tax total"), amount, sum);
        return amount;
    };

    qint64 lines = 0;
    qint64 lineTax = 0;
    for (const QDomElement &line : children(root, QStringLiteral("InvoiceLine"))) {
        const QString where = QStringLiteral("line ") + child(line, QStringLiteral("ID")).text();
        const qint64 amount = hundredths(child(line, QStringLiteral("LineExtensionAmount")));
        const qint64 quantity = hundredths(child(line, QStringLiteral("InvoicedQuantity")));
        const qint64 price = hundredths(child(child(line, QStringLiteral("Price")), QStringLiteral("PriceAmount")));
        // The unit price is rounded to the kuruş: half a kuruş per unit either way.
        if (quantity <= 0 || price < 0
            || std::llabs(quantity * price - amount * 100) > 50 * std::max<qint64>(quantity / 100, 1) + 100)
            out.append(QStringLiteral("%1: %2 x %3 is not %4").arg(where).arg(quantity).arg(price).arg(amount));
        for (const QDomElement &total : children(line, QStringLiteral("TaxTotal")))
            lineTax += taxOf(total, where, amount);
        lines += amount;
    }

    qint64 documentTax = 0;
    for (const QDomElement &total : children(root, QStringLiteral("TaxTotal")))
        documentTax += taxOf(total, QStringLiteral("document"), -1);
    expect(QStringLiteral("document tax"), documentTax, lineTax);

    const QDomElement sums = child(root, QStringLiteral("LegalMonetaryTotal"));
    const qint64 net = hundredths(child(sums, QStringLiteral("LineExtensionAmount")));
    const qint64 exclusive = hundredths(child(sums, QStringLiteral("TaxExclusiveAmount")));
    const qint64 inclusive = hundredths(child(sums, QStringLiteral("TaxInclusiveAmount")));
    const QDomElement allowance = child(sums, QStringLiteral("AllowanceTotalAmount"));
    const qint64 payable = hundredths(child(sums, QStringLiteral("PayableAmount")));
    expect(QStringLiteral("LineExtensionAmount"), net, lines);
    expect(QStringLiteral("TaxExclusiveAmount"), exclusive, net);
    expect(QStringLiteral("TaxInclusiveAmount"), inclusive, exclusive + documentTax);
    expect(QStringLiteral("PayableAmount"), payable, inclusive - (allowance.isNull() ? 0 : hundredths(allowance)));
    return out;
}

// The invoices of a Uyumsoft request (or of one "InvoiceInfo" element) as the service issues
// them: the "Invoice" element as a UBL invoice, numbered and given its ETTN by the service,
// which the client leaves to it.
inline QList<QByteArray> issuedByUyumsoft(const QByteArray &request)
{
    QList<QByteArray> out;
    QXmlStreamReader reader(request);
    QString parent;
    int number = 1;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() != QLatin1String("Invoice") || parent != QLatin1String("InvoiceInfo")) {
            parent = reader.name().toString();
            continue;
        }
        QByteArray document;
        QXmlStreamWriter w(&document);
        w.writeStartDocument();
        w.writeDefaultNamespace(soapns::ublInvoice);
        w.writeStartElement(soapns::ublInvoice, QStringLiteral("Invoice"));
        for (const QXmlStreamNamespaceDeclaration &d : reader.namespaceDeclarations())
            w.writeNamespace(d.namespaceUri().toString(), d.prefix().toString());
        const int year = QDate::currentDate().year();
        int depth = 1;
        while (depth > 0 && !reader.atEnd()) {
            reader.readNext();
            if (reader.isStartElement())
                ++depth;
            if (reader.isEndElement() && --depth == 0)
                break;
            w.writeCurrentToken(reader);
            if (depth == 1 && reader.isEndElement() && reader.name() == QLatin1String("ProfileID"))
                w.writeTextElement(soapns::cbc, QStringLiteral("ID"),
                                   QStringLiteral("UYM%1%2").arg(year).arg(number, 9, 10, QLatin1Char('0')));
            if (depth == 1 && reader.isEndElement() && reader.name() == QLatin1String("CopyIndicator"))
                w.writeTextElement(soapns::cbc, QStringLiteral("UUID"),
                                   QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
        }
        w.writeEndDocument();
        out.append(document);
        parent.clear();
        ++number;
    }
    return out;
}

} // namespace docs
