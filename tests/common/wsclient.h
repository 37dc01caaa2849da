#pragma once

// A WebSocket client of the tests that keeps what it receives.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

struct WsClient
{
    QWebSocket socket;
    QStringList messages;
    bool closed = false;

    WsClient()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &m) { messages << m; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
    }
    bool open(const QString &url)
    {
        socket.open(QUrl(url));
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 10000)
               && !closed;
    }
    // Message `index` as an object; an empty one when it did not come in time or the link closed.
    QJsonObject waitMessage(int index, int ms = 15000)
    {
        (void)QTest::qWaitFor([&] { return messages.size() > index || closed; }, ms);
        return messages.size() > index ? QJsonDocument::fromJson(messages[index].toUtf8()).object() : QJsonObject();
    }
    // One statement file, as a phone uploads it.
    void upload(const QString &name, const QByteArray &content)
    {
        const QJsonObject message{{"files", QJsonArray{QJsonObject{{"filename", name},
                                                                   {"data", QString::fromLatin1(content.toBase64())}}}}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
};
