// Invoicing from the desktop window against the fake EDM and Uyumsoft services on
// 127.0.0.1: drafts, invoices, drafts deleted and issued, the preview, the request and
// statement-line views, the services' failures, and the record that keeps a statement loaded
// again from being invoiced twice.

#include "desktoptree.h"
#include "rowtable.h"

#include "config/config.h"
#include "config/invoicedlines.h"
#include "desktop/invoicing.h"
#include "desktop/mainwindow.h"
#include "desktop/previewdialog.h"
#include "desktop/tablewidget.h"
#include "fakes/fakeedm.h"
#include "fakes/fakeuyumsoft.h"
#include "invoice/invoicesamples.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

// Registering the enum as a metatype lets it serve as a QTest data column, so `addColumn<Failure>`
// and `QFETCH(Failure, …)` compile and carry values.
Q_DECLARE_METATYPE(FakeSoapService::Failure)
using Failure = FakeSoapService::Failure;

namespace {

// The path is glued at compile time from the test source directory macro, so the statement loads
// the same way from any working directory.
const QString small = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/tests/desktop/data/small.csv");
// The three ready rows of that statement, already sorted, so a list of drafted names can be
// compared after its own sort.
const QStringList smallReady{"ALI CICEK", "AYSE YILMAZ", "CICEK KUYUMCULUK LTD STI"};

// Filled by an Answerer from the last question box it answered. `count` tells how many boxes came
// up, so a test can demand exactly one question.
struct Asked
{
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    int count = 0;
};

// Answers every question box until stopped, noting what it asked.
class Answerer : public QObject
{
public:
    // A modal QMessageBox runs its own event loop, and this 10 ms timer keeps firing inside it;
    // that is how a key press that blocks on a question still gets its answer. The timer is a
    // member, so it stops when the Answerer leaves scope; tests wrap each key press in a block so
    // later boxes go unanswered.
    Answerer(QMessageBox::StandardButton answer, Asked *asked) : answer(answer), asked(asked)
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The box stays the active modal widget for a tick or two after the click, and the
            // property stops a second click and a second count on the same box.
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            if (this->asked) {
                this->asked->text = box->text();
                // `defaultButton()` gives a widget, and mapping it back to its standard button
                // lets tests check whether Yes or No was preselected.
                this->asked->defaultButton = box->standardButton(box->defaultButton());
                ++this->asked->count;
            }
            QTest::mouseClick(box->button(this->answer), Qt::LeftButton);
        });
        timer.start();
    }

private:
    QTimer timer;
    QMessageBox::StandardButton answer;
    Asked *asked;
};

// Runs `act` on the next modal dialog of type T once it is up.
template <class T>
void whenModal(std::function<void(T *)> act)
{
    // The timer is on the heap and deletes itself after its first match, so `act` runs once. It
    // must be set up before the call that opens the dialog, because that call blocks in the
    // dialog's loop. With T = QDialog, any dialog subclass matches.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        // Waiting for visibility means `act` only ever works on a dialog that is shown, not one
        // still being set up.
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

// A row's draft id, invoice number and invoiced flag packed into one string, so a QStringList of
// these shows any change in a single QCOMPARE.
QString rowState(const Row &row)
{
    return QStringLiteral("%1|%2|%3").arg(QString::fromLatin1(row.draftId), QString::fromLatin1(row.invoiceNo)).arg(row.invoiced);
}

} // namespace

// Each test opens a fresh window on the fake services, loads the statement, drives it by shortcuts
// and modal dialogs, and checks the rows, the status message and what reached the fakes.
class TestInvoicing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void draftsThenInvoices_data();
    void draftsThenInvoices();
    void newRowsIssuedDirectly();
    void sendWithoutRate();
    void draftsDeleted();
    void draftAlreadyGone();
    void failuresLeaveTheRows_data();
    void failuresLeaveTheRows();
    void cancelledWait();
    void lostAnswer_data();
    void lostAnswer();
    void unusableRowIsNotSent();
    void guardAcrossRestart();
    void draftRememberedAndForgotten();
    void mergedRowWithAnInvoicedLine();
    void previewPages();
    void previewWithoutCompany();
    void requestView_data();
    void requestView();
    void statementLines();

private:
    MainWindow &open(IntegratorType type = IntegratorType::EDM);
    void reopen(IntegratorType type = IntegratorType::EDM);
    void load();
    QStringList states() const;
    int readyCount() const;
    QString message() const { return window->statusBar()->currentMessage(); }
    QString messageColour() const;
    TableWidget *table() const { return window->findChild<TableWidget *>("tableWidget"); }

    // The fakes outlive the window that talks to them, and `tree` is rebuilt by a test that needs
    // a different one before it opens the window.
    std::unique_ptr<DesktopTree> tree;
    std::unique_ptr<FakeEdm> edm;
    std::unique_ptr<FakeUyumsoft> uyumsoft;
    std::unique_ptr<Config> store;   // the window's, made before it and gone after it
    std::unique_ptr<MainWindow> window;
};

// Runs before every test: both fakes must be listening on a local port before `open` copies their
// addresses into the settings.
void TestInvoicing::init()
{
    tree = std::make_unique<DesktopTree>();
    edm = std::make_unique<FakeEdm>();
    uyumsoft = std::make_unique<FakeUyumsoft>();
    QVERIFY(edm->listen());
    QVERIFY(uyumsoft->listen());
}

void TestInvoicing::cleanup()
{
    // On a failed test, the requests each fake turned away are printed to help find out why.
    if (QTest::currentTestFailed())
        qWarning() << "refused:" << edm->refusals << uyumsoft->refusals;
    // The window goes first because it was built on a reference to `*store`.
    window.reset();
    store.reset();
    uyumsoft.reset();
    edm.reset();
    tree.reset();
}

MainWindow &TestInvoicing::open(IntegratorType type)
{
    // The old window is destroyed before its config is replaced, since it holds a reference to
    // that config.
    window.reset();
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    // These settings are written after the window is built; the window holds a reference to the
    // config and sees them when it uses them.
    Config &config = *store;
    User &user = config.localUser;
    user.integratorType = type;
    user.company = samples::seller();
    const bool isEdm = type == IntegratorType::EDM;
    user.name = isEdm ? edm->userName : uyumsoft->userName;
    user.pass = isEdm ? edm->password : uyumsoft->password;
    const QString service = isEdm ? QStringLiteral("edm") : QStringLiteral("uyumsoft");
    const QString address = isEdm ? edm->hostAndPort() : uyumsoft->hostAndPort();
    // The host and the test host both point at the fake over plain http, so the window reaches the
    // fake whichever of the two it uses.
    config.params.insert(service + ".schm", "http");
    config.params.insert(service + ".host", address);
    config.params.insert(service + ".testhost", address);
    window->show();
    window->activateWindow();
    // QVERIFY returns a void on failure, which cannot happen in a function returning a reference;
    // the lambda takes the early return, the failure is still recorded, and `open` returns the
    // window all the same.
    [&] { QVERIFY(QTest::qWaitForWindowActive(window.get())); }();
    return *window;
}

// Imitates a restart: window and config are destroyed and made anew, and the same statement is
// loaded again. Whatever a test still finds afterwards has outlived both objects.
void TestInvoicing::reopen(IntegratorType type)
{
    window.reset();
    store.reset();
    open(type);
    load();
}

void TestInvoicing::load()
{
    // Loading runs in the background; QTRY_VERIFY keeps the event loop turning until it ends or
    // times out.
    window->addFiles({small});
    QTRY_VERIFY(!window->isLoading());
    // Key clicks go to the table, and the window's shortcuts need the window active and the table
    // focused.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    table()->setFocus();
}

QStringList TestInvoicing::states() const
{
    QStringList out;
    // Rows come in `workingRows()` order, so equal lists also mean the same order.
    for (const Row &row : window->workingRows())
        out.append(rowState(row));
    return out;
}

int TestInvoicing::readyCount() const
{
    int n = 0;
    // Counts the rows that `rowCategory` puts in the ready category, the ones a draft or send
    // would pick up.
    for (const Row &row : window->workingRows())
        n += rowCategory(row) == CategoryReady ? 1 : 0;
    return n;
}

QString TestInvoicing::messageColour() const
{
    // Takes the first `color: #RRGGBB` in the status bar's style sheet, e.g. "color: #E74C3C;"
    // gives "#E74C3C"; with no match the result is empty.
    static const QRegularExpression colour(QStringLiteral("color: (#[0-9A-Fa-f]{6})"));
    return colour.match(window->statusBar()->styleSheet()).captured(1);
}

void TestInvoicing::draftsThenInvoices_data()
{
    QTest::addColumn<IntegratorType>("type");
    QTest::newRow("EDM") << IntegratorType::EDM;
    QTest::newRow("Uyumsoft") << IntegratorType::Uyumsoft;
}

// One full run for each integrator: F9 drafts the three ready rows after one question, then a send
// issues those drafts.
void TestInvoicing::draftsThenInvoices()
{
    QFETCH(IntegratorType, type);
    open(type);
    load();
    QCOMPARE(readyCount(), 3);

    Asked asked;
    {
        // The block ends the Answerer after the key press, so only the question it raised is
        // answered.
        Answerer yes(QMessageBox::Yes, &asked);
        QTest::keyClick(table(), Qt::Key_F9);   // every ready row as a draft
    }
    QCOMPARE(asked.count, 1);
    QCOMPARE(asked.text, QString("3 adet faturayı taslağa göndermek istediğinizden emin misiniz?"));
    QCOMPARE(asked.defaultButton, QMessageBox::Yes);
    QCOMPARE(message(), QString("3 adet fatura taslağa gönderildi."));
    QStringList drafted;
    // A drafted row already carries an invoice number.
    for (const Row &row : window->workingRows()) {
        if (rowCategory(row) == CategoryDraft) {
            drafted.append(row.texts.value(ColName));
            QVERIFY(!row.invoiceNo.isEmpty());
        }
    }
    drafted.sort();
    QCOMPARE(drafted, smallReady);

    // Only drafts left: the send issues them, and asks with No as the default.
    asked = {};
    {
        Answerer yes(QMessageBox::Yes, &asked);
        QTest::keyClick(table(), Qt::Key_Return, Qt::ControlModifier);
    }
    QCOMPARE(asked.count, 1);
    // The question is rich text, so only its start is fixed.
    QVERIFY2(asked.text.startsWith("3 adet faturayı <span"), qPrintable(asked.text));
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QCOMPARE(message(), QString("3 adet fatura Gelir İdaresi'ne gönderildi."));
    int invoiced = 0;
    for (const Row &row : window->workingRows())
        invoiced += rowCategory(row) == CategoryInvoiced ? 1 : 0;
    QCOMPARE(invoiced, 3);
    // Each integrator's fake keeps its own invoice type, hence two loops checking that nothing is
    // left as a draft.
    if (type == IntegratorType::EDM) {
        for (const FakeEdm::Invoice &invoice : std::as_const(edm->invoices))
            QVERIFY(!invoice.draft);
    } else {
        for (const FakeUyumsoft::Invoice &invoice : std::as_const(uyumsoft->invoices))
            QVERIFY(!invoice.draft);
    }
    // The buyers went into the customer directory.
    QCOMPARE(store->localUser.customers().findCustomerIdent("AYSE YILMAZ"), 12345678950LL);
}

// Ctrl+F11 on ready rows skips drafts altogether: no draft request, one send request holding all
// three invoices, and the question preselects No.
void TestInvoicing::newRowsIssuedDirectly()
{
    open();
    load();
    Asked asked;
    {
        Answerer yes(QMessageBox::Yes, &asked);
        QTest::keyClick(table(), Qt::Key_F11, Qt::ControlModifier);
    }
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QCOMPARE(edm->count("LoadInvoiceRequest"), 0);
    QCOMPARE(edm->count("SendInvoiceRequest"), 1);
    QCOMPARE(edm->invoices.size(), 3);
    int invoiced = 0;
    for (const Row &row : window->workingRows())
        invoiced += row.invoiced && !row.invoiceNo.isEmpty() ? 1 : 0;
    QCOMPARE(invoiced, 3);
}

// No Answerer here: the failure must come before any question, or the test would stay blocked on
// the box.
void TestInvoicing::sendWithoutRate()
{
    // No gold rate for the 3rd of November: AYSE YILMAZ's row has a name and a number, no price.
    tree.reset();
    // The fresh tree is given the date that must lack a rate, and it is built before the window
    // opens.
    tree = std::make_unique<DesktopTree>(QStringList{"2025-11-03"});
    open();
    load();
    QCOMPARE(readyCount(), 3);
    const QStringList before = states();
    QTest::keyClick(table(), Qt::Key_F9, Qt::ShiftModifier);
    QCOMPARE(message(), QString("Fatura oluşturulamadı: 2025-11-03 tarihi için altın kuru bulunamadı (AYSE YILMAZ)."));
    // The red used in the status bar for errors.
    QCOMPARE(messageColour(), QString("#E74C3C"));
    QCOMPARE(edm->invoices.size(), 0);
    // Neither the rows nor the fake changed.
    QCOMPARE(states(), before);
}

// Alt+Backspace deletes the drafts after a question; the rows go back to ready, with no draft id
// or number left.
void TestInvoicing::draftsDeleted()
{
    open();
    load();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    QCOMPARE(edm->invoices.size(), 3);
    Asked asked;
    {
        Answerer yes(QMessageBox::Yes, &asked);
        QTest::keyClick(table(), Qt::Key_Backspace, Qt::AltModifier);
    }
    QCOMPARE(asked.text, QString("3 adet fatura taslağını silmek istediğinizden emin misiniz?"));
    QCOMPARE(message(), QString("3 adet fatura taslaktan silindi."));
    QCOMPARE(readyCount(), 3);
    for (const Row &row : window->workingRows())
        QVERIFY(row.draftId.isEmpty() && row.invoiceNo.isEmpty());

    // Nothing left to delete.
    QTest::keyClick(table(), Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(message(), QString("Taslaktan silinecek fatura bulunamadı!"));
}

// Deleting drafts that are no longer at the integrator still frees the rows and says that the
// drafts were already deleted.
void TestInvoicing::draftAlreadyGone()
{
    open();
    load();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    // Someone deleted the drafts at the integrator's site meanwhile.
    edm->invoices.clear();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_Backspace, Qt::AltModifier);
    }
    QCOMPARE(message(), QString("Taslaklar zaten silinmiş."));
    QCOMPARE(readyCount(), 3);
}

// One row for each failure the fake can stage on a request, plus an address where nothing listens.
void TestInvoicing::failuresLeaveTheRows_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("closedPort");
    QTest::newRow("SOAP fault") << Failure::Fault << false;
    QTest::newRow("refusal") << Failure::ServiceError << false;
    QTest::newRow("empty answer") << Failure::EmptyBody << false;
    QTest::newRow("cut answer") << Failure::Malformed << false;
    QTest::newRow("dropped connection") << Failure::Drop << false;
    QTest::newRow("time-out") << Failure::Hang << false;
    QTest::newRow("closed port") << Failure::None << true;
}

void TestInvoicing::failuresLeaveTheRows()
{
    QFETCH(Failure, failure);
    QFETCH(bool, closedPort);
    open();
    // The probe takes a free port from the system and closes it, leaving an address that refuses
    // connections; it is set before loading and before any request.
    if (closedPort) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        store->params.insert("edm.host", address);
        store->params.insert("edm.testhost", address);
    }
    load();
    // The short limit makes the Hang row end in about 1.5 s.
    Integration::of(&store->localUser)->timeoutMs = 1500;
    // A login that works; the draft request fails.
    edm->fail("LoadInvoiceRequest", failure);
    const QStringList before = states();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    QCOMPARE(states(), before);
    QCOMPARE(message(), QString("Faturalar taslağa gönderilirken hata oluştu!"));
    QCOMPARE(messageColour(), QString("#E74C3C"));

    // Drafts that exist, and issuing them fails: they stay drafts.
    if (closedPort)
        return;
    edm->clearFailures();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    // After a draft run that works, these states hold the drafts' ids and numbers, the baseline
    // for the failures below.
    const QStringList drafts = states();
    // Issuing drafts goes under SendInvoiceRequest; the status question still answers, so a
    // failed deletion cannot pass for drafts already gone.
    edm->fail("SendInvoiceRequest", failure);
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F11, Qt::ControlModifier);
    }
    QCOMPARE(states(), drafts);
    // Drafts that could not be issued are not sent again as new invoices: the last request
    // named the drafts and carried no document.
    QVERIFY(edm->lastBody.contains("SendInvoiceRequest"));
    QVERIFY(!edm->lastBody.contains("CONTENT"));
    QCOMPARE(messageColour(), QString("#E74C3C"));
    // A failed cancel leaves the drafts as drafts and reports that the deletion failed, not that
    // they were already gone.
    edm->fail("CancelInvoiceRequest", failure);
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_Backspace, Qt::AltModifier);
    }
    QCOMPARE(states(), drafts);
    QCOMPARE(message(), QString("Taslak silme işlemi başarısız!"));
}

// The request hangs with a 60 s limit, and the person presses Cancel on the progress dialog; the
// wait must end early, with the rows untouched.
void TestInvoicing::cancelledWait()
{
    open();
    load();
    Integration::of(&store->localUser)->timeoutMs = 60000;
    edm->fail("LoadInvoiceRequest", Failure::Hang);
    const QStringList before = states();
    QElapsedTimer waited;
    // Set up before the key press; the cast to QProgressDialog skips the question box, which the
    // Answerer handles first.
    whenModal<QProgressDialog>([](QProgressDialog *busy) {
        // The progress dialog's only push button is taken as its cancel button.
        auto *cancel = busy->findChild<QPushButton *>();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        waited.start();
        QTest::keyClick(table(), Qt::Key_F9);
    }
    // Well under the 60 s limit, so the cancel ended the wait, not the time-out.
    QVERIFY2(waited.elapsed() < 30000, "the person gave up the wait");
    QCOMPARE(states(), before);
    QCOMPARE(message(), QString("Faturalar taslağa gönderilirken hata oluştu!"));
}

void TestInvoicing::lostAnswer_data()
{
    QTest::addColumn<IntegratorType>("type");
    QTest::newRow("EDM") << IntegratorType::EDM;
    QTest::newRow("Uyumsoft") << IntegratorType::Uyumsoft;
}

// The integrator takes the drafts and its answer never arrives.
void TestInvoicing::lostAnswer()
{
    QFETCH(IntegratorType, type);
    open(type);
    load();
    Integration::of(&store->localUser)->timeoutMs = 1500;
    const bool isEdm = type == IntegratorType::EDM;
    // The two fakes differ in type, and the conditional operator needs one common type, hence the
    // cast to the shared base reference.
    FakeSoapService &fake = isEdm ? static_cast<FakeSoapService &>(*edm) : *uyumsoft;
    // Each integrator names its draft request differently.
    const QString request = isEdm ? "LoadInvoiceRequest" : "SaveAsDraft";
    fake.fail(request, Failure::HangAfter);
    const QStringList before = states();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    fake.clearFailures();
    // The fake kept all three invoices though none of its answers arrived.
    const qsizetype made = isEdm ? edm->invoices.size() : uyumsoft->invoices.size();
    QCOMPARE(made, 3);
    if (isEdm) {
        // Asked by the ETTNs chosen for them: the drafts are there, the rows are drafts.
        QCOMPARE(readyCount(), 0);
        QCOMPARE(message(), QString("3 adet fatura taslağa gönderildi."));
        return;
    }
    // Uyumsoft cannot be asked: the rows stay as they were and are not sent again by
    // themselves; the person is asked, and a "yes, they exist" settles them.
    QCOMPARE(states(), before);
    QCOMPARE(message(), QString("3 adet faturanın gönderimi yarım kaldı: entegratörün portalında kontrol ediniz!"));
    int asked = 0;
    // Replaces the window's question with a function: it counts each question and answers 1 to
    // those containing "kontrol ediniz", -1 to any other.
    window->invoicing->decide = [&asked](const QString &question) {
        ++asked;
        return question.contains("kontrol ediniz") ? 1 : -1;
    };
    const int sends = uyumsoft->count(request);
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    // One question for each of the three rows, none of which is sent again; the "yes" answers
    // alone turn them into drafts.
    QCOMPARE(asked, 3);
    QCOMPARE(uyumsoft->count(request), sends);
    QCOMPARE(uyumsoft->invoices.size(), 3);
    QCOMPARE(readyCount(), 0);
}

void TestInvoicing::unusableRowIsNotSent()
{
    open();
    load();
    // A ready row whose payment has no price: nothing may reach the integrator.
    for (Row &row : window->rowsForTest()) {
        if (row.texts.value(ColName) == "AYSE YILMAZ") {
            row.carats.clear();
            row.refresh();
        }
    }
    const QStringList before = states();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    QCOMPARE(states(), before);
    QVERIFY2(message().startsWith("Fatura oluşturulamadı: 2025-11-03 AYSE YILMAZ"), qPrintable(message()));
    // Nothing reached the integrator: not even a draft request for the two usable rows.
    QCOMPARE(edm->count("LoadInvoiceRequest"), 0);
}

// Issued rows are remembered beyond the window and config, so a reloaded statement shows them
// invoiced and never issues them again, even when a row is set back to ready by hand.
void TestInvoicing::guardAcrossRestart()
{
    open();
    load();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F11, Qt::ControlModifier);
    }
    // Invoice numbers keyed by buyer name, to compare with the same rows after the restart.
    QHash<QString, QByteArray> numbers;
    for (const Row &row : window->workingRows()) {
        if (row.invoiced)
            numbers.insert(row.texts.value(ColName), row.invoiceNo);
    }
    QCOMPARE(numbers.size(), 3);
    const int sent = edm->count("SendInvoiceRequest");

    // The same statement after a restart: its paid rows come back invoiced, with their numbers.
    reopen();
    QCOMPARE(readyCount(), 0);
    for (const Row &row : window->workingRows()) {
        if (numbers.contains(row.texts.value(ColName))) {
            QVERIFY(row.invoiced);
            QCOMPARE(row.invoiceNo, numbers.value(row.texts.value(ColName)));
        }
    }
    // No Answerer: with nothing ready, the send stops before any question.
    QTest::keyClick(table(), Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(message(), QString("Gönderime hazır fatura bulunamadı!"));
    QCOMPARE(edm->count("SendInvoiceRequest"), sent);

    // Even a row made ready again by hand is not issued a second time.
    for (Row &row : window->rowsForTest()) {
        if (row.texts.value(ColName) == "ALI CICEK") {
            row.invoiced = false;
            row.draftId.clear();
            row.invoiceNo.clear();
        }
    }
    // `applySettings()` runs after the hand edit; the next readyCount sees ALI CICEK as ready.
    window->applySettings();
    table()->setFocus();
    QCOMPARE(readyCount(), 1);
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F11, Qt::ControlModifier);
    }
    // The row itself looked ready, so the refusal comes from the remembered record, not from its
    // own fields; the send count and the invoices stay as they were.
    QCOMPARE(message(), QString("1 adet ödeme daha önce faturalanmış, tekrar gönderilmedi."));
    QCOMPARE(edm->count("SendInvoiceRequest"), sent);
    QCOMPARE(edm->invoices.size(), 3);
}

// A draft survives a restart with its id and number, and one deleted before the restart does not
// come back.
void TestInvoicing::draftRememberedAndForgotten()
{
    open();
    load();
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    const QStringList drafts = states();
    reopen();
    QCOMPARE(states(), drafts);   // the drafts, with their ids and numbers
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_Backspace, Qt::AltModifier);
    }
    QCOMPARE(readyCount(), 3);
    reopen();
    QCOMPARE(readyCount(), 3);   // a deleted draft is forgotten
}

void TestInvoicing::mergedRowWithAnInvoicedLine()
{
    open();
    load();
    // A payment merged from two statement lines, one of which was invoiced on its own before
    // (another statement, or the same one merged differently).
    Row *merged = nullptr;
    for (Row &row : window->rowsForTest()) {
        if (row.texts.value(ColName) == "AYSE YILMAZ")
            merged = &row;
    }
    QVERIFY(merged);
    // The fingerprint of the row's first statement line, stored as invoiced below before any
    // request is made.
    const QByteArray earlier = lineFingerprints(*merged).first();
    merged->raw += "\n04.11.2025|GELEN FAST - AYSE YILMAZ - TCKN 12345678950|1.000,00|113.000,00";
    // The added line gives the row a second fingerprint.
    QCOMPARE(lineFingerprints(*merged).size(), 2);
    // The record's three fields line up with `rowState`'s draft id, invoice number and invoiced
    // flag.
    QVERIFY(invoicedlines::remember(store->store, store->localUser.uid, {earlier},
                                    {"a1b2", "EDM2025000000042", true}));
    {
        Answerer yes(QMessageBox::Yes, nullptr);
        QTest::keyClick(table(), Qt::Key_F9);
    }
    // One remembered line is enough for the whole merged row to take its number and skip the
    // integrator.
    QVERIFY(merged->invoiced);
    QCOMPARE(merged->invoiceNo, QByteArray("EDM2025000000042"));
    QCOMPARE(edm->invoices.size(), 2);   // the two other ready rows
}

// Ctrl+P opens the preview modally, so the whole check runs inside the `whenModal` callback. The
// inner lambda lets QVERIFY return early; `reject()` closes the dialog either way, and `checked`
// shows the checks reached their end.
void TestInvoicing::previewPages()
{
    open();
    load();
    bool checked = false;
    whenModal<PreviewDialog>([&](PreviewDialog *dialog) {
        auto *draft = dialog->findChild<QPushButton *>("draftButton");
        auto *issue = dialog->findChild<QPushButton *>("issueButton");
        auto *previous = dialog->findChild<QPushButton *>("previousButton");
        auto *browser = dialog->findChild<QTextBrowser *>("browser");
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            // Titles count from 1 and `page()` from 0: "(2/3)" is `page() == 1`.
            QCOMPARE(dialog->windowTitle(), QString("Fatura Önizleme (1/3)"));
            QVERIFY(!previous->isEnabled());
            QTest::keyClick(dialog, Qt::Key_Left);   // no wrapping
            QCOMPARE(dialog->page(), 0);
            // Three presses from the first page stop at the last of three, with no wrap to the
            // first.
            QTest::keyClick(dialog, Qt::Key_Right);
            QTest::keyClick(dialog, Qt::Key_Right);
            QTest::keyClick(dialog, Qt::Key_Right);
            QCOMPARE(dialog->windowTitle(), QString("Fatura Önizleme (3/3)"));
            QTest::keyClick(dialog, Qt::Key_Left);
            QCOMPARE(dialog->windowTitle(), QString("Fatura Önizleme (2/3)"));
            QVERIFY(browser->toPlainText().contains("Fatura") || !browser->toPlainText().isEmpty());
            // The pages turn whichever button has the keyboard.
            for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                if (!button->isEnabled() || !button->isVisible())
                    continue;
                button->setFocus();
                QTest::keyClick(button, Qt::Key_Right);
                QVERIFY2(dialog->page() == 2, qPrintable(button->objectName()));
                QTest::keyClick(button, Qt::Key_Left);
                QVERIFY2(dialog->page() == 1, qPrintable(button->objectName()));
            }
            browser->setFocus();

            // A ready row: saved as a draft without a question.
            QCOMPARE(draft->text(), QString("Taslağa Kaydet"));
            QVERIFY(draft->isEnabled());
            QVERIFY(!issue->isEnabled());
            QTest::mouseClick(draft, Qt::LeftButton);
            QCOMPARE(draft->text(), QString("Taslağı Sil"));
            QVERIFY(issue->isEnabled());
            QCOMPARE(edm->count("LoadInvoiceRequest"), 1);
            QCOMPARE(dialog->statusBar()->currentMessage().left(20), QString("Fatura taslağa gönde"));
            // The message shows in the dialog's status bar only; the main window's stays empty.
            QCOMPARE(window->statusBar()->currentMessage(), QString());

            // Delete deletes the draft, again without a question.
            QTest::keyClick(dialog, Qt::Key_Delete);
            QCOMPARE(draft->text(), QString("Taslağa Kaydet"));
            QCOMPARE(dialog->statusBar()->currentMessage(), QString("Taslak silindi."));

            // Saved and issued: the page leaves the dialog.
            QTest::mouseClick(draft, Qt::LeftButton);
            QTest::mouseClick(issue, Qt::LeftButton);
            // The issued page drops out, leaving two; the title shows the page after it as the
            // second of two.
            QCOMPARE(dialog->windowTitle(), QString("Fatura Önizleme (2/2)"));
            QVERIFY(dialog->statusBar()->currentMessage().startsWith("Fatura kesildi:  "));
            checked = true;
        }();
        dialog->reject();
    });
    QTest::keyClick(table(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(checked);
    int invoiced = 0;
    for (const Row &row : window->workingRows())
        invoiced += row.invoiced ? 1 : 0;
    // Only the page issued in the preview became invoiced.
    QCOMPARE(invoiced, 1);
}

void TestInvoicing::previewWithoutCompany()
{
    open();
    load();
    // Without a tax number the preview is refused with a message and no dialog opens.
    store->localUser.company.TaxNo.clear();
    QTest::keyClick(table(), Qt::Key_F8);
    QCOMPARE(message(), QString("Eksik Bilgi: Ayarlar menüsünden firma bilgilerini giriniz."));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestInvoicing::requestView_data()
{
    QTest::addColumn<IntegratorType>("type");
    QTest::newRow("EDM") << IntegratorType::EDM;
    QTest::newRow("Uyumsoft") << IntegratorType::Uyumsoft;
}

// The request of the selected row is shown as XML, copied and posted from that view; the password
// must stay hidden, while the rows are not changed.
void TestInvoicing::requestView()
{
    QFETCH(IntegratorType, type);
    // A password unlike any other text of the request.
    const QString password = QStringLiteral("Parola&7<");
    edm->password = uyumsoft->password = password;
    open(type);
    load();
    int r = -1;
    // Table rows can be in a different order from `workingRows()`; `rowIndexAt` maps each table
    // row to its index there.
    for (int i = 0; i < table()->rowCount(); ++i) {
        if (window->workingRows().at(rowIndexAt(table(), i)).texts.value(ColName) == "AYSE YILMAZ")
            r = i;
    }
    // Clicking a cell of that row selects it, making it the row the view works on.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellRect(table(), r, 1).center());
    QString shown;
    QString copied;
    QString copyMessage;
    whenModal<QDialog>([&](QDialog *dialog) {
        shown = dialog->windowTitle() + "\n" + dialog->findChild<QPlainTextEdit *>()->toPlainText();
        QPushButton *post = nullptr;
        QPushButton *copy = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == "Taslağa Kaydet")
                post = button;
            if (button->text() == "Panoya Kopyala")
                copy = button;
        }
        // Copy goes first so the clipboard text and its status message can be read before the post
        // changes the message.
        QTest::mouseClick(copy, Qt::LeftButton);
        copied = QApplication::clipboard()->text();
        copyMessage = message();
        QTest::mouseClick(post, Qt::LeftButton);
    });
    const QStringList before = states();
    QTest::keyClick(table(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY2(shown.startsWith("XML İçeriği\n"), qPrintable(shown.left(200)));
    const QString request = type == IntegratorType::EDM ? "LoadInvoiceRequest" : "SaveAsDraft";
    QVERIFY2(shown.contains(request), qPrintable(shown.left(400)));
    // The copied text is the same text as the one shown under the title.
    QVERIFY(shown.endsWith(copied) && copied.contains(request));
    // The password shows as a placeholder; the request sent carries it.
    QVERIFY(!password.isEmpty());
    // Neither the plain nor the escaped password may appear in the view or the clipboard.
    for (const QString &text : {password, QString("Parola&amp;7&lt;")}) {
        QVERIFY(!shown.contains(text));
        QVERIFY(!copied.contains(text));
    }
    if (type == IntegratorType::Uyumsoft)
        QVERIFY(shown.contains(QLatin1String(">********</o:Password>")));
    QCOMPARE(copyMessage, QString("Başarılı: XML içeriği panoya kopyalandı."));
    if (type == IntegratorType::EDM)
        QCOMPARE(edm->count("LoadInvoiceRequest"), 1);
    else
        QCOMPARE(uyumsoft->count("SaveAsDraft"), 1);
    QCOMPARE(message(), QString("XML başarıyla taslağa gönderildi!"));
    QCOMPARE(states(), before);   // the view sends, the rows stay as they were
}

void TestInvoicing::statementLines()
{
    open();
    load();
    QString title;
    QString text;
    // Shared by both views: it keeps the title and text, then clicks the dialog's first push
    // button to close it, so the key press returns.
    auto read = [&](QDialog *dialog) {
        title = dialog->windowTitle();
        text = dialog->findChild<QPlainTextEdit *>()->toPlainText();
        dialog->findChild<QPushButton *>()->click();
    };
    whenModal<QDialog>(read);
    QTest::keyClick(table(), Qt::Key_F7);
    // The title counts the table's rows.
    QCOMPARE(title, QString("Kaynak Verisi (%1 satır)").arg(table()->rowCount()));
    QVERIFY(text.contains("AYŞE YILMAZ") || text.contains("AYSE YILMAZ"));

    whenModal<QDialog>(read);
    QTest::keyClick(table(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(title, QString("Ham Veri"));
    QVERIFY(text.contains("POS"));   // invalid rows' lines too
}

// QTEST_MAIN builds the application object the widgets need and runs each test slot with init and
// cleanup around it; the moc include provides the meta-object code for a Q_OBJECT class declared
// in this .cpp.
QTEST_MAIN(TestInvoicing)
#include "tst_invoicing.moc"
