#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class IntegratorCall;
class QWidget;

// The busy indicator of the desktop: a modal progress dialog without a known end that
// appears once the wait has lasted minimumDurationMs; its cancel button gives up the wait.
class BusyDialog : public QObject
{
    Q_OBJECT

public:
    BusyDialog(QWidget *parent, const QString &label, int minimumDurationMs);
    ~BusyDialog() override;

    QProgressDialog *dialog() const { return progress; }

Q_SIGNALS:
    // The person gave up waiting.
    void canceled();

private:
    QPointer<QProgressDialog> progress;
};

// Waits for an integrator call: once it has run its busy delay a modal busy dialog of
// `parent` shows, and its cancel button gives the call up. Without a parent nothing shows.
void waitFor(IntegratorCall *call, QWidget *parent);
