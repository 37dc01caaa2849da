#pragma once

#include "integration.h"

class QXmlStreamWriter;

// What the EDM service knows of a buyer.
struct CheckUserResult
{
    QString identifier;
    QString alias;
    bool registered = false;   // a registered e-invoice user: both identifier and alias came back
    bool answered = false;     // the service gave a readable answer at all
};

// The EDM service: a login gives a session that every later request carries in its header.
// The client logs in at its first request that needs the session, and once more when the
// service answers that it no longer knows the session.
class EDMIntegration : public Integration
{
public:
    explicit EDMIntegration(User *user);

    IntegratorType type() const override { return IntegratorType::EDM; }

    QString xml(const InvoiceConfig &config, const QList<InvoiceInfo> &infos) override;
    QString xml(InvoiceAction action, const QList<QString> &ettnList) override;
    // Posts with the current session, logging in first when there is none yet.
    QNetworkReply *postRequest(const char *requestName, const QString &body, QWidget *parent) const override;
    InvoiceConfig invoiceConfig(InvoiceDest dest) const override;
    bool checkConnection(const User &account) override;
    QString getSoapAction(InvoiceAction action, InvoiceDest dest) const override;
    QString getUrl() const override;
    QString getSoapActionFromCmd(const QString &requestName) const override { return requestName; }

    // Replaces the session on success; a failed login keeps the previous one.
    bool login(const User &account) const;
    QString header() const;
    CheckUserResult checkUser(const QString &identityNumber) const;
    QList<QString> invoiceElements(const QList<int> &rowIndices);
    // Wraps the header and the parts in the envelope and posts them.
    QNetworkReply *postRequest(const char *name, QWidget *parent, QList<QString> parts) const;

    // The UBL-TR document of one invoice.
    static void line(QXmlStreamWriter &w, const InvoiceInfo &info, const CheckUserResult &cu);
    static QString envelope(const QString &requestName, const QString &content);

    // "0" until a login succeeds. Mutable: any request may have to renew the session.
    mutable QString sessionId = QStringLiteral("0");

protected:
    int busyDelayMs() const override { return 1000; }
    QString actionRequest(InvoiceAction action) const override { return getSoapAction(action, InvoiceDest::Draft); }
    QString rowRequest(InvoiceAction action) const override;
    bool postsWithoutDrafts(InvoiceAction) const override { return false; }
    QList<QString> draftParts(const QList<int> &rowIndices) override { return invoiceElements(rowIndices); }
    QNetworkReply *postParts(const QString &requestName, const QList<QString> &parts, QWidget *parent) const override;
    void readSent(QXmlStreamReader &reader, SendResult &result) const override;
    Answer readStatus(const QByteArray &body) const override;
    Answer readConfirmation(InvoiceAction action, const QByteArray &body) const override;

private:
    // The body with its SESSION_ID set to the current session: a request built before the
    // first login, or before the service forgot the session, still goes out valid.
    QString withSession(const QString &body) const;
    QString hostLabel() const;
    QString draftElement(const QString &uuid, const CheckUserResult &cu) const;
};
