// The window's keys. Its commands are actions with their keys, run by the shortcut map from
// wherever the keyboard is in the window; the table's own keys (Escape, Return, Delete) are
// not commands and stay with the table.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "customerview.h"
#include "shortcutoverlay.h"
#include "tableediting.h"
#include "tablewidget.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// The key with every combination of Ctrl, Shift and Alt that holds `with` and none of `without`:
// function keys act whatever else is held unless a modifier changes what they do.
QList<QKeySequence> keys(Qt::Key key, Qt::KeyboardModifiers with = {}, Qt::KeyboardModifiers without = {})
{
    static const Qt::KeyboardModifier modifiers[] = {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier};
    QList<QKeySequence> sequences;
    for (int mask = 0; mask < 8; ++mask) {
        Qt::KeyboardModifiers held;
        for (int i = 0; i < 3; ++i) {
            if (mask & (1 << i))
                held |= modifiers[i];
        }
        if ((held & with) == with && !(held & without))
            sequences.append(QKeySequence(QKeyCombination(held, key)));
    }
    return sequences;
}

} // namespace

void MainWindow::setupActions()
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    auto refresh = [this] {
        editing->leaveCurrent();
        clearSelection();
        makeIndices();
        statusFilter();
        searchFilter();
        editing->leaveCurrent();
    };
    auto sendAll = [this](InvoiceDest destination, bool skipConfirm) {
        editing->leaveCurrent();
        clearSelection();
        send(destination, skipConfirm);
    };
    auto search = [this] {
        ui->searchTextEdit->setFocus();
        ui->searchTextEdit->selectAll();
    };
    enum Scope { Rows, Both, Customers };   // the view the keys act in
    struct Command
    {
        QString text;
        QList<QKeySequence> keys;
        std::function<void()> run;
        Scope scope = Rows;
    };
    // Shift held: the send and the deletions ask nothing.
    const QList<Command> commands = {
        {tr("Tümünü seç"), keys(Qt::Key_A, ctrl), [this] { selectAll(); }},
        {tr("Kopyala"), keys(Qt::Key_C, ctrl), [this] {
             if (table->hasFocus())
                 copySelectedRows();
         }},
        {tr("Müşteri görünümü"), keys(Qt::Key_E, ctrl) + keys(Qt::Key_F2, ctrl), [this] { on_customerViewButton_clicked(); }, Both},
        {tr("Ara"), keys(Qt::Key_F, ctrl), search, Both},
        {tr("Filtreleri kaldır"), keys(Qt::Key_J, ctrl) + keys(Qt::Key_F6), [this] { clearFilters(); }},
        {tr("Kaynağı göster"), keys(Qt::Key_F7, {}, ctrl), [this] { showSource(false); }},
        {tr("Ham veriyi göster"), keys(Qt::Key_K, ctrl) + keys(Qt::Key_F7, ctrl), [this] { showSource(true); }},
        {tr("Yeni satır ekle"), keys(Qt::Key_N, ctrl) + keys(Qt::Key_F3), [this] { addNew(); }},
        {tr("Dosya ekle"), keys(Qt::Key_O, ctrl) + keys(Qt::Key_F4), [this] { pickFiles(); }},
        {tr("Önizleme"), keys(Qt::Key_P, ctrl) + keys(Qt::Key_F8), [this] { preview(); }},
        {tr("Yenile"), keys(Qt::Key_R, ctrl) + keys(Qt::Key_F5), refresh},
        {tr("Tümünü kaydet"), keys(Qt::Key_S, ctrl, shift) + keys(Qt::Key_F9, {}, shift),
         [sendAll] { sendAll(InvoiceDest::Draft, false); }},
        {tr("Tümünü sormadan kaydet"), keys(Qt::Key_S, ctrl | shift) + keys(Qt::Key_F9, shift),
         [sendAll] { sendAll(InvoiceDest::Draft, true); }},
        {tr("Taslağı sil"), keys(Qt::Key_Backspace, alt, shift), [this] { cancel(false); }},
        {tr("Taslağı sormadan sil"), keys(Qt::Key_Backspace, alt | shift), [this] { cancel(true); }},
        {tr("Gönder"), keys(Qt::Key_Return, ctrl, shift) + keys(Qt::Key_Enter, ctrl, shift),
         [this] { send(InvoiceDest::Auto, false); }},
        {tr("Sormadan gönder"), keys(Qt::Key_Return, ctrl | shift) + keys(Qt::Key_Enter, ctrl | shift),
         [this] { send(InvoiceDest::Auto, true); }},
        {tr("Tümünü sil"), keys(Qt::Key_Delete, ctrl, shift), [this] { clearTable(false); }},
        {tr("Tümünü sormadan sil"), keys(Qt::Key_Delete, ctrl | shift), [this] { clearTable(true); }},
        {tr("Klavye kısayolları"), keys(Qt::Key_F1), [this] { showOverlay(); }, Both},
        {tr("Müşteri kartı"), keys(Qt::Key_F2, {}, ctrl), [this] { openCustomerDialog(); }},
        {tr("Tümünü gönder"), keys(Qt::Key_F10, {}, shift), [sendAll] { sendAll(InvoiceDest::Auto, false); }},
        {tr("Tümünü sormadan gönder"), keys(Qt::Key_F10, shift), [sendAll] { sendAll(InvoiceDest::Auto, true); }},
        {tr("Faturaları kes"), keys(Qt::Key_F11, ctrl, shift), [sendAll] { sendAll(InvoiceDest::Final, false); }},
        {tr("Faturaları sormadan kes"), keys(Qt::Key_F11, ctrl | shift), [sendAll] { sendAll(InvoiceDest::Final, true); }},
        {tr("Ayarlar"), keys(Qt::Key_F12, {}, ctrl) + keys(Qt::Key_F12, ctrl, shift), [this] { openSettings(false); }, Both},
        {tr("Gelişmiş ayarlar"), keys(Qt::Key_F12, ctrl | shift), [this] { openSettings(true); }, Both},
        // The customer view's own.
        {tr("Yeni müşteri"), {QKeySequence(Qt::CTRL | Qt::Key_N)}, [this] { onCustomerNewClicked(); }, Customers},
        {tr("Müşteriyi sil"), {QKeySequence(Qt::Key_Delete)}, [this] { onCustomerDeleteClicked(); }, Customers},
        {tr("Müşterileri kaydet"), {QKeySequence(Qt::CTRL | Qt::Key_S)}, [this] { onCustomerSaveClicked(); }, Customers},
        {tr("Müşteriye satır ekle"), {QKeySequence(Qt::Key_F3)}, [this] { onCustomerF3Clicked(); }, Customers},
    };
    for (const Command &command : commands) {
        auto *action = new QAction(command.text, this);
        action->setShortcuts(command.keys);
        connect(action, &QAction::triggered, this, command.run);
        addAction(action);
        if (command.scope == Rows)
            rowActions.append(action);
        else if (command.scope == Customers)
            customerActions.append(action);
    }
    showKeysOf(false);
}

void MainWindow::showKeysOf(bool customers)
{
    for (QAction *action : std::as_const(rowActions))
        action->setEnabled(!customers);
    for (QAction *action : std::as_const(customerActions))
        action->setEnabled(customers);
}

bool MainWindow::runShortcut(QKeyEvent *event)
{
    if (!tableReady || event->type() != QEvent::KeyPress)
        return false;
    // The shortcut map runs the actions while the window is active. Without a window manager
    // no window is, and the keys arrive here: the same actions, found by their keys.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    for (QAction *action : actions()) {
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return true;
        }
    }
    return tableKey(event);
}

bool MainWindow::tableKey(QKeyEvent *event)
{
    if (customerView)
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Escape:
        editing->setEditMode(0);
        if (selectedRowCount() >= 2)
            editing->selectCurrent();
        else if (!table->currentIndex().isValid())
            table->scrollToTop();
        else
            editing->leaveCurrent();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // An empty table: Return starts a row.
        if ((mods & ~Qt::KeypadModifier) == Qt::NoModifier && rowSet.statusIndices.isEmpty()) {
            addNew();
            return true;
        }
        return false;
    case Qt::Key_Delete:
        if ((mods & Qt::ControlModifier) || !table->hasFocus())
            return false;
        removeSelectedRows();
        return true;
    default:
        return false;
    }
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys the focused widget left alone (a line edit has no use for F5).
    if (!runShortcut(event))
        QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 && !event->isAutoRepeat()) {
        hideOverlay();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

// ---- the shortcut overlay ----

void MainWindow::createOverlay()
{
    if (!shortcutOverlay)
        shortcutOverlay = new ShortcutOverlay(this);
}

void MainWindow::showOverlay()
{
    if (shortcutOverlay && shortcutOverlay->isHidden())
        shortcutOverlay->showOver();
}

void MainWindow::hideOverlay()
{
    if (shortcutOverlay)
        shortcutOverlay->hide();
}

// ---- the table's events: the editing takes the keys and clicks of the table and its editors ----

bool MainWindow::eventFilter(QObject *object, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (object == table && type == QEvent::Resize) {
        resizeSections();
        return QMainWindow::eventFilter(object, event);
    }
    if (!tableReady)
        return QMainWindow::eventFilter(object, event);
    // The wheel never changes a value, and the editors have no menus.
    if (type == QEvent::Wheel || type == QEvent::ContextMenu) {
        event->ignore();
        return true;
    }
    if (type == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Holding F1 repeats press and release; only the real release hides the overlay.
        if (key->key() == Qt::Key_F1) {
            if (!key->isAutoRepeat())
                hideOverlay();
            return true;
        }
        return false;
    }
    return editing->filterEvent(object, event);
}
