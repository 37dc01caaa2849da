#include "previewdialog.h"
#include "ui_previewdialog.h"

#include "invoicing.h"

#include "config/user.h"
#include "invoice/invoiceinfo.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>

namespace {

// A row whose invoice the preview can show and act on: drafts too, invoices not.
bool previewable(const Row &row)
{
    return !row.invalid && !row.excluded && !row.invoiced && row.names.size() == 1 && !row.names.first().isEmpty()
           && row.ident() != 0;
}

QIcon themeIcon(const QString &name, QStyle::StandardPixmap fallback, const QWidget *widget)
{
    return QIcon::fromTheme(name, widget->style()->standardIcon(fallback));
}

} // namespace

PreviewDialog::PreviewDialog(Invoicing &invoicing, QList<Row> &rows, QList<int> pages, int first, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::PreviewDialog>()), invoicing(invoicing), rows(rows),
      pages(std::move(pages)), current(first)
{
    ui->setupUi(this);
    ui->previousButton->setIcon(themeIcon(QStringLiteral("go-previous"), QStyle::SP_ArrowBack, this));
    ui->nextButton->setIcon(themeIcon(QStringLiteral("go-next"), QStyle::SP_ArrowForward, this));
    connect(ui->previousButton, &QPushButton::clicked, this, [this] { showPage(current - 1, true); });
    connect(ui->nextButton, &QPushButton::clicked, this, [this] { showPage(current + 1, true); });
    connect(ui->draftButton, &QPushButton::clicked, this, &PreviewDialog::onDraftClicked);
    connect(ui->issueButton, &QPushButton::clicked, this, &PreviewDialog::onIssueClicked);
    // A button with the focus would take the arrows to move the focus on.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->installEventFilter(this);
}

bool PreviewDialog::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            turn(key == Qt::Key_Right ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(object, event);
}

void PreviewDialog::turn(int direction)
{
    showPage(current + direction, true);
}

void PreviewDialog::deleteDraft()
{
    if (deleting)
        ui->draftButton->click();
}

void PreviewDialog::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        turn(-1);
        return;
    case Qt::Key_Right:
        turn(1);
        return;
    case Qt::Key_Delete:
        deleteDraft();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

PreviewDialog::~PreviewDialog() = default;

QStatusBar *PreviewDialog::statusBar() const
{
    return ui->statusBar;
}

void PreviewDialog::showPage(int p, bool withStatus)
{
    if (p < 0 || p >= pages.size())
        return;
    current = p;
    Row &row = rows[pages.at(p)];
    User *user = row.user;
    ui->browser->setHtml(Invoice::html(InvoiceInfo(user, row, QLocale(QLocale::Turkish, QLocale::Turkey))));
    if (withStatus && rowStatus)
        rowStatus(row);
    ui->previousButton->setEnabled(p > 0);
    ui->nextButton->setEnabled(p < pages.size() - 1);
    if (previewable(row) && row.draftId.isEmpty()) {
        setDeleteMode(false);
        ui->draftButton->setEnabled(true);
        ui->issueButton->setEnabled(false);
        ui->draftButton->setFocus();
    } else if (!row.draftId.isEmpty() && !row.invoiced) {
        setDeleteMode(true);
        ui->draftButton->setEnabled(true);
        ui->issueButton->setEnabled(true);
        ui->issueButton->setFocus();
    } else {
        setDeleteMode(false);
        ui->draftButton->setEnabled(false);
        ui->issueButton->setEnabled(false);
    }
    setWindowTitle(QStringLiteral("Fatura Önizleme (%1/%2)").arg(p + 1).arg(pages.size()));
}

void PreviewDialog::setDeleteMode(bool on)
{
    deleting = on;
    ui->draftButton->setText(on ? QStringLiteral("Taslağı Sil") : QStringLiteral("Taslağa Kaydet"));
}

void PreviewDialog::onDraftClicked()
{
    if (current < 0 || current >= pages.size())
        return;
    const int index = pages.at(current);
    const bool done = deleting ? invoicing.cancel({index}) : invoicing.send(InvoiceDest::Draft, {index}, true) > 0;
    if (done)
        showPage(current, false);
}

void PreviewDialog::onIssueClicked()
{
    if (!deleting || current < 0 || current >= pages.size())
        return;
    const int index = pages.at(current);
    switch (invoicing.issueDraft(index)) {
    case Invoicing::Issue::Issued: {
        const QByteArray number = rows.at(index).invoiceNo;
        pages.removeAt(current);
        if (pages.isEmpty()) {
            accept();
            return;
        }
        if (current >= pages.size())
            current = int(pages.size()) - 1;
        if (notify)
            notify(QStringLiteral("Fatura kesildi:  ") + QString::fromLatin1(number), 1);
        showPage(current, false);
        return;
    }
    case Invoicing::Issue::Retry:
        if (notify)
            notify(QStringLiteral("Fatura kesilemedi, lütfen tekrar deneyin."), 3);
        return;
    case Invoicing::Issue::Gone:
        setDeleteMode(false);
        if (notify)
            notify(QStringLiteral("Taslak sistemden silinmiş. Tekrar gönderebilirsiniz."), 2);
        showPage(current, false);
        return;
    case Invoicing::Issue::Failed:
        if (notify)
            notify(QStringLiteral("Fatura kesilemedi!"), 3);
        return;
    }
}

void PreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (sized)
        return;
    sized = true;
    // Once up, the dialog takes the page's size and the middle of the screen.
    QTimer::singleShot(0, this, [this] {
        QTextDocument *doc = ui->browser->document();
        const QSize page = doc->size().toSize();
        resize(qMax(page.width(), 600), page.height() + 140);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    });
}
