#pragma once

// Answers to the modal boxes a desktop test meets, given as a person gives them.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

// Presses the given button of the next message box and keeps its title and text.
inline void answerMessageBox(QMessageBox::StandardButton answer, QString *text = nullptr, QString *title = nullptr)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, text, title] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        if (text)
            *text = box->text();
        if (title)
            *title = box->windowTitle();
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
    poll->start();
}

// Runs `fill` on the next modal dialog of this type and object name once it shows.
template<typename Dialog, typename Fill>
void answerDialog(const QString &objectName, Fill fill)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, fill, objectName] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != objectName)
            return;
        poll->stop();
        poll->deleteLater();
        fill(dialog);
    });
    poll->start();
}

// Types a text key by key; letters beyond ASCII arrive as the text of an unnamed key.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Clears a line edit and types the text into it.
template<typename Edit>
void retype(Edit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    typeText(edit, text);
}
