#pragma once

#include "integration.h"

class QXmlStreamWriter;

// The EDM service: a login gives a session that every later request carries in its header.
// The client logs in at its first request that needs the session, and once more when the
// service answers that it no longer knows the session.
class EDMIntegration : public Integration
{
public:
    explicit EDMIntegration(User *user);

    IntegratorType type() const override { return IntegratorType::EDM; }

    bool asksRegistration() const override { return true; }
    // Documents carry the ETTN chosen here, and the service finds them by it.
    bool recognisesRepeats() const override { return true; }
    QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos,
                const QList<CheckUserResult> &buyers) override;
    QString xml(InvoiceAction action, const QList<QString> &ettnList) override;
    InvoiceConfig invoiceConfig(InvoiceDest dest) const override;
    QString getSoapAction(InvoiceAction action, InvoiceDest dest) const override;
    QString getUrl() const override;
    QString getSoapActionFromCmd(const QString &requestName) const override { return requestName; }

    // Replaces the session on success; a failed login keeps the previous one.
    IntegratorCall *login(const User &account, Then<bool> then);
    QString header() const;
    IntegratorCall *checkUser(const QString &identityNumber, Then<CheckUserResult> then);

    // The UBL-TR document of one invoice.
    static void line(QXmlStreamWriter &w, const InvoiceInfo &info, const CheckUserResult &cu);
    static QString envelope(const QString &requestName, const QString &content);

    // "0" until a login succeeds. Mutable: any request may have to renew the session.
    mutable QString sessionId = QStringLiteral("0");

protected:
    int busyDelayMs() const override { return 1000; }
    // Posts with the current session, logging in first when there is none yet, and once
    // more when the service no longer knows it.
    void post(IntegratorCall *call, const QString &requestName, const QString &body,
              Then<ReplyData> next) const override;
    void askRegistration(IntegratorCall *call, const QString &identityNumber,
                         Then<CheckUserResult> next) const override;
    void testConnection(IntegratorCall *call, const User &account, Then<bool> next) override;
    void findDocument(IntegratorCall *call, const QString &ettn, Then<Found> next) const override;
    QString actionRequest(InvoiceAction action) const override { return getSoapAction(action, InvoiceDest::Draft); }
    QString rowRequest(InvoiceAction action) const override;
    bool postsWithoutDrafts(InvoiceAction) const override { return false; }
    // One INVOICE element per draft; a registered buyer is addressed by its mailbox.
    void draftParts(IntegratorCall *call, const QList<DraftRef> &drafts, Then<QList<QString>> next) override;
    QString partsRequest(const QString &requestName, const QList<QString> &parts) const override;
    void readSent(QXmlStreamReader &reader, SendResult &result) const override;
    Answer readStatus(const QByteArray &body) const override;
    Answer readConfirmation(InvoiceAction action, const QByteArray &body) const override;

private:
    // The body with its SESSION_ID set to the current session: a request built before the
    // first login, or before the service forgot the session, still goes out valid.
    QString withSession(const QString &body) const;
    QString hostLabel() const;
    QString draftElement(const QString &uuid, const CheckUserResult &cu) const;
    void login(IntegratorCall *call, const User &account, Then<bool> next) const;
};
