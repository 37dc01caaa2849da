#include "integration.h"
#include "invoicelog.h"

#include "edmintegration.h"
#include "replydata.h"
#include "uyumsoftintegration.h"

#include "config/config.h"
#include "records/row.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// A request body that can be read once. Qt's HTTP client sends a request again by itself
// when the connection closes before the first byte of an answer; a second SOAP send can be a
// second legal invoice. A body it cannot rewind makes it report ContentReSendError instead,
// which the caller reads as "may have arrived".
class OneShotBody : public QIODevice
{
public:
    OneShotBody(QByteArray bytes, QObject *parent) : QIODevice(parent), bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return bytes.size() - at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(bytes.size()) - at);
        if (n <= 0)
            return -1;   // the end: nothing more will come
        memcpy(data, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes;
    qint64 at = 0;
};

// The store's side of a client: its parameters.
class ConfigHost : public IntegrationHost
{
public:
    explicit ConfigHost(Config *config) : config(config) {}

    QString parameter(const QString &key) const override { return (*config)[key]; }

private:
    Config *config;
};

std::shared_ptr<IntegrationHost> hostOf(User *user)
{
    if (!user || !user->config)
        return nullptr;
    return std::make_shared<ConfigHost>(user->config);
}

const char *const actionWords[] = {"send", "send_draft", "cancel", "query", "pdf"};

} // namespace

Integration::Integration(User *user) : user(user), host(hostOf(user)) {}

Integration::Integration(User *user, std::shared_ptr<IntegrationHost> host) : user(user), host(std::move(host)) {}

Integration::~Integration() = default;

std::unique_ptr<Integration> Integration::create(IntegratorType type, User *user)
{
    if (type == IntegratorType::EDM)
        return std::make_unique<EDMIntegration>(user);
    return std::make_unique<UyumsoftIntegration>(user);
}

std::shared_ptr<Integration> Integration::of(User *user)
{
    if (!user || user->integratorType == IntegratorType::None)
        return nullptr;
    if (!user->integration || user->integration->type() != user->integratorType)
        user->integration = create(user->integratorType, user);
    return user->integration;
}

QString Integration::actionWord(InvoiceAction action)
{
    const int i = int(action);
    return i >= 0 && i < 5 ? QString::fromLatin1(actionWords[i]) : QString();
}

bool Integration::actionFromWord(const QString &word, InvoiceAction *action)
{
    for (int i = 0; i < 5; ++i) {
        if (word == QLatin1String(actionWords[i])) {
            if (action)
                *action = InvoiceAction(i);
            return true;
        }
    }
    return false;
}

QString Integration::ntot(const QString &amount)
{
    static const char16_t *const units[] = {u"", u"Bir ", u"İki ", u"Üç ", u"Dört ",
                                            u"Beş ", u"Altı ", u"Yedi ", u"Sekiz ", u"Dokuz "};
    static const char16_t *const tens[] = {u"", u"On ", u"Yirmi ", u"Otuz ", u"Kırk ",
                                           u"Elli ", u"Altmış ", u"Yetmiş ", u"Seksen ", u"Doksan "};
    static const char16_t *const groups[] = {u"Katrilyon ", u"Trilyon ", u"Milyar ", u"Milyon ", u"Bin ", u""};
    const auto digit = [](QChar c) { return c.isDigit() ? c.digitValue() : 0; };

    QString s = amount;
    if (!s.contains(QLatin1Char('.')))
        s += QLatin1String(".00");
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString whole = s.left(dot);
    const QString fraction = s.mid(dot + 1, 2);
    whole = whole.size() > 18 ? whole.right(18) : whole.rightJustified(18, QLatin1Char('0'));

    QString text;
    for (int g = 0; g < 6; ++g) {
        const int h = digit(whole.at(g * 3)), t = digit(whole.at(g * 3 + 1)), u = digit(whole.at(g * 3 + 2));
        QString words;
        if (h == 1)
            words = QStringLiteral("Yüz ");
        else if (h > 1)
            words = QString::fromUtf16(units[h]) + QStringLiteral("Yüz ");
        words += QString::fromUtf16(tens[t]) + QString::fromUtf16(units[u]);
        if (words.isEmpty())
            continue;
        // One thousand is "Bin", not "Bir Bin".
        if (g == 4 && words.trimmed() == QLatin1String("Bir"))
            words.clear();
        text += words + QString::fromUtf16(groups[g]);
    }
    if (fraction != QLatin1String("00")) {
        text += QStringLiteral("Nokta ");
        if (!fraction.isEmpty())
            text += QString::fromUtf16(tens[digit(fraction.at(0))]);
        if (fraction.size() > 1)
            text += QString::fromUtf16(units[digit(fraction.at(1))]);
    }
    text = text.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Sıfır");
    return QStringLiteral("Yalnız #") + text + QStringLiteral(" Türk Lirası#");
}

QString Integration::getContentType() const
{
    return QStringLiteral("text/xml; charset=utf-8");
}

QNetworkAccessManager *Integration::manager() const
{
    if (!nam)
        nam = std::make_unique<QNetworkAccessManager>();
    return nam.get();
}

QString Integration::parameter(const QString &key) const
{
    return host ? host->parameter(key) : QString();
}

IntegratorCall *Integration::startCall()
{
    return new IntegratorCall(busyDelayMs(), weak_from_this().lock());
}

void Integration::send(IntegratorCall *call, const QString &requestName, const QString &body,
                       Then<ReplyData> next) const
{
    const QUrl url(getUrl());
    if (call->aborted() || !host || !url.isValid() || url.host().isEmpty()) {
        if (!call->aborted())
            qCDebug(lcInvoice) << "Failed to post" << requestName << ": no service address";
        // Not sent; answered on a later turn like any reply.
        QTimer::singleShot(0, call, [next] { next(ReplyData::from(nullptr)); });
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, getContentType());
    request.setRawHeader("SOAPAction", getSoapActionFromCmd(requestName).toUtf8());
    const QByteArray bytes = body.toUtf8();
    request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *once = new OneShotBody(bytes, nullptr);
    QNetworkReply *reply = manager()->post(request, once);
    once->setParent(reply);
    call->setCurrent(reply);
    if (timeoutMs > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
        timer->start(timeoutMs);
    }
    QObject::connect(reply, &QNetworkReply::finished, call, [call, reply, next] {
        call->setCurrent(nullptr);
        reply->deleteLater();
        // A call given up reads as a request that was not sent.
        if (!call->aborted()) {
            next(ReplyData::from(reply));
            return;
        }
        ReplyData given = ReplyData::from(nullptr);
        given.reached = true;   // it went out; whether it arrived nobody knows
        next(given);
    });
}

void Integration::post(IntegratorCall *call, const QString &requestName, const QString &body,
                       Then<ReplyData> next) const
{
    send(call, requestName, body, std::move(next));
}

IntegratorCall *Integration::postRequest(const QString &requestName, const QString &body, Then<ReplyData> then)
{
    IntegratorCall *call = startCall();
    post(call, requestName, body, [call, then](const ReplyData &reply) { call->finish([then, reply] { then(reply); }); });
    return call;
}

void Integration::askRegistration(IntegratorCall *call, const QString &, Then<CheckUserResult> next) const
{
    CheckUserResult none;
    none.answered = true;
    QTimer::singleShot(0, call, [next, none] { next(none); });
}

IntegratorCall *Integration::lookUpBuyers(const QList<InvoiceInfo> &infos, Then<QList<CheckUserResult>> then)
{
    IntegratorCall *call = startCall();
    struct State
    {
        QList<qint64> idents;
        QList<CheckUserResult> found;
    };
    auto state = std::make_shared<State>();
    for (const InvoiceInfo &info : infos)
        state->idents.append(info.customer.ident);
    // One question after the other, in the invoices' order; the first unanswered one ends them.
    auto chain = std::make_shared<std::function<void()>>();
    *chain = [this, call, state, then, weak = std::weak_ptr<std::function<void()>>(chain)] {
        const auto step = weak.lock();
        if (!asksRegistration() || state->found.size() == state->idents.size()
            || (!state->found.isEmpty() && !state->found.last().answered)) {
            call->finish([then, state, step] {
                then(state->found);
            });
            return;
        }
        askRegistration(call, identityText(state->idents.at(state->found.size())),
                        [state, step](const CheckUserResult &r) {
                            state->found.append(r);
                            (*step)();
                        });
    };
    (*chain)();
    return call;
}

IntegratorCall *Integration::prepare(const InvoiceConfig &config, const QList<InvoiceInfo> &infos, Then<QString> then)
{
    // Nothing is asked for invoices that cannot be built.
    if (infos.isEmpty() || !buildable(infos)) {
        IntegratorCall *call = startCall();
        call->finish([then] { then(QString()); });
        return call;
    }
    return lookUpBuyers(infos, [this, config, infos, then](const QList<CheckUserResult> &buyers) {
        if (asksRegistration()) {
            for (qsizetype i = 0; i < infos.size(); ++i) {
                // Without an answer the profile (e-invoice or e-archive) cannot be chosen.
                if (i >= buyers.size() || !buyers.at(i).answered) {
                    qCDebug(lcInvoice) << "Failed to build the invoice request: no registration answer for"
                                       << infos.at(i).customer.ident;
                    then(QString());
                    return;
                }
            }
        }
        then(xml(config, infos, buyers));
    });
}

IntegratorCall *Integration::checkConnection(const User &account, Then<bool> then)
{
    IntegratorCall *call = startCall();
    testConnection(call, account, [call, then](const bool &ok) { call->finish([then, ok] { then(ok); }); });
    return call;
}

void Integration::findDocument(IntegratorCall *call, const QString &, Then<Found> next) const
{
    QTimer::singleShot(0, call, [next] { next(Found()); });
}

IntegratorCall *Integration::find(const QString &ettn, Then<Found> then)
{
    IntegratorCall *call = startCall();
    findDocument(call, ettn, [call, then](const Found &f) { call->finish([then, f] { then(f); }); });
    return call;
}

IntegratorCall *Integration::executeAction(InvoiceAction action, const QString &request, InvoiceDest dest,
                                           Then<ActionResult> then)
{
    ActionResult result;
    if (request.isEmpty())
        result.message = QStringLiteral("XML data is empty");
    else if (action != InvoiceAction::Send)
        result.message = QStringLiteral("Invalid action for XML data (use executeAction with ettnList)");
    if (!result.message.isEmpty()) {
        IntegratorCall *call = startCall();
        call->finish([then, result] { then(result); });
        return call;
    }
    return sendInvoice(dest, request, [then](const SendResult &r) {
        ActionResult result;
        result.success = r.success;
        result.ettnList = r.ettnList;
        result.invoiceNumbers = r.invoiceNumbers;
        result.responseXml = r.responseXml;
        result.message = r.success ? QStringLiteral("Invoice sent successfully") : QStringLiteral("Failed to send invoice");
        then(result);
    });
}

bool Integration::buildable(const QList<InvoiceInfo> &infos)
{
    for (const InvoiceInfo &info : infos) {
        const QString problem = info.problem();
        if (!problem.isEmpty()) {
            qCDebug(lcInvoice) << "Failed to build the invoice request:" << problem;
            return false;
        }
    }
    return true;
}

IntegratorCall *Integration::sendInvoice(InvoiceDest dest, const QString &request, Then<SendResult> then)
{
    IntegratorCall *call = startCall();
    if (request.isEmpty()) {
        call->finish([then] { then(SendResult()); });
        return call;
    }
    post(call, invoiceConfig(dest).request, request, [this, call, then](const ReplyData &reply) {
        SendResult result;
        result.reached = reply.reached;
        result.responseXml = QString::fromUtf8(reply.body);
        qCDebug(lcInvoice) << "responseData: " << result.responseXml;
        if (!reply.body.isEmpty()) {
            // A fault is a refusal too, when it can be read.
            bool fault = false;
            QXmlStreamReader reader(reply.body);
            while (!reader.atEnd()) {
                if (reader.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (reader.name() == QLatin1String("Fault"))
                    fault = true;
                else if (!reply.failed)
                    readSent(reader, result);
            }
            if (reader.hasError()) {
                result.success = false;
                result.answered = false;
            } else if (reply.failed) {
                result.success = false;
                result.answered = fault;
            }
        }
        call->finish([then, result] { then(result); });
    });
    return call;
}

void Integration::postRows(IntegratorCall *call, InvoiceAction action, const QList<DraftRef> &drafts,
                           Then<QByteArray> next)
{
    QList<DraftRef> known;
    for (const DraftRef &d : drafts) {
        if (!d.draftId.isEmpty())
            known.append(d);
    }
    if (known.isEmpty() && !postsWithoutDrafts(action)) {
        QTimer::singleShot(0, call, [next] { next(QByteArray()); });
        return;
    }
    draftParts(call, known, [this, call, action, next](const QList<QString> &parts) {
        const QString name = rowRequest(action);
        const QString request = partsRequest(name, parts);
        if (request.isEmpty()) {
            next(QByteArray());
            return;
        }
        post(call, name, request, [next](const ReplyData &reply) { next(reply.usable() ? reply.body : QByteArray()); });
    });
}

IntegratorCall *Integration::sendDraft(const QList<DraftRef> &drafts, Then<int> then)
{
    IntegratorCall *call = startCall();
    int count = 0;
    for (const DraftRef &d : drafts)
        count += d.draftId.isEmpty() ? 0 : 1;
    postRows(call, InvoiceAction::SendDraft, drafts, [this, call, then, count](const QByteArray &body) {
        const int sent = !body.isEmpty() && readConfirmation(InvoiceAction::SendDraft, body).rowConfirmed ? count : 0;
        call->finish([then, sent] { then(sent); });
    });
    return call;
}

IntegratorCall *Integration::cancelDraft(const QList<DraftRef> &drafts, Then<bool> then)
{
    IntegratorCall *call = startCall();
    postRows(call, InvoiceAction::CancelDraft, drafts, [this, call, then](const QByteArray &body) {
        const bool ok = !body.isEmpty() && readConfirmation(InvoiceAction::CancelDraft, body).rowConfirmed;
        call->finish([then, ok] { then(ok); });
    });
    return call;
}

IntegratorCall *Integration::queryStatus(const QList<DraftRef> &drafts, Then<int> then)
{
    IntegratorCall *call = startCall();
    postRows(call, InvoiceAction::QueryStatus, drafts, [this, call, then](const QByteArray &body) {
        const int status = body.isEmpty() ? -1 : readStatus(body).rowStatus;
        call->finish([then, status] { then(status); });
    });
    return call;
}

IntegratorCall *Integration::executeAction(InvoiceAction action, const QList<QString> &ettnList,
                                           Then<ActionResult> then)
{
    IntegratorCall *call = startCall();
    ActionResult result;
    const QString request = ettnList.isEmpty() ? QString() : xml(action, ettnList);
    if (ettnList.isEmpty())
        result.message = QStringLiteral("ETTN list is empty");
    else if (request.isEmpty())
        result.message = QStringLiteral("Failed to generate XML");
    if (!result.message.isEmpty()) {
        call->finish([then, result] { then(result); });
        return call;
    }
    result.ettnList = ettnList;
    post(call, actionRequest(action), request, [this, call, then, action, result](const ReplyData &reply) mutable {
        if (reply.failed) {
            result.message = QStringLiteral("HTTP error: %1").arg(reply.errorText);
        } else if (reply.body.isEmpty()) {
            result.message = QStringLiteral("Empty response from server");
        } else {
            result.responseXml = QString::fromUtf8(reply.body);
            const Answer answer =
                action == InvoiceAction::QueryStatus ? readStatus(reply.body) : readConfirmation(action, reply.body);
            result.success = answer.action.success;
            result.message = answer.action.message;
            result.statusCode = answer.action.statusCode;
            result.errorCode = answer.action.errorCode;
        }
        call->finish([then, result] { then(result); });
    });
    return call;
}

QString Integration::serviceUrl(const QString &service, bool test, const QString &path) const
{
    QString scheme = parameter(service + QStringLiteral(".schm"));
    if (scheme.isEmpty())
        scheme = QStringLiteral("https");
    const QString address = parameter(service + (test ? QStringLiteral(".testhost") : QStringLiteral(".host")));
    if (address.isEmpty())
        return QString();
    return scheme + QStringLiteral("://") + address + path;
}

InvoiceConfig Integration::destination(InvoiceDest dest, const QString &draftRequest, const QString &finalRequest)
{
    if (dest == InvoiceDest::Final)
        return {1, finalRequest, QStringLiteral("Gelir İdaresi'ne"),
                QStringLiteral("<span style='color:#E67E22;'>Gelir İdaresi</span>'ne")};
    return {0, draftRequest, QStringLiteral("taslağa"), QStringLiteral("taslağa")};
}
