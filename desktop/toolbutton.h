#pragma once

#include <QIcon>
#include <QToolButton>

// A button whose single-colour icon is painted in the theme's text colour, so that it
// follows light and dark palettes and greys out with the button.
class ToolButton : public QToolButton
{
    Q_OBJECT

public:
    using QToolButton::QToolButton;

    void setNewIcon(const QIcon &icon);
    void updateIcon();

protected:
    void changeEvent(QEvent *event) override;

private:
    QIcon plainIcon;
};
