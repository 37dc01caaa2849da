// The window's invoice operations: which rows of the table a send, a draft deletion or the
// preview takes, and the dialogs that show requests and statement lines. The integrator work
// itself is Invoicing's.

#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "busydialog.h"
#include "invoicing.h"
#include "previewdialog.h"
#include "tableediting.h"
#include "tablewidget.h"

#include "config/config.h"
#include "invoice/replydata.h"
#include "rates/goldrates.h"
#include "records/lookup.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// A row that can go out as a new document: valid, not excluded, without a draft, with exactly one
// non-empty name and a nonzero ident. A row with two names or ident 0 fails here and falls to
// isIncomplete.
bool isReady(const Row &row)
{
    return !row.invalid && !row.excluded && row.draftId.isEmpty() && row.names.size() == 1
           && !row.names.first().isEmpty() && row.ident() != 0;
}

// Invoiced rows keep their ETTN in draftId too, so only the invoiced flag separates them from
// drafts waiting to be issued.
bool isDraft(const Row &row)
{
    return !row.draftId.isEmpty() && !row.invoiced;
}

// Would be sendable but lacks a single name or an ident; send opens the missing cell when such a
// row is the only one selected.
bool isIncomplete(const Row &row)
{
    return !row.invalid && !row.excluded && row.draftId.isEmpty() && !isReady(row);
}

// Looser than isReady: a row that already has a draft still previews, and only invoiced rows drop
// out.
bool isPreviewable(const Row &row)
{
    return !row.invalid && !row.excluded && !row.invoiced && row.names.size() == 1 && !row.names.first().isEmpty()
           && row.ident() != 0;
}

// The request as people see and keep it: the integrator password as a placeholder.
QString maskedRequest(const QString &document)
{
    // Group 1 is the opening tag with any namespace prefix and attributes, and group 2 is the
    // closing tag; only the text between them is replaced. The \b keeps longer names such as
    // passwordHint out. For example, <ns:Password a="1">x</ns:Password> becomes <ns:Password
    // a="1">********</ns:Password>.
    static const QRegularExpression password(
        QStringLiteral("(<(?:[\\w.-]+:)?password\\b[^>]*>)[^<]*(</(?:[\\w.-]+:)?password>)"),
        QRegularExpression::CaseInsensitiveOption);
    // Works on a copy: sendXML still posts the unmasked document.
    QString masked = document;
    masked.replace(password, QStringLiteral("\\1********\\2"));
    return masked;
}

QFont documentFont()
{
    QFont font = fixedFont();
    font.setPointSize(10);
    return font;
}

} // namespace

// Creates the Invoicing that works on this window's rows, user and store, and routes its callbacks
// to this window. Send, cancel and preview all dereference invoicing, so this must run first.
void MainWindow::setupInvoicing()
{
    invoicing = std::make_unique<Invoicing>(rows, config->localUser, config->store);
    // Preview sets this to null for its dialog and restores it to this window afterwards.
    invoicing->parent = integratorParent;
    invoicing->notify = [this](const QString &text, int type) { showMsg(text, StatusMessageType(type)); };
    // Maps the three buttons to the answers settleUncertain reads: 1 when the invoice was issued,
    // 0 when it was not and should go again, and -1 to leave the payment unsent.
    invoicing->decide = [this](const QString &question) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Yarım Kalan Gönderim"), question, QMessageBox::NoButton,
                        this);
        QPushButton *yes = box.addButton(QStringLiteral("Kesilmiş"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("Kesilmemiş, tekrar gönder"), QMessageBox::NoRole);
        QPushButton *later = box.addButton(QStringLiteral("Vazgeç"), QMessageBox::RejectRole);
        // Enter and Escape both give -1, so nothing is recorded unless one of the first two
        // buttons is picked.
        box.setDefaultButton(later);
        box.setEscapeButton(later);
        box.exec();
        return box.clickedButton() == yes ? 1 : box.clickedButton() == no ? 0 : -1;
    };
    // defaultYes picks the button Enter takes; Invoicing passes !final, so a final send defaults
    // to No.
    invoicing->confirm = [this](const QString &question, bool defaultYes) {
        return QMessageBox::question(this, QStringLiteral("Onay"), question, QMessageBox::Yes | QMessageBox::No,
                                     defaultYes ? QMessageBox::Yes : QMessageBox::No)
               == QMessageBox::Yes;
    };
}

bool MainWindow::showsCategory(RowCategory category) const
{
    return shownCategories(checkedSwitches())[category];
}

Row *MainWindow::tableRow(int r)
{
    // Resolves the Row through the item in column 0; the result can be null, and each caller here
    // checks it.
    return editing->rowOf(table->cell(r, 0));
}

// Walks the rows from last to first, keeping their order with prepend. Final mode keeps ready rows
// and drafts, and Draft mode keeps only ready rows. In Auto the first ready row met switches the
// mode to Draft and restarts. Example: rows 0, 1, 2 with 1 ready and 2 a draft: the first pass
// keeps 2, meets 1 and switches; the second skips 2 and returns [1]. With no ready row, Auto keeps
// the drafts and stays Auto.
QList<int> MainWindow::sendCandidates(QList<int> tableRows, InvoiceDest &mode)
{
    // From the last to the first: in automatic mode the first ready row met turns the send
    // into a draft send, and the pass starts again so that the drafts drop out.
    for (bool again = true; again;) {
        again = false;
        QList<int> kept;
        for (auto it = tableRows.crbegin(); it != tableRows.crend(); ++it) {
            const Row *row = tableRow(*it);
            if (row && isReady(*row)) {
                if (mode == InvoiceDest::Auto) {
                    mode = InvoiceDest::Draft;
                    again = true;
                    break;
                }
                kept.prepend(*it);
            } else if (row && mode != InvoiceDest::Draft && isDraft(*row)) {
                kept.prepend(*it);
            }
        }
        if (!again)
            return kept;
    }
    return {};
}

void MainWindow::send(InvoiceDest destination, bool skipConfirm)
{
    if (!tableReady || table->rowCount() == 0)
        return;
    // When none of the categories that can hold sendable rows is on screen, no send starts.
    if (!showsCategory(CategoryReady) && !showsCategory(CategoryPending) && !showsCategory(CategoryDraft))
        return;
    // Writes any open cell edit into its row before the rows are judged.
    table->commit();
    const QList<int> selected = selectedRows();
    const bool single = selected.size() == 1;
    // No selection means every table row is considered, and single stays false.
    QList<int> all = selected;
    if (all.isEmpty()) {
        for (int r = 0; r < table->rowCount(); ++r)
            all.append(r);
    }
    InvoiceDest mode = destination;
    const QList<int> candidates = sendCandidates(all, mode);
    // Selected rows that will not go are deselected, so the selection shows exactly what is sent.
    for (int r : selected) {
        if (!candidates.contains(r))
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    if (candidates.isEmpty()) {
        // A lone selected row that is only incomplete gets its missing cell opened: the ident
        // column when ident is 0, otherwise the name. A lone row of any other kind is only
        // reselected.
        if (single) {
            const Row *row = tableRow(selected.first());
            if (row && isIncomplete(*row)) {
                table->setCurrentCell(selected.first(), row->ident() == 0 ? ColIdent : ColName);
                editing->openCurrentItem();
            } else {
                table->selectRow(selected.first());
            }
        } else {
            showWarn(QStringLiteral("Gönderime hazır fatura bulunamadı!"));
        }
        return;
    }
    QList<int> indices;
    {
        // indices collects each row's position in rows, which is what Invoicing takes.
        const QSignalBlocker block(table);
        for (int r : candidates) {
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
            indices.append(tableModel->rowIndex(r));
        }
    }
    // Auto surviving means no ready row was met, so the kept rows are drafts and the send issues
    // them.
    const InvoiceDest dest = mode == InvoiceDest::Auto ? InvoiceDest::Final : mode;
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    // With Ctrl, Shift and Alt all held, the request is shown in a dialog instead of going through
    // Invoicing.
    if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier) && (held & Qt::AltModifier)) {
        sendXML(dest, indices);
        return;
    }
    bool skip;
    // When Auto is left, several drafts are always confirmed and a single one follows skipConfirm.
    // Otherwise a single row sent from Auto skips the question: one ready row with Auto becomes a
    // draft send without confirmation.
    if (mode == InvoiceDest::Auto)
        skip = single ? skipConfirm : false;
    else
        skip = skipConfirm || (single && destination == InvoiceDest::Auto);
    // Set again before each send, as preview changes both.
    invoicing->parent = integratorParent;
    invoicing->send(dest, indices, skip);
    // A send stores the buyers it did not know: the name editor offers them from now on.
    updateCustomerNameCompleter();
    refreshCurrent();
}

void MainWindow::cancel(bool skipConfirm)
{
    if (!tableReady || table->rowCount() == 0)
        return;
    if (!showsCategory(CategoryReady) && !showsCategory(CategoryDraft))
        return;
    QList<int> candidates = selectedRows();
    const bool single = candidates.size() == 1;
    if (candidates.isEmpty()) {
        for (int r = 0; r < table->rowCount(); ++r)
            candidates.append(r);
    }
    // Keeps only drafts; every other row is deselected and erased, with erase returning the next
    // position.
    for (auto it = candidates.begin(); it != candidates.end();) {
        const Row *row = tableRow(*it);
        if (row && isDraft(*row)) {
            ++it;
            continue;
        }
        table->selectionModel()->select(table->model()->index(*it, 0),
                                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        it = candidates.erase(it);
    }
    if (candidates.isEmpty()) {
        showWarn(QStringLiteral("Taslaktan silinecek fatura bulunamadı!"));
        editing->selectCurrent();
        return;
    }
    QList<int> indices;
    for (int r : std::as_const(candidates)) {
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        indices.append(tableModel->rowIndex(r));
    }
    // Only several rows, or the whole table, ask for confirmation, and the question gives the
    // number of drafts.
    if (!single && !skipConfirm
        && QMessageBox::question(this, QStringLiteral("Onay"),
                                 QStringLiteral("%1 adet fatura taslağını silmek istediğinizden emin misiniz?")
                                     .arg(indices.size()),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    invoicing->parent = integratorParent;
    invoicing->cancel(indices);
    refreshCurrent();
}

void MainWindow::refreshCurrent()
{
    // The operation's message stays: nothing here writes to the status bar.
    const QModelIndex item = table->currentIndex();
    // Refreshes the current row's display; afterwards NoUpdate restores the current cell after the
    // focus change without touching the selection.
    if (item.isValid())
        editing->refreshRow(item, -1);
    editing->focusTable();
    if (item.isValid())
        table->selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
}

// ---- preview ----

QList<int> MainWindow::previewPages(int *first) const
{
    *first = 0;
    // Pages are positions in rows. With several rows selected, each valid one is a page and the
    // preview starts at 0. With one selected row that is not previewable, that row is the only
    // page if it is valid. Otherwise every shown previewable row is a page, or every shown valid
    // row when none is. Example: shown [3,5,8], all previewable, 5 selected: pages [3,5,8], first
    // 1. A selection not among the pages gives indexOf -1, which qMax turns into 0.
    const QList<int> selected = selectedIndices();
    QList<int> pages;
    auto row = [this](int i) -> const Row & { return rows.at(i); };
    if (selected.size() > 1) {
        for (int i : selected) {
            if (!row(i).invalid)
                pages.append(i);
        }
        return pages;
    }
    if (selected.size() == 1 && !isPreviewable(row(selected.first()))) {
        if (!row(selected.first()).invalid)
            pages.append(selected.first());
        return pages;
    }
    for (int i : rowSet.shownIndices) {
        if (isPreviewable(row(i)))
            pages.append(i);
    }
    if (pages.isEmpty()) {
        for (int i : rowSet.shownIndices) {
            if (!row(i).invalid)
                pages.append(i);
        }
    }
    if (selected.size() == 1)
        *first = int(qMax(pages.indexOf(selected.first()), qsizetype(0)));
    return pages;
}

void MainWindow::preview()
{
    if (!tableReady || table->rowCount() == 0)
        return;
    const CompanySettings &company = config->localUser.company;
    // Blank tax number or company name after trimming stops the preview with a warning.
    if (company.TaxNo.trimmed().isEmpty() || company.Company.trimmed().isEmpty()) {
        showWarn(QStringLiteral("Eksik Bilgi: Ayarlar menüsünden firma bilgilerini giriniz."));
        return;
    }
    table->commit();
    int first = 0;
    const QList<int> pages = previewPages(&first);
    // With no page to show, the statement lines of the selected or shown rows open instead.
    if (pages.isEmpty()) {
        showSource(false);
        return;
    }
    PreviewDialog dialog(*invoicing, rows, pages, first, this);
    dialog.setObjectName(QStringLiteral("previewDialog"));
    dialog.rowStatus = [this](const Row &row) { sbarMsg(row); };
    dialog.notify = [this](const QString &text, int type) { showMsg(text, StatusMessageType(type)); };
    mainStatusBar->clearMessage();
    // While the dialog runs, messages go to its own status bar and the integrator parent is null;
    // both are restored after exec returns.
    messageBar = dialog.statusBar();
    integratorParent = nullptr;
    invoicing->parent = nullptr;
    dialog.showPage(first, true);
    dialog.exec();
    messageBar = mainStatusBar;
    integratorParent = this;
    invoicing->parent = this;
    // A selection left by the dialog keeps the table focused; otherwise the selection is cleared
    // and the filter applied again.
    if (table->selectionModel()->hasSelection()) {
        editing->focusTable();
    } else {
        clearSelection();
        filterTable();
    }
}

// ---- the request and the statement lines ----

void MainWindow::sendXML(InvoiceDest dest, const QList<int> &indices)
{
    // Ends silently when no integrator is set or the request comes back empty.
    std::shared_ptr<Integration> client = Integration::of(&config->localUser);
    if (!client)
        return;
    const InvoiceConfig invoiceConfig = client->invoiceConfig(dest);
    const QString document = invoicing->prepare(invoiceConfig, indices);
    if (document.isEmpty())
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("xmlDialog"));
    dialog.setWindowTitle(QStringLiteral("XML İçeriği"));
    dialog.resize(1024, 600);
    auto *layout = new QVBoxLayout(&dialog);
    // Shown, saved and copied without the password; the request sent keeps it.
    const QString shown = maskedRequest(document);
    auto *text = new QPlainTextEdit(shown, &dialog);
    text->setReadOnly(true);
    text->setFont(documentFont());
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *save = new QPushButton(QStringLiteral("Dosyaya Kaydet"), &dialog);
    auto *copy = new QPushButton(QStringLiteral("Panoya Kopyala"), &dialog);
    auto *post = new QPushButton(dest == InvoiceDest::Final ? QStringLiteral("Fatura Kes")
                                                            : QStringLiteral("Taslağa Kaydet"),
                                 &dialog);
    post->setDefault(true);
    post->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #4CAF50; color: white; font-weight: bold; }"));
    buttons->addWidget(save);
    buttons->addWidget(copy);
    buttons->addWidget(post);
    layout->addLayout(buttons);
    // Saves the masked text as UTF-8; a file that cannot be opened gives an error message.
    connect(save, &QPushButton::clicked, &dialog, [this, &dialog, shown] {
        const QString path = QFileDialog::getSaveFileName(&dialog, QStringLiteral("XML Dosyası Kaydet"),
                                                          QStringLiteral("invoice.xml"),
                                                          QStringLiteral("XML Dosyaları (*.xml)"));
        if (path.isEmpty())
            return;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            showFail(QStringLiteral("Hata: Dosya kaydedilemedi!"));
            return;
        }
        file.write(shown.toUtf8());
        showSucc(QStringLiteral("Başarılı: Dosya %1'e kaydedildi.").arg(path));
    });
    connect(copy, &QPushButton::clicked, &dialog, [this, shown] {
        QGuiApplication::clipboard()->setText(shown);
        showSucc(QStringLiteral("Başarılı: XML içeriği panoya kopyalandı."));
    });
    // Posts the unmasked document straight through the client, not through Invoicing::send, so no
    // row or record is updated here. Only a successful reply closes the dialog; a failure is
    // logged and the dialog stays open.
    connect(post, &QPushButton::clicked, &dialog, [this, &dialog, client, invoiceConfig, document] {
        ReplyData reply;
        waitFor(client->postRequest(invoiceConfig.request, document, [&reply](const ReplyData &r) { reply = r; }),
                integratorParent);
        if (reply.failed) {
            qDebug().noquote() << invoiceConfig.request << " Error:" << reply.errorText;
            showFail(QStringLiteral("XML %1 gönderilirken hata oluştu!").arg(invoiceConfig.destText));
            return;
        }
        showMsg(QStringLiteral("XML başarıyla %1 gönderildi!").arg(invoiceConfig.destText), 5000);
        dialog.accept();
    });
    dialog.exec();
}

QByteArray MainWindow::showRawData() const
{
    // Every statement line the table holds, as it was read.
    QByteArray text;
    // Rows without statement text are skipped.
    for (const Row &row : rows) {
        if (!row.raw.isEmpty())
            text += row.raw + '\n';
    }
    return text;
}

void MainWindow::showSource(bool raw)
{
    if (!tableReady)
        return;
    // raw shows every row's line. Otherwise the selected rows are shown, or all shown rows when
    // none is selected.
    if (raw) {
        showData(QString::fromUtf8(showRawData()), QStringLiteral("Ham Veri"));
        return;
    }
    if (rowSet.shownIndices.isEmpty())
        return;
    QList<int> indices = selectedIndices();
    if (indices.isEmpty())
        indices = rowSet.shownIndices;
    QString text;
    for (int i : std::as_const(indices))
        text += QString::fromUtf8(rows.at(i).raw) + QLatin1Char('\n');
    // The count in the title is the number of '\n': one per row taken plus any inside a row's
    // text.
    showData(text, QStringLiteral("Kaynak Verisi (%1 satır)").arg(text.count(QLatin1Char('\n'))));
}

void MainWindow::showData(const QString &text, const QString &title)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dataDialog"));
    dialog.setWindowTitle(title);
    dialog.resize(1024, 400);
    auto *layout = new QVBoxLayout(&dialog);
    auto *view = new QPlainTextEdit(&dialog);
    view->setReadOnly(true);
    view->setFont(documentFont());
    view->setPlainText(text);
    layout->addWidget(view);
    auto *close = new QPushButton(QStringLiteral("Kapat"), &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialog.exec();
}

// ---- settings ----

void MainWindow::applySettings()
{
    if (!tableReady)
        return;
    // The selection is cleared because the table is rebuilt below.
    clearSelection();
    // The lines, levels and rates may have changed: every unlocked row is priced again.
    const RateLookup rateOf = [this](const QByteArray &day) { return rates->rateOf(day); };
    // Locked rows keep their prices.
    for (Row &row : rows) {
        if (!row.locked())
            lookUp(row, rateOf);
    }
    makeTableData();
    reloadTable();
}
