#include "lookup.h"

#include "config/turkish.h"
#include "config/user.h"

void lookUp(Row &row, const RateLookup &rateOf)
{
    row.rate = rateOf ? rateOf(row.date) : RateConfig();
    row.reset();
    User *user = row.user;
    if (!user || !user->config)
        return;
    qint64 n = row.ident();
    if (n == 0 && !row.firstName().isEmpty()) {
        const qint64 found = user->customers().findCustomerIdent(QString::fromLatin1(row.firstName()));
        if (found <= 0)
            return;
        row.setIdent(found);
        n = found;
    }
    if ((isValidTaxNo(quint64(n)) || isValidNationalNo(quint64(n))) && row.firstName().isEmpty()) {
        const CustomerInfo customer = user->customers().getCustomer(n);
        if (customer.ident != 0 || !customer.name.isEmpty()) {
            QString name = customer.name;
            normalizeName(name);
            row.setName(name.toLatin1());
        }
    }
}

void lookUpRows(QList<Row> &rows, const RateLookup &rateOf)
{
    for (Row &row : rows)
        lookUp(row, rateOf);
}
