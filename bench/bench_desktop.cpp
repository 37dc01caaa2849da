// The desktop window with the generated 10,000-row statement: the whole load as the person
// waits for it (read, parse, merge, rates and customers, recalculation, optimiser, table),
// each of its steps on its own, and a keystroke in the search box of the loaded table.
// Runs on the offscreen platform; rates come from a prepared rate.db.
#include "desktop/desktoptree.h"
#include "config/config.h"
#include "rates/goldrates.h"
#include "config/invoicedlines.h"
#include "desktop/invoicing.h"
#include "desktop/mainwindow.h"
#include "parser/statementimport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char *const formats[] = {"xlsx", "xls", "txt", "html", "pdf"};

QString statement(int format)
{
    return QStringLiteral(CORVINA_BENCH_STATEMENTS "/statement_10000.%1").arg(QLatin1String(formats[format]));
}

struct Desktop
{
    Desktop()
        : tree({}, true, QDate(2025, 1, 1), QDate(2025, 12, 31)), config(std::make_unique<Config>(false)),
          window(std::make_unique<MainWindow>(*config))
    {
        window->show();
    }

    // Loads a statement the way a drop does and waits for the table.
    void load(const QString &path)
    {
        window->addFiles({path});
        // Sleeps until the next event: a timed processEvents would spin beside the workers.
        while (window->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void ensureLoaded()
    {
        if (window->workingRows().size() < 1000)
            load(statement(0));
    }

    // The rows the table shows.
    int shown() const { return window->findChild<QTableView *>(QStringLiteral("tableWidget"))->model()->rowCount(); }

    // The search text as typed, without the box's 100 ms pause.
    void search(const QString &text)
    {
        auto *edit = window->findChild<QLineEdit *>(QStringLiteral("searchTextEdit"));
        const QSignalBlocker block(edit);
        edit->setText(text);
        window->searchFilter();
    }

    DesktopTree tree;
    std::unique_ptr<Config> config;   // the window's, gone after it
    std::unique_ptr<MainWindow> window;
};

Desktop *store = nullptr;

void loadIntoWindow(benchmark::State &state)
{
    const QString path = statement(int(state.range(0)));
    state.SetLabel(formats[state.range(0)]);
    for (auto _ : state) {
        state.PauseTiming();
        store->window->clearTable(true);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        store->load(path);
    }
    state.counters["rows"] = double(store->window->workingRows().size());
    state.counters["shown"] = double(store->shown());
}
BENCHMARK(loadIntoWindow)->ArgName("format")->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of one load, each on the rows the step before left.
void readAndParse(benchmark::State &state)
{
    for (auto _ : state) {
        const StatementImport parsed =
            importStatementPaths({statement(0)}, &store->config->localUser, ImportOptions{false, false});
        benchmark::DoNotOptimize(parsed.rows.constData());
    }
}
BENCHMARK(readAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

RateConfig storedRate(const QByteArray &day)
{
    return store->window->rates->rateOf(day);
}

QList<Row> parsedRows()
{
    return importStatementPaths({statement(0)}, &store->config->localUser, ImportOptions{false, false}).rows;
}

void mergeAndReset(benchmark::State &state)
{
    const QList<Row> parsed = parsedRows();
    for (auto _ : state) {
        QList<Row> rows = parsed;
        rows.detach();
        mergeRows(rows, store->config->localUser);
        lookUpRows(rows, storedRate);
        benchmark::DoNotOptimize(rows.constData());
    }
}
BENCHMARK(mergeAndReset)->Unit(benchmark::kMillisecond)->UseRealTime();

void recalculate(benchmark::State &state)
{
    QList<Row> reset = parsedRows();
    mergeRows(reset, store->config->localUser);
    lookUpRows(reset, storedRate);
    for (auto _ : state) {
        state.PauseTiming();
        QList<Row> rows = reset;
        rows.detach();
        state.ResumeTiming();
        QtConcurrent::blockingMap(QThreadPool::globalInstance(), rows, [](Row &row) { row(); });
    }
    state.counters["rows"] = double(reset.size());
}
BENCHMARK(recalculate)->Unit(benchmark::kMillisecond)->UseRealTime();

void optimise(benchmark::State &state)
{
    store->ensureLoaded();
    for (auto _ : state)
        store->window->optimizeCarats();
}
BENCHMARK(optimise)->Unit(benchmark::kMillisecond)->UseRealTime();

void filterAndFill(benchmark::State &state)
{
    store->ensureLoaded();
    store->search(QString());
    for (auto _ : state)
        store->window->filterTable();
    state.counters["shown"] = double(store->shown());
}
BENCHMARK(filterAndFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke: from the whole table to the rows of one surname, and back.
void searchKeystroke(benchmark::State &state)
{
    store->ensureLoaded();
    const bool narrowing = state.range(0) == 0;
    const QString name = QStringLiteral("YILMAZ");
    state.SetLabel(narrowing ? "all rows to one surname" : "one surname back to all rows");
    for (auto _ : state) {
        state.PauseTiming();
        store->search(narrowing ? QString() : name);
        state.ResumeTiming();
        store->search(narrowing ? name : QString());
    }
    state.counters["shown"] = double(store->shown());
}
BENCHMARK(searchKeystroke)->ArgName("direction")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A load's look-up of the payments saved or issued before, with every row of the table on
// record: the rows are marked from one read of the record.
void rememberedLines(benchmark::State &state)
{
    store->ensureLoaded();
    MainWindow &window = *store->window;
    const User &user = store->config->localUser;
    QList<QByteArray> fingerprints;
    for (const Row &row : std::as_const(window.workingRows()))
        fingerprints += lineFingerprints(row);
    invoicedlines::remember(store->config->store, user.uid, fingerprints, {"bench", "BNC2025000000001", true});
    const QList<Row> loaded = window.workingRows();
    int marked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.rowsForTest() = loaded;
        state.ResumeTiming();
        marked = window.invoicing->applyRemembered();
    }
    invoicedlines::forget(store->config->store, user.uid, fingerprints);
    window.rowsForTest() = loaded;
    state.counters["rows"] = double(loaded.size());
    state.counters["marked"] = double(marked);
}
BENCHMARK(rememberedLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        Desktop shared;
        store = &shared;
        benchmark::RunSpecifiedBenchmarks();
        store = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
