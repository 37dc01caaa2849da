#include "busydialog.h"

#include "invoice/integratorcall.h"

#include <QEventLoop>
#include <QProgressDialog>

BusyDialog::BusyDialog(QWidget *parent, const QString &label, int minimumDurationMs)
{
    progress = new QProgressDialog(label, QStringLiteral("İptal"), 0, 0, parent);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(qMax(0, minimumDurationMs));
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, &BusyDialog::canceled);
}

BusyDialog::~BusyDialog()
{
    if (!progress)
        return;
    // Hidden and its show timer stopped now: deleted later only, a dialog whose wait ended
    // before its show delay would still appear then.
    progress->reset();
    progress->hide();
    progress->deleteLater();
}

void waitFor(IntegratorCall *call, QWidget *parent)
{
    if (!call)
        return;
    QPointer<IntegratorCall> watched(call);
    if (call->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(call, &IntegratorCall::finished, &loop, &QEventLoop::quit);
    std::unique_ptr<BusyDialog> busy;
    if (parent) {
        busy = std::make_unique<BusyDialog>(parent, QStringLiteral("İşlem gerçekleştiriliyor ..."), call->busyDelayMs());
        QObject::connect(busy.get(), &BusyDialog::canceled, call, &IntegratorCall::abort);
    }
    loop.exec();
    // The person gets the window back.
    if (parent && busy) {
        if (QProgressDialog *dialog = busy->dialog())
            dialog->hide();
        busy.reset();
        parent->activateWindow();
    }
}
