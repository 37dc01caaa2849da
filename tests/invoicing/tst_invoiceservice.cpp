// The invoicing service against the fake EDM and Uyumsoft services on 127.0.0.1: one
// invoice per payment when answers are lost, when the program stops mid-send, when two
// sends of one payment meet; draft deletions that forget a draft only when it is gone.

#include "invoice/integratorfixture.h"
#include "invoice/invoicesamples.h"

#include "fakes/fakeedm.h"
#include "fakes/fakeuyumsoft.h"

#include "invoice/edmintegration.h"
#include "invoice/uyumsoftintegration.h"
#include "invoicing/invoiceservice.h"

#include <QtTest>

Q_DECLARE_METATYPE(IntegratorType)
using Failure = FakeSoapService::Failure;
using Kind = PaymentOutcome::Kind;

class TestInvoiceService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lostAnswer_data();
    void lostAnswer();
    void stoppedMidSendIsAskedNotResent();
    void twoSendsOfOnePayment();
    void refusedDeletionKeepsTheDraft_data();
    void refusedDeletionKeepsTheDraft();
    void goneDraftIsForgotten();
    void refusalSendsNothing();

private:
    void open(IntegratorType type);
    Payment payment(const QByteArray &line) const;
    PaymentReport send(InvoiceDest dest, const QList<Payment> &payments);
    PaymentReport cancel(const QList<Payment> &drafts);
    PaymentMark mark(const Payment &p) const;
    int documents() const;
    FakeSoapService &fake() const;

    std::unique_ptr<IntegratorFixture> fx;
    std::unique_ptr<FakeEdm> edm;
    std::unique_ptr<FakeUyumsoft> uyumsoft;
    std::unique_ptr<User> user;
    std::shared_ptr<Integration> client;
    std::unique_ptr<InvoiceService> service;
    IntegratorType type = IntegratorType::EDM;
};

void TestInvoiceService::init()
{
    fx = std::make_unique<IntegratorFixture>();
    edm = std::make_unique<FakeEdm>();
    uyumsoft = std::make_unique<FakeUyumsoft>();
    QVERIFY(edm->listen());
    QVERIFY(uyumsoft->listen());
    fx->pointAt(QStringLiteral("edm"), edm->hostAndPort());
    fx->pointAt(QStringLiteral("uyumsoft"), uyumsoft->hostAndPort());
}

void TestInvoiceService::cleanup()
{
    if (QTest::currentTestFailed())
        qWarning() << "refused:" << edm->refusals << uyumsoft->refusals;
    service.reset();
    client.reset();
    user.reset();
    uyumsoft.reset();
    edm.reset();
    fx.reset();
}

void TestInvoiceService::open(IntegratorType t)
{
    type = t;
    user = std::make_unique<User>(fx->config.get(), 7);
    const bool isEdm = type == IntegratorType::EDM;
    user->name = isEdm ? edm->userName : uyumsoft->userName;
    user->pass = isEdm ? edm->password : uyumsoft->password;
    user->company = samples::seller();
    client = std::shared_ptr<Integration>(Integration::create(type, user.get()));
    client->timeoutMs = 3000;
    service = std::make_unique<InvoiceService>(fx->config->store, user->uid, client);
}

FakeSoapService &TestInvoiceService::fake() const
{
    return type == IntegratorType::EDM ? static_cast<FakeSoapService &>(*edm) : *uyumsoft;
}

int TestInvoiceService::documents() const
{
    return int(type == IntegratorType::EDM ? edm->invoices.size() : uyumsoft->invoices.size());
}

Payment TestInvoiceService::payment(const QByteArray &line) const
{
    Row row(user.get());
    row.raw = line;
    Payment p;
    p.info = samples::info();
    p.info.userName = user->name;
    p.info.password = user->pass;
    p.fingerprints = lineFingerprints(row);
    p.ident = p.info.customer.ident;
    return p;
}

PaymentReport TestInvoiceService::send(InvoiceDest dest, const QList<Payment> &payments)
{
    PaymentReport report;
    bool done = false;
    service->send(dest, payments, [&](const PaymentReport &r) {
        report = r;
        done = true;
    });
    [&] { QVERIFY(QTest::qWaitFor([&] { return done; }, 60000)); }();
    return report;
}

PaymentReport TestInvoiceService::cancel(const QList<Payment> &drafts)
{
    PaymentReport report;
    bool done = false;
    service->cancel(drafts, [&](const PaymentReport &r) {
        report = r;
        done = true;
    });
    [&] { QVERIFY(QTest::qWaitFor([&] { return done; }, 60000)); }();
    return report;
}

PaymentMark TestInvoiceService::mark(const Payment &p) const
{
    bool ok = false;
    const PaymentMark m = InvoiceService::marks(fx->config->store, user->uid, {p.fingerprints}, &ok).value(0);
    [&] { QVERIFY(ok); }();
    return m;
}

void TestInvoiceService::lostAnswer_data()
{
    QTest::addColumn<IntegratorType>("type");
    QTest::newRow("EDM") << IntegratorType::EDM;
    QTest::newRow("Uyumsoft") << IntegratorType::Uyumsoft;
}

// The service takes the invoice, and the connection drops before the answer.
void TestInvoiceService::lostAnswer()
{
    QFETCH(IntegratorType, type);
    open(type);
    const QString request = type == IntegratorType::EDM ? "LoadInvoiceRequest" : "SaveAsDraft";
    const Payment p = payment("03.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|12.060,00");
    // The connection drops before the answer: the request went out once, and the HTTP
    // client does not send it again by itself (at Uyumsoft a copy would be a second invoice).
    fake().fail(request, Failure::DropAfter);
    PaymentReport r = send(InvoiceDest::Draft, {p});
    QCOMPARE(documents(), 1);
    fake().clearFailures();
    const int requests = fake().count(request);
    QCOMPARE(requests, 1);
    if (type == IntegratorType::EDM) {
        // Asked by its ETTN at once: the invoice exists, the line is a draft.
        QCOMPARE(r.outcomes.value(0).kind, Kind::Sent);
        QCOMPARE(r.outcomes.value(0).ettn, edm->invoices.keys().value(0));
        QVERIFY(!r.outcomes.value(0).invoiceNo.isEmpty());
        QCOMPARE(mark(p).state, PaymentMark::Draft);
        // The retry sends nothing new.
        r = send(InvoiceDest::Draft, {p});
        QCOMPARE(r.outcomes.value(0).kind, Kind::AlreadyDraft);
        QCOMPARE(edm->count(request), requests);
        QCOMPARE(documents(), 1);
        return;
    }
    // Uyumsoft numbers the invoice itself and cannot be asked: the line stays uncertain,
    // and no retry sends it until the person has decided.
    QCOMPARE(r.outcomes.value(0).kind, Kind::Uncertain);
    QCOMPARE(mark(p).state, PaymentMark::Sending);
    r = send(InvoiceDest::Draft, {p});
    QCOMPARE(r.outcomes.value(0).kind, Kind::Uncertain);
    QCOMPARE(uyumsoft->count(request), requests);
    QVERIFY(service->settle(p.fingerprints, true));
    QCOMPARE(mark(p).state, PaymentMark::Draft);
    r = send(InvoiceDest::Draft, {p});
    QCOMPARE(r.outcomes.value(0).kind, Kind::AlreadyDraft);
    QCOMPARE(uyumsoft->count(request), requests);
    QCOMPARE(documents(), 1);

    // Decided "not there": sent again.
    const Payment q = payment("04.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|13.120,00");
    uyumsoft->fail(request, Failure::Hang);
    QCOMPARE(send(InvoiceDest::Draft, {q}).outcomes.value(0).kind, Kind::Uncertain);
    uyumsoft->clearFailures();
    QVERIFY(service->settle(q.fingerprints, false));
    QCOMPARE(send(InvoiceDest::Draft, {q}).outcomes.value(0).kind, Kind::Sent);
    QCOMPARE(documents(), 2);
}

// The program stops after the service took the invoice and before its answer came: the
// record says "sending" with the ETTN, and the next send asks before sending anything.
void TestInvoiceService::stoppedMidSendIsAskedNotResent()
{
    open(IntegratorType::EDM);
    const Payment p = payment("03.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|12.060,00");
    edm->fail("SendInvoiceRequest", Failure::HangAfter);
    bool ended = false;
    IntegratorCall *call = service->send(InvoiceDest::Final, {p}, [&](const PaymentReport &) { ended = true; });
    QTRY_COMPARE(edm->invoices.size(), 1);
    // The stop: the call goes, nothing of its answer is read.
    call->abort();
    QTRY_VERIFY(ended);
    QCOMPARE(mark(p).state, PaymentMark::Sending);
    QCOMPARE(QString::fromLatin1(mark(p).ettn), edm->invoices.keys().value(0));
    edm->clearFailures();

    // After the restart: a new client and service over the same record.
    client = std::shared_ptr<Integration>(Integration::create(IntegratorType::EDM, user.get()));
    service = std::make_unique<InvoiceService>(fx->config->store, user->uid, client);
    const int sends = edm->count("SendInvoiceRequest");
    const PaymentReport r = send(InvoiceDest::Final, {p});
    QCOMPARE(r.outcomes.value(0).kind, Kind::AlreadyInvoiced);
    QCOMPARE(edm->count("SendInvoiceRequest"), sends);
    QCOMPARE(edm->invoices.size(), 1);
    QCOMPARE(mark(p).state, PaymentMark::Invoiced);
    QVERIFY(!mark(p).invoiceNo.isEmpty());

    // A send that never arrived is sent again under the ETTN chosen for it.
    const Payment q = payment("04.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|13.120,00");
    InvoicedLine left;
    left.draftId = "5b8c7e1a-0000-4000-8000-000000000001";
    left.invoiced = true;
    left.sending = true;
    QVERIFY(invoicedlines::remember(fx->config->store, user->uid, q.fingerprints, left));
    QCOMPARE(send(InvoiceDest::Final, {q}).outcomes.value(0).kind, Kind::Sent);
    QVERIFY(edm->invoices.contains(QString::fromLatin1(left.draftId)));
}

// Two clients of one user send the same payment at once: one invoice.
void TestInvoiceService::twoSendsOfOnePayment()
{
    open(IntegratorType::EDM);
    const Payment p = payment("03.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|12.060,00");
    edm->http.extraDelayMs = 300;
    PaymentReport first;
    PaymentReport second;
    int ended = 0;
    InvoiceService other(fx->config->store, user->uid, client);
    service->send(InvoiceDest::Draft, {p}, [&](const PaymentReport &r) {
        first = r;
        ++ended;
    });
    other.send(InvoiceDest::Draft, {p}, [&](const PaymentReport &r) {
        second = r;
        ++ended;
    });
    QTRY_COMPARE_WITH_TIMEOUT(ended, 2, 20000);
    QCOMPARE(first.outcomes.value(0).kind, Kind::Sent);
    QCOMPARE(second.outcomes.value(0).kind, Kind::InProgress);
    QCOMPARE(edm->invoices.size(), 1);
    // Afterwards the second finds it done.
    QCOMPARE(send(InvoiceDest::Draft, {p}).outcomes.value(0).kind, Kind::AlreadyDraft);
    QCOMPARE(edm->invoices.size(), 1);
}

void TestInvoiceService::refusedDeletionKeepsTheDraft_data()
{
    QTest::addColumn<IntegratorType>("type");
    QTest::addColumn<Failure>("failure");
    QTest::newRow("EDM refuses") << IntegratorType::EDM << Failure::ServiceError;
    QTest::newRow("EDM fault") << IntegratorType::EDM << Failure::Fault;
    QTest::newRow("Uyumsoft refuses") << IntegratorType::Uyumsoft << Failure::ServiceError;
}

// A refused deletion whose status question is refused too (a positive code, which once read
// as "gone"): the draft stays, and so does its record.
void TestInvoiceService::refusedDeletionKeepsTheDraft()
{
    QFETCH(IntegratorType, type);
    QFETCH(Failure, failure);
    open(type);
    Payment p = payment("03.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|12.060,00");
    const PaymentReport sent = send(InvoiceDest::Draft, {p});
    QCOMPARE(sent.outcomes.value(0).kind, Kind::Sent);
    p.draftId = sent.outcomes.value(0).ettn;
    if (type == IntegratorType::EDM) {
        edm->fail("CancelInvoiceRequest", failure);
        edm->fail("GetInvoiceStatusRequest", failure);
    } else {
        uyumsoft->fail("CancelDraft", failure);
        uyumsoft->fail("GetOutboxInvoiceView", failure);
    }
    const PaymentReport r = cancel({p});
    QCOMPARE(r.outcomes.value(0).kind, Kind::Kept);
    QVERIFY(!r.integrator.success);
    QCOMPARE(documents(), 1);
    QCOMPARE(mark(p).state, PaymentMark::Draft);
}

void TestInvoiceService::goneDraftIsForgotten()
{
    open(IntegratorType::EDM);
    Payment p = payment("03.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|12.060,00");
    p.draftId = send(InvoiceDest::Draft, {p}).outcomes.value(0).ettn;
    edm->invoices.clear();   // deleted at the integrator's site
    const PaymentReport r = cancel({p});
    QCOMPARE(r.outcomes.value(0).kind, Kind::Gone);
    QCOMPARE(mark(p).state, PaymentMark::None);
}

void TestInvoiceService::refusalSendsNothing()
{
    open(IntegratorType::EDM);
    Payment p = payment("03.11.2025|GELEN FAST - AYSE YILMAZ|1.060,00|12.060,00");
    p.info.company.TaxNo.clear();
    const PaymentReport r = send(InvoiceDest::Draft, {p});
    QCOMPARE(r.refusal.word, QString("NoSellerTaxNo"));
    QCOMPARE(r.refusal.field, QString("TaxNo"));
    QCOMPARE(r.refusedAt, 0);
    QCOMPARE(edm->total(), 0);
    QCOMPARE(mark(p).state, PaymentMark::None);
}

QTEST_GUILESS_MAIN(TestInvoiceService)
#include "tst_invoiceservice.moc"
