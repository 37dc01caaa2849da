#include "invoicing.h"
#include "busydialog.h"

#include "config/invoicedlines.h"
#include "config/user.h"
#include "invoice/invoiceinfo.h"

#include <QCryptographicHash>
#include <QLocale>

namespace {

constexpr int info = 0;
constexpr int success = 1;
constexpr int warning = 2;
constexpr int error = 3;

QByteArray sha(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

} // namespace

QList<QByteArray> lineFingerprints(const Row &row)
{
    QList<QByteArray> result;
    // A merged row holds its lines one per text line; each line carries its date and amount.
    for (const QByteArray &line : row.raw.split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty())
            result.append(sha("line|" + text));
    }
    if (result.isEmpty())
        result.append(sha("row|" + row.date + '|' + QByteArray::number(row.price) + '|'
                          + QByteArray::number(row.ident()) + '|' + row.firstName()));
    return result;
}

void Invoicing::say(const QString &text, int type) const
{
    if (notify)
        notify(text, type);
}

std::shared_ptr<Integration> Invoicing::client()
{
    return Integration::of(&user);
}

QString Invoicing::prepare(const InvoiceConfig &config, const QList<int> &indices) const
{
    std::shared_ptr<Integration> integration = Integration::of(&user);
    if (!integration || indices.isEmpty())
        return QString();
    QList<InvoiceInfo> infos;
    for (int i : indices)
        infos.append(InvoiceInfo(&user, rows.at(i), QLocale::c()));
    QString document;
    waitFor(integration->prepare(config, infos, [&document](const QString &built) { document = built; }), parent);
    return document;
}

void Invoicing::remember(const QList<int> &indices, bool invoiced)
{
    bool stored = true;
    for (int i : indices) {
        const Row &row = rows.at(i);
        stored = invoicedlines::remember(db, user.uid, lineFingerprints(row), {row.draftId, row.invoiceNo, invoiced})
                 && stored;
    }
    if (!stored)
        say(QStringLiteral("Uyarı: Fatura kaydı veritabanına yazılamadı!"), warning);
}

void Invoicing::forget(const QList<int> &indices)
{
    for (int i : indices)
        invoicedlines::forget(db, user.uid, lineFingerprints(rows.at(i)));
}

bool Invoicing::dropInvoiced(QList<int> &indices)
{
    int dropped = 0;
    for (auto it = indices.begin(); it != indices.end();) {
        Row &row = rows[*it];
        bool ok = true;
        const QHash<QByteArray, InvoicedLine> known =
            invoicedlines::find(db, user.uid, lineFingerprints(row), &ok);
        if (!ok) {
            say(QStringLiteral("Fatura kayıtları okunamadı, gönderim yapılmadı!"), error);
            return false;
        }
        const auto invoiced = std::find_if(known.cbegin(), known.cend(), [](const InvoicedLine &l) { return l.invoiced; });
        if (invoiced == known.cend()) {
            ++it;
            continue;
        }
        row.draftId = invoiced->draftId;
        row.invoiceNo = invoiced->invoiceNo;
        row.invoiced = true;
        it = indices.erase(it);
        ++dropped;
    }
    if (dropped > 0)
        say(QStringLiteral("%1 adet ödeme daha önce faturalanmış, tekrar gönderilmedi.").arg(dropped), warning);
    return true;
}

int Invoicing::applyRemembered()
{
    int marked = 0;
    const QHash<QByteArray, InvoicedLine> stored = invoicedlines::all(db, user.uid);
    if (stored.isEmpty())
        return 0;
    for (Row &row : rows) {
        if (row.invoiced)
            continue;
        QList<InvoicedLine> known;
        for (const QByteArray &fp : lineFingerprints(row)) {
            if (const auto it = stored.constFind(fp); it != stored.cend())
                known.append(*it);
        }
        if (known.isEmpty())
            continue;
        // An issued line outweighs a draft of another line of the same row.
        InvoicedLine line = known.first();
        for (const InvoicedLine &l : std::as_const(known)) {
            if (l.invoiced)
                line = l;
        }
        row.draftId = line.draftId;
        row.invoiceNo = line.invoiceNo;
        row.invoiced = line.invoiced;
        ++marked;
    }
    return marked;
}

int Invoicing::send(InvoiceDest dest, QList<int> indices, bool skipConfirm)
{
    if (indices.isEmpty())
        return 0;
    std::shared_ptr<Integration> integration = client();
    if (!integration) {
        say(QStringLiteral("Entegratör seçilmemiş: Ayarlar menüsünden entegratör bilgilerini giriniz."), error);
        return 0;
    }
    const InvoiceConfig config = integration->invoiceConfig(dest);
    const bool final = dest == InvoiceDest::Final;
    // Only a final send takes rows that already have a draft: it issues that draft.
    if (!final)
        indices.removeIf([this](int i) { return !rows.at(i).draftId.isEmpty(); });
    if (!dropInvoiced(indices) || indices.isEmpty())
        return 0;
    // Nothing goes to the integrator that cannot make a valid invoice.
    for (int i : std::as_const(indices)) {
        const Row &row = rows.at(i);
        if (!row.draftId.isEmpty())
            continue;
        // A day without a gold rate leaves the row without a price: say which day.
        if (row.rate.low == 0) {
            say(QStringLiteral("Fatura oluşturulamadı: %1 tarihi için altın kuru bulunamadı (%2).")
                    .arg(QString::fromLatin1(row.date), QString::fromUtf8(row.firstName())),
                error);
            return 0;
        }
        const QString problem = InvoiceInfo(&user, row, QLocale::c()).problem();
        if (!problem.isEmpty()) {
            qDebug().noquote() << "Failed to build invoice:" << problem;
            say(QStringLiteral("Fatura oluşturulamadı: %1 %2 satırının bilgileri eksik veya hatalı.")
                    .arg(QString::fromLatin1(row.date), QString::fromUtf8(row.firstName())),
                error);
            return 0;
        }
    }
    if (!skipConfirm && confirm) {
        const QString what = indices.size() == 1 ? QStringLiteral("Faturayı")
                                                 : QStringLiteral("%1 adet faturayı").arg(indices.size());
        if (!confirm(QStringLiteral("%1 %2 göndermek istediğinizden emin misiniz?").arg(what, config.destHtml), !final))
            return 0;
    }
    int drafts = 0;
    qsizetype stuck = 0;   // drafts the integrator did not issue
    if (final) {
        QList<int> withDraft;
        for (int i : std::as_const(indices)) {
            if (!rows.at(i).draftId.isEmpty())
                withDraft.append(i);
        }
        if (!withDraft.isEmpty())
            waitFor(integration->sendDraft(draftRefs(rows, indices), [&drafts](const int &n) { drafts = n; }),
                    parent);
        // A row with a draft leaves the list either way: sent again as a new invoice it would
        // be invoiced twice, once by its draft and once anew.
        for (int i : std::as_const(withDraft)) {
            indices.removeOne(i);
            if (drafts != 0)
                rows[i].invoiced = true;
        }
        if (drafts != 0)
            remember(withDraft, true);
        else
            stuck = withDraft.size();
    }
    const QString document = prepare(config, indices);
    if (!document.isEmpty()) {
        SendResult result;
        waitFor(integration->sendInvoice(dest, document, [&result](const SendResult &r) { result = r; }), parent);
        const bool complete = result.success && result.ettnList.size() == indices.size()
                              && result.invoiceNumbers.size() == indices.size();
        if (complete) {
            for (qsizetype k = 0; k < indices.size(); ++k) {
                Row &row = rows[indices.at(k)];
                row.draftId = result.ettnList.at(k).toLatin1();
                row.invoiceNo = result.invoiceNumbers.at(k).toLatin1();
                if (final)
                    row.invoiced = true;
            }
            remember(indices, final);
            const qsizetype n = indices.size() + drafts;
            if (stuck > 0)
                say(QStringLiteral("%1 adet fatura %2 gönderildi fakat %3 adet taslak kesilemedi!")
                        .arg(n)
                        .arg(config.destText)
                        .arg(stuck),
                    warning);
            else if (n == 1)
                say(QStringLiteral("Fatura %1 gönderildi:  %2")
                        .arg(config.destText, QString::fromLatin1(rows.at(indices.first()).invoiceNo)),
                    success);
            else
                say(QStringLiteral("%1 adet fatura %2 gönderildi.").arg(n).arg(config.destText), success);
            saveCustomers(indices);
            return drafts + int(indices.size());
        }
        if (drafts != 0)
            say(QStringLiteral("%1 adet taslak %2 gönderildi fakat %3 adet fatura %2 gönderilemedi!")
                    .arg(drafts)
                    .arg(config.destText)
                    .arg(indices.size()),
                warning);
        else
            say(QStringLiteral("Faturalar %1 gönderilirken hata oluştu!").arg(config.destText), error);
        return drafts;
    }
    if (drafts == 1)
        say(QStringLiteral("Fatura %1 gönderildi.").arg(config.destText), success);
    else if (drafts > 1)
        say(QStringLiteral("%1 adet fatura %2 gönderildi.").arg(drafts).arg(config.destText), success);
    else
        say(QStringLiteral("Faturalar %1 gönderilirken hata oluştu!").arg(config.destText), error);
    return drafts;
}

bool Invoicing::cancel(const QList<int> &indices)
{
    if (indices.isEmpty())
        return false;
    std::shared_ptr<Integration> integration = client();
    if (!integration) {
        say(QStringLiteral("Taslak silme işlemi başarısız!"), error);
        return false;
    }
    const QList<DraftRef> drafts = draftRefs(rows, indices);
    bool ok = false;
    waitFor(integration->cancelDraft(drafts, [&ok](const bool &done) { ok = done; }), parent);
    int status = -1;
    if (!ok)
        waitFor(integration->queryStatus(drafts, [&status](const int &s) { status = s; }), parent);
    const bool gone = !ok && status > 0;
    if (!ok && !gone) {
        say(QStringLiteral("Taslak silme işlemi başarısız!"), error);
        return false;
    }
    forget(indices);
    for (int i : indices) {
        rows[i].draftId.clear();
        rows[i].invoiceNo.clear();
    }
    if (ok) {
        say(indices.size() == 1 ? QStringLiteral("Taslak silindi.")
                                : QStringLiteral("%1 adet fatura taslaktan silindi.").arg(indices.size()),
            success);
        return true;
    }
    say(indices.size() == 1 ? QStringLiteral("Taslak zaten silinmiş.") : QStringLiteral("Taslaklar zaten silinmiş."),
        warning);
    return false;
}

Invoicing::Issue Invoicing::issueDraft(int index)
{
    std::shared_ptr<Integration> integration = client();
    if (!integration)
        return Issue::Failed;
    QList<int> one{index};
    if (!dropInvoiced(one))
        return Issue::Failed;
    if (one.isEmpty())
        return Issue::Issued;
    int issued = 0;
    waitFor(integration->sendDraft(draftRefs(rows, one), [&issued](const int &n) { issued = n; }), parent);
    if (issued > 0) {
        rows[index].invoiced = true;
        remember(one, true);
        return Issue::Issued;
    }
    int status = -1;
    waitFor(integration->queryStatus(draftRefs(rows, one), [&status](const int &s) { status = s; }), parent);
    if (status == 2000)
        return Issue::Retry;
    if (status > 0) {
        forget(one);
        rows[index].draftId.clear();
        rows[index].invoiceNo.clear();
        return Issue::Gone;
    }
    return Issue::Failed;
}

bool Invoicing::saveCustomers(const QList<int> &indices)
{
    bool added = false;
    for (int i : indices) {
        const Row &row = rows.at(i);
        const qint64 ident = row.ident();
        if ((!isValidTaxNo(quint64(ident)) && !isValidNationalNo(quint64(ident))) || row.firstName().isEmpty())
            continue;
        CustomerInfo customer;
        customer.ident = ident;
        QString name = QString::fromUtf8(row.firstName());
        normalizeName(name);
        customer.name = name;
        added = user.addCustomer(customer, false) || added;
    }
    return added;
}
