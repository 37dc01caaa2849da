#pragma once

// A client's calls as the tests read them: each started, waited for in the test's event
// loop, and its result returned. The desktop's rows stand in for the drafts where a test
// had them.

#include "invoice/edmintegration.h"
#include "invoice/replydata.h"
#include "records/row.h"

#include <QtTest>

template <class T, class Start>
T awaitCall(Start start)
{
    T result{};
    bool done = false;
    IntegratorCall *call = start([&](const T &r) {
        result = r;
        done = true;
    });
    const QPointer<IntegratorCall> running(call);
    // Until the call is gone too: it holds its client meanwhile.
    [&] { QVERIFY2(QTest::qWaitFor([&] { return done && !running; }, 180000), "the call never ended"); }();
    return result;
}

struct WaitedClient
{
    Integration *client = nullptr;
    const QList<Row> *rows = nullptr;

    QList<DraftRef> drafts(const QList<int> &indices) const { return rows ? draftRefs(*rows, indices) : QList<DraftRef>(); }

    QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos) const
    {
        return awaitCall<QString>([&](Then<QString> then) { return client->prepare(config, infos, then); });
    }
    SendResult sendInvoice(InvoiceDest dest, const QString &request, const void * = nullptr) const
    {
        return awaitCall<SendResult>([&](Then<SendResult> then) { return client->sendInvoice(dest, request, then); });
    }
    int sendDraft(const QList<int> &indices, const void * = nullptr) const
    {
        return awaitCall<int>([&](Then<int> then) { return client->sendDraft(drafts(indices), then); });
    }
    bool cancelDraft(const QList<int> &indices, const void * = nullptr) const
    {
        return awaitCall<bool>([&](Then<bool> then) { return client->cancelDraft(drafts(indices), then); });
    }
    int queryStatus(const QList<int> &indices, const void * = nullptr) const
    {
        return awaitCall<int>([&](Then<int> then) { return client->queryStatus(drafts(indices), then); });
    }
    ActionResult executeAction(InvoiceAction action, const QString &request, InvoiceDest dest) const
    {
        return awaitCall<ActionResult>(
            [&](Then<ActionResult> then) { return client->executeAction(action, request, dest, then); });
    }
    ActionResult executeAction(InvoiceAction action, const QList<QString> &ettnList) const
    {
        return awaitCall<ActionResult>(
            [&](Then<ActionResult> then) { return client->executeAction(action, ettnList, then); });
    }
    bool checkConnection(const User &account) const
    {
        return awaitCall<bool>([&](Then<bool> then) { return client->checkConnection(account, then); });
    }
    bool login(const User &account) const
    {
        auto *edm = static_cast<EDMIntegration *>(client);
        return awaitCall<bool>([&](Then<bool> then) { return edm->login(account, then); });
    }
    CheckUserResult checkUser(const QString &ident) const
    {
        auto *edm = static_cast<EDMIntegration *>(client);
        return awaitCall<CheckUserResult>([&](Then<CheckUserResult> then) { return edm->checkUser(ident, then); });
    }
};

template <class P>
WaitedClient waited(const P &client, const QList<Row> *rows = nullptr)
{
    return WaitedClient{&*client, rows};
}
