/*
 * Runs sends, draft deletions and draft issues for rows of a shared list, each row addressed by
 * its position in it. Before a send it reads the store's payment marks, keyed by each row's line
 * fingerprints, to skip payments already invoiced and to settle sends left unfinished. It then
 * hands the payments to InvoiceService and writes each outcome back into the row's draftId,
 * invoiceNo and invoiced. The window supplies notify, decide and confirm, each checked before use,
 * and parent, which every waitFor receives. Buyers of rows sent as new documents are added to the
 * user's customers.
 */
#include "invoicing.h"
#include "busydialog.h"

#include "config/invoicedlines.h"
#include "config/user.h"
#include "invoice/invoiceinfo.h"

#include <QLocale>

namespace {

// Message kinds passed to notify, matching the window's status types.
constexpr int info = 0;
constexpr int success = 1;
constexpr int warning = 2;
constexpr int error = 3;

// A draft or invoice the person confirmed at an integrator that numbers its own: its ETTN
// is not known here, and the row shows so instead of looking ready to send.
QByteArray knownId(const QByteArray &ettn)
{
    // An empty value becomes "?"; any other value passes through unchanged.
    return ettn.isEmpty() ? QByteArrayLiteral("?") : ettn;
}

} // namespace

void Invoicing::say(const QString &text, int type) const
{
    if (notify)
        notify(text, type);
}

std::shared_ptr<Integration> Invoicing::client()
{
    return Integration::of(&user);
}

// Invoice details are built only for a row without a draft; a row with one goes by its draftId and
// invoiceNo. Fingerprints and ident go with every payment.
Payment Invoicing::payment(int index) const
{
    const Row &row = rows.at(index);
    Payment p;
    if (row.draftId.isEmpty())
        p.info = InvoiceInfo(&user, row, QLocale::c());
    p.fingerprints = lineFingerprints(row);
    p.draftId = QString::fromLatin1(row.draftId);
    p.invoiceNo = QString::fromLatin1(row.invoiceNo);
    p.ident = row.ident();
    return p;
}

// Builds the request for the rows without sending it. Returns empty when no integrator is set or
// no rows are given, and sendXML stops on empty.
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

// Removes from indices the payments the store already records as invoiced, filling those rows'
// ETTN and number from the record. Marks line up with indices by position: for [4,7,9] with row 7
// marked Invoiced, indices become [4,9] and one warning is shown. Returns false only when the
// marks cannot be read, leaving indices unchanged.
bool Invoicing::dropInvoiced(QList<int> &indices)
{
    QList<QList<QByteArray>> lines;
    for (int i : std::as_const(indices))
        lines.append(lineFingerprints(rows.at(i)));
    bool ok = true;
    const QList<PaymentMark> marks = InvoiceService::marks(store, user.uid, lines, &ok);
    if (!ok) {
        say(QStringLiteral("Fatura kayıtları okunamadı, gönderim yapılmadı!"), error);
        return false;
    }
    int dropped = 0;
    QList<int> kept;
    for (qsizetype k = 0; k < indices.size(); ++k) {
        const PaymentMark &mark = marks.at(k);
        if (mark.state != PaymentMark::Invoiced) {
            kept.append(indices.at(k));
            continue;
        }
        Row &row = rows[indices.at(k)];
        row.draftId = mark.ettn;
        row.invoiceNo = mark.invoiceNo;
        row.invoiced = true;
        ++dropped;
    }
    indices = kept;
    if (dropped > 0)
        say(QStringLiteral("%1 adet ödeme daha önce faturalanmış, tekrar gönderilmedi.").arg(dropped), warning);
    return true;
}

bool Invoicing::settleUncertain(QList<int> &indices, const std::shared_ptr<Integration> &integration)
{
    // Where the integrator knows the ETTN the service asks it; elsewhere the person does.
    if (integration->recognisesRepeats())
        return true;
    QList<QList<QByteArray>> lines;
    for (int i : std::as_const(indices))
        lines.append(lineFingerprints(rows.at(i)));
    bool ok = true;
    const QList<PaymentMark> marks = InvoiceService::marks(store, user.uid, lines, &ok);
    // A read failure returns false with indices unchanged; send reports it.
    if (!ok)
        return false;
    InvoiceService service(store, user.uid, integration);
    QList<int> kept;
    // Only rows marked Sending are asked about. An answer of -1 drops the row with a warning, and
    // a failed settle drops it too. An answer of 0 records the payment as not invoiced and keeps
    // the row for this send. An answer of 1 records it as invoiced and drops the row.
    for (qsizetype k = 0; k < indices.size(); ++k) {
        if (marks.at(k).state != PaymentMark::Sending) {
            kept.append(indices.at(k));
            continue;
        }
        Row &row = rows[indices.at(k)];
        const QString question =
            QStringLiteral("%1 tarihli %2 ödemesinin faturası daha önce gönderildi fakat entegratörün cevabı "
                           "alınamadı. Entegratörün portalında bu alıcıya bu tutarda bir fatura veya taslak olup "
                           "olmadığını kontrol ediniz. Fatura kesilmiş mi?")
                .arg(QString::fromLatin1(row.date), QString::fromLatin1(row.firstName()));
        const int answer = decide ? decide(question) : -1;
        if (answer < 0) {
            say(QStringLiteral("Gönderimi yarım kalan ödeme tekrar gönderilmedi: entegratörde kontrol ediniz."),
                warning);
            continue;
        }
        if (!service.settle(lines.at(k), answer == 1)) {
            say(QStringLiteral("Uyarı: Fatura kaydı veritabanına yazılamadı!"), warning);
            continue;
        }
        if (answer == 0) {
            kept.append(indices.at(k));
            continue;
        }
        // The invoice exists: the row shows what the record now says.
        const PaymentMark mark = InvoiceService::marks(store, user.uid, {lines.at(k)}).value(0);
        row.draftId = knownId(mark.ettn);
        row.invoiceNo = knownId(mark.invoiceNo);
        row.invoiced = mark.state == PaymentMark::Invoiced;
    }
    indices = kept;
    return true;
}

// Restores each not yet invoiced row's draft or invoice state from the store and returns how many
// rows were marked.
int Invoicing::applyRemembered()
{
    QList<QList<QByteArray>> lines;
    QList<int> which;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).invoiced)
            continue;
        lines.append(lineFingerprints(rows.at(i)));
        which.append(int(i));
    }
    if (lines.isEmpty())
        return 0;
    const QList<PaymentMark> marks = InvoiceService::marks(store, user.uid, lines);
    int marked = 0;
    for (qsizetype k = 0; k < which.size(); ++k) {
        const PaymentMark &mark = marks.at(k);
        // A send left unfinished is settled when the row is sent.
        if (mark.state != PaymentMark::Draft && mark.state != PaymentMark::Invoiced)
            continue;
        Row &row = rows[which.at(k)];
        row.draftId = knownId(mark.ettn);
        // With a known ETTN the number is taken as stored, even when empty; with none, an empty
        // number also becomes "?".
        row.invoiceNo = mark.ettn.isEmpty() ? knownId(mark.invoiceNo) : mark.invoiceNo;
        row.invoiced = mark.state == PaymentMark::Invoiced;
        ++marked;
    }
    return marked;
}

// Returns how many documents went out or drafts were issued, and 0 when a check stopped the send.
// Steps in order: drop rows already invoiced, check that every new row can be built, confirm,
// settle unfinished sends, send, then write the outcomes back and report.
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
    // A list left empty by dropInvoiced ends the send with only dropInvoiced's warning.
    if (!dropInvoiced(indices) || indices.isEmpty())
        return 0;
    // Nothing goes to the integrator that cannot make a valid invoice.
    for (int i : std::as_const(indices)) {
        const Row &row = rows.at(i);
        // A draft is issued as it stands, so only rows without one are checked.
        if (!row.draftId.isEmpty())
            continue;
        // A day without a gold rate leaves the row without a price: say which day.
        if (row.rate.low == 0) {
            say(QStringLiteral("Fatura oluşturulamadı: %1 tarihi için altın kuru bulunamadı (%2).")
                    .arg(QString::fromLatin1(row.date), QString::fromUtf8(row.firstName())),
                error);
            // One row that cannot be built stops the whole send before anything reaches the
            // integrator.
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
    // Settled after the confirmation, so the person is asked about unfinished sends only once they
    // have agreed to send.
    if (!settleUncertain(indices, integration)) {
        say(QStringLiteral("Fatura kayıtları okunamadı, gönderim yapılmadı!"), error);
        return 0;
    }
    if (indices.isEmpty())
        return 0;

    QList<Payment> payments;
    for (int i : std::as_const(indices))
        payments.append(payment(i));
    InvoiceService service(store, user.uid, integration);
    PaymentReport report;
    waitFor(service.send(dest, payments, [&report](const PaymentReport &r) { report = r; }), parent);
    // Returns before any row is changed.
    if (report.recordFailed) {
        say(QStringLiteral("Fatura kayıtları yazılamadı, gönderim yapılmadı!"), error);
        return 0;
    }

    int drafts = 0;        // drafts issued
    int stuck = 0;         // drafts not issued
    QList<int> fresh;      // rows sent as new documents
    bool freshFailed = false;
    int uncertain = 0;
    // Outcomes come back in the order of the payments, so outcome k belongs to indices[k]; the
    // loop stops at the shorter list.
    for (qsizetype k = 0; k < indices.size() && k < report.outcomes.size(); ++k) {
        const PaymentOutcome &out = report.outcomes.at(k);
        Row &row = rows[indices.at(k)];
        const bool hadDraft = !row.draftId.isEmpty();
        // Sent is a new document, invoiced only on a final send. Issued is an existing draft that
        // became an invoice. AlreadyInvoiced and AlreadyDraft copy what the integrator already
        // holds. Uncertain and InProgress count as failed new sends. Any other outcome counts as a
        // stuck draft when the row had one, and otherwise as a failed new send.
        switch (out.kind) {
        case PaymentOutcome::Sent:
            row.draftId = out.ettn.toLatin1();
            row.invoiceNo = out.invoiceNo.toLatin1();
            row.invoiced = final;
            fresh.append(indices.at(k));
            break;
        case PaymentOutcome::Issued:
            row.invoiced = true;
            ++drafts;
            break;
        case PaymentOutcome::AlreadyInvoiced:
            row.draftId = out.ettn.toLatin1();
            row.invoiceNo = out.invoiceNo.toLatin1();
            row.invoiced = true;
            break;
        case PaymentOutcome::AlreadyDraft:
            row.draftId = knownId(out.ettn.toLatin1());
            if (!out.invoiceNo.isEmpty())
                row.invoiceNo = out.invoiceNo.toLatin1();
            break;
        case PaymentOutcome::Uncertain:
        case PaymentOutcome::InProgress:
            ++uncertain;
            freshFailed = true;
            break;
        default:
            if (hadDraft)
                ++stuck;
            else
                freshFailed = true;
            break;
        }
    }
    const int sent = int(fresh.size());
    // Only rows sent as new documents add their buyers.
    if (sent > 0)
        saveCustomers(fresh);
    // Example: three rows on a final send, two Sent and one Issued. That gives sent 2, drafts 1
    // and no failure, so n is 3, a success message for 3 is shown and 3 is returned. If one of
    // them were Uncertain instead, freshFailed would move the report to the next block. n is 1
    // here only with a single Sent row, so fresh.first() exists.
    const bool anyFresh = sent > 0 || freshFailed;
    if (anyFresh && !freshFailed) {
        const int n = sent + drafts;
        if (stuck > 0)
            say(QStringLiteral("%1 adet fatura %2 gönderildi fakat %3 adet taslak kesilemedi!")
                    .arg(n)
                    .arg(config.destText)
                    .arg(stuck),
                warning);
        else if (n == 1)
            say(QStringLiteral("Fatura %1 gönderildi:  %2")
                    .arg(config.destText, QString::fromLatin1(rows.at(fresh.first()).invoiceNo)),
                success);
        else
            say(QStringLiteral("%1 adet fatura %2 gönderildi.").arg(n).arg(config.destText), success);
        return drafts + sent;
    }
    // A new send failed. An unfinished send at an integrator that does not recognise repeats asks
    // for a portal check; otherwise any issued drafts are reported against the rest.
    if (anyFresh) {
        if (uncertain > 0 && !integration->recognisesRepeats())
            say(QStringLiteral("%1 adet faturanın gönderimi yarım kaldı: entegratörün portalında kontrol ediniz!")
                    .arg(uncertain),
                error);
        else if (drafts != 0)
            say(QStringLiteral("%1 adet taslak %2 gönderildi fakat %3 adet fatura %2 gönderilemedi!")
                    .arg(drafts)
                    .arg(config.destText)
                    .arg(indices.size() - drafts),
                warning);
        else
            say(QStringLiteral("Faturalar %1 gönderilirken hata oluştu!").arg(config.destText), error);
        return drafts + sent;
    }
    // No new document was involved, so only issued drafts count. With none, the error message is
    // shown, also when every row was already invoiced or already a draft.
    if (drafts == 1)
        say(QStringLiteral("Fatura %1 gönderildi.").arg(config.destText), success);
    else if (drafts > 1)
        say(QStringLiteral("%1 adet fatura %2 gönderildi.").arg(drafts).arg(config.destText), success);
    else
        say(QStringLiteral("Faturalar %1 gönderilirken hata oluştu!").arg(config.destText), error);
    return drafts;
}

// Every outcome other than Kept forgets the row's draft id and number. Returns true only when the
// integrator reported success. Otherwise it reports failure if any draft was kept, and says the
// drafts were already deleted if none was.
bool Invoicing::cancel(const QList<int> &indices)
{
    if (indices.isEmpty())
        return false;
    std::shared_ptr<Integration> integration = client();
    if (!integration) {
        say(QStringLiteral("Taslak silme işlemi başarısız!"), error);
        return false;
    }
    QList<Payment> drafts;
    for (int i : indices)
        drafts.append(payment(i));
    InvoiceService service(store, user.uid, integration);
    PaymentReport report;
    waitFor(service.cancel(drafts, [&report](const PaymentReport &r) { report = r; }), parent);
    int kept = 0;
    for (qsizetype k = 0; k < indices.size() && k < report.outcomes.size(); ++k) {
        const PaymentOutcome::Kind kind = report.outcomes.at(k).kind;
        if (kind == PaymentOutcome::Kept) {
            ++kept;
            continue;
        }
        rows[indices.at(k)].draftId.clear();
        rows[indices.at(k)].invoiceNo.clear();
    }
    if (report.integrator.success) {
        say(indices.size() == 1 ? QStringLiteral("Taslak silindi.")
                                : QStringLiteral("%1 adet fatura taslaktan silindi.").arg(indices.size()),
            success);
        return true;
    }
    // A refused deletion keeps its draft: only the integrator's "no such draft" forgets it.
    if (kept > 0) {
        say(QStringLiteral("Taslak silme işlemi başarısız!"), error);
        return false;
    }
    say(indices.size() == 1 ? QStringLiteral("Taslak zaten silinmiş.") : QStringLiteral("Taslaklar zaten silinmiş."),
        warning);
    return false;
}

// Issues one row's draft as an invoice. A row already invoiced in the store, or an Issued or
// AlreadyInvoiced outcome, gives Issued. Otherwise the draft's status is queried and 2000 gives
// Retry. After that the draft is looked up: only Absent forgets the stored record, clears the row
// and gives Gone, and anything else is Failed.
Invoicing::Issue Invoicing::issueDraft(int index)
{
    std::shared_ptr<Integration> integration = client();
    if (!integration)
        return Issue::Failed;
    QList<int> one{index};
    if (!dropInvoiced(one))
        return Issue::Failed;
    // dropInvoiced emptied the list, so the store already shows the payment invoiced and the row
    // was updated there.
    if (one.isEmpty())
        return Issue::Issued;
    InvoiceService service(store, user.uid, integration);
    PaymentReport report;
    waitFor(service.send(InvoiceDest::Final, {payment(index)}, [&report](const PaymentReport &r) { report = r; }),
            parent);
    const PaymentOutcome::Kind kind = report.outcomes.value(0).kind;
    if (kind == PaymentOutcome::Issued || kind == PaymentOutcome::AlreadyInvoiced) {
        rows[index].invoiced = true;
        return Issue::Issued;
    }
    const QList<DraftRef> draft = draftRefs(rows, one);
    int status = -1;
    waitFor(integration->queryStatus(draft, [&status](const int &s) { status = s; }), parent);
    if (status == 2000)
        return Issue::Retry;
    // Gone only when the integrator finds no such draft.
    Found found;
    if (!draft.isEmpty())
        waitFor(integration->find(draft.first().draftId, [&found](const Found &f) { found = f; }), parent);
    if (found.state == Found::Absent) {
        invoicedlines::forget(store, user.uid, lineFingerprints(rows.at(index)));
        rows[index].draftId.clear();
        rows[index].invoiceNo.clear();
        return Issue::Gone;
    }
    return Issue::Failed;
}

// Skips rows whose ident passes neither the tax-number nor the national-number check, or whose
// first name is empty; names are normalized before adding. Returns whether any buyer was added.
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
        // The call comes before ||, so every row is still tried after one has been added.
        added = user.customers().addCustomer(customer, false) || added;
    }
    return added;
}
