#include "statementload.h"

#include "config/config.h"
#include "config/threaddatabases.h"
#include "rates/goldrates.h"
#include "records/lookup.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <mutex>

struct StatementLoad::Job
{
    Job(Config &config, GoldRates &rates) : config(config), rates(rates) {}

    Config &config;
    GoldRates &rates;
    QStringList paths;
    QList<Row> rows;                     // the base rows, then the working set
    std::unique_ptr<User> settings;      // the user's settings as the load began, for the merge
    QList<SkippedStatement> skipped;
    qsizetype parsed = 0;
    QPointer<StatementLoad> owner;       // made and read on the main thread only
    std::atomic<bool> stop{false};       // the person cancelled, or the load is going
    std::shared_ptr<RateFetchHandle> rateFetch;

    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;                     // steps on the pool
    bool closing = false;                // the load is going: no step starts any more

    // Runs step(job) on the thread pool unless the load is going.
    static void start(const std::shared_ptr<Job> &job, void (*step)(const std::shared_ptr<Job> &))
    {
        {
            std::lock_guard lock(job->mutex);
            if (job->closing)
                return;
            ++job->running;
        }
        QThreadPool::globalInstance()->start([job, step] {
            step(job);
            std::lock_guard lock(job->mutex);
            --job->running;
            job->idle.notify_all();
        });
    }

    // Runs `call` with the load on the main thread, if it is still there then.
    static void toLoad(const std::shared_ptr<Job> &job, std::function<void(StatementLoad &)> call)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [job, call = std::move(call)] {
            if (StatementLoad *load = job->owner.data())
                call(*load);
        }, Qt::QueuedConnection);
    }

    static void report(const std::shared_ptr<Job> &job, bool keep)
    {
        toLoad(job, [job, keep](StatementLoad &load) {
            load.skipped = job->skipped;
            load.parsed = job->parsed;
            if (keep)
                load.next = std::move(job->rows);
            load.finish(keep && !load.cancelled);
        });
    }

    static void read(const std::shared_ptr<Job> &job);
    static void price(const std::shared_ptr<Job> &job);
};

void StatementLoad::Job::read(const std::shared_ptr<Job> &job)
{
    QList<QByteArray> days;
    {
        const ThreadDatabases databases;
        StatementImport result = importStatementPaths(job->paths, &job->config.localUser, ImportOptions{false, false});
        job->skipped = result.skipped;
        job->parsed = result.rows.size();
        if (job->stop || result.rows.isEmpty()) {
            report(job, false);
            return;
        }
        job->rows += result.rows;
        mergeRows(job->rows, *job->settings);
        for (const Row &row : std::as_const(job->rows)) {
            if (!row.locked())
                days.append(row.date);
        }
        days = job->rates.daysWithoutRate(days);
    }
    if (days.isEmpty()) {
        price(job);
        return;
    }
    // The rate thread asks the sources and hands the job back to the pool.
    toLoad(job, [](StatementLoad &load) { load.showStep(tr("Altın kuru yükleniyor..."), 0); });
    std::lock_guard lock(job->mutex);
    if (!job->closing)
        job->rateFetch = job->rates.fetch(days, nullptr, [job](const RateFetch &) { start(job, &Job::price); });
}

void StatementLoad::Job::price(const std::shared_ptr<Job> &job)
{
    const ThreadDatabases databases;
    // Drafts and invoices keep their prices: a new look-up would leave them with nothing to show.
    GoldRates &rates = job->rates;
    const RateLookup rateOf = [&rates](const QByteArray &day) { return rates.rateOf(day); };
    for (Row &row : job->rows) {
        if (job->stop)
            break;
        if (!row.locked())
            ::lookUp(row, rateOf);
    }
    if (job->stop) {
        report(job, false);
        return;
    }
    const qsizetype count = job->rows.size();
    toLoad(job, [count](StatementLoad &load) { load.showStep(tr("Kayıtlar hesaplanıyor..."), int(count)); });
    // In blocks, so that the dialog moves and a cancel is heard between them.
    const qsizetype block = qMax<qsizetype>(256, count / 64);
    for (qsizetype from = 0; from < count; from += block) {
        const qsizetype to = qMin(count, from + block);
        QtConcurrent::blockingMap(job->rows.begin() + from, job->rows.begin() + to, [](Row &row) { row(); });
        if (job->stop) {
            report(job, false);
            return;
        }
        toLoad(job, [to](StatementLoad &load) { load.showProgress(int(to)); });
    }
    report(job, true);
}

StatementLoad::StatementLoad(Config &config, GoldRates &rates, const QStringList &paths,
                             std::function<QList<Row>()> baseRows, QWidget *window)
    : job(std::make_shared<Job>(config, rates))
{
    job->paths = paths;
    job->rows = baseRows();
    job->settings = config.localUser.detachedCopy();
    job->owner = this;

    progress = new QProgressDialog(tr("Dosyalar okunuyor..."), tr("İptal"), 0, 0, window);
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        cancelled = true;
        job->stop = true;
        std::lock_guard lock(job->mutex);
        if (job->rateFetch)
            job->rateFetch->cancel();
    });
    Job::start(job, &Job::read);
}

StatementLoad::~StatementLoad()
{
    job->stop = true;
    std::unique_lock lock(job->mutex);
    job->closing = true;
    if (job->rateFetch)
        job->rateFetch->cancel();
    // The steps read the store and the rates, which may go once this has.
    job->idle.wait(lock, [this] { return job->running == 0; });
    lock.unlock();
    if (progress)
        progress->deleteLater();
}

void StatementLoad::showStep(const QString &label, int rows)
{
    if (!progress)
        return;
    progress->setLabelText(label);
    progress->setRange(0, rows);
}

void StatementLoad::showProgress(int value)
{
    // A modal dialog's setValue runs the event loop; a progress report from there waits.
    if (settingValue || !progress)
        return;
    settingValue = true;
    progress->setValue(value);
    settingValue = false;
}

void StatementLoad::finish(bool keep)
{
    if (done)
        return;
    done = true;
    if (progress) {
        progress->hide();
        progress->deleteLater();
    }
    Q_EMIT finished(keep);
}
