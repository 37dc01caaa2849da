// The window's keys. Its commands are actions with their keys, run by the shortcut map from
// wherever the keyboard is in the window; the table's own keys (Escape, Return, Delete) are
// not commands and stay with the table.

#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "celleditors.h"
#include "customerview.h"
#include "shortcutoverlay.h"
#include "tableediting.h"
#include "tablewidget.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCoreApplication>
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

// ---- the keyboard and mouse scheme of the table's editors ----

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
    if (type == QEvent::FocusIn) {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(object))
            QMetaObject::invokeMethod(spin, &QAbstractSpinBox::selectAll, Qt::QueuedConnection);
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress)
        return false;

    // The inner line of a spin box or of a name list: its keys reach its owner.
    if (qobject_cast<QLineEdit *>(object) && !qobject_cast<LineEdit *>(object)) {
        event->ignore();
        return type != QEvent::KeyPress;
    }
    auto *view = qobject_cast<QAbstractItemView *>(object);
    const bool popup = view && view != table;
    const QModelIndex item = table->currentIndex();
    QWidget *editor = item.isValid() ? table->indexWidget(item) : nullptr;
    if (!editor) {
        if (view)
            return type == QEvent::KeyPress && runShortcut(static_cast<QKeyEvent *>(event));
        event->ignore();
        return editing->editMode() != 0;
    }
    if (!view && object != editor) {
        event->ignore();
        return false;
    }
    auto *line = qobject_cast<LineEdit *>(editor);
    auto *spin = qobject_cast<QAbstractSpinBox *>(editor);
    auto *combo = qobject_cast<ComboBox *>(editor);
    const bool editableCombo = combo && combo->isEditable();
    if (!line && !spin && !combo)
        return false;
    if (object == table && !table->hasFocus())
        return false;

    auto focusEditor = [this, editor] {
        editor->setFocus();
        editing->setEditMode(1);
    };
    if (type == QEvent::MouseButtonPress) {
        if (!(view && editing->editMode() == 0))
            focusEditor();
        return false;
    }
    if (type == QEvent::MouseButtonDblClick) {
        if (line) {
            editing->editItem(item, line->text());
            return true;
        }
        if (editableCombo) {
            editing->editCombo(combo);
            return true;
        }
        focusEditor();
        return false;
    }

    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return runShortcut(static_cast<QKeyEvent *>(event));
    // Return on a spin box or a plain list starts editing from the table and ends it elsewhere.
    auto enter = [&] {
        if (line)
            editing->editLine(item);
        else if (editableCombo)
            editing->editCombo(combo);
        else if (object == table)
            focusEditor();
        else
            editing->focusTable();
    };
    switch (key->key()) {
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (popup)
            return false;
        postKey(table, QEvent::KeyPress, key->key() == Qt::Key_Right ? Qt::Key_Tab : Qt::Key_Backtab);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (view || spin || (combo && !editableCombo))
            return false;
        editing->setEditMode(0);
        event->ignore();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (popup) {
            editing->focusTable();
            return false;
        }
        enter();
        return true;
    case Qt::Key_Space:
        if (popup)
            postKey(view, QEvent::KeyPress, Qt::Key_Return);
        else if (combo)
            combo->showPopup();
        else
            enter();
        return true;
    case Qt::Key_Escape:
        editing->setEditMode(0);
        if (popup) {
            if (combo)
                combo->hidePopup();
        } else if (object == table) {
            editing->removeWidget(item);
        } else {
            editing->focusTable();
        }
        return true;
    default:
        return runShortcut(static_cast<QKeyEvent *>(event));
    }
}

void MainWindow::postKey(QWidget *target, QEvent::Type type, int key)
{
    QCoreApplication::postEvent(target, new QKeyEvent(type, key, Qt::NoModifier, QString()));
}
