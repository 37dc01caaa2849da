#pragma once

// The UBL-TR invoice document: what both integrators write the same way, in the order of
// the UBL 2.1 schema. The clients add their wrapper, profile and the few parts they want
// differently.

#include "pricing/ratio.h"

#include <QList>
#include <QString>

#include <utility>

class QXmlStreamWriter;
struct CompanySettings;
struct CustomerInfo;
struct InvoiceInfo;

namespace ubl {

// A party is identified by its number: "VKN" for a tax number of up to ten digits, "TCKN"
// for an eleven-digit personal number. It is written as identityText() writes it.
QString scheme(qint64 ident);
// The seller's tax number from the settings (ten digits, or eleven for a personal number);
// 0 when it is none.
qint64 sellerIdent(const CompanySettings &seller);

struct PersonName
{
    QString first;
    QString family;
};
// The last word is the family name, the words before it the first name; blanks between
// words count once.
PersonName splitName(const QString &name);

// Declares these prefixes ("cac", "cbc", "ds", "ext", "xades", "xsi") on the element just
// started, in this order.
void declare(QXmlStreamWriter &w, const QList<QLatin1String> &prefixes);

// 2 with a gold line, 1 for labour only.
int lineCount(const InvoiceInfo &info);
QString issueTime();
// The VAT ratio as a percent: "20", or "12.5".
QString percent(const Ratio &ratio);

// The versions, the profile, the invoice number and ETTN (each left out when empty: the
// service assigns it), date and time, type, notes, currency and line count.
void header(QXmlStreamWriter &w, const InvoiceInfo &info, const QString &profile, const QString &id,
            const QString &uuid);
// Identifications of the seller after its VKN or TCKN, as (scheme, value).
using Identifications = QList<std::pair<QString, QString>>;
// The seller; a seller with a personal number always names its person, person names it
// in any case.
void seller(QXmlStreamWriter &w, const CompanySettings &seller, const Identifications &more, bool person);
// The buyer: a company by its name, a person by first and family name. The services want
// the street under different element names; contact adds the buyer's phone.
void buyer(QXmlStreamWriter &w, const CustomerInfo &buyer, const QString &streetElement, bool contact);
// The taxes, the totals and the lines.
void amounts(QXmlStreamWriter &w, const InvoiceInfo &info);

} // namespace ubl
