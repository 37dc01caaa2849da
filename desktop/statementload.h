#pragma once

#include "parser/statementimport.h"
#include "records/row.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class Config;
class GoldRates;
class QProgressDialog;
class QWidget;

// One load of statement files as one job off the main thread: read and parsed, merged into a
// copy of the table's rows, looked up (the rates the store lacks fetched on the rate thread
// first) and priced, behind a progress dialog that the person may cancel. The main thread
// hears of it once, when the rows are ready; the table keeps its rows until then.
class StatementLoad : public QObject
{
    Q_OBJECT

public:
    // Starts at once; baseRows gives the rows the load adds to, asked once, here.
    StatementLoad(Config &config, GoldRates &rates, const QStringList &paths,
                  std::function<QList<Row>()> baseRows, QWidget *window);
    // Gives up what is still running and waits for the work on the pool; a rate fetch under
    // way is cancelled and not waited for.
    ~StatementLoad() override;

    QList<Row> next;   // the working set after the load, once finished and kept
    QList<SkippedStatement> skipped;
    qsizetype parsed = 0;
    bool cancelled = false;

    struct Job;   // the work's state, shared with the threads that run it

Q_SIGNALS:
    // keep: next holds the new working set; otherwise the table stays as it was.
    void finished(bool keep);

private:
    void showStep(const QString &label, int rows);
    void showProgress(int value);
    void finish(bool keep);

    std::shared_ptr<Job> job;
    QPointer<QProgressDialog> progress;
    bool settingValue = false;
    bool done = false;
};
