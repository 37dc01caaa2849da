// Reading and parsing statements of 1,000 and 10,000 rows in each file format, the way an
// upload is handled: the file's bytes through the import path (statementText, then the
// parser with the shipped word lists and names), without merging or pricing.
// The inputs come from bench/gen_statements.py, written into the build directory.
#include "benchmain.h"
#include "common/testdata.h"
#include "config/config.h"
#include "parser/statementimport.h"
#include "tableparser/tableparser.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char *const formats[] = {"xlsx", "xls", "txt", "html", "pdf"};

struct Store
{
    Store() : config(makeConfig()) {}

    // Reading statements needs no gold rates: the store alone, no rate thread beside the
    // measured code.
    static std::unique_ptr<Config> makeConfig() { return std::make_unique<Config>(false); }

    TestDataDir data;
    std::unique_ptr<Config> config;
};

Store *store = nullptr;

QByteArray statement(benchmark::State &state)
{
    const QString path = QStringLiteral(CORVINA_BENCH_STATEMENTS "/statement_%1.%2")
                             .arg(state.range(1))
                             .arg(QLatin1String(formats[state.range(0)]));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError(qPrintable(QStringLiteral("cannot read ") + path));
        return QByteArray();
    }
    state.SetLabel(formats[state.range(0)]);
    return file.readAll();
}

void readStatement(benchmark::State &state)
{
    QByteArray bytes = statement(state);
    qsizetype lines = 0;
    for (auto _ : state) {
        // From memory, as an upload arrives: the disk stays out of the figures.
        const QByteArray text = statementText(bytes);
        lines = text.count('\n');
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["lines"] = double(lines);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void readAndParseStatement(benchmark::State &state)
{
    QByteArray bytes = statement(state);
    qsizetype rows = 0;
    for (auto _ : state) {
        ImportOptions parseOnly;
        parseOnly.merge = parseOnly.price = false;
        const QList<Row> found = importStatements({{QString(), bytes}}, &store->config->localUser, parseOnly).rows;
        rows = found.size();
        benchmark::DoNotOptimize(found.constData());
    }
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// The workbook readers alone: the grid of cells, before any statement text is made of it.
void readTable(benchmark::State &state)
{
    QByteArray bytes = statement(state);
    for (auto _ : state) {
        const TableData table =
            parseTableData(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
        benchmark::DoNotOptimize(table.cells);
        freeTableData(table.shape, table.cells);
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void workbooksAndSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"format", "rows"});
    for (int format : {0, 1}) {
        for (int rows : {1000, 10000})
            b->Args({format, rows});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void formatsAndSizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"format", "rows"});
    for (int format = 0; format < int(std::size(formats)); ++format) {
        for (int rows : {1000, 10000})
            b->Args({format, rows});
    }
    // Wall time: XLS files are read in a child process, whose CPU time the parent's clock misses.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(readStatement)->Apply(formatsAndSizes);
BENCHMARK(readAndParseStatement)->Apply(formatsAndSizes);
BENCHMARK(readTable)->Apply(workbooksAndSizes);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, store);
}
