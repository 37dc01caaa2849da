#pragma once

#include "integration.h"

class QXmlStreamWriter;

// The Uyumsoft service: no session, every request carries the account in a WS-Security token.
class UyumsoftIntegration : public Integration
{
public:
    explicit UyumsoftIntegration(User *user);

    IntegratorType type() const override { return IntegratorType::Uyumsoft; }

    QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos) override;
    QString xml(InvoiceAction action, const QList<QString> &ettnList) override;
    using Integration::postRequest;
    InvoiceConfig invoiceConfig(InvoiceDest dest) const override;
    bool checkConnection(const User &account) override;
    QString getSoapAction(InvoiceAction action, InvoiceDest dest) const override;
    QString getUrl() const override;
    QString getSoapActionFromCmd(const QString &requestName) const override;

    // Builds the WS-Security envelope around "<invoiceIds>parts</invoiceIds>" and posts it;
    // null without posting when the account name or password is empty.
    QNetworkReply *postRequest(const char *name, const QString &account, const QString &password, QWidget *parent,
                               QList<QString> parts) const;
    QList<QString> invoiceNodes(const QList<int> &rowIndices) const;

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
    QList<QString> draftParts(const QList<int> &rowIndices) override { return invoiceNodes(rowIndices); }
    // With the user's account; null without a user.
    QNetworkReply *postParts(const QString &requestName, const QList<QString> &parts, QWidget *parent) const override;
    void readSent(QXmlStreamReader &reader, SendResult &result) const override;
    Answer readStatus(const QByteArray &body) const override;
    Answer readConfirmation(InvoiceAction action, const QByteArray &body) const override;
};
