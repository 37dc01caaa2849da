/*
 * Runs the desktop's main window over a working set of statement rows: files that are picked,
 * dropped or relayed by the server link are loaded by a StatementLoad and priced, then shown in a
 * table with a one-row status table of totals and filter combos below it. A customer directory
 * view can take the table's place, and the same four buttons then do the customer operations. The
 * window keeps `rows` as a reference to `rowSet.rows` and narrows it through three index lists:
 * makeIndices fills statusIndices from the category switches, statusFilter fills columnIndices
 * from the combos, and searchFilter fills shownIndices from the two search texts. Nearly every
 * method returns at once until `tableReady` is set, and no new load, relay load or labour change
 * starts while `loading` is non-null.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "busydialog.h"
#include "celleditors.h"
#include "quiet.h"
#include "invoicing.h"
#include "customerdialog.h"
#include "customerview.h"
#include "serverlink.h"
#include "settingsdialog.h"
#include "shortcutoverlay.h"
#include "statementload.h"
#include "tableediting.h"
#include "tablewidget.h"
#include "theme.h"
#include "toolbutton.h"

#include "config/config.h"
#include "rates/goldrates.h"
#include "config/turkish.h"
#include "parser/statementimport.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QStyle>
#include <QStringListModel>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// These are the organisation and application names under which QSettings keeps the last directory
// and the window geometry; each read and each write uses this same pair.
const QString settingsOrganization = QStringLiteral("Kestrel");
const QString settingsApplication = QStringLiteral("Corvina");

// Columns of the status row that carry a filter combo.
constexpr int filterColumns[] = {ColDate, ColName, ColIdent, ColProduct};

// This is a linear search over the four filter columns, and those are the columns whose status
// cells show a combo's choice instead of a total.
bool isFilterColumn(int column)
{
    return std::find(std::begin(filterColumns), std::end(filterColumns), column) != std::end(filterColumns);
}

// It returns the local non-directory paths of a drag or a drop, and an empty list for null data,
// for data without URLs, or for remote URLs only.
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        // A file gone since it was picked up still counts: the load says it cannot be read.
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isDir())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

MainWindow::MainWindow(Config &store, QWidget *parent)
    : QMainWindow(parent), config(&store), rowSet(&store.localUser), rows(rowSet.rows),
      rates(std::make_unique<GoldRates>(rateSourcesOf(store))),
      ui(std::make_unique<Ui::MainWindow>())
{
    // The single-shot timer merges bursts of selection and edit changes into one updateTotals
    // call. Each start() restarts the count, so ten changes within the interval give one recount.
    updateTimer.setSingleShot(true);
    updateTimer.setInterval(100);
    connect(&updateTimer, &QTimer::timeout, this, &MainWindow::updateTotals);
    setupUI();
    // Only setupUI and setupInvoicing run when the configuration or the rates are not usable; the
    // table, signals, customer view and server link are then never built, and tableReady stays
    // false.
    setupInvoicing();
    if (config->ok && rates->ok()) {
        setupTable();
        setupSignals();
        setupWidgets();
        setupCustomerTable();
        setupActions();
        // The server link exists only in this branch. connectWebSocket checks for null, so a later
        // settings change on a failed start does nothing.
        serverLink = new ServerLink(*config, this);
        connect(serverLink, &ServerLink::relayed, this, [this](const QList<StatementFile> &files, int count) {
            // A relay that arrives while a question is pending or open is dropped, not queued.
            if (fileRequestOpen)
                return;
            // The flag is set before the question is posted, so a second relay that arrives before
            // askToLoadRelay answers finds it set and is dropped.
            fileRequestOpen = true;
            // Asked after the message was handled: the question runs its own event loop.
            QMetaObject::invokeMethod(
                this, [this, files, count] { askToLoadRelay(files, count); }, Qt::QueuedConnection);
        });
        // Queued so that the connection starts from the event loop after the constructor has
        // returned.
        QMetaObject::invokeMethod(this, &MainWindow::connectWebSocket, Qt::QueuedConnection);
    } else {
        // A timeout of -1 becomes 0 in showMsg, which leaves the failure on the bar until another
        // message replaces it.
        showFail(QStringLiteral("Konfigürasyon Hatası: Veritabanı açılamadı!"), -1);
        enableWidgets(false);
    }
    // The geometry is restored even on a failed start. An empty value, as on the first run, leaves
    // the window's default size.
    const QByteArray geometry =
        QSettings(settingsOrganization, settingsApplication).value(QStringLiteral("geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

MainWindow::~MainWindow()
{
    // The pointer is cleared after the delete, so nothing that runs later in destruction sees a
    // dangling load.
    delete loading;   // waits for its workers
    loading = nullptr;
    // The widgets outlive the rows and the store: an editor that loses the focus as the window
    // closes must not reach them any more.
    for (QObject *child : findChildren<QObject *>()) {
        // Disconnecting every child from the window and from the editing object stops late
        // focus-out or editor-closing signals from calling into members that are being destroyed.
        QObject::disconnect(child, nullptr, this, nullptr);
        if (editing)
            QObject::disconnect(child, nullptr, editing, nullptr);
    }
}

// ---- construction ----

void MainWindow::setupUI()
{
    // The theme is applied before setupUi builds the widgets.
    applyTheme(*config);
    ui->setupUi(this);
    table = ui->tableWidget;
    statusTable = ui->statusTable;
    integratorParent = this;
    // The order of the switches gives the category order: checkedSwitches copies switch i into
    // flag i.
    switches = {ui->readySwitch, ui->pendingSwitch, ui->draftSwitch,
                ui->invoicedSwitch, ui->filteredSwitch, ui->removedSwitch};
    {
        // The signal blocker keeps the saved level from firing on_levelSlider_valueChanged while
        // the window is still being built.
        const QSignalBlocker block(ui->levelSlider);
        ui->levelSlider->setValue(config->localUser.laborLevel);
    }
    initStatusBar();
}

void MainWindow::initStatusBar()
{
    // The message bar and the main status bar are the same widget; showMsg styles the whole bar,
    // which is why the count label sets its own colour.
    mainStatusBar = statusBar();
    statusInfoLabel = new QLabel(this);
    statusInfoLabel->setObjectName(QStringLiteral("statusInfoLabel"));
    statusInfoLabel->setContentsMargins(0, 0, 10, 2);
    statusInfoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The message colours are set on the whole bar; the counts keep the ordinary text colour.
    statusInfoLabel->setStyleSheet(QStringLiteral("color: palette(text); font-weight: normal"));
    mainStatusBar->addPermanentWidget(statusInfoLabel);
    messageBar = mainStatusBar;
}

void MainWindow::setupTable()
{
    const QList<ColumnSpec> &columns = config->columns;
    const int count = int(columns.size());
    // The editing object holds references to the rows, the rates and nameIdentities, so these must
    // outlive it and must be changed in place rather than replaced.
    tableModel = new RowTableModel(rowSet, columns, this);
    editing = new TableEditing(table, tableModel, rows, columns, *rates, nameIdentities, this);
    table->setModel(tableModel);
    QHeaderView *header = table->horizontalHeader();
    header->setFixedHeight(26);
    header->setMinimumSectionSize(60);
    header->setMaximumSectionSize(300);
    header->setDefaultAlignment(Qt::AlignCenter);
    // Titles of selected rows' columns in bold would not fit their columns.
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The indicator starts on the date, ascending, but sorting stays off; it is applied only by a
    // header click or by repopulateTable.
    header->setSortIndicator(ColDate, Qt::AscendingOrder);
    table->verticalHeader()->hide();
    table->verticalHeader()->setMinimumSectionSize(30);
    table->verticalHeader()->setDefaultSectionSize(30);
    // A light button text means a dark theme, where plain rows are hard to follow.
    const QColor buttonText = QApplication::palette().color(QPalette::Current, QPalette::ButtonText);
    table->setAlternatingRowColors(buttonText.value() > 128);

    // The status table has a single row with one cell per configured column, and its widths are
    // kept in step with the main table.
    statusTable->setColumnCount(count);
    statusTable->setRowCount(1);
    statusTable->horizontalHeader()->hide();
    statusTable->verticalHeader()->hide();
    statusTable->verticalHeader()->setMinimumSectionSize(20);
    statusTable->verticalHeader()->setDefaultSectionSize(26);
    statusTable->horizontalHeader()->setMinimumSectionSize(60);
    statusTable->horizontalHeader()->setMaximumSectionSize(300);

    // In both headers the name column stretches while the others keep fixed widths, so the name
    // column absorbs whatever width is left and the two tables stay lined up.
    for (QHeaderView *h : {header, statusTable->horizontalHeader()}) {
        h->setSectionResizeMode(QHeaderView::Fixed);
        h->setSectionResizeMode(ColName, QHeaderView::Stretch);
    }
    // The name column gets no width set, because its stretch mode decides its width.
    for (int c = 0; c < count; ++c) {
        if (c != ColName) {
            table->setColumnWidth(c, columns.at(c).width);
            statusTable->setColumnWidth(c, columns.at(c).width);
        }
        auto *item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled);
        item->setTextAlignment(isFilterColumn(c) ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
        statusTable->setItem(0, c, item);
    }

    // columnCombos has one slot per column and is null except at the filter columns, so callers
    // use value() or check for null.
    columnCombos.fill(nullptr, count);
    for (int c : filterColumns) {
        // A configuration with fewer columns gets no combo for a filter column that lies beyond
        // its end.
        if (c >= count)
            continue;
        auto *combo = new QComboBox;
        combo->setEditable(false);
        combo->setFocusPolicy(Qt::NoFocus);
        combo->setDuplicatesEnabled(false);
        combo->view()->setMinimumWidth(120);
        // The combo itself is invisible: the status row's item under it shows the choice.
        combo->setStyleSheet(QStringLiteral(
            "QComboBox { border: none; color: transparent; background: transparent; }"
            "QComboBox::item { color: palette(text); background: palette(base); }"));
        // A choice writes its text into the status cell. That raises itemChanged and so a filter
        // pass, except while statusFilter or clearFilters block the status table.
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, c](const QString &text) { statusTable->item(0, c)->setData(Qt::DisplayRole, text); });
        statusTable->setCellWidget(0, c, combo);
        columnCombos[c] = combo;
    }
    // The flag is set only after the model, the editors and the combos exist; the guards in the
    // other methods rely on that.
    tableReady = true;
    updateStatusBar();
}

void MainWindow::setupSignals()
{
    connect(tableModel, &RowTableModel::edited, editing, &TableEditing::onCellEdited);
    connect(table->itemDelegate(), &QAbstractItemDelegate::closeEditor, editing, &TableEditing::onCloseEditor);
    // A click opens the cell's editor unless the cell already has an index widget.
    connect(table, &QAbstractItemView::clicked, this, [this](const QModelIndex &cell) {
        if (!table->indexWidget(cell))
            editing->showCell(cell);
    });
    connect(table, &TableWidget::currentCellChanged, editing, &TableEditing::onCurrentChanged);
    // What the editing reports, the window shows.
    connect(editing, &TableEditing::warned, this, [this](const QString &text) { showWarn(text); });
    connect(editing, &TableEditing::messageCleared, this, [this] { showMsg(QString()); });
    connect(editing, &TableEditing::currentShown, this, [this](const Row *row) {
        if (row)
            sbarMsg(*row);
        else
            showMsg(QString());
    });
    // start(300) also sets the timer's interval to 300 ms, so later plain start() calls wait that
    // long as well.
    connect(editing, &TableEditing::rowRefreshed, this, [this] { updateTimer.start(300); });
    connect(editing, &TableEditing::nameChosen, this, &MainWindow::scheduleIdentSelection);
    // Key events that the editing object does not handle itself are passed to runShortcut.
    editing->shortcut = [this](QKeyEvent *event) { return runShortcut(event); };
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // A row selected as a whole shows text only: the editor would hide the selection.
                const QModelIndex item = table->currentIndex();
                // When the current row's first-column cell is in the new selection, the row counts
                // as selected whole and its editor widget is removed.
                if (item.isValid() && selected.contains(table->cell(item.row(), 0)))
                    editing->removeWidget(item);
                updateTimer.start();
            });
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] {
        // Sorting is never left on: a click orders the table once, by the header's indicator.
        table->setSortingEnabled(true);
        table->setSortingEnabled(false);
        editing->setEditMode(0);
        table->commit();
        table->setFocus();
    });
    // Every status cell change comes here; onStatusItemChanged ignores cells outside the filter
    // columns, such as the totals.
    connect(statusTable, &QTableWidget::itemChanged, this, &MainWindow::onStatusItemChanged);
    for (QToolButton *button : std::as_const(switches))
        connect(button, &QToolButton::toggled, this, &MainWindow::onGroupChanged);
    table->installEventFilter(this);
}

void MainWindow::setupWidgets()
{
    // The icons are kept so that the buttons can swap between their table role and their
    // customer-view role.
    customerIcon = QIcon(QStringLiteral(":/resources/customer.svg"));
    listIcon = QIcon(QStringLiteral(":/resources/list.svg"));
    settingsIcon = QIcon(QStringLiteral(":/resources/settings.svg"));
    saveIcon = QIcon(QStringLiteral(":/resources/save.svg"));
    sendIcon = QIcon(QStringLiteral(":/resources/send.svg"));
    magnifierIcon = QIcon(QStringLiteral(":/resources/magnifier.svg"));
    addIcon = QIcon(QStringLiteral(":/resources/add.svg"));
    fileOpenIcon = QIcon(QStringLiteral(":/resources/fileopen.svg"));
    delIcon = QIcon(QStringLiteral(":/resources/del.svg"));
    // The button is not checkable; the customerView flag records which view is shown.
    ui->customerViewButton->setCheckable(false);
    for (ToolButton *button : {ui->customerViewButton, ui->pickFileButton, ui->previewButton, ui->sendButton,
                               ui->settingsButton})
        button->updateIcon();
    createOverlay();
    setAcceptDrops(true);
    // Customer names for the payer's name; the customer directory fills the list.
    nameModel = new QStringListModel(this);
    nameCompleter = new NormalizedCompleter(nameModel, this);
    nameCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    nameCompleter->setCompletionMode(QCompleter::PopupCompletion);
    nameCompleter->setFilterMode(Qt::MatchStartsWith);
    editing->setupCellDelegates(this, nameCompleter);
}

void MainWindow::enableWidgets(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->filterFrame, ui->groupFrame, ui->laborFrame, ui->tableWidget, ui->sendButton,
             ui->previewButton, ui->pickFileButton, ui->settingsButton, ui->customerViewButton})
        w->setEnabled(on);
    ui->sendButton->updateIcon();
    ui->previewButton->updateIcon();
    ui->pickFileButton->updateIcon();
}

// ---- messages ----

void MainWindow::showMsg(const QString &text, int timeout)
{
    // Clearing the style sheet drops the colour and bold weight left behind by an earlier typed
    // message.
    messageBar->setStyleSheet(QString());
    // A timeout of 0 becomes 5000 ms, a negative one becomes 0 (shown until replaced), and a
    // positive one is used as it is: 0 → 5 s, -1 → kept, 2000 → 2 s.
    messageBar->showMessage(text, timeout == 0 ? 5000 : qMax(timeout, 0));
}

void MainWindow::showMsg(const QString &text, StatusMessageType type, int timeout)
{
    // The colours are indexed by StatusMessageType. A type outside 0–3 yields an empty colour, so
    // only the bold weight takes effect.
    static const char *const colours[] = {"#1E8E3E", "#2980B9", "#E67E22", "#E74C3C"};
    const QString colour = type >= 0 && type < 4 ? QLatin1String(colours[type]) : QString();
    messageBar->setStyleSheet(QStringLiteral("color: %1; font-weight: bold").arg(colour));
    messageBar->showMessage(text, timeout == 0 ? 5000 : qMax(timeout, 0));
}

// ---- loading ----

void MainWindow::pickFiles()
{
    clearSelection();
    QSettings settings(settingsOrganization, settingsApplication);
    // The last directory is read from the settings, and the home directory is used when none has
    // been saved yet.
    QString dir = settings.value(QStringLiteral("lastDir")).toString();
    if (dir.isEmpty())
        dir = QDir::homePath();
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("Dosya Seç"), dir, tr("Desteklenen Dosyalar (*.pdf *.xls *.xlsx *.csv *.txt *.htm *.html)"));
    if (paths.isEmpty())
        return;
    // The directory of the first chosen file is remembered for the next pick.
    settings.setValue(QStringLiteral("lastDir"), QFileInfo(paths.first()).absolutePath());
    addFiles(paths);
}

void MainWindow::addFiles(const QStringList &paths)
{
    // Only one load runs at a time. A pick, a drop or a relay made during a load is ignored
    // without a message.
    if (!tableReady || loading || paths.isEmpty())
        return;
    clearSelection();
    // The callback returns the current rows by value for the load to work on, while the load's
    // result comes back in `next`.
    loading = new StatementLoad(
        *config, *rates, paths,
        [this] {
            // Syncs the labour level a slider move asked for meanwhile.
            config->localUser.laborLevel = ui->levelSlider->value();
            return rows;
        },
        this);
    // The load reports its end through onLoaded, which takes the result.
    connect(loading, &StatementLoad::finished, this, &MainWindow::onLoaded);
}

void MainWindow::onLoaded(bool keep)
{
    // `loading` is cleared before anything else, so that the changeLaborLevel at the end is not
    // refused as if a load were still running.
    StatementLoad *load = loading;
    loading = nullptr;
    if (keep) {
        // On keep, the whole working set is replaced by the load's rows; on a cancel or a failure,
        // the rows stay as they were.
        rows = std::move(load->next);
        // Payments saved or issued before, in this session or an earlier one, keep that state.
        invoicing->applyRemembered();
        optimizeCarats();
        filterTable();
    }
    // A cancelled load says nothing; otherwise what was skipped or left unpriced.
    if (!load->cancelled)
        reportLoad(*load, keep ? rows : QList<Row>());
    // Deleted later: this runs inside a signal of the load's own watchers.
    load->deleteLater();
    // The slider may have moved after the load read the level; a different value is applied now,
    // to the finished rows.
    if (ui->levelSlider->value() != config->localUser.laborLevel)
        changeLaborLevel(ui->levelSlider->value());
}

void MainWindow::reportLoad(const StatementLoad &load, const QList<Row> &loaded)
{
    QStringList problems;
    // The flag starts true and stays true when nothing was skipped. A single skip for any other
    // reason turns the all-empty case into an error.
    bool onlyNoPayments = true;
    for (const SkippedStatement &skipped : load.skipped) {
        problems.append(QStringLiteral("%1: %2").arg(skipped.name, skipReasonText(skipped.reason)));
        onlyNoPayments = onlyNoPayments && skipped.reason == SkipReason::NoPayments;
    }
    // Rate dates are checked only on kept rows; a load that is not kept passes an empty list.
    const QStringList dates = datesWithoutRate(loaded);
    if (!dates.isEmpty()) {
        // At most three dates are listed, then an ellipsis: five missing dates show the first
        // three followed by "…".
        QStringList shown = dates.mid(0, 3);
        if (dates.size() > 3)
            shown.append(QStringLiteral("…"));
        problems.append(tr("Altın kuru bulunamadı: %1").arg(shown.join(QStringLiteral(", "))));
    }
    // When nothing was parsed the message stays and is red, or only a warning when every skip was
    // a statement without payments; otherwise the problems are shown as a lasting warning.
    if (load.parsed == 0 && !problems.isEmpty()) {
        // Nothing was added: the table keeps what it had.
        showMsg(problems.join(QStringLiteral("; ")), onlyNoPayments ? StatusWarning : StatusError, -1);
    } else if (!problems.isEmpty()) {
        showWarn(problems.join(QStringLiteral("; ")), -1);
    }
}

// ---- recalculation ----

void MainWindow::makeTableData()
{
    // The labour level and the lines are not changed while the tasks run: this thread waits.
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), rows, [](Row &row) { row(); });
}

void MainWindow::optimizeCarats()
{
    ::optimizeCarats(rows, config->localUser);
}

// Recomputation reads the level from config->localUser, so the level is stored before
// makeTableData, the carat optimisation and the filter pass run.
void MainWindow::changeLaborLevel(int level)
{
    // A load prices its rows on other threads; it applies the slider's level when it ends.
    if (!tableReady || loading)
        return;
    config->localUser.laborLevel = level;
    makeTableData();
    optimizeCarats();
    filterTable();
    table->setFocus();
}

// ---- the filter pass ----

CategoryFlags MainWindow::checkedSwitches() const
{
    CategoryFlags checked{};
    // The loop is bounded by both the category count and the number of switches, so a missing
    // switch leaves its flag false.
    for (int i = 0; i < CategoryCount && i < switches.size(); ++i)
        checked[i] = switches.at(i)->isChecked();
    return checked;
}

ColumnFilter MainWindow::columnFilter() const
{
    // value() gives null for a column without a combo, and that column's filter text is then
    // empty.
    auto text = [this](int c) { return columnCombos.value(c) ? columnCombos.at(c)->currentText() : QString(); };
    return {text(ColDate), text(ColName), text(ColIdent), text(ColProduct)};
}

// Order matters: the category indices feed the column combos, and those feed the search.
// leaveCurrent runs last, once the shown rows are final.
void MainWindow::filterTable()
{
    if (!tableReady)
        return;
    clearSelection();
    makeIndices();
    statusFilter();
    searchFilter();
    editing->leaveCurrent();
}

void MainWindow::reloadTable()
{
    optimizeCarats();
    filterTable();
}

void MainWindow::makeIndices()
{
    rowSet.makeIndices(checkedSwitches());
}

void MainWindow::statusFilter()
{
    // The combos write their texts into the status row: no second filter pass from there.
    const QSignalBlocker block(statusTable);
    // With no row in the chosen categories, the combos, the status texts and columnIndices are all
    // emptied and no column filter runs.
    if (rowSet.statusIndices.isEmpty()) {
        rowSet.columnIndices.clear();
        for (QComboBox *combo : std::as_const(columnCombos)) {
            if (combo)
                combo->clear();
        }
        for (int c = 0; c < statusTable->columnCount(); ++c)
            statusTable->item(0, c)->setText(QString());
        return;
    }
    // The current choices are read before the combos are cleared, because clearing would reset
    // their texts.
    const ColumnFilter remembered = columnFilter();
    // The column entries depend on the chosen date, so the other combos list only what occurs on
    // that date.
    const ColumnEntries entries = rowSet.columnEntries(remembered.date);
    auto refill = [this](int column, const QStringList &list, const QString &text) {
        QComboBox *combo = columnCombos.value(column);
        if (!combo)
            return;
        combo->clear();
        combo->addItems(list);
        const int at = combo->findText(text);
        // A remembered text that is no longer offered falls back to the first entry; a product
        // choice missing from the new list becomes entry 0.
        combo->setCurrentIndex(at >= 0 ? at : 0);
    };
    refill(ColDate, entries.date, remembered.date);
    refill(ColIdent, entries.ident, remembered.ident);
    refill(ColName, entries.kind, remembered.kind);
    refill(ColProduct, entries.product, remembered.product);
    // The filter is read again after the refill, since some combos may have fallen back from what
    // was remembered.
    rowSet.filterColumns(columnFilter());
}

void MainWindow::searchFilter()
{
    if (!tableReady)
        return;
    // In the customer view the search text filters the directory instead, and the row indices stay
    // untouched.
    if (customerView && customerList && customerList->isVisible()) {
        customerList->search(ui->searchTextEdit->text());
        return;
    }
    // The table is rebuilt only when showSearchResult reports that the shown rows changed.
    if (rowSet.showSearchResult(ui->searchTextEdit->text(), ui->filterTextEdit->text()))
        repopulateTable();
}

void MainWindow::repopulateTable()
{
    editing->setEditMode(0);
    {
        const Quiet quiet(table);
        table->scrollToTop();
        tableModel->reload();
        // The rebuilt rows are sorted once by the header's current indicator.
        table->setSortingEnabled(true);
        table->setSortingEnabled(false);
    }
    updateStatusBar();
    resizeSections();
}

void MainWindow::updateTotals()
{
    if (!tableReady)
        return;
    // With two or more rows selected, the totals cover the selection; otherwise they cover every
    // shown row.
    const QStringList texts = rowSet.totals(selectedRowCount() >= 2 ? selectedIndices() : rowSet.shownIndices);
    // The totals start at ColPrice; the filter columns are skipped because their cells hold the
    // combos' choices.
    for (int c = ColPrice; c < statusTable->columnCount() && c < texts.size(); ++c) {
        if (!isFilterColumn(c))
            statusTable->item(0, c)->setText(texts.at(c));
    }
}

void MainWindow::updateStatusBar()
{
    if (!tableReady)
        return;
    updateCount();
    // Clearing the message and restarting the timer make the count and the totals follow every
    // repopulation.
    mainStatusBar->clearMessage();
    updateTimer.start();
}

void MainWindow::updateCount()
{
    // In the customer view the label counts the directory's rows; otherwise it shows the row set's
    // own count text.
    statusInfoLabel->setText(customerView && customerTable && customerTable->isVisible()
                                 ? QStringLiteral("Toplam %1 müşteri").arg(customerTable->rowCount())
                                 : rowSet.countText());
}

void MainWindow::onStatusItemChanged(QTableWidgetItem *item)
{
    // Writing totals into the status row also raises itemChanged, so only filter cells lead to a
    // filter pass.
    if (!item || !isFilterColumn(item->column()))
        return;
    editing->setEditMode(0);
    filterTable();
}

void MainWindow::sbarMsg(const Row &row)
{
    const QString name = row.texts.value(ColName);
    // A row without an identity whose name belongs to two or more customers asks for a choice from
    // the list instead of showing its status.
    if (row.ident() == 0 && nameIdentities.value(name).size() >= 2) {
        showWarn(QStringLiteral("Lütfen listeden kimlik no seçiniz"), -1);
        return;
    }
    const QString text = statusText(row);
    // Ready, invoiced and draft statuses are shown as information, and every other status as a
    // warning.
    const bool good = text == QLatin1String("HAZIR") || text.startsWith(QLatin1String("FATURA:  "))
                      || text.startsWith(QLatin1String("TASLAK:  "));
    showMsg(text, good ? StatusInfo : StatusWarning, -1);
}

void MainWindow::onGroupChanged()
{
    auto *toggled = qobject_cast<QToolButton *>(sender());
    // Ctrl alone lets several categories show together; otherwise the switches are one-of.
    if (QGuiApplication::keyboardModifiers() != Qt::ControlModifier) {
        bool unchecked = false;
        for (QToolButton *button : std::as_const(switches)) {
            if (button != toggled && button->isChecked()) {
                const QSignalBlocker block(button);
                button->setChecked(false);
                unchecked = true;
            }
        }
        // Clicking an already checked switch while others are also checked unchecks the others and
        // keeps the clicked one: with A and B on, a click on A leaves only A. A lone switch
        // clicked off stays off, and then no category is chosen.
        if (unchecked && toggled && !toggled->isChecked()) {
            const QSignalBlocker block(toggled);
            toggled->setChecked(true);
        }
    }
    table->setFocus();
    filterTable();
}

void MainWindow::clearTable(bool force)
{
    if (!tableReady || loading)
        return;
    clearSelection();
    // The question is asked only for a non-empty table and when the clear is not forced; any
    // answer other than Yes keeps the rows.
    if (!force && !rows.isEmpty()
        && QMessageBox::question(this, QStringLiteral("Onay"),
                                 QStringLiteral("Tabloyu temizlemek istediğinizden emin misiniz?"),
                                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    rowSet.clear();
    clearFilters();
}

void MainWindow::clearFilters()
{
    if (!tableReady)
        return;
    ui->searchTextEdit->clear();
    ui->filterTextEdit->clear();
    {
        // Clearing the combos writes their texts into the status row, so the status table is
        // blocked to avoid a filter pass for each combo.
        const QSignalBlocker block(statusTable);
        for (QComboBox *combo : std::as_const(columnCombos)) {
            if (combo)
                combo->clear();
        }
    }
    for (QToolButton *button : std::as_const(switches)) {
        // Each switch is unchecked with its signals blocked, so that a single filter pass runs at
        // the end instead of one onGroupChanged per switch.
        const QSignalBlocker block(button);
        button->setChecked(false);
    }
    optimizeCarats();
    filterTable();
}

void MainWindow::clearSelection()
{
    if (!tableReady)
        return;
    editing->setEditMode(0);
    // An invalid current index with NoUpdate removes the cursor without touching the selection,
    // which is cleared on the next line.
    table->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    table->clearSelection();
}

// ---- selection ----

QList<int> MainWindow::selectedRows() const
{
    QList<int> result;
    for (const QItemSelectionRange &range : table->selectionModel()->selection()) {
        // A selection can hold several ranges over the same rows, such as column blocks; the rows
        // are therefore collected, sorted and deduplicated.
        for (int r = range.top(); r <= range.bottom(); ++r)
            result.append(r);
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

QList<int> MainWindow::selectedIndices() const
{
    QList<int> result;
    for (int r : selectedRows()) {
        // View rows are mapped to row indices, and rows that the model cannot map (-1) are left
        // out.
        if (const int index = tableModel->rowIndex(r); index >= 0)
            result.append(index);
    }
    return result;
}

int MainWindow::selectedRowCount() const
{
    return table->selectedRowCount();
}

void MainWindow::selectAll()
{
    editing->setEditMode(0);
    table->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    {
        const Quiet quiet(table);
        table->selectAll();
    }
    editing->focusTable();
}

void MainWindow::copySelectedRows()
{
    QString text;
    for (int i : selectedIndices())
        text += rows.at(i).texts.join(QLatin1Char('\t')) + QLatin1Char('\n');
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

// ---- window ----

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    resizeSections();
}

void MainWindow::resizeSections()
{
    if (!tableReady)
        return;
    const QList<ColumnSpec> &columns = config->columns;
    // A negative excess means that the table is narrower than the sum of the configured widths.
    const int excess = table->width() - config->totalWidth;
    QList<int> widths;
    for (const ColumnSpec &column : columns)
        widths.append(column.width);
    if (excess < 0) {
        // Narrower than the columns: the payer's name, the text a person reads, keeps its width;
        // the others give it up evenly, each down to what its title and its figures need.
        QList<int> floors = widths;
        // The name column's floor is its full width, so it never gives anything up; each other
        // column can shrink down to its narrowestWidth.
        for (int c = 0; c < columns.size(); ++c)
            floors[c] = c == ColName ? widths.at(c) : narrowestWidth(c);
        // The cells lie inside the frame.
        for (int shortfall = config->totalWidth - table->viewport()->width(); shortfall > 0;) {
            QList<int> giving;
            for (int c = 0; c < columns.size(); ++c) {
                if (widths.at(c) > floors.at(c))
                    giving.append(c);
            }
            if (giving.isEmpty())
                break;   // the name column stretches over what is left
            const int share = qMax(1, shortfall / int(giving.size()));
            for (int c : std::as_const(giving)) {
                // A column gives no more than its share, its room above the floor, or what is
                // still missing.
                const int taken = std::min({share, widths.at(c) - floors.at(c), shortfall});
                widths[c] -= taken;
                shortfall -= taken;
            }
        }
    } else {
        // A dead band of a fifth of the name column; beyond it the other columns share the change.
        const int deadBand = columns.value(ColName).width / 5;
        int change = excess > deadBand ? excess - deadBand : 0;
        // Small changes count as none, so that a window brought back to its size gets its widths back.
        change = change <= 12 ? 0 : change / int(columns.size());
        for (int &width : widths)
            width += change;
    }
    // The name column is skipped because its stretch mode sets its width.
    for (int c = 0; c < columns.size(); ++c) {
        if (c == ColName)
            continue;
        table->setColumnWidth(c, widths.at(c));
        statusTable->setColumnWidth(c, widths.at(c));
    }
}

int MainWindow::narrowestWidth(int column) const
{
    // The title in the header's font and a wide figure of the column in the cells' font.
    QHeaderView *header = table->horizontalHeader();
    // The margin is the style's header margin on both sides plus 8 px.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 8;
    const QString title = config->columns.value(column).title;
    int needed = header->fontMetrics().horizontalAdvance(title) + margins;
    QString sample;
    switch (column) {
    case ColDate: sample = QStringLiteral("0000-00-00"); break;
    case ColIdent: sample = QStringLiteral("00000000000"); break;
    case ColProduct: sample = QStringLiteral("00 Ayar"); break;
    default: sample = QStringLiteral("000.000,00"); break;
    }
    // Dates and identities are measured in the fixed font, since their cells use it.
    const bool fixed = column == ColDate || column == ColIdent;
    const QFontMetrics cells(fixed ? fixedFont() : table->font());
    needed = qMax(needed, cells.horizontalAdvance(sample) + 16);
    // A column is never made wider than its configured width, however long its title.
    return qMin(needed, config->columns.value(column).width);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The geometry is saved on every close, and the constructor restores it.
    QSettings(settingsOrganization, settingsApplication).setValue(QStringLiteral("geometry"), saveGeometry());
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Drops are accepted only when the table is ready, no load is running, the row table is shown,
    // and the drag holds at least one local file.
    if (tableReady && !loading && !customerView && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QStringList paths = localFiles(event->mimeData());
    // The conditions are checked again on drop, because a load may have started since the drag
    // entered.
    if (!tableReady || loading || customerView || paths.isEmpty())
        return;
    event->acceptProposedAction();
    addFiles(paths);
}

// ---- buttons ----

void MainWindow::on_pickFileButton_clicked()
{
    // In the customer view this button adds a customer; otherwise it picks files.
    if (customerView)
        onCustomerNewClicked();
    else
        pickFiles();
}

void MainWindow::on_settingsButton_clicked()
{
    if (customerView)
        onCustomerSaveClicked();
    else
        openSettings(false);
}

void MainWindow::on_searchTextEdit_textChanged(const QString &)
{
    // Each keystroke posts its own search 100 ms later; every posted search reads the field's
    // current text when it runs.
    QTimer::singleShot(100, this, &MainWindow::searchFilter);
}

void MainWindow::on_filterTextEdit_textChanged(const QString &)
{
    QTimer::singleShot(100, this, &MainWindow::searchFilter);
}

void MainWindow::on_levelSlider_valueChanged(int value)
{
    // Each slider value posts its own labour change, carrying the value from the moment it was
    // posted.
    QTimer::singleShot(100, this, [this, value] { changeLaborLevel(value); });
}

void MainWindow::on_previewButton_clicked()
{
    if (customerView)
        onCustomerDeleteClicked();
    else
        preview();
}

void MainWindow::on_sendButton_clicked()
{
    if (customerView)
        onCustomerF3Clicked();
    else
        send(InvoiceDest::Auto, false);
}

void MainWindow::on_customerViewButton_clicked()
{
    // Until the customer table is built the row table stays: there is nothing to switch to.
    if (!tableReady || !customerList)
        return;
    // The search is cleared and rerun before the switch, so the view being left does not keep a
    // stale filter.
    ui->searchTextEdit->clear();
    searchFilter();
    // endEdit closes an open directory editor so that its text counts as a pending change.
    if (customerList->isVisible())
        customerList->endEdit();
    // The flag is flipped first; a Cancel or a failed save below sets it back and keeps the
    // directory on screen.
    customerView = !customerView;
    if (customerView) {
        mainStatusBar->clearMessage();
        table->hide();
        statusTable->hide();
        customerList->load();
        customerList->show();
        customerList->setFocus();
        if (customerList->rowCount() > 0) {
            customerList->selectRow(0);
            customerList->setCurrentCell(0, 0);
        }
        updateStatusBar();
        ui->customerViewButton->setNewIcon(listIcon);
        ui->settingsButton->setNewIcon(saveIcon);
        ui->previewButton->setNewIcon(delIcon);
        ui->pickFileButton->setNewIcon(addIcon);
        ui->groupFrame->setEnabled(false);
        ui->laborFrame->setEnabled(false);
        ui->filterTextEdit->setEnabled(false);
        showKeysOf(true);
        return;
    }
    // When leaving with pending edits, Yes saves them and reloads the names, No discards them, and
    // Cancel stays in the directory.
    if (customerList->edits.pending()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, QStringLiteral("Değişiklikler"),
            QStringLiteral("Müşteri tablosunda değişiklik yaptınız. Kaydetmek ister misiniz?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            customerView = true;
            return;
        }
        if (answer == QMessageBox::Yes) {
            if (!saveCustomerTableChanges()) {
                customerView = true;
                return;
            }
            showSucc(QStringLiteral("Müşteri bilgileri kaydedildi."));
            customerList->load();
            updateCustomerNameCompleter();
        } else {
            customerList->edits.clear();
            customerList->load();
        }
    }
    leaveCustomerView();
    editing->setEditMode(0);
    table->commit();
    table->setFocus();
}

int MainWindow::editMode() const
{
    return editing ? editing->editMode() : 0;
}

void MainWindow::leaveCustomerView()
{
    customerView = false;
    customerList->hide();
    table->show();
    statusTable->show();
    updateStatusBar();
    ui->customerViewButton->setNewIcon(customerIcon);
    ui->settingsButton->setNewIcon(settingsIcon);
    ui->previewButton->setNewIcon(magnifierIcon);
    ui->pickFileButton->setNewIcon(fileOpenIcon);
    ui->groupFrame->setEnabled(true);
    ui->laborFrame->setEnabled(true);
    ui->filterTextEdit->setEnabled(true);
    showKeysOf(false);
}

// ---- operations still to come ----


// ---- settings ----

void MainWindow::openSettings(bool advanced)
{
    // Queued, so the selection is cleared after the dialog has been opened.
    QMetaObject::invokeMethod(this, [this] { clearSelection(); }, Qt::QueuedConnection);
    SettingsDialog dialog(config, this);
    dialog.advancedMode(advanced);
    if (dialog.exec() != QDialog::Accepted)
        return;
    FieldWordLists fields = dialog.getFieldSettings();
    // The words of each field are kept sorted.
    for (FieldWordList &field : fields)
        std::sort(field.words.begin(), field.words.end());
    config->fields = fields;
    // A failed save is reported, but the new settings still take effect for this session.
    if (!config->saveParams())
        showFail(QStringLiteral("Kaydetme Hatası: Ayarlar veritabanına kaydedilemedi!"));
    applySettings();
    // The server link reconnects with what may be new settings.
    QMetaObject::invokeMethod(this, &MainWindow::connectWebSocket, Qt::QueuedConnection);
}

// ---- the customer directory ----

void MainWindow::setupCustomerTable()
{
    customerList = new CustomerView(config->localUser, this);
    customerTable = customerList;
    connect(customerList, &CustomerView::message, this,
            [this](const QString &text, int kind) { showMsg(text, StatusMessageType(kind)); });
    // The count follows rows added and deleted in the view.
    connect(customerList->model(), &QAbstractItemModel::rowsInserted, this, &MainWindow::updateCount);
    connect(customerList->model(), &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateCount);
    // In the row table's place of the grid.
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    // The directory takes the table's cell of the grid, with the same row, column and spans, and
    // is shown only in the customer view.
    const int at = ui->gridLayout_2->indexOf(table);
    ui->gridLayout_2->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    ui->gridLayout_2->addWidget(customerList, row, column, rowSpan, columnSpan);
    customerList->hide();

    customerList->load();
    updateCustomerNameCompleter();
}

void MainWindow::updateCustomerNameCompleter()
{
    if (!nameModel)
        return;
    // nameIdentities maps each customer name to its identities; a name with two or more of them
    // makes the window ask for a choice.
    nameIdentities = customers::nameIndex(config->localUser.customers().getAllCustomers());
    nameModel->setStringList(customers::sortedNames(nameIdentities));
}

bool MainWindow::saveCustomerTableChanges()
{
    return customerList && customerList->save();
}

void MainWindow::onCustomerNewClicked()
{
    if (customerView)
        customerList->addNew();
}

void MainWindow::onCustomerDeleteClicked()
{
    if (customerView)
        customerList->removeCurrent();
}

void MainWindow::onCustomerSaveClicked()
{
    if (!customerView)
        return;
    customerList->endEdit();
    if (!saveCustomerTableChanges())
        return;
    customerList->load();
    updateCustomerNameCompleter();
    showSucc(QStringLiteral("Müşteri bilgileri kaydedildi."));
    customerList->clearFocus();
    customerList->setCurrentItem(nullptr);
}

void MainWindow::onCustomerF3Clicked()
{
    if (!customerView)
        return;
    int row = customerList->currentRow();
    if (row < 0)
        return;
    if (!customerList->edits.changedRows.isEmpty()) {
        const QMessageBox::StandardButton answer = QMessageBox::question(
            this, QStringLiteral("Kaydet"),
            QStringLiteral("Müşteri bilgilerinde değişiklik yaptınız. Kaydetmek istiyor musunuz?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::Yes) {
            // The save and the reload may move the row: it is found again by its texts.
            const QStringList texts = customerList->rowTexts(row);
            if (!saveCustomerTableChanges())
                return;
            showSucc(QStringLiteral("Müşteri bilgileri kaydedildi."));
            customerList->load();
            updateCustomerNameCompleter();
            // The saved name is normalised the same way as the list's, so that the row can be
            // found again after the reload.
            QString name = texts.value(customers::CName).trimmed();
            normalizeName(name);
            // The last row matching both the identity and the name wins; when none matches, the
            // old row number stays.
            for (int r = 0; r < customerList->rowCount(); ++r) {
                if (customerList->rowTexts(r).value(customers::CIdent) == texts.value(customers::CIdent).trimmed()
                    && customerList->rowTexts(r).value(customers::CName) == name)
                    row = r;
            }
        }
    }
    const QTableWidgetItem *nameCell = customerList->item(row, customers::CName);
    if (!nameCell)
        return;
    const QString name = nameCell->text();
    const QTableWidgetItem *identCell = customerList->item(row, customers::CIdent);
    // A missing or non-numeric identity becomes 0.
    const qint64 ident = identCell ? identCell->text().trimmed().toLongLong() : 0;
    // The changed rows are cleared before the view is left, so nothing is asked about them later.
    customerList->edits.changedRows.clear();
    leaveCustomerView();
    addNewWithCustomer(name, ident);
}

void MainWindow::scheduleIdentSelection(int tableRow, int rowIndex, const QString &name)
{
    if (tableRow < 0 || rowIndex < 0 || !table || name.trimmed().isEmpty())
        return;
    // Posted: the editor that chose the name is still closing.
    QTimer::singleShot(0, this, [this, tableRow, rowIndex, name] {
        // The posted call checks the bounds again, because the rows or the table may have changed
        // before it runs.
        if (rowIndex >= rows.size() || tableRow >= table->rowCount())
            return;
        Row &row = rows[rowIndex];
        row.set(ColName, name);
        const QList<qint64> idents = nameIdentities.value(name);
        // One identity is filled in. With several, an identity not among them becomes 0, so the
        // status asks for a choice. A name without identities leaves the identity as it was.
        if (idents.size() == 1)
            row.set(ColIdent, idents.first());
        else if (idents.size() >= 2 && !idents.contains(row.ident()))
            row.set(ColIdent, qint64(0));   // the person chooses among them
        {
            const Quiet quiet(table);
            for (int c = 0; c < table->columnCount(); ++c)
                editing->showCell(table->cell(tableRow, c));
        }
        // The cursor lands on the identity cell, where a choice among several identities is made.
        table->setCurrentCell(tableRow, ColIdent);
        editing->showCell(table->cell(tableRow, ColIdent));
    });
}

void MainWindow::openCustomerDialog()
{
    if (!tableReady)
        return;
    const QList<int> selected = customerView ? QList<int>() : selectedIndices();
    // With more than one selected row the dialog does not open; with none it opens empty for a new
    // customer.
    if (selected.size() > 1)
        return;
    User &user = config->localUser;
    CustomerDialog dialog(user, this);
    if (selected.size() == 1) {
        const Row &row = rows.at(selected.first());
        const qint64 n = row.ident();
        const QString m = QString::fromLatin1(row.names.value(0));
        const CustomerInfo found = user.customers().getCustomer(n, m);
        // A customer found in the directory is edited; otherwise the dialog starts a new customer
        // from the row's identity and first name.
        if (found.ident != 0) {
            dialog.setCustomerInfo(found, false);
        } else {
            CustomerInfo fresh;
            fresh.ident = n;
            fresh.name = m;
            dialog.setCustomerInfo(fresh, true);
        }
    } else {
        dialog.setCustomerInfo(CustomerInfo(), true);
    }
    if (dialog.exec() != QDialog::Accepted || !dialog.shouldSave())
        return;
    CustomerInfo info = dialog.getCustomerInfo();
    // The identity must be positive and valid, and the name must not be empty once normalised;
    // each failure is reported and nothing is stored.
    if (info.ident <= 0) {
        showWarn(QStringLiteral("Müşteri bilgileri kaydedilemedi. TC numarası gereklidir. "));
        return;
    }
    if (!customers::isValidIdent(info.ident)) {
        showWarn(QStringLiteral("Müşteri bilgileri kaydedilemedi. Geçersiz kimlik numarası."));
        return;
    }
    normalizeName(info.name);
    if (info.name.isEmpty()) {
        showWarn(QStringLiteral("Müşteri bilgileri kaydedilemedi. Ad Soyad boş olamaz."));
        return;
    }
    if (!user.customers().addCustomer(info, true)) {
        showFail(QStringLiteral("Müşteri bilgileri kaydedilemedi!"));
        return;
    }
    showSucc(QStringLiteral("Müşteri bilgileri kaydedildi."));
    updateCustomerNameCompleter();
    if (customerView)
        customerList->load();
}

// ---- the link to a server ----

void MainWindow::connectWebSocket()
{
    if (serverLink)
        serverLink->connectWebSocket();
}

// Runs with fileRequestOpen set by the relay that posted it; clears it once answered.
void MainWindow::askToLoadRelay(const QList<StatementFile> &files, int count)
{
    // An empty relay just releases the flag.
    if (files.isEmpty()) {
        fileRequestOpen = false;
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("Dosya talebi"), relayQuestion(count),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // The flag is cleared as soon as the question is answered, so the next relay is offered even
    // while these files are being written.
    fileRequestOpen = false;
    if (answer != QMessageBox::Yes)
        return;
    // Loaded from files like a pick, so the load's progress, pricing and reports are the same.
    relayDir = std::make_unique<QTemporaryDir>();
    if (!relayDir->isValid()) {
        showFail(QStringLiteral("Gelen dosyalar kaydedilemedi."));
        return;
    }
    QStringList paths;
    for (int i = 0; i < files.size(); ++i) {
        // Only the file name part is kept. An empty name or one starting with a dot gets a fixed
        // base name instead.
        QString base = QFileInfo(files.at(i).name).fileName();
        if (base.isEmpty() || base.startsWith(QLatin1Char('.')))
            base = QStringLiteral("ekstre");
        // The running number keeps files with the same name apart: two files called a.pdf become
        // 1-a.pdf and 2-a.pdf.
        const QString path = relayDir->filePath(QStringLiteral("%1-%2").arg(i + 1).arg(base));
        QFile file(path);
        // Only files written in full are loaded; the others are left out without a message.
        if (file.open(QIODevice::WriteOnly) && file.write(files.at(i).data) == files.at(i).data.size())
            paths.append(path);
    }
    addFiles(paths);
}

// ---- rows ----

void MainWindow::takeRates(const QList<QByteArray> &days)
{
    if (days.isEmpty())
        return;
    const RateLookup rateOf = [this](const QByteArray &day) { return rates->rateOf(day); };
    QSet<int> changed;
    for (int i = 0; i < rows.size(); ++i) {
        Row &row = rows[i];
        // Only unlocked rows of the fetched days that still have no rate are priced.
        if (row.locked() || row.rate.low != 0 || !days.contains(row.date))
            continue;
        lookUp(row, rateOf);
        row();
        changed.insert(i);
    }
    // Only the changed rows are redrawn.
    editing->refreshShown(changed);
}

void MainWindow::removeSelectedRows()
{
    if (!tableReady)
        return;
    const QList<int> selected = selectedRows();
    if (selected.isEmpty())
        return;
    const int column = qMax(table->currentColumn(), 0);
    {
        const Quiet quiet(table);
        // Going from the last selected row to the first keeps the positions of the rows not yet
        // removed unchanged.
        for (auto it = selected.crbegin(); it != selected.crend(); ++it) {
            const int index = tableModel->rowIndex(*it);
            if (index < 0)
                continue;
            // Deleting a deleted row, shown under "Silinen", brings it back.
            rows[index].excluded = !rows[index].excluded;
            rowSet.statusIndices.removeOne(index);
            rowSet.columnIndices.removeOne(index);
            rowSet.shownIndices.removeOne(index);
            tableModel->removeShown(*it);
        }
    }
    if (table->rowCount() > 0)
        table->setCurrentCell(qMin(selected.first(), table->rowCount() - 1), column);
    statusFilter();
    searchFilter();
    updateStatusBar();
}

void MainWindow::addNew()
{
    if (!tableReady || customerView)
        return;
    // The filters are cleared first, so the new row is not hidden by them.
    clearFilters();
    addRow(QByteArray(), 0);
    table->setCurrentCell(0, ColName);
    editing->editCurrentItem();
}

void MainWindow::addRow(const QByteArray &name, qint64 ident)
{
    User *user = &config->localUser;
    const Quiet quiet(table);
    // A new row is dated today, as yyyy-MM-dd.
    const QByteArray today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    const RateConfig rate = rates->rateOf(today);
    Row row(user, today, name, 0, ident, rate);
    // Without a rate for today one is fetched, and takeRates prices the row when the rate arrives.
    if (rate.low == 0)
        rates->fetch({today}, this, [this](const RateFetch &fetched) { takeRates(fetched.found.keys()); });
    if (user->autodesc)
        row.note = user->description;
    rows.append(row);
    const int index = int(rows.size() - 1);
    // The new index is prepended to all three lists and shown at the top, at table row 0.
    rowSet.statusIndices.prepend(index);
    rowSet.columnIndices.prepend(index);
    rowSet.shownIndices.prepend(index);
    tableModel->insertShown(0, index);
    updateStatusBar();
}

void MainWindow::addNewWithCustomer(const QString &name, qint64 ident)
{
    if (!tableReady)
        return;
    clearSelection();
    addRow(name.toUtf8(), ident);
    editing->setEditMode(0);
    table->commit();
    table->setFocus();
    // With the customer already filled in, editing starts at the price cell of the new top row.
    table->setCurrentCell(0, ColPrice);
    editing->editCurrentItem();
}
