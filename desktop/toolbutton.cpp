/*
 * Keeps the unpainted icon in plainIcon and shows a copy tinted with the button's text colour.
 * Each palette change repaints from plainIcon, so tints never stack.
 */
#include "toolbutton.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>

void ToolButton::setNewIcon(const QIcon &icon)
{
    plainIcon = icon;
    updateIcon();
}

void ToolButton::updateIcon()
{
    // With no plain icon given, the icon already set on the button becomes the source.
    if (plainIcon.isNull())
        plainIcon = icon();
    if (plainIcon.isNull())
        return;
    QPixmap pixmap = plainIcon.pixmap(iconSize(), devicePixelRatio(), QIcon::Normal, QIcon::Off);
    QPainter painter(&pixmap);
    // SourceIn keeps the pixmap's alpha but takes the brush's colour, so only the shape is tinted.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), palette().brush(palette().currentColorGroup(), QPalette::ButtonText));
    painter.end();
    setIcon(QIcon(pixmap));
}

void ToolButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        updateIcon();
    QToolButton::changeEvent(event);
}
