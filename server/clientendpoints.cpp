#include "clientendpoints.h"
#include "invoicejson.h"
#include "requestlimits.h"

#include "config/user.h"
#include "invoice/invoiceinfo.h"
#include "records/row.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString previewPage(const QJsonObject &row, User *user)
{
    InvoiceInfo info = invoiceInfoFromJson(row, user);
    // People read the preview: Turkish amounts, as the desktop shows them.
    info.locale = QLocale(QLocale::Turkish, QLocale::Turkey);
    return Invoice::html(info);
}

} // namespace

ApiAnswer invoicePreviews(User *user, const QByteArray &body)
{
    QJsonObject object;
    const QString errorWord = RequestLimits::requestObject(body, &object);
    if (!errorWord.isEmpty())
        return ApiAnswer::fail(400, errorWord);
    const QJsonArray rows = object.value("rows").toArray();
    if (rows.size() > RequestLimits::invoiceRows)
        return ApiAnswer::fail(400, QStringLiteral("TooManyRows"));
    QJsonArray pages;
    const auto add = [&](const QJsonObject &row) {
        pages.append(QJsonObject{{"id", row.value("id").toString()}, {"html", previewPage(row, user)}});
    };
    if (rows.isEmpty())
        add(object);
    for (const QJsonValue &row : rows)
        add(row.toObject());
    return ApiAnswer::ok(QJsonArray{QJsonObject{{"pages", pages}}});
}

ApiAnswer customerNames(User *user)
{
    QList<CustomerInfo> all = user->customers().getAllCustomers();
    std::sort(all.begin(), all.end(), [](const CustomerInfo &a, const CustomerInfo &b) { return a.name < b.name; });
    QJsonArray customers;
    for (const CustomerInfo &customer : std::as_const(all))
        customers.append(QJsonObject{{"ident", identityText(customer.ident)}, {"name", customer.name}});
    return ApiAnswer::ok(QJsonArray{QJsonObject{{"customers", customers}}});
}

QByteArray previewStyleSource()
{
    // The block is the same on every page: hash it once from an empty one.
    static const QByteArray source = [] {
        static const QRegularExpression style(QStringLiteral("<style[^>]*>(.*)</style>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = style.match(Invoice::html(InvoiceInfo()));
        if (!match.hasMatch())
            return QByteArray();
        const QByteArray digest = QCryptographicHash::hash(match.captured(1).toUtf8(), QCryptographicHash::Sha256);
        return "'sha256-" + digest.toBase64() + "'";
    }();
    return source;
}
