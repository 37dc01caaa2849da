#pragma once

#include "integration.h"

class QXmlStreamWriter;

// The Uyumsoft service: no session, every request carries the account in a WS-Security token.
class UyumsoftIntegration : public Integration
{
public:
    explicit UyumsoftIntegration(User *user);

    IntegratorType type() const override { return IntegratorType::Uyumsoft; }

    QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos,
                const QList<CheckUserResult> &buyers) override;
    QString xml(InvoiceAction action, const QList<QString> &ettnList) override;
    InvoiceConfig invoiceConfig(InvoiceDest dest) const override;
    QString getSoapAction(InvoiceAction action, InvoiceDest dest) const override;
    QString getUrl() const override;
    QString getSoapActionFromCmd(const QString &requestName) const override;

    // The WS-Security envelope around "<invoiceIds>parts</invoiceIds>"; empty when the
    // account name or password is empty.
    static QString partsEnvelope(const QString &name, const QString &account, const QString &password,
                                 const QList<QString> &parts);

    static void line(QXmlStreamWriter &w, const InvoiceInfo &info);
    // TEMELFATURA or EARSIVFATURA for a buyer.
    static QString profile(qint64 ident);
    static QString envelope(const QString &requestName, const QString &account, const QString &password,
                            const QString &content);

protected:
    int busyDelayMs() const override { return 100; }
    // Empty when the action has no request here.
    QString actionRequest(InvoiceAction action) const override;
    QString rowRequest(InvoiceAction action) const override { return actionRequest(action); }
    // A deletion of nothing is not asked for, since a lenient service would confirm it; the
    // other two go out empty and the service's answer counts.
    bool postsWithoutDrafts(InvoiceAction action) const override { return action != InvoiceAction::CancelDraft; }
    // One "<string>id</string>" per draft.
    void draftParts(IntegratorCall *call, const QList<DraftRef> &drafts, Then<QList<QString>> next) override;
    // With the user's account; empty without a user.
    QString partsRequest(const QString &requestName, const QList<QString> &parts) const override;
    void testConnection(IntegratorCall *call, const User &account, Then<bool> next) override;
    void readSent(QXmlStreamReader &reader, SendResult &result) const override;
    Answer readStatus(const QByteArray &body) const override;
    Answer readConfirmation(InvoiceAction action, const QByteArray &body) const override;
};
