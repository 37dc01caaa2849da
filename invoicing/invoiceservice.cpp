#include "invoiceservice.h"

#include "records/row.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

Q_LOGGING_CATEGORY(lcInvoicing, "corvina.invoicing")

namespace {

QByteArray sha(const QByteArray &text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

QList<QByteArray> rawFingerprints(const QByteArray &raw)
{
    QList<QByteArray> result;
    // A merged row holds its lines one per text line; each line carries its date and amount.
    for (const QByteArray &line : raw.split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty())
            result.append(sha("line|" + text));
    }
    return result;
}

// Lines whose send is under way in this process, by user and fingerprint: a second send of
// them (another client of the user) waits for the first to end. Main thread only.
QSet<QByteArray> &inFlight()
{
    static QSet<QByteArray> lines;
    return lines;
}

QByteArray flightKey(qint64 uid, const QByteArray &fp)
{
    return QByteArray::number(uid) + ':' + fp;
}

// Of several lines of one payment the strongest record counts: an invoice, then a draft,
// then a send under way.
InvoicedLine strongest(const QHash<QByteArray, InvoicedLine> &known, const QList<QByteArray> &fps, bool *any)
{
    InvoicedLine best;
    int rank = 0;
    for (const QByteArray &fp : fps) {
        const auto it = known.constFind(fp);
        if (it == known.cend())
            continue;
        const int r = it->sending ? 1 : it->invoiced ? 3 : 2;
        if (r > rank) {
            rank = r;
            best = *it;
        }
    }
    *any = rank > 0;
    return best;
}

PaymentMark markOf(const InvoicedLine &line, bool any)
{
    PaymentMark mark;
    if (!any)
        return mark;
    mark.state = line.sending ? PaymentMark::Sending : line.invoiced ? PaymentMark::Invoiced : PaymentMark::Draft;
    mark.ettn = line.draftId;
    mark.invoiceNo = line.invoiceNo;
    return mark;
}

} // namespace

QList<QByteArray> lineFingerprints(const Row &row)
{
    QList<QByteArray> result = rawFingerprints(row.raw);
    if (result.isEmpty())
        result.append(sha("row|" + row.date + '|' + QByteArray::number(row.price) + '|'
                          + QByteArray::number(row.ident()) + '|' + row.firstName()));
    return result;
}

QList<QByteArray> lineFingerprints(const QJsonObject &row)
{
    // The statement line as the parse answer gave it ("sl", its fields), joined back.
    QStringList fields;
    for (const QJsonValue &v : row.value("sl").toArray())
        fields.append(v.toString());
    QList<QByteArray> result = rawFingerprints(fields.join(QLatin1Char('|')).toLatin1());
    if (result.isEmpty()) {
        const qint64 tn = row.value("tn").toInteger();
        const qint64 ident = tn != 0 ? tn : row.value("nn").toInteger();
        // The client's row id too: two payments alike in every field stay two.
        result.append(sha("json|" + row.value("id").toString().toUtf8() + '|' + row.value("dt").toString().toUtf8() + '|'
                          + QByteArray::number(row.value("pc").toInteger()) + '|' + QByteArray::number(ident) + '|'
                          + row.value("name").toString().trimmed().toUpper().toUtf8()));
    }
    return result;
}

int PaymentReport::count(PaymentOutcome::Kind kind) const
{
    int n = 0;
    for (const PaymentOutcome &o : outcomes)
        n += o.kind == kind ? 1 : 0;
    return n;
}

InvoiceService::InvoiceService(const Store &store, qint64 uid, std::shared_ptr<Integration> client)
    : store(&store), uid(uid), client(std::move(client))
{
}

QList<PaymentMark> InvoiceService::marks(const Store &store, qint64 uid, const QList<QList<QByteArray>> &payments,
                                         bool *ok)
{
    bool read = true;
    const QHash<QByteArray, InvoicedLine> known = invoicedlines::all(store, uid, &read);
    if (ok)
        *ok = read;
    QList<PaymentMark> result;
    result.reserve(payments.size());
    for (const QList<QByteArray> &fps : payments) {
        bool any = false;
        const InvoicedLine line = strongest(known, fps, &any);
        result.append(markOf(line, any));
    }
    return result;
}

bool InvoiceService::record(const QList<QByteArray> &fingerprints, const InvoicedLine &line)
{
    const bool stored = invoicedlines::remember(*store, uid, fingerprints, line);
    if (!stored)
        qCWarning(lcInvoicing) << "Failed to record the invoice state of" << fingerprints.size() << "lines";
    return stored;
}

bool InvoiceService::settle(const QList<QByteArray> &fingerprints, bool exists)
{
    bool ok = true;
    const QHash<QByteArray, InvoicedLine> known = invoicedlines::find(*store, uid, fingerprints, &ok);
    if (!ok)
        return false;
    bool any = false;
    InvoicedLine line = strongest(known, fingerprints, &any);
    if (!any || !line.sending)
        return true;
    if (!exists)
        return invoicedlines::forget(*store, uid, fingerprints);
    line.sending = false;
    return record(fingerprints, line);
}

struct InvoiceService::SendJob
{
    InvoiceDest dest = InvoiceDest::Draft;
    QList<Payment> payments;
    QList<InvoicedLine> records;       // per payment, when `recorded`
    QList<bool> recorded;
    QList<int> resolving;              // lines left "sending" that the integrator is asked about
    QList<int> issuing;                // drafts to issue
    QList<int> sending;                // new documents
    QList<QByteArray> held;            // in-flight keys this job holds
    // The service the steps run on: a caller's service may be gone before the send ends.
    std::shared_ptr<InvoiceService> owner;
    PaymentReport report;
    IntegratorCall *call = nullptr;
    Then<PaymentReport> then;
};

IntegratorCall *InvoiceService::send(InvoiceDest dest, const QList<Payment> &payments, Then<PaymentReport> then)
{
    auto job = std::make_shared<SendJob>();
    job->owner = std::make_shared<InvoiceService>(*this);
    job->dest = dest == InvoiceDest::Final ? InvoiceDest::Final : InvoiceDest::Draft;
    job->payments = payments;
    job->then = std::move(then);
    job->call = client->startCall();
    job->report.outcomes.resize(payments.size());

    QList<QByteArray> all;
    for (const Payment &p : payments)
        all += p.fingerprints;
    bool ok = true;
    const QHash<QByteArray, InvoicedLine> known = invoicedlines::find(*store, uid, all, &ok);
    if (!ok) {
        job->report.recordFailed = true;
        job->owner->finishSend(job);
        return job->call;
    }
    const bool final = job->dest == InvoiceDest::Final;
    for (qsizetype i = 0; i < payments.size(); ++i) {
        const Payment &p = payments.at(i);
        PaymentOutcome &out = job->report.outcomes[i];
        bool any = false;
        const InvoicedLine line = strongest(known, p.fingerprints, &any);
        job->records.append(line);
        job->recorded.append(any);
        bool busy = false;
        for (const QByteArray &fp : p.fingerprints)
            busy = busy || inFlight().contains(flightKey(uid, fp));
        if (busy) {
            out.kind = PaymentOutcome::InProgress;
        } else if (any && !line.sending && line.invoiced) {
            out = {PaymentOutcome::AlreadyInvoiced, QString::fromLatin1(line.draftId), QString::fromLatin1(line.invoiceNo)};
        } else if (any && !line.sending) {
            out = {PaymentOutcome::AlreadyDraft, QString::fromLatin1(line.draftId), QString::fromLatin1(line.invoiceNo)};
            // A final send issues the draft it already has.
            if (final)
                job->issuing.append(int(i));
        } else if (!p.draftId.isEmpty()) {
            // Only a final send takes a payment that has a draft; a draft send leaves it be.
            out = {PaymentOutcome::AlreadyDraft, p.draftId, QString()};
            if (final)
                job->issuing.append(int(i));
        } else if (any && line.sending) {
            job->resolving.append(int(i));
        } else {
            job->sending.append(int(i));
        }
    }
    // Nothing goes to the integrator when a new document cannot be valid.
    for (const int i : std::as_const(job->sending) + job->resolving) {
        const InvoiceRefusal refusal = payments.at(i).info.refusal();
        if (!refusal.isEmpty()) {
            qCInfo(lcInvoicing).noquote() << "Invoice refused:" << refusal.word << refusal.reason;
            job->report.refusal = refusal;
            job->report.refusedAt = i;
            for (PaymentOutcome &o : job->report.outcomes)
                o.kind = o.kind == PaymentOutcome::AlreadyDraft || o.kind == PaymentOutcome::AlreadyInvoiced
                    ? o.kind
                    : PaymentOutcome::Failed;
            job->issuing.clear();
            job->resolving.clear();
            job->sending.clear();
            job->owner->finishSend(job);
            return job->call;
        }
    }
    // Held from here on: a second send of these lines waits for this one.
    for (const int i : std::as_const(job->sending) + job->resolving + job->issuing) {
        for (const QByteArray &fp : payments.at(i).fingerprints) {
            const QByteArray key = flightKey(uid, fp);
            if (!inFlight().contains(key)) {
                inFlight().insert(key);
                job->held.append(key);
            }
        }
    }
    job->owner->resolve(job);
    return job->call;
}

// Lines left "sending": where the integrator knows the document by the ETTN chosen for it,
// it is asked; found, the line takes the state the send meant; not found, it is sent again
// with the same ETTN. Elsewhere the line stays uncertain until the person decides.
void InvoiceService::resolve(const std::shared_ptr<SendJob> &job)
{
    if (job->resolving.isEmpty()) {
        issue(job);
        return;
    }
    const int i = job->resolving.takeFirst();
    const InvoicedLine line = job->records.at(i);
    PaymentOutcome &out = job->report.outcomes[i];
    if (!client->recognisesRepeats() || line.draftId.isEmpty()) {
        out = {PaymentOutcome::Uncertain, QString::fromLatin1(line.draftId), QString()};
        resolve(job);
        return;
    }
    const QString ettn = QString::fromLatin1(line.draftId);
    job->call->follow(client->find(ettn, [this, job, i, line, ettn](const Found &found) {
        PaymentOutcome &out = job->report.outcomes[i];
        if (found.state == Found::Exists) {
            InvoicedLine settled = line;
            settled.sending = false;
            settled.invoiceNo = found.invoiceNo.toLatin1();
            record(job->payments.at(i).fingerprints, settled);
            out = {settled.invoiced ? PaymentOutcome::AlreadyInvoiced : PaymentOutcome::AlreadyDraft, ettn,
                   found.invoiceNo};
            if (!settled.invoiced && job->dest == InvoiceDest::Final)
                job->issuing.append(i);
        } else if (found.state == Found::Absent) {
            // Never arrived: sent again, under the same ETTN.
            job->payments[i].info.uuid = ettn;
            job->sending.append(i);
        } else {
            out = {PaymentOutcome::Uncertain, ettn, QString()};
        }
        resolve(job);
    }));
}

void InvoiceService::issue(const std::shared_ptr<SendJob> &job)
{
    if (job->issuing.isEmpty() || job->call->aborted()) {
        sendNew(job);
        return;
    }
    const QList<int> issuing = std::exchange(job->issuing, {});
    QList<DraftRef> refs;
    for (const int i : issuing) {
        const Payment &p = job->payments.at(i);
        const QString ettn = job->report.outcomes.at(i).ettn.isEmpty() ? p.draftId : job->report.outcomes.at(i).ettn;
        refs.append({ettn, p.ident != 0 ? p.ident : p.info.customer.ident});
    }
    job->call->follow(client->sendDraft(refs, [this, job, issuing, refs](const int &issued) {
        for (qsizetype k = 0; k < issuing.size(); ++k) {
            const int i = issuing.at(k);
            PaymentOutcome &out = job->report.outcomes[i];
            out.ettn = refs.at(k).draftId;
            if (issued == 0) {
                // The draft stays; nothing new is made of the payment in this send.
                out.kind = PaymentOutcome::Failed;
                continue;
            }
            out.kind = PaymentOutcome::Issued;
            InvoicedLine line;
            line.draftId = out.ettn.toLatin1();
            line.invoiceNo = !out.invoiceNo.isEmpty()                       ? out.invoiceNo.toLatin1()
                             : !job->records.at(i).invoiceNo.isEmpty() ? job->records.at(i).invoiceNo
                                                                       : job->payments.at(i).invoiceNo.toLatin1();
            line.invoiced = true;
            out.invoiceNo = QString::fromLatin1(line.invoiceNo);
            record(job->payments.at(i).fingerprints, line);
        }
        job->report.integrator.success = issued != 0;
        job->report.integrator.message = issued != 0 ? QStringLiteral("Draft sent successfully")
                                                     : QStringLiteral("Failed to send draft");
        sendNew(job);
    }));
}

void InvoiceService::sendNew(const std::shared_ptr<SendJob> &job)
{
    if (job->sending.isEmpty() || job->call->aborted()) {
        finishSend(job);
        return;
    }
    // Recorded as being sent, with the ETTN each document will carry, before anything goes out.
    const bool repeats = client->recognisesRepeats();
    QList<InvoiceInfo> infos;
    for (const int i : std::as_const(job->sending)) {
        Payment &p = job->payments[i];
        if (repeats && p.info.uuid.isEmpty())
            p.info.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        InvoicedLine line;
        line.draftId = p.info.uuid.toLatin1();
        line.invoiced = job->dest == InvoiceDest::Final;
        line.sending = true;
        if (!record(p.fingerprints, line)) {
            job->report.recordFailed = true;
            // What was recorded before is undone: nothing of this send went out.
            for (const int j : std::as_const(job->sending)) {
                if (j == i)
                    break;
                invoicedlines::forget(*store, uid, job->payments.at(j).fingerprints);
            }
            job->sending.clear();
            finishSend(job);
            return;
        }
        job->records[i] = line;
        infos.append(p.info);
    }
    const InvoiceConfig config = client->invoiceConfig(job->dest);
    job->call->follow(client->prepare(config, infos, [this, job](const QString &document) {
        if (document.isEmpty()) {
            // Nothing went out.
            for (const int i : std::as_const(job->sending))
                invoicedlines::forget(*store, uid, job->payments.at(i).fingerprints);
            job->report.integrator.message = QStringLiteral("Failed to prepare the invoices");
            finishSend(job);
            return;
        }
        job->call->follow(client->sendInvoice(job->dest, document, [this, job](const SendResult &sent) {
            ActionResult &r = job->report.integrator;
            r.success = sent.success;
            r.ettnList = sent.ettnList;
            r.invoiceNumbers = sent.invoiceNumbers;
            r.responseXml = sent.responseXml;
            r.message = sent.success ? QStringLiteral("Invoice sent successfully") : QStringLiteral("Failed to send invoice");
            const qsizetype n = job->sending.size();
            if (sent.success && sent.ettnList.size() == n && sent.invoiceNumbers.size() == n) {
                for (qsizetype k = 0; k < n; ++k) {
                    const int i = job->sending.at(k);
                    InvoicedLine line = job->records.at(i);
                    line.sending = false;
                    line.draftId = sent.ettnList.at(k).toLatin1();
                    line.invoiceNo = sent.invoiceNumbers.at(k).toLatin1();
                    record(job->payments.at(i).fingerprints, line);
                    job->report.outcomes[i] = {PaymentOutcome::Sent, sent.ettnList.at(k), sent.invoiceNumbers.at(k)};
                }
                finishSend(job);
                return;
            }
            recover(job, sent);
        }));
    }));
}

// A send without a complete answer. Refused in a readable answer, or never connected:
// nothing exists, the lines are forgotten. Otherwise, where the integrator knows the ETTNs,
// each is asked about ("already exists" is success); elsewhere the lines stay "sending"
// and are shown as uncertain.
void InvoiceService::recover(const std::shared_ptr<SendJob> &job, const SendResult &sent)
{
    const bool nothingMade = (sent.answered && !sent.success) || !sent.reached;
    if (!client->recognisesRepeats() || job->call->aborted()) {
        for (const int i : std::as_const(job->sending)) {
            PaymentOutcome &out = job->report.outcomes[i];
            if (nothingMade && !job->call->aborted()) {
                invoicedlines::forget(*store, uid, job->payments.at(i).fingerprints);
                out = {PaymentOutcome::Failed, QString(), QString()};
            } else {
                out = {PaymentOutcome::Uncertain, QString::fromLatin1(job->records.at(i).draftId), QString()};
            }
        }
        finishSend(job);
        return;
    }
    if (!sent.reached) {
        for (const int i : std::as_const(job->sending)) {
            invoicedlines::forget(*store, uid, job->payments.at(i).fingerprints);
            job->report.outcomes[i] = {PaymentOutcome::Failed, QString(), QString()};
        }
        finishSend(job);
        return;
    }
    // One question per document, in order.
    auto pending = std::make_shared<QList<int>>(job->sending);
    auto chain = std::make_shared<std::function<void()>>();
    *chain = [this, job, pending, weak = std::weak_ptr<std::function<void()>>(chain)] {
        const auto step = weak.lock();
        if (pending->isEmpty() || job->call->aborted()) {
            for (const int i : std::as_const(*pending))
                job->report.outcomes[i] = {PaymentOutcome::Uncertain,
                                           QString::fromLatin1(job->records.at(i).draftId), QString()};
            finishSend(job);
            return;
        }
        const int i = pending->takeFirst();
        const QString ettn = QString::fromLatin1(job->records.at(i).draftId);
        job->call->follow(client->find(ettn, [this, job, i, ettn, step](const Found &found) {
            PaymentOutcome &out = job->report.outcomes[i];
            InvoicedLine line = job->records.at(i);
            if (found.state == Found::Exists) {
                line.sending = false;
                line.invoiceNo = found.invoiceNo.toLatin1();
                record(job->payments.at(i).fingerprints, line);
                out = {PaymentOutcome::Sent, ettn, found.invoiceNo};
            } else if (found.state == Found::Absent) {
                invoicedlines::forget(*store, uid, job->payments.at(i).fingerprints);
                out = {PaymentOutcome::Failed, QString(), QString()};
            } else {
                out = {PaymentOutcome::Uncertain, ettn, QString()};
            }
            (*step)();
        }));
    };
    (*chain)();
}

void InvoiceService::finishSend(const std::shared_ptr<SendJob> &job)
{
    for (const QByteArray &key : std::as_const(job->held))
        inFlight().remove(key);
    job->held.clear();
    // Where everything came out as sent or known, the send as a whole succeeded.
    bool good = !job->report.outcomes.isEmpty() && job->report.refusal.isEmpty() && !job->report.recordFailed;
    for (const PaymentOutcome &o : std::as_const(job->report.outcomes))
        good = good
            && (o.kind == PaymentOutcome::Sent || o.kind == PaymentOutcome::Issued
                || o.kind == PaymentOutcome::AlreadyInvoiced
                || (o.kind == PaymentOutcome::AlreadyDraft && job->dest == InvoiceDest::Draft));
    if (good)
        job->report.integrator.success = true;
    job->call->finish([job] {
        if (job->then)
            job->then(job->report);
        job->then = nullptr;
    });
}

IntegratorCall *InvoiceService::cancel(const QList<Payment> &drafts, Then<PaymentReport> then)
{
    auto report = std::make_shared<PaymentReport>();
    report->outcomes.resize(drafts.size());
    IntegratorCall *call = client->startCall();
    QList<DraftRef> refs;
    for (const Payment &p : drafts)
        refs.append({p.draftId, p.ident});
    // The steps run on a copy: the caller's service may be gone before the deletion ends.
    const auto self = std::make_shared<InvoiceService>(*this);
    call->follow(client->cancelDraft(refs, [self, call, drafts, report, then](const bool &ok) {
        const Store &store = *self->store;
        const qint64 uid = self->uid;
        report->integrator.success = ok;
        if (ok) {
            for (qsizetype i = 0; i < drafts.size(); ++i) {
                invoicedlines::forget(store, uid, drafts.at(i).fingerprints);
                report->outcomes[i] = {PaymentOutcome::Deleted, drafts.at(i).draftId, QString()};
            }
            call->finish([then, report] { then(*report); });
            return;
        }
        // Refused, or gone already? The integrator is asked for each draft itself.
        auto pending = std::make_shared<qsizetype>(0);
        auto chain = std::make_shared<std::function<void()>>();
        *chain = [self, call, drafts, report, then, pending, weak = std::weak_ptr<std::function<void()>>(chain)] {
            const auto step = weak.lock();
            if (*pending == drafts.size() || call->aborted()) {
                call->finish([then, report] { then(*report); });
                return;
            }
            const qsizetype i = (*pending)++;
            const Payment &p = drafts.at(i);
            call->follow(self->client->find(p.draftId, [self, report, p, i, step](const Found &found) {
                PaymentOutcome &out = report->outcomes[i];
                out.ettn = p.draftId;
                if (found.state == Found::Absent) {
                    invoicedlines::forget(*self->store, self->uid, p.fingerprints);
                    out.kind = PaymentOutcome::Gone;
                } else {
                    out.kind = PaymentOutcome::Kept;
                }
                (*step)();
            }));
        };
        (*chain)();
    }));
    return call;
}
