#pragma once

#include "parser/statementimport.h"
#include "records/row.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class Config;
class GoldRates;
class RateFetchHandle;
class QProgressDialog;
class QWidget;

// One load of statement files: read and parsed on a worker thread, merged here into a copy of
// the table's rows and looked up (the rates the store lacks fetched on the rate thread first,
// behind the same dialog), then
// priced on the thread pool behind a progress dialog that the person may cancel. The table
// keeps its rows until the new ones are ready. It lives until both workers have finished.
class StatementLoad : public QObject
{
    Q_OBJECT

public:
    // Starts at once. baseRows gives the rows the load adds to, asked once the files are parsed.
    StatementLoad(Config &config, GoldRates &rates, const QStringList &paths,
                  std::function<QList<Row>()> baseRows, QWidget *window);
    // Gives up what is still running and waits for it.
    ~StatementLoad() override;

    QList<Row> next;   // the working set after the load, once finished and kept
    QList<SkippedStatement> skipped;
    qsizetype parsed = 0;
    bool cancelled = false;

Q_SIGNALS:
    // keep: next holds the new working set; otherwise the table stays as it was.
    void finished(bool keep);

private:
    void onParsed();
    void lookUp();
    void onPriced();
    void finish(bool keep);

    Config &config;
    GoldRates &rates;
    std::shared_ptr<RateFetchHandle> rateFetch;
    std::function<QList<Row>()> baseRows;
    QFutureWatcher<StatementImport> parsing;
    QFutureWatcher<void> pricing;
    QPointer<QProgressDialog> progress;
    bool settingValue = false;
    bool done = false;
};
