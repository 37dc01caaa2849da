#include "integratorcall.h"

#include <QNetworkReply>
#include <QTimer>

IntegratorCall::IntegratorCall(int busyDelayMs, std::shared_ptr<Integration> client)
    : client(std::move(client)), delayMs(busyDelayMs)
{
}

IntegratorCall::~IntegratorCall() = default;

void IntegratorCall::abort()
{
    if (done || given_up)
        return;
    given_up = true;
    if (current)
        current->abort();
    if (step)
        step->abort();
}

void IntegratorCall::follow(IntegratorCall *next)
{
    step = next;
    if (given_up && next)
        next->abort();
}

void IntegratorCall::setCurrent(QNetworkReply *reply)
{
    current = reply;
}

void IntegratorCall::finish(std::function<void()> result)
{
    if (finishing)
        return;
    finishing = true;
    QTimer::singleShot(0, this, [this, result = std::move(result)] {
        if (result)
            result();
        done = true;
        Q_EMIT finished();
        // The client may go with the call; the reply it deletes later must not outlive its manager.
        deleteLater();
    });
}
