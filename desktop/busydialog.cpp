#include "busydialog.h"

#include <QProgressDialog>

BusyDialog::BusyDialog(QWidget *parent, const QString &label, int minimumDurationMs)
{
    progress = new QProgressDialog(label, QStringLiteral("İptal"), 0, 0, parent);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(qMax(0, minimumDurationMs));
    progress->setValue(0);
    connect(progress, &QProgressDialog::canceled, this, &BusyIndicator::canceled);
}

BusyDialog::~BusyDialog()
{
    if (progress)
        progress->deleteLater();
}

BusyIndicatorFactory BusyDialog::factory(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    return [owner](const QString &label, int minimumDurationMs) -> BusyIndicator * {
        return new BusyDialog(owner, label, minimumDurationMs);
    };
}
