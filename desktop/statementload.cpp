#include "statementload.h"

#include "config/config.h"
#include "rates/goldrates.h"
#include "records/lookup.h"

#include <QProgressDialog>
#include <QtConcurrent>

StatementLoad::StatementLoad(Config &config, GoldRates &rates, const QStringList &paths,
                             std::function<QList<Row>()> baseRows, QWidget *window)
    : config(config), rates(rates), baseRows(std::move(baseRows))
{
    progress = new QProgressDialog(tr("Dosyalar okunuyor..."), tr("İptal"), 0, 0, window);
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        cancelled = true;
        if (rateFetch)
            rateFetch->cancel();
        pricing.cancel();
    });
    connect(&parsing, &QFutureWatcherBase::finished, this, &StatementLoad::onParsed);
    User *user = &config.localUser;
    // Merging and pricing wait for the main thread: they take in the rows already loaded,
    // and the customer lookups use the main thread's database connection.
    parsing.setFuture(QtConcurrent::run([paths, user] {
        return importStatementPaths(paths, user, ImportOptions{false, false});
    }));
}

StatementLoad::~StatementLoad()
{
    pricing.cancel();
    parsing.waitForFinished();
    pricing.waitForFinished();
    if (progress)
        progress->deleteLater();
}

void StatementLoad::onParsed()
{
    StatementImport result = parsing.result();
    skipped = result.skipped;
    parsed = result.rows.size();
    if (cancelled || result.rows.isEmpty()) {
        finish(false);
        return;
    }
    next = baseRows();
    next += result.rows;
    mergeRows(next, config.localUser);
    // Rates the store lacks are fetched on the rate thread while the dialog stays up.
    QList<QByteArray> days;
    for (const Row &row : std::as_const(next)) {
        if (!row.locked())
            days.append(row.date);
    }
    days = rates.daysWithoutRate(days);
    if (days.isEmpty()) {
        lookUp();
        return;
    }
    progress->setLabelText(tr("Altın kuru yükleniyor..."));
    rateFetch = rates.fetch(days, this, [this](const RateFetch &) { lookUp(); });
}

void StatementLoad::lookUp()
{
    rateFetch.reset();
    // Rates and customers on this thread. Drafts and invoices keep their prices: a new
    // look-up would leave them with nothing to show.
    const RateLookup rateOf = [this](const QByteArray &day) { return rates.rateOf(day); };
    for (Row &row : next) {
        if (!row.locked())
            ::lookUp(row, rateOf);
    }
    if (cancelled) {
        finish(false);
        return;
    }
    progress->setLabelText(tr("Kayıtlar hesaplanıyor..."));
    progress->setRange(0, int(next.size()));
    connect(&pricing, &QFutureWatcherBase::progressValueChanged, this, [this](int value) {
        // A modal dialog's setValue runs the event loop; a progress report from there waits.
        if (settingValue || !progress)
            return;
        settingValue = true;
        progress->setValue(value);
        settingValue = false;
    });
    connect(&pricing, &QFutureWatcherBase::finished, this, &StatementLoad::onPriced);
    pricing.setFuture(QtConcurrent::map(next, [](Row &row) { row(); }));
}

void StatementLoad::onPriced()
{
    finish(!cancelled && !pricing.isCanceled());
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
