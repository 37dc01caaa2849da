#include "exchangeanswer.h"
#include "rateslog.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const QString dateFormat = QStringLiteral("yyyy-MM-dd");

QByteArray dateKey(const QDate &date)
{
    return date.toString(dateFormat).toLatin1();
}

// The live page stamps its values with a time; the record belongs to that stamp's day.
QByteArray dayOfStamp(const QString &stamp)
{
    const QString head = stamp.trimmed().left(10);
    for (const QString &format : {dateFormat, QStringLiteral("dd.MM.yyyy")}) {
        const QDate d = QDate::fromString(head, format);
        if (d.isValid())
            return dateKey(d);
    }
    return stamp.toLatin1();
}

} // namespace

QDate rateDateOf(const QByteArray &date)
{
    const QDate d = QDate::fromString(QString::fromLatin1(date), dateFormat);
    return d.isValid() && dateKey(d) == date ? d : QDate();
}

qint64 exchangePrice(const QString &text)
{
    QString s = text.trimmed();
    const qsizetype c = s.indexOf(QLatin1Char(','));
    const qsizetype d = s.indexOf(QLatin1Char('.'));
    const bool onlyCommas = c >= 0 && d < 0;
    const bool onlyDots = d >= 0 && c < 0;
    const QChar lone = onlyCommas ? QLatin1Char(',') : QLatin1Char('.');
    if ((onlyCommas || onlyDots) && s.count(lone) > 1) {
        // A separator that repeats groups thousands; it is never a decimal mark.
        s.remove(lone);
    } else {
        s.remove(c < d ? QLatin1Char(',') : QLatin1Char('.'));
        if (c != d) {
            const qsizetype cut = s.indexOf(c < d ? QLatin1Char('.') : QLatin1Char(','));
            if (cut >= 0)
                s.truncate(cut);
        }
    }
    bool ok = false;
    const qint64 value = s.toLongLong(&ok);
    return ok && value > 0 ? value / 10 : 0;
}

BulletinPrices parseBulletin(const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    static const QRegularExpression textLine(
        QStringLiteral("TL/kg\\s+([0-9.,]+)\\s+([0-9.,]+)\\s+([0-9.,]+)\\s+([0-9.,]+)"));
    static const QRegularExpression xmlTags[4] = {
        QRegularExpression(QStringLiteral("<onceki_kapanis>([0-9.,]+)</onceki_kapanis>")),
        QRegularExpression(QStringLiteral("<en_dusuk>([0-9.,]+)</en_dusuk>")),
        QRegularExpression(QStringLiteral("<en_yuksek>([0-9.,]+)</en_yuksek>")),
        QRegularExpression(QStringLiteral("<kapanis>([0-9.,]+)</kapanis>")),
    };
    const QString page = QString::fromUtf8(body);
    QString prices[4];
    if (!page.contains(QLatin1String("<?xml"))) {
        const QRegularExpressionMatch m = textLine.match(page);
        if (!m.hasMatch())
            return {};
        for (int i = 0; i < 4; ++i)
            prices[i] = m.captured(i + 1);
    } else {
        for (int i = 0; i < 4; ++i) {
            const QRegularExpressionMatch m = xmlTags[i].match(page);
            if (!m.hasMatch())
                return {};
            prices[i] = m.captured(1);
        }
    }
    return {true, exchangePrice(prices[0]), exchangePrice(prices[1]), exchangePrice(prices[2]),
            exchangePrice(prices[3])};
}

CurrencyData parseLiveIndex(const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcRates) << "parseResponseLive:" << error.errorString();
        return {};
    }
    if (!doc.isObject()) {
        qCDebug(lcRates) << "parseResponseLive:" << "Expected JSON Object";
        return {};
    }
    const QJsonObject root = doc.object();
    QJsonArray items;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.value().isArray())
            items = it.value().toArray();
    }
    auto text = [](const QJsonObject &o, const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    CurrencyData c;
    bool any = false;
    for (const QJsonValue &value : std::as_const(items)) {
        if (!value.isObject())
            continue;
        const QJsonObject o = value.toObject();
        const QString low = text(o, "lowValue");
        const QString high = text(o, "highValue");
        const QString current = text(o, "currentValue");
        const QString stamp = text(o, "lastCalculatedDate");
        if (low.isEmpty() || high.isEmpty() || current.isEmpty() || stamp.isEmpty())
            continue;
        c.date = dayOfStamp(stamp);
        c.newc = qMax(c.newc, exchangePrice(current));
        c.newh = qMax(c.newh, exchangePrice(high));
        c.newl = qMin(any ? c.newl : c.newh, exchangePrice(low));
        any = true;
    }
    return any ? c : CurrencyData();
}

ServerRates parseServerRates(const QByteArray &body)
{
    ServerRates result;
    if (body.isEmpty())
        return result;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("parseAndSaveCurrencyRates: ") + error.errorString();
        return result;
    }
    QJsonArray records;
    if (doc.isArray()) {
        records = doc.array();
    } else if (doc.isObject()) {
        records.append(doc.object());
    } else {
        result.error = QStringLiteral("Expected JSON array or object from server");
        return result;
    }
    if (records.isEmpty()) {
        result.error = QStringLiteral("No currency rates found in response");
        return result;
    }
    result.ok = true;
    for (const QJsonValue &value : std::as_const(records)) {
        if (!value.isObject())
            continue;
        const QJsonObject o = value.toObject();
        CurrencyData c;
        c.date = o.value(QLatin1String("date")).toString().toLatin1();
        c.oldc = o.value(QLatin1String("oldc")).toInteger(0);
        c.newl = o.value(QLatin1String("newl")).toInteger(0);
        c.newh = o.value(QLatin1String("newh")).toInteger(0);
        c.newc = o.value(QLatin1String("newc")).toInteger(0);
        // Keys that no lookup would ever find are not kept.
        if (!c.date.isEmpty() && rateDateOf(c.date).isValid())
            result.rates.append(c);
    }
    return result;
}
