#pragma once

#include <QWidget>

// The keyboard shortcuts drawn over the window while F1 is held. It hides on F1's real
// release wherever that goes (a line edit takes key releases it has no use for), and on any
// click or when the window loses the keyboard, so that it can never stay over the window.
class ShortcutOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutOverlay(QWidget *window);

    // Shown over the whole window without taking the focus.
    void showOver();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};
