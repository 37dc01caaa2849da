#pragma once

#include "config/busyindicator.h"

#include <QPointer>
#include <QProgressDialog>

class QWidget;

// The busy indicator of the desktop: a modal progress dialog without a known end that
// appears once the wait has lasted minimumDurationMs; its cancel button gives up the wait.
class BusyDialog : public BusyIndicator
{
    Q_OBJECT

public:
    BusyDialog(QWidget *parent, const QString &label, int minimumDurationMs);
    ~BusyDialog() override;

    // The factory Config calls for every blocking network wait of the main thread.
    static BusyIndicatorFactory factory(QWidget *parent);

    QProgressDialog *dialog() const { return progress; }

private:
    QPointer<QProgressDialog> progress;
};
