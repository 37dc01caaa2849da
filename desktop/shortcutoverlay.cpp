#include "shortcutoverlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPair>
#include <QTextBrowser>
#include <QVBoxLayout>

ShortcutOverlay::ShortcutOverlay(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("shortcutOverlay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    layout->addStretch();
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("shortcutOverlayPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(panel, 0, Qt::AlignCenter);
    layout->addStretch();
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(28, 28, 28, 28);
    panelLayout->setSpacing(16);
    auto *title = new QLabel(tr("Klavye Kısayolları"), panel);
    title->setObjectName(QStringLiteral("shortcutOverlayTitle"));
    title->setAlignment(Qt::AlignCenter);
    panelLayout->addWidget(title);
    auto *text = new QTextBrowser(panel);
    text->setObjectName(QStringLiteral("shortcutOverlayText"));
    text->setFocusPolicy(Qt::NoFocus);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelLayout->addWidget(text);

    // The modifier the person presses: Cmd and Opt on a Mac, Ctrl and Alt elsewhere.
#ifdef Q_OS_MACOS
    const QString command = tr("Cmd");
    const QString option = tr("Opt");
#else
    const QString command = tr("Ctrl");
    const QString option = tr("Alt");
#endif
    const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("F2 | %1 + E"), tr("Hücreyi düzenle")},
        {QStringLiteral("F3 | %1 + N"), tr("Yeni satır ekle")},
        {QStringLiteral("F4 | %1 + O"), tr("Dosya ekle")},
        {QStringLiteral("F5 | %1 + R"), tr("Yenile")},
        {QStringLiteral("F6 | %1 + J"), tr("Filtreleri kaldır")},
        {QStringLiteral("F7 | %1 + K"), tr("Kaynağı göster")},
        {QStringLiteral("F8 | %1 + P"), tr("Önizleme")},
        {QStringLiteral("F9 | %1 + S"), tr("Tümünü kaydet")},
        {QStringLiteral("%1 + Enter"), tr("Gönder")},
        {QStringLiteral("%1 + Delete"), tr("Tümünü sil")},
        {QStringLiteral("%1 + F10"), tr("Tümünü gönder")},
        {QStringLiteral("%1 + F11"), tr("Faturaları kes")},
        {QStringLiteral("%1 + F12"), tr("Ayarlar")},
        {QStringLiteral("%1 + C"), tr("Kopyala")},
        {QStringLiteral("%1 + A"), tr("Tümünü seç")},
        {QStringLiteral("%1 + Bspace"), tr("Taslağı sil")},
    };
    QString left;
    QString right;
    const qsizetype half = (keys.size() + 1) / 2;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString key = keys.at(i).first.arg(i == keys.size() - 1 ? option : command);
        (i < half ? left : right) += QStringLiteral("<tr><td class='key'>%1</td><td class='desc'>%2</td></tr>")
                                         .arg(key, keys.at(i).second);
    }
    // No fixed cell widths: a description as long as "Tümünü kaydet" stays on its line.
    const QPalette palette = QApplication::palette();
    text->setHtml(QStringLiteral(
        "<style>"
        "table.outer { border-collapse: collapse; } table.inner { border-collapse: collapse; }"
        "td { padding: 6px 4px; font-size: 15px; white-space: nowrap; }"
        "td.key { font-weight: 600; color: %1; padding-right: 16px; } td.desc { color: %2; }"
        "</style>"
        "<table class='outer'><tr>"
        "<td style='vertical-align: top; padding-right: 30px; border-right: 2px solid %5;'>"
        "<table class='inner'>%3</table></td>"
        "<td style='vertical-align: top; padding-left: 30px;'><table class='inner'>%4</table></td>"
        "</tr></table>")
                      .arg(palette.color(QPalette::Current, QPalette::Highlight).name(),
                           palette.color(QPalette::Current, QPalette::Text).name(), left, right,
                           palette.color(QPalette::Current, QPalette::Mid).name()));
    // The browser as wide and tall as its page.
    text->document()->adjustSize();
    const QSizeF page = text->document()->size();
    text->setMinimumSize(int(page.width()) + 8, int(page.height()) + 8);
    setStyleSheet(QStringLiteral(
        "#shortcutOverlay { background-color: rgba(0, 0, 0, 140); }"
        "#shortcutOverlayPanel { background: palette(base); border-radius: 14px; }"
        "#shortcutOverlayTitle { font-size: 22px; font-weight: 600; color: palette(text); }"
        "#shortcutOverlayText { background: transparent; border: none; font-size: 15px; color: palette(text); }"));
}

void ShortcutOverlay::showOver()
{
    if (!isHidden())
        return;
    setGeometry(parentWidget()->rect());
    raise();
    show();
    qApp->installEventFilter(this);
}

void ShortcutOverlay::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool ShortcutOverlay::eventFilter(QObject *object, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding F1 repeats press and release; only the real release hides the overlay.
        if (key->key() == Qt::Key_F1 && !key->isAutoRepeat())
            hide();
        return key->key() == Qt::Key_F1;
    }
    case QEvent::MouseButtonPress:
    case QEvent::ApplicationDeactivate:
        hide();
        break;
    case QEvent::Resize:
        if (object == parent())
            setGeometry(parentWidget()->rect());
        break;
    default:
        break;
    }
    return false;
}
