#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Integration;
class QNetworkReply;

// One call to an integrator in flight: the requests it takes (a login first, a registration
// question, the request itself) go out one after another without anyone waiting for them.
// The caller's continuation gets the call's result; finished() follows it, for whoever only
// observes the call (a busy dialog). The call deletes itself after finished().
class IntegratorCall : public QObject
{
    Q_OBJECT

public:
    explicit IntegratorCall(int busyDelayMs, std::shared_ptr<Integration> client = nullptr);
    ~IntegratorCall() override;

    // Gives the call up: the request under way is aborted and the continuation gets the
    // result of a request that was not sent.
    void abort();
    bool aborted() const { return given_up; }
    bool isFinished() const { return done; }
    // How long a busy indicator waits before it appears.
    int busyDelayMs() const { return delayMs; }

    // The request under way, aborted with the call.
    void setCurrent(QNetworkReply *reply);
    // A call this one waits for, given up with it.
    void follow(IntegratorCall *step);
    // Runs `result` and then signals finished(), on a later turn of the event loop: a call
    // never ends inside the function that started it.
    void finish(std::function<void()> result);

Q_SIGNALS:
    void finished();

private:
    QPointer<QNetworkReply> current;
    QPointer<IntegratorCall> step;
    std::shared_ptr<Integration> client;   // keeps the client alive while the call runs
    int delayMs = 0;
    bool given_up = false;
    bool done = false;
    bool finishing = false;
};

// What a call's continuation receives.
template <class T>
using Then = std::function<void(const T &)>;
