#pragma once

#include "rowset.h"

#include "invoice/integration.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QAbstractItemDelegate>
#include <QEvent>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QTimer>

#include <memory>

class Config;
class GoldRates;
class CustomerView;
class QLabel;
class QAction;
class QKeyEvent;
class QStringListModel;
class QTemporaryDir;
class ServerLink;
class ShortcutOverlay;
class StatementLoad;
struct StatementFile;
class QComboBox;
class QCompleter;
class ComboBox;
class Invoicing;
class QStatusBar;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class RowTableModel;
class TableEditing;
class TableWidget;

namespace Ui {
class MainWindow;
}

// Colours of the status bar's messages.
enum StatusMessageType : int { StatusInfo = 0, StatusSuccess = 1, StatusWarning = 2, StatusError = 3 };

// The desktop mode's window: the working set of payment rows in a priced table. It works on
// the configuration store that the program made and handed to it, which outlives it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

    // First: the rest of the window works on them.
    Config *const config;   // not owned
    RowSet rowSet;
    QList<Row> &rows;   // the working set's rows

public:
    explicit MainWindow(Config &config, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Status bar messages; timeout 0 means 5 s, a negative one keeps the message.
    void showMsg(const QString &text, int timeout = 0);
    void showMsg(const QString &text, StatusMessageType type, int timeout = 0);
    void showInfo(const QString &text, int timeout = 0) { showMsg(text, StatusInfo, timeout); }
    void showSucc(const QString &text, int timeout = 0) { showMsg(text, StatusSuccess, timeout); }
    void showWarn(const QString &text, int timeout = 0) { showMsg(text, StatusWarning, timeout); }
    void showFail(const QString &text, int timeout = 0) { showMsg(text, StatusError, timeout); }

    // Loading statements: the files are read and parsed on a worker thread and priced on the
    // thread pool while a progress dialog runs; the table keeps its rows until the new ones are ready.
    void pickFiles();
    void addFiles(const QStringList &paths);
    bool isLoading() const { return loading != nullptr; }

    // The filter pass and its stages.
    void filterTable();
    void reloadTable();
    void makeIndices();
    void statusFilter();
    void searchFilter();
    void repopulateTable();
    // Fills the totals row (run by updateTimer).
    void updateTotals();
    void updateStatusBar();
    void updateCount();
    void sbarMsg(const Row &row);
    void makeTableData();
    void optimizeCarats();
    void changeLaborLevel(int level);
    void clearTable(bool force);
    void clearFilters();
    void clearSelection();
    void resizeSections();
    // The narrowest a column other than the name may become: its title and a wide figure whole,
    // never wider than its own width.
    int narrowestWidth(int column) const;

    // The table rows covered by the selection, ascending, and their rows of the working set.
    QList<int> selectedRows() const;
    QList<int> selectedIndices() const;
    int selectedRowCount() const;
    void selectAll();
    void copySelectedRows();
    // Row operations: a new empty row at the top with its name editor open; deleting the
    // selected rows (a deleted row deleted again comes back).
    void addNew();
    void addNewWithCustomer(const QString &name, qint64 ident);
    void removeSelectedRows();

    // Invoice operations on the selected rows, or on every row they apply to.
    void send(InvoiceDest destination, bool skipConfirm);
    void cancel(bool skipConfirm);
    void preview();
    // The statement lines behind the selected or shown rows; raw: all lines the table holds.
    void showSource(bool raw);
    // Prices the rows again with the user's current settings and refreshes the table; the
    // settings dialog calls it once accepted.
    void applySettings();

    // A key the focused widget left alone: the action it is a shortcut of, or a key of the table.
    bool runShortcut(QKeyEvent *event);
    void createOverlay();
    void showOverlay();
    void hideOverlay();

    // What the keyboard edits: 0 the table, 1 the current cell's editor, 2 a typed text.
    int editMode() const;
    // The identity numbers the customer directory holds under a name.
    QList<qint64> identitiesOf(const QString &name) const { return nameIdentities.value(name); }

    std::unique_ptr<GoldRates> rates;
    // The working set's rows as they stand.
    const QList<Row> &workingRows() const { return rows; }
    // For tests and the bench: states no path of the window makes (a draft or an invoice of
    // this session before a second load, a payment deleted elsewhere, a locked row), written
    // into the rows directly.
    QList<Row> &rowsForTest() { return rows; }
    QTimer updateTimer;
    // Declared after the store and the rows it works on, so that it goes first.
    std::unique_ptr<Invoicing> invoicing;
    // Customer names offered in the name editors.
    QStringListModel *nameModel = nullptr;
    QCompleter *nameCompleter = nullptr;

    // The customer directory (Ctrl+E, F2) and the link to a server.
    void updateCustomerNameCompleter();
    bool saveCustomerTableChanges();
    void onCustomerNewClicked();
    void onCustomerDeleteClicked();
    void onCustomerSaveClicked();
    void onCustomerF3Clicked();
    void onCustomerToggleClicked() { on_customerViewButton_clicked(); }
    void connectWebSocket();
    // After a name was chosen for a row: on the next turn of the event loop the row takes the
    // name and, when the directory knows one number for it, that number; for several, none.
    void scheduleIdentSelection(int tableRow, int rowIndex, const QString &name);
    CustomerView *customerList = nullptr;
    ServerLink *serverLink = nullptr;
    bool fileRequestOpen = false;

private Q_SLOTS:
    void on_pickFileButton_clicked();
    void on_settingsButton_clicked();
    void on_searchTextEdit_textChanged(const QString &text);
    void on_filterTextEdit_textChanged(const QString &text);
    void on_levelSlider_valueChanged(int value);
    void on_previewButton_clicked();
    void on_sendButton_clicked();
    void on_customerViewButton_clicked();
    void onGroupChanged();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:

    void setupUI();
    void initStatusBar();
    void setupTable();
    void setupSignals();
    void setupWidgets();
    void enableWidgets(bool on);
    CategoryFlags checkedSwitches() const;
    ColumnFilter columnFilter() const;
    void onStatusItemChanged(QTableWidgetItem *item);
    void onLoaded(bool keep);
    void reportLoad(const StatementLoad &load, const QList<Row> &loaded);
    // Rows of the days whose rates a fetch brought take them and are priced again.
    void takeRates(const QList<QByteArray> &days);

    void addRow(const QByteArray &name, qint64 ident);

    // Operations of the cell editors, the invoice link and the customer directory; the
    // shortcuts and buttons reach them here, and they do nothing yet.
    void setupInvoicing();
    bool showsCategory(RowCategory category) const;
    Row *tableRow(int r);
    // The table rows a send takes from these, and the destination it resolves to.
    QList<int> sendCandidates(QList<int> tableRows, InvoiceDest &mode);
    void refreshCurrent();
    QList<int> previewPages(int *first) const;
    void sendXML(InvoiceDest dest, const QList<int> &indices);
    QByteArray showRawData() const;
    void showData(const QString &text, const QString &title);
    void openSettings(bool advanced);
    void openCustomerDialog();
    void setupCustomerTable();
    void leaveCustomerView();
    void askToLoadRelay(const QList<StatementFile> &files, int count);
    void setupActions();
    // The actions of the customer view or of the row table (those of both stay on).
    void showKeysOf(bool customers);
    bool tableKey(QKeyEvent *event);
    QList<QAction *> rowActions;
    QList<QAction *> customerActions;
    std::unique_ptr<QTemporaryDir> relayDir;   // relayed statements, loaded from here like picked files

    // Customer name → the identity numbers stored under it; filled by the customer directory.
    QHash<QString, QList<qint64>> nameIdentities;

    std::unique_ptr<Ui::MainWindow> ui;
    TableWidget *table = nullptr;
    RowTableModel *tableModel = nullptr;
    TableEditing *editing = nullptr;   // made with the table
    QTableWidget *statusTable = nullptr;
    QList<QToolButton *> switches;
    QList<QComboBox *> columnCombos;
    QWidget *integratorParent = nullptr;
    QStatusBar *mainStatusBar = nullptr;
    QStatusBar *messageBar = nullptr;
    QLabel *statusInfoLabel = nullptr;
    ShortcutOverlay *shortcutOverlay = nullptr;
    bool customerView = false;
    QTableWidget *customerTable = nullptr;
    bool tableReady = false;
    StatementLoad *loading = nullptr;   // the load under way, deleted later once it ends

    QIcon customerIcon;
    QIcon listIcon;
    QIcon settingsIcon;
    QIcon saveIcon;
    QIcon sendIcon;
    QIcon magnifierIcon;
    QIcon addIcon;
    QIcon fileOpenIcon;
    QIcon delIcon;
};
