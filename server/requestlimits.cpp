#include "requestlimits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

namespace RequestLimits {

qint64 bodyLimit(const QString &path)
{
    return path == QLatin1String("/api/parse") ? uploadBodyBytes : jsonBodyBytes;
}

QString accountNameProblem(const QString &name)
{
    return name.size() > accountNameChars ? QStringLiteral("NameTooLong") : QString();
}

QString passwordProblem(const QString &encoded, const QString &password)
{
    // Four base64 characters carry three bytes, a character at most four.
    if (encoded.size() > (passwordChars * 4 + 2) / 3 * 4 + 4 || password.size() > passwordChars)
        return QStringLiteral("PasswordTooLong");
    return QString();
}

QJsonDocument parseJson(const QByteArray &body, QString *errorWord)
{
    // Qt's parser would build every value first; a walk over the brackets and commas
    // outside strings bounds the work before anything is allocated.
    int depth = 0;
    qint64 values = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > jsonDepth) {
                *errorWord = QStringLiteral("JSONTooDeep");
                return QJsonDocument();
            }
            ++values;
            break;
        case ']':
        case '}':
            --depth;
            break;
        case ',':
            ++values;
            break;
        default:
            break;
        }
        if (values > jsonValues) {
            *errorWord = QStringLiteral("JSONTooLarge");
            return QJsonDocument();
        }
    }
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        *errorWord = QStringLiteral("InvalidJSON");
        return QJsonDocument();
    }
    errorWord->clear();
    return doc;
}

QString requestObject(const QByteArray &body, QJsonObject *object)
{
    QString errorWord;
    const QJsonDocument doc = parseJson(body, &errorWord);
    if (!errorWord.isEmpty())
        return errorWord;
    if (doc.isObject()) {
        *object = doc.object();
        return QString();
    }
    if (doc.isArray() && !doc.array().isEmpty()) {
        *object = doc.array().first().toObject();
        return QString();
    }
    return QStringLiteral("InvalidJSON");
}

} // namespace RequestLimits
