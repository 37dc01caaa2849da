// The desktop window driven as a person drives it: statements picked in the file dialog or
// dropped on the window, switches and filter combos clicked, search and exclusion typed,
// rows selected, keys pressed. Rates come from a prepared rate.db; nothing leaves the machine.

#include "desktoptree.h"
#include "rowtable.h"
#include "dialoghelpers.h"

#include "config/config.h"
#include "rates/goldrates.h"
#include "desktop/busydialog.h"
#include "desktop/mainwindow.h"
#include "desktop/tablewidget.h"
#include "invoice/integratorcall.h"
#include "parser/statementimport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTcpServer>
#include <QTextBrowser>
#include <QStyle>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Both paths join the compile-time source directory to a fixed suffix, so they name files in the
// source tree, not copies.
const QString examples = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/examples/statements/");
// Most tests load this file, and their expected names, counts and the 88.750,50 price total all
// depend on its content.
const QString small = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/tests/desktop/data/small.csv");

// The payers of small.csv by category (its three invalid lines: 5,00 TL, a card sale
// without a payer and an outgoing payment).
const QStringList smallReady{"ALI CICEK", "AYSE YILMAZ", "CICEK KUYUMCULUK LTD STI"};
// Shown together with smallReady, these make up the five rows the window lists by default after
// loading small.csv.
const QStringList smallPending{"FATMA KAYA", "MEHMET DEMIR"};

// The order matters: exampleStatementsBySwitch clicks switchNames[c] for category number c, so
// entry c must be the switch that shows category c.
const char *const switchNames[] = {"readySwitch",    "pendingSwitch",  "draftSwitch",
                                   "invoicedSwitch", "filteredSwitch", "removedSwitch"};

// Holds what answerFileDialog read off the dialog before answering it, so a test can check the
// title, starting folder and filters after the dialog has closed.
struct FileDialogSeen
{
    QString title;
    QString directory;
    QStringList filters;
};

// Answers the next file dialog as a person would: types the files' names and presses Return.
void answerFileDialog(const QStringList &paths, FileDialogSeen *seen = nullptr)
{
    // Polling is used because the dialog is modal: once the key opens it, the test's own code is
    // blocked inside the dialog's loop, and only queued events such as this timer's can still act.
    auto *poll = new QTimer;
    poll->setInterval(10);
    // The paths are captured by value, but seen is a pointer, so the caller's FileDialogSeen must
    // still exist when the dialog finally appears.
    QObject::connect(poll, &QTimer::timeout, [poll, paths, seen] {
        // Any other modal widget, or none, leaves the timer running, and it checks again 10 ms
        // later.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The timer has no parent, so deleteLater is what frees it; the deletion waits for the
        // event loop, so the rest of this lambda still runs safely.
        poll->stop();
        poll->deleteLater();
        if (seen)
            *seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters()};
        // Each path is wrapped in double quotes and the results are joined by spaces, so two files
        // become "a" "b" in the name field; an empty list leaves the field empty.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QStringList quoted;
        for (const QString &path : paths)
            quoted.append(QLatin1Char('"') + path + QLatin1Char('"'));
        name->setText(quoted.join(QLatin1Char(' ')));
        // An empty list means the person cancels: Escape is pressed instead of Return, and nothing
        // is loaded.
        QTest::keyClick(name, paths.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    });
    poll->start();
}

} // namespace

// Every test builds its own window through open() or by hand, and cleanup() tears down the window,
// the store and the tree in that order after each one.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startsEmpty();
    void configurationFailure();
    void pickedStatementsLoad();
    void exampleStatementsBySwitch();
    void switches_data();
    void switches();
    void statusOfTheCurrentRow_data();
    void statusOfTheCurrentRow();
    void columnCombos();
    void searchAndExclusion_data();
    void searchAndExclusion();
    void totalsFollowTheSelection();
    void badInputKeepsTheTable_data();
    void badInputKeepsTheTable();
    void secondLoadMerges_data();
    void secondLoadMerges();
    void optimiserSpreadsProducts();
    void laborLevel();
    void headerClickSorts();
    void clearTableAsks();
    void keys();
    void lockedRowsSurviveASecondLoad();
    void shortcutOverlay_data();
    void shortcutOverlay();
    void headerTitlesFit_data();
    void headerTitlesFit();
    void columnWidthsFollowTheWindow_data();
    void columnWidthsFollowTheWindow();
    void narrowWindowKeepsTheName_data();
    void narrowWindowKeepsTheName();
    void messages();
    void geometryIsRemembered();
    void largeLoadShowsProgressAndCancels();
    void busyDialogCancelsTheWait();
    void busyDialogOfAShortWaitStaysAway();
    void dayWithoutRate();
    void closedWhileRatesAreFetched();

private:
    // Replaces the prepared data, the store and the window, then shows the window and waits until
    // it is active; the two arguments go to DesktopTree and shape the data the store opens.
    MainWindow &open(const QStringList &daysWithoutRate = {}, bool withNames = true);
    void load(const QStringList &paths);
    void reactivate();
    void drop(const QStringList &paths);
    void startDrop(const QStringList &paths);
    // The modifiers are held during the click, which is how Ctrl toggles a switch instead of
    // replacing the others.
    void clickSwitch(const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void choose(int column, const QString &text);
    void clickRow(int tableRow, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    int tableRowOf(const QString &name) const;
    QStringList shownNames(bool sorted = true) const;
    // Reads the row-count label, for example "Toplam 5 kayıt" or "Toplam 2 kayıt (5 kayıttan
    // filtrelendi)".
    QString count() const { return window->findChild<QLabel *>("statusInfoLabel")->text(); }
    QString message() const { return window->statusBar()->currentMessage(); }
    QString messageColour() const;
    // Row 0 of the status table holds the totals under each column of the main table; combo()
    // reads the filter widget placed in that same row.
    QString total(int column) const { return statusTable()->item(0, column)->text(); }
    TableWidget *table() const { return window->findChild<TableWidget *>("tableWidget"); }
    QTableWidget *statusTable() const { return window->findChild<QTableWidget *>("statusTable"); }
    QComboBox *combo(int column) const { return qobject_cast<QComboBox *>(statusTable()->cellWidget(0, column)); }

    // The tree is made before the store, so the store opens the data the tree has just prepared.
    std::unique_ptr<DesktopTree> tree;
    std::unique_ptr<Config> store;   // the window's, made before it and gone after it
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::init()
{
    // The clipboard is cleared so that the Ctrl+C check in totalsFollowTheSelection cannot read
    // text left behind by an earlier test.
    QApplication::clipboard()->clear();
}

void TestMainWindow::cleanup()
{
    // The window goes first and the store after it, so at no point does a window outlive the store
    // it was built from.
    window.reset();
    store.reset();
    tree.reset();
}

MainWindow &TestMainWindow::open(const QStringList &daysWithoutRate, bool withNames)
{
    tree = std::make_unique<DesktopTree>(daysWithoutRate, withNames);
    // The old window is dropped before its store is replaced, which keeps the existing rule that a
    // store is made before its window and destroyed after it.
    window.reset();
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    window->show();
    // Without this step, key clicks sent right after opening could miss the window on the
    // offscreen platform.
    reactivate();
    return *window;
}

// The dialog's answer is set up before F4 is pressed, because the dialog blocks inside its own
// event loop. QTRY_VERIFY then waits for the load that continues after the dialog closes.
void TestMainWindow::load(const QStringList &paths)
{
    answerFileDialog(paths);
    QTest::keyClick(table(), Qt::Key_F4);
    QTRY_VERIFY(!window->isLoading());
    reactivate();
}

// Like load(), but the files arrive by drag and drop, and the helper returns only after the import
// has ended.
void TestMainWindow::drop(const QStringList &paths)
{
    startDrop(paths);
    QTRY_VERIFY(!window->isLoading());
    reactivate();
}

// Sends the enter and drop events straight to the window, bypassing the platform's drag machinery.
// It returns without waiting, so callers can watch the load while it is still running.
void TestMainWindow::startDrop(const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // The window's centre is chosen as the drop point, so the drop lands on the window itself and
    // not on one of its edges.
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    // A real drag only ends in a drop if the enter event was accepted, so acceptance is checked
    // before the drop is sent.
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &dropped);
}

// A window manager gives the window back the focus when a dialog closes; offscreen nothing does.
void TestMainWindow::reactivate()
{
    window->activateWindow();
    // Fails the test if the window has not become active within QtTest's default wait.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void TestMainWindow::clickSwitch(const char *name, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(window->findChild<QToolButton *>(name), Qt::LeftButton, modifiers);
}

void TestMainWindow::choose(int column, const QString &text)
{
    // The popup is opened with a real click, then the row is highlighted and Return is pressed, so
    // the choice follows the path a user's pick takes instead of a direct setCurrentIndex on the
    // box.
    QComboBox *box = combo(column);
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const int row = box->findText(text);
    // findText returns -1 for an entry the combo does not list, and the failure message then names
    // the missing text.
    QVERIFY2(row >= 0, qPrintable(text));
    // Through the list, as the highlighted entry is taken.
    view->setCurrentIndex(view->model()->index(row, 0));
    QTest::keyClick(view, Qt::Key_Return);
    // The helper waits for the popup to close, so the next click or check sees the filtered table
    // and not the open list.
    QTRY_VERIFY(!view->isVisible());
}

void TestMainWindow::clickRow(int tableRow, Qt::KeyboardModifiers modifiers)
{
    // Clicks the centre of column 1, the payer's name, in the given table row; the modifiers allow
    // Ctrl-clicks that add to the selection.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, cellRect(table(), tableRow, 1).center());
}

// Returns the first table row whose name cell matches, so a name that appears twice finds its
// upper row; it returns -1 when no row matches.
int TestMainWindow::tableRowOf(const QString &name) const
{
    for (int r = 0; r < table()->rowCount(); ++r) {
        if (cellText(table(), r, 1) == name)
            return r;
    }
    return -1;
}

// By default the names are sorted, so comparisons ignore display order; passing false keeps the
// rows in the order shown.
QStringList TestMainWindow::shownNames(bool sorted) const
{
    QStringList names;
    for (int r = 0; r < table()->rowCount(); ++r)
        names.append(cellText(table(), r, 1));
    if (sorted)
        names.sort();
    return names;
}

// Takes the first uppercase #RRGGBB that follows "color: " in the status bar's style sheet. With
// no match, captured(1) is an empty string, as happens for an empty sheet or for "color: ;".
QString TestMainWindow::messageColour() const
{
    static const QRegularExpression colour(QStringLiteral("color: (#[0-9A-F]{6})"));
    return colour.match(window->statusBar()->styleSheet()).captured(1);
}

void TestMainWindow::startsEmpty()
{
    MainWindow &w = open();
    // An empty window already has all 13 columns, with "Gönderen" in column 1, the name column
    // that the other helpers read.
    QCOMPARE(table()->columnCount(), 13);
    QCOMPARE(table()->model()->headerData(1, Qt::Horizontal).toString(), QString("Gönderen"));
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(count(), QString("Toplam 0 kayıt"));
    // The slider starts at the labour level stored for the local user.
    QCOMPARE(window->findChild<QSlider *>("levelSlider")->value(), store->localUser.laborLevel);
    for (const char *name : switchNames)
        QVERIFY(!window->findChild<QToolButton *>(name)->isChecked());
    QCOMPARE(w.windowTitle(), QString("Corvina"));
    QVERIFY(!w.windowIcon().isNull());
    // Checks each toolbar button for an icon, and names the button when one is missing.
    for (const char *name : {"customerViewButton", "pickFileButton", "previewButton", "sendButton", "settingsButton"})
        QVERIFY2(!window->findChild<QToolButton *>(name)->icon().isNull(), name);
}

void TestMainWindow::configurationFailure()
{
    MainWindow &w = open({}, false);   // no name table: the store does not open
    QVERIFY(!store->ok);
    QCOMPARE(message(), QString("Konfigürasyon Hatası: Veritabanı açılamadı!"));
    QCOMPARE(messageColour(), QString("#E74C3C"));
    // Every listed widget must be disabled, so nothing can act on a store that failed to open.
    for (const char *name : {"filterFrame", "groupFrame", "laborFrame", "tableWidget", "sendButton", "previewButton",
                             "pickFileButton", "settingsButton", "customerViewButton"})
        QVERIFY2(!window->findChild<QWidget *>(name)->isEnabled(), name);
    QCOMPARE(table()->columnCount(), 0);
    // Keys reach nothing: no overlay, no file dialog, and the error stays.
    QTest::keyClick(&w, Qt::Key_F4);
    QTest::keyPress(&w, Qt::Key_F1);
    QVERIFY(!window->findChild<QWidget *>("shortcutOverlay"));
    QTest::keyRelease(&w, Qt::Key_F1);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(message(), QString("Konfigürasyon Hatası: Veritabanı açılamadı!"));
}

void TestMainWindow::pickedStatementsLoad()
{
    MainWindow &w = open();
    FileDialogSeen seen;
    answerFileDialog({small, examples + "kuveytturk_hesap_ekstresi.html"}, &seen);
    // Ctrl+O opens the same file dialog that F4 opens.
    QTest::keyClick(table(), Qt::Key_O, Qt::ControlModifier);
    QTRY_VERIFY(!w.isLoading());
    QCOMPARE(seen.title, QString("Dosya Seç"));
    // The first dialog of a session opens in the home folder.
    QCOMPARE(seen.directory, QDir::homePath());
    QCOMPARE(seen.filters, QStringList{"Desteklenen Dosyalar (*.pdf *.xls *.xlsx *.csv *.txt *.htm *.html)"});
    QVERIFY(shownNames().contains("AYSE YILMAZ"));
    QVERIFY(shownNames().contains("HASAN CEVIK"));
    // The label's count must match the number of rows actually in the table.
    QCOMPARE(count(), QStringLiteral("Toplam %1 kayıt").arg(table()->rowCount()));
    QCOMPARE(total(ColProduct), QString("Tümü"));

    // The next dialog starts in the folder of the first file picked; cancelling it changes nothing.
    const int rows = table()->rowCount();
    answerFileDialog({}, &seen);
    QTest::keyClick(table(), Qt::Key_F4);
    // QTRY is needed because seen is filled only when the polling timer finds the second dialog.
    QTRY_COMPARE(seen.directory, QFileInfo(small).absolutePath());
    QVERIFY(!w.isLoading());
    QCOMPARE(table()->rowCount(), rows);

    // Dropped files load like picked ones.
    drop({examples + "vakifbank_hesap_hareketleri.pdf"});
    QVERIFY(table()->rowCount() > rows);
    QVERIFY(shownNames().contains("IBRAHIM KESKIN"));
}

void TestMainWindow::exampleStatementsBySwitch()
{
    MainWindow &w = open();
    QStringList paths;
    // Only the statements themselves are loaded: .tsv, .md and .py files in the examples folder
    // are skipped.
    for (const QString &name : QDir(examples).entryList(QDir::Files)) {
        if (!name.endsWith(".tsv") && !name.endsWith(".md") && !name.endsWith(".py"))
            paths.append(examples + name);
    }
    // The example folder is expected to hold exactly 26 statements, so adding or removing an
    // example means updating this number.
    QCOMPARE(paths.size(), 26);
    load(paths);

    // The same files through the import path alone, merged and priced for the same user.
    ImportOptions options;
    // The reference import uses the window's own rates and the same local user, so its categories
    // should match the window's table row for row.
    options.rates = [&w](const QByteArray &day) { return w.rates->rateOf(day); };
    const StatementImport imported = importStatementPaths(paths, &store->localUser, options);
    QMap<int, QStringList> byCategory;
    for (const Row &row : imported.rows)
        byCategory[rowCategory(row)].append(QString::fromLatin1(row.firstName()));
    for (QStringList &names : byCategory)
        names.sort();
    QVERIFY(!byCategory.value(CategoryReady).isEmpty());
    QVERIFY(!byCategory.value(CategoryPending).isEmpty());
    QVERIFY(!byCategory.value(CategoryInvalid).isEmpty());

    // A file without payments is named in the status bar with the reason.
    QStringList skipped;
    for (const SkippedStatement &file : imported.skipped)
        skipped.append(file.name + ": " + skipReasonText(file.reason));
    QVERIFY(!skipped.isEmpty());
    // Every skipped file appears in one status message, each written as "name: reason" and joined
    // by "; ".
    QCOMPARE(message(), skipped.join("; "));

    // With no switch checked, only ready and pending rows are shown.
    QCOMPARE(shownNames().size(), byCategory.value(CategoryReady).size() + byCategory.value(CategoryPending).size());
    for (int c = 0; c < CategoryCount; ++c) {
        clickSwitch(switchNames[c]);
        QCOMPARE(shownNames(), byCategory.value(c));
        const QString expected = QStringLiteral("Toplam %1 kayıt").arg(byCategory.value(c).size());
        // Only the start of the label is compared, because it can carry a suffix such as "(N
        // kayıttan filtrelendi)".
        QVERIFY2(count().startsWith(expected), qPrintable(count()));
    }
}

// Taken together, the rows encode the switch rules: a plain click replaces the checked switch,
// Ctrl toggles one while keeping the others, and clicking the only checked switch again returns to
// the default set of ready and pending rows.
void TestMainWindow::switches_data()
{
    QTest::addColumn<QStringList>("clicks");   // a leading '^' holds Ctrl
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("shown");

    const QStringList shownByDefault = QStringList(smallReady) + smallPending;
    QTest::newRow("none") << QStringList{} << QStringList{} << shownByDefault;
    QTest::newRow("ready") << QStringList{"readySwitch"} << QStringList{"readySwitch"} << smallReady;
    QTest::newRow("pending") << QStringList{"pendingSwitch"} << QStringList{"pendingSwitch"} << smallPending;
    // The three invalid lines of small.csv appear only under filteredSwitch, and never in the
    // default view.
    QTest::newRow("invalid alone") << QStringList{"filteredSwitch"} << QStringList{"filteredSwitch"}
                                   << QStringList{"ELEKTRIK FATURASI", "POS SATIS", "ZEHRA SAHIN"};
    QTest::newRow("a second switch replaces the first")
        << QStringList{"readySwitch", "pendingSwitch"} << QStringList{"pendingSwitch"} << smallPending;
    QTest::newRow("Ctrl keeps both") << QStringList{"readySwitch", "^pendingSwitch"}
                                     << QStringList{"readySwitch", "pendingSwitch"} << shownByDefault;
    QTest::newRow("Ctrl unchecks one of two") << QStringList{"readySwitch", "^pendingSwitch", "^readySwitch"}
                                              << QStringList{"pendingSwitch"} << smallPending;
    QTest::newRow("one of two clicked without Ctrl stays alone")
        << QStringList{"readySwitch", "^pendingSwitch", "readySwitch"} << QStringList{"readySwitch"} << smallReady;
    QTest::newRow("the only one clicked again: the default set")
        << QStringList{"readySwitch", "readySwitch"} << QStringList{} << shownByDefault;
    // A freshly loaded file has no drafts, so the draft switch shows an empty table.
    QTest::newRow("drafts: none") << QStringList{"draftSwitch"} << QStringList{"draftSwitch"} << QStringList{};
}

void TestMainWindow::switches()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, shown);
    open();
    load({small});
    for (const QString &click : clicks) {
        // A leading '^' means the click is made with Ctrl held, and the character is removed
        // before the switch is looked up.
        const bool ctrl = click.startsWith('^');
        clickSwitch(qPrintable(click.mid(ctrl ? 1 : 0)), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    }
    QStringList on;
    for (const char *name : switchNames) {
        if (window->findChild<QToolButton *>(name)->isChecked())
            on.append(name);
    }
    // Both lists are sorted, because the order in which switches became checked does not matter.
    on.sort();
    checked.sort();
    QCOMPARE(on, checked);
    shown.sort();
    QCOMPARE(shownNames(), shown);
    QCOMPARE(count(), QStringLiteral("Toplam %1 kayıt").arg(shown.size()));
    // After any switch click the keyboard focus returns to the table, so the next key press acts
    // on the rows.
    if (!clicks.isEmpty())
        QVERIFY(table()->hasFocus());
}

void TestMainWindow::statusOfTheCurrentRow_data()
{
    QTest::addColumn<QString>("switchName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("colour");

    // Green marks a ready row; the other three states share the orange warning colour.
    QTest::newRow("ready") << "readySwitch" << "ALI CICEK" << "HAZIR" << "#1E8E3E";
    QTest::newRow("no number") << "pendingSwitch" << "MEHMET DEMIR" << "EKSİK: Kimlik No" << "#E67E22";
    QTest::newRow("invalid") << "filteredSwitch" << "POS SATIS" << "GEÇERSİZ" << "#E67E22";
    QTest::newRow("filtered by name") << "removedSwitch" << "FATMA KAYA" << "FİLTRELENMİŞ" << "#E67E22";
}

void TestMainWindow::statusOfTheCurrentRow()
{
    QFETCH(QString, switchName);
    QFETCH(QString, name);
    MainWindow &w = open();
    // The name filter is set after the window is built but before the load, and the load uses it,
    // which puts FATMA KAYA under removedSwitch.
    store->localUser.autofilter = true;
    store->localUser.filters = {"KAYA"};
    load({small});
    clickSwitch(qPrintable(switchName));
    const int row = tableRowOf(name);
    QVERIFY(row >= 0);
    clickRow(row);
    QTEST(message(), "status");
    QTEST(messageColour(), "colour");
    // The message stays until another replaces it; leaving the row clears it.
    QTest::qWait(50);
    QTEST(message(), "status");
    // The first Escape closes the cell's editor, the second leaves the row.
    QTest::keyClick(table(), Qt::Key_Escape);
    QVERIFY(!table()->cellWidget(row, 1));
    QTEST(message(), "status");
    QTest::keyClick(table(), Qt::Key_Escape);
    QVERIFY(message().isEmpty());
}

// small.csv is expected to give three identity choices: "Tümü", "Var" and "Yok".
void TestMainWindow::columnCombos()
{
    open();
    load({small});
    QCOMPARE(combo(ColIdent)->count(), 3);
    QCOMPARE(combo(ColIdent)->itemText(0), QString("Tümü"));

    choose(ColIdent, "Yok");
    QCOMPARE(shownNames(), smallPending);
    QCOMPARE(total(ColIdent), QString("Yok"));
    // When a combo hides rows, the label adds the unfiltered total in brackets.
    QCOMPARE(count(), QString("Toplam 2 kayıt (5 kayıttan filtrelendi)"));

    choose(ColIdent, "Var");
    choose(ColName, "İşletme");
    // With an identity present and the company type chosen, only the one company is left.
    QCOMPARE(shownNames(), QStringList{"CICEK KUYUMCULUK LTD STI"});

    // Seven days in two months: the dates are listed day by day, the most frequent first.
    choose(ColName, "Tümü");
    choose(ColIdent, "Tümü");
    QCOMPARE(combo(ColDate)->itemText(1), QString("2025-12-01"));
    choose(ColDate, "2025-12-01");
    QCOMPARE(shownNames(), QStringList{"ALI CICEK"});
    QCOMPARE(total(ColDate), QString("2025-12-01"));

    // A choice survives a switch whose rows still have it; one that no longer occurs falls back.
    choose(ColDate, "Tümü");
    choose(ColIdent, "Var");
    // Every ready row has an identity, so "Var" remains a valid choice after switching to ready.
    clickSwitch("readySwitch");
    QCOMPARE(combo(ColIdent)->currentText(), QString("Var"));
    QCOMPARE(shownNames(), smallReady);
    // No pending row has an identity, so "Var" no longer occurs there and the combo falls back to
    // "Tümü".
    clickSwitch("pendingSwitch");
    QCOMPARE(combo(ColIdent)->currentText(), QString("Tümü"));
    QCOMPARE(shownNames(), smallPending);

    // F6 clears every filter.
    choose(ColIdent, "Yok");
    // F6 is pressed on the table; after it, the identity combo is back at "Tümü" and all five rows
    // show again.
    QTest::keyClick(table(), Qt::Key_F6);
    QCOMPARE(combo(ColIdent)->currentText(), QString("Tümü"));
    QCOMPARE(shownNames().size(), 5);
}

void TestMainWindow::searchAndExclusion_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("exclusion");
    QTest::addColumn<QStringList>("shown");

    // Typed Turkish letters match the ASCII names in the file, so "çiçek" finds both CICEK rows.
    QTest::newRow("Turkish letters") << "çiçek" << "" << QStringList{"ALI CICEK", "CICEK KUYUMCULUK LTD STI"};
    // A ';' separates alternatives, and a row matching either word is shown.
    QTest::newRow("two words") << "yılmaz;kaya" << "" << QStringList{"AYSE YILMAZ", "FATMA KAYA"};
    // An amount typed in the table's format finds the row with that price, here the 25.000,00
    // payment.
    QTest::newRow("an amount") << "25.000" << "" << QStringList{"CICEK KUYUMCULUK LTD STI"};
    QTest::newRow("exclusion") << "" << "cicek" << QStringList{"AYSE YILMAZ", "FATMA KAYA", "MEHMET DEMIR"};
    // The search keeps the two CICEK rows, and the exclusion then drops the one containing "ltd".
    QTest::newRow("both") << "çiçek" << "ltd" << QStringList{"ALI CICEK"};
    QTest::newRow("nothing") << "zeynep" << "" << QStringList{};
}

void TestMainWindow::searchAndExclusion()
{
    QFETCH(QString, search);
    QFETCH(QString, exclusion);
    MainWindow &w = open();
    load({small});
    // Ctrl+F must move the focus to the search box before anything is typed.
    QTest::keyClick(table(), Qt::Key_F, Qt::ControlModifier);
    auto *searchEdit = w.findChild<QLineEdit *>("searchTextEdit");
    QVERIFY(searchEdit->hasFocus());
    typeText(searchEdit, search);
    typeText(w.findChild<QLineEdit *>("filterTextEdit"), exclusion);
    QFETCH(QStringList, shown);
    QTRY_COMPARE(shownNames(), shown);
    // When all five rows are shown, the label has no bracketed part.
    QCOMPARE(count(), shown.size() == 5 ? QString("Toplam 5 kayıt")
                                        : QStringLiteral("Toplam %1 kayıt (5 kayıttan filtrelendi)").arg(shown.size()));
    // The totals follow the rows shown; none shown, no totals.
    QTRY_COMPARE(total(ColPrice).isEmpty(), shown.isEmpty());
}

void TestMainWindow::totalsFollowTheSelection()
{
    MainWindow &w = open();
    load({small});
    // 12,000.00 + 8,500.00 + 25,000.00 + 3,250.50 + 40,000.00
    QTRY_COMPARE(total(ColPrice), QString("88.750,50"));
    QVERIFY(!total(ColLaborPrice).isEmpty());

    clickRow(tableRowOf("AYSE YILMAZ"));
    // The wait gives any delayed total update time to happen; with one row selected, the totals
    // still cover every shown row.
    QTest::qWait(150);
    QCOMPARE(total(ColPrice), QString("88.750,50"));   // one row selected: all rows
    clickRow(tableRowOf("MEHMET DEMIR"), Qt::ControlModifier);
    // With two rows selected, only those are summed: AYSE YILMAZ's 12.000,00 plus MEHMET DEMIR's
    // 8.500,00.
    QTRY_COMPARE(total(ColPrice), QString("20.500,00"));
    QCOMPARE(w.selectedRowCount(), 2);

    // Ctrl+C copies the selected rows, a tab between the cells.
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    // Splitting skips empty parts, so a trailing newline does not add a third, empty line.
    const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(copied.size(), 2);
    QVERIFY(copied.first().split('\t').contains("AYSE YILMAZ") || copied.last().split('\t').contains("AYSE YILMAZ"));
    // Twelve tabs mean 13 cells, one for each column.
    QCOMPARE(copied.first().count('\t'), 12);

    QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all five shown rows, and the total is again the full 88.750,50.
    QCOMPARE(w.selectedRowCount(), 5);
    QTRY_COMPARE(total(ColPrice), QString("88.750,50"));

    // Invalid rows are never summed.
    clickSwitch("filteredSwitch");
    // With only invalid rows on show, the total is "0,00" and not an empty cell, unlike the case
    // where no rows are shown at all.
    QTRY_COMPARE(total(ColPrice), QString("0,00"));
}

void TestMainWindow::badInputKeepsTheTable_data()
{
    // A prefix chooses how the file is made: "example:" uses an example as it is, "damaged:"
    // writes half of an example, "large:" makes a file far beyond the size limit, and any other
    // name is written from content, or not written at all when content is empty.
    QTest::addColumn<QString>("file");   // written into a temporary folder unless it names an example
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");

    QTest::newRow("not a statement") << "notlar.txt" << QByteArray("Alışveriş listesi\nekmek\nsüt\n")
                                     << "notlar.txt: Dosyada hesap hareketi bulunamadı" << "#E74C3C";
    QTest::newRow("a picture") << "resim.pdf" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                               << "resim.pdf: Dosya okunamadı" << "#E74C3C";
    // The generator is seeded with 7, so the 4096 noise bytes are the same on every run.
    QByteArray noise(4096, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : noise)
        c = char(random.bounded(256));
    QTest::newRow("random bytes") << "veri.bin" << noise << "veri.bin: Dosya okunamadı" << "#E74C3C";
    QTest::newRow("a damaged workbook") << "damaged:akbank_hesap_hareketleri.xlsx" << QByteArray()
                                        << "akbank_hesap_hareketleri.xlsx: Dosya okunamadı" << "#E74C3C";
    QTest::newRow("too large") << "large:hareketler.csv" << QByteArray("Tarih;Açıklama;Tutar\n")
                               << "hareketler.csv: Dosya çok büyük (en çok 32 MB)" << "#E74C3C";
    // With no prefix and empty content, nothing is written, so the dropped path does not exist.
    QTest::newRow("gone before it was read") << "silindi.csv" << QByteArray()
                                             << "silindi.csv: Dosya okunamadı" << "#E74C3C";
    // Orange here rather than red: the file was read, but it holds no incoming payment.
    QTest::newRow("no incoming payment") << "example:garanti_bbva_kart_ekstresi_eposta.html" << QByteArray()
                                         << "garanti_bbva_kart_ekstresi_eposta.html: Dosyada gelen ödeme bulunamadı"
                                         << "#E67E22";
}

void TestMainWindow::badInputKeepsTheTable()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    open();
    load({small});
    const QStringList before = shownNames();
    QTRY_COMPARE(total(ColPrice), QString("88.750,50"));

    // The temporary folder and every file in it are removed when dir goes out of scope at the end
    // of the test.
    QTemporaryDir dir;
    QString path = dir.filePath(file);
    if (file.startsWith("example:")) {
        // "example:" and "damaged:" are both 8 characters long, so mid(8) strips either prefix;
        // "large:" needs mid(6).
        path = examples + file.mid(8);
    } else if (file.startsWith("damaged:")) {
        // The first half of an example, as a transfer cut off leaves it.
        QFile in(examples + file.mid(8));
        QVERIFY(in.open(QIODevice::ReadOnly));
        path = dir.filePath(file.mid(8));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Only the first size/2 bytes are written, for example the first 5,000 bytes of a
        // 10,000-byte workbook.
        out.write(in.readAll().left(in.size() / 2));
    } else if (file.startsWith("large:")) {
        // Sparse: a size well beyond the limit without the bytes.
        path = dir.filePath(file.mid(6));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        QVERIFY(out.resize(150 * 1024 * 1024));
    } else if (!content.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    drop({path});
    QTEST(message(), "text");
    QTEST(messageColour(), "colour");
    QCOMPARE(shownNames(), before);
    // After a wait, the totals must still cover the rows that were kept, not anything from the bad
    // file.
    QTest::qWait(150);
    QCOMPARE(total(ColPrice), QString("88.750,50"));
}

void TestMainWindow::secondLoadMerges_data()
{
    QTest::addColumn<int>("combine");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("sum");

    // Without merging, loading small.csv twice gives 10 rows; merging by payer folds them back
    // into 5. In both cases the money is 2 × 88.750,50 = 177.501,00.
    QTest::newRow("no merging") << 0 << 10 << "177.501,00";
    QTest::newRow("one payer, any day") << 1 << 5 << "177.501,00";
}

void TestMainWindow::secondLoadMerges()
{
    QFETCH(int, combine);
    MainWindow &w = open();
    store->localUser.combine = combine;
    load({small});
    drop({small});
    QFETCH(QString, sum);
    QTEST(table()->rowCount(), "rows");
    QTRY_COMPARE(total(ColPrice), sum);
}

void TestMainWindow::optimiserSpreadsProducts()
{
    MainWindow &w = open();
    // Without a minimum share every row keeps its first candidate: none is 22 carat here.
    load({small});
    // After a plain load, no row is priced as 22 carat, so the product combo does not offer that
    // choice.
    QVERIFY(combo(ColProduct)->findText("22 Ayar") < 0);

    for (CaratConfig &line : store->localUser.carats) {
        if (line.cname == "22 Ayar")
            line.minperc = 60;
    }
    // Ctrl+Shift+Delete empties the table without asking, so the second load starts empty and
    // prices every row under the new minimum share.
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    load({small});
    // 60 % of 88,750.50: the rows whose labour grows least per lira move, largest share first.
    choose(ColProduct, "22 Ayar");
    QCOMPARE(shownNames(), (QStringList{"ALI CICEK", "CICEK KUYUMCULUK LTD STI"}));
    // 60 % of 88.750,50 is 53.250,30. ALI CICEK's 40.000,00 alone falls short, so adding the
    // company's 25.000,00 brings the moved rows to 65.000,00.
    QTRY_COMPARE(total(ColPrice), QString("65.000,00"));
    for (int r = 0; r < table()->rowCount(); ++r)
        QCOMPARE(cellText(table(), r, ColProduct), QString("22 Ayar"));
}

namespace {

// Turns a shown amount into whole kuruş by dropping every '.' and ','. For example, "88.750,50"
// becomes 8875050. Text that is not a number gives 0, and the result assumes two decimal places.
qint64 kurus(const QString &text)
{
    QString digits = text;
    digits.remove('.').remove(',');
    return digits.toLongLong();
}

} // namespace

void TestMainWindow::laborLevel()
{
    MainWindow &w = open();
    load({small});
    auto *slider = w.findChild<QSlider *>("levelSlider");
    slider->setFocus();
    // Home and End on the slider set the lowest and highest labour levels, 1 and 5, and each key
    // press writes the level to the stored user.
    QTest::keyClick(slider, Qt::Key_Home);
    QTRY_COMPARE(store->localUser.laborLevel, 1);
    QTRY_VERIFY(!total(ColLaborPrice).isEmpty());
    const qint64 least = kurus(total(ColLaborPrice));
    QTest::keyClick(slider, Qt::Key_End);
    QTRY_COMPARE(store->localUser.laborLevel, 5);
    // A higher level must raise the labour total; kurus() compares the amounts as numbers instead
    // of as text.
    QTRY_VERIFY(kurus(total(ColLaborPrice)) > least);
    // The rows and the money stay; only the split moves.
    QCOMPARE(shownNames().size(), 5);
    QCOMPARE(total(ColPrice), QString("88.750,50"));
    QVERIFY(table()->hasFocus());
}

void TestMainWindow::headerClickSorts()
{
    open();
    load({small});
    // Values are read as numbers, because comparing text would put "12.000,00" before "3.250,50".
    auto column = [this](int c) {
        QList<qint64> values;
        for (int r = 0; r < table()->rowCount(); ++r)
            values.append(kurus(cellText(table(), r, c)));
        return values;
    };
    QStringList dates;
    for (int r = 0; r < table()->rowCount(); ++r)
        dates.append(cellText(table(), r, ColDate));
    QStringList ascending = dates;
    ascending.sort();
    QCOMPARE(dates, ascending);   // a load shows the oldest payment first

    QHeaderView *header = table()->horizontalHeader();
    // The click point is the middle of the price section, in viewport coordinates, so a scrolled
    // header still gets the click on the right section.
    const QPoint onPrice(header->sectionViewportPosition(ColPrice) + header->sectionSize(ColPrice) / 2,
                         header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onPrice);
    QList<qint64> prices = column(ColPrice);
    QList<qint64> sorted = prices;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(prices, sorted);   // by value: 3.250,50 before 12.000,00
    // A second click on the same header reverses the order.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onPrice);
    std::reverse(sorted.begin(), sorted.end());
    QCOMPARE(column(ColPrice), sorted);
    // The sorting is the window's own, so the table's built-in sorting stays switched off.
    QVERIFY(!table()->isSortingEnabled());
}

void TestMainWindow::clearTableAsks()
{
    MainWindow &w = open();
    load({small});
    QString question;
    // The message box is answered No, and the question it asked is recorded, before Ctrl+Delete
    // opens it.
    answerMessageBox(QMessageBox::No, &question);
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(question, QString("Tabloyu temizlemek istediğinizden emin misiniz?"));
    QCOMPARE(table()->rowCount(), 5);

    answerMessageBox(QMessageBox::Yes);
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(table()->rowCount(), 0);
    // Clearing empties the window's working rows as well as the table.
    QVERIFY(w.workingRows().isEmpty());
    QCOMPARE(count(), QString("Toplam 0 kayıt"));

    // Shift skips the question; the filters go with the rows.
    load({small});
    clickSwitch("readySwitch");
    typeText(w.findChild<QLineEdit *>("searchTextEdit"), "ali");
    bool asked = false;
    // If a box did appear, it is recorded and rejected, so the test fails at the check below
    // instead of hanging.
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, [&asked] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            box->reject();
        }
    });
    watch->start(10);
    QTest::keyClick(table(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(50);
    // The timer is deleted while asked, which its lambda refers to, still exists.
    delete watch;
    QVERIFY(!asked);
    QVERIFY(w.workingRows().isEmpty());
    QVERIFY(w.findChild<QLineEdit *>("searchTextEdit")->text().isEmpty());
    QVERIFY(!w.findChild<QToolButton *>("readySwitch")->isChecked());
}

void TestMainWindow::keys()
{
    MainWindow &w = open();
    load({small});

    // Escape: with several rows selected only the current one stays; then no current row.
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    QCOMPARE(w.selectedRowCount(), 2);
    QTest::keyClick(table(), Qt::Key_Escape);
    QCOMPARE(w.selectedRowCount(), 1);
    QVERIFY(table()->currentIndex().isValid());
    QTest::keyClick(table(), Qt::Key_Escape);
    QVERIFY(!table()->currentIndex().isValid());

    // F5 brings in what changed in the rows: here a payment deleted elsewhere.
    const int mehmet = int(std::find_if(w.workingRows().cbegin(), w.workingRows().cend(), [](const Row &row) {
                               return row.firstName() == "MEHMET DEMIR";
                           }) - w.workingRows().cbegin());
    // The flag is changed directly on the window's rows, and the table only shows the change after
    // F5.
    w.rowsForTest()[mehmet].excluded = true;
    QTest::keyClick(table(), Qt::Key_F5);
    QVERIFY(!shownNames().contains("MEHMET DEMIR"));
    clickSwitch("removedSwitch");
    QCOMPARE(shownNames(), QStringList{"MEHMET DEMIR"});

    // A key the search box has no use for reaches the window: F6 clears the filters there too.
    auto *search = w.findChild<QLineEdit *>("searchTextEdit");
    QTest::keyClick(table(), Qt::Key_F, Qt::ControlModifier);
    typeText(search, "ali");
    // Under removedSwitch only MEHMET DEMIR is left, so searching "ali" leaves the table empty.
    QTRY_COMPARE(shownNames(), QStringList{});   // the removed rows hold no ALI
    QTest::keyClick(search, Qt::Key_F6);
    QVERIFY(search->text().isEmpty());
    QVERIFY(!w.findChild<QToolButton *>("removedSwitch")->isChecked());
    // F6 clears the search and the removed switch; four rows remain, because MEHMET DEMIR stays
    // excluded.
    QTRY_COMPARE(shownNames().size(), 4);
    // Letters without Ctrl are the search box's own.
    QTest::keyClick(search, Qt::Key_O);
    QCOMPARE(search->text(), QString("o"));
    // Since O was typed without Ctrl, no file dialog opened.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMainWindow::lockedRowsSurviveASecondLoad()
{
    MainWindow &w = open();
    // With merging off, the second load adds rows beside the locked ones instead of folding into
    // them.
    store->localUser.combine = 0;
    load({small});
    // A draft and an invoice of this session.
    const int draft = rowIndexAt(table(), tableRowOf("AYSE YILMAZ"));
    const int issued = rowIndexAt(table(), tableRowOf("ALI CICEK"));
    w.rowsForTest()[draft].draftId = "5f1c0e2a-draft";
    w.rowsForTest()[draft].invoiceNo = "TST2025000000001";
    w.rowsForTest()[issued].draftId = "77aa01b2-draft";
    w.rowsForTest()[issued].invoiceNo = "TST2025000000002";
    w.rowsForTest()[issued].invoiced = true;
    const QList<QString> draftTexts = w.workingRows().at(draft).texts;
    const QList<QString> issuedTexts = w.workingRows().at(issued).texts;

    drop({small});
    // The second load must leave the texts of a drafted row and an invoiced row as they were.
    QCOMPARE(w.workingRows().at(draft).texts, draftTexts);
    QCOMPARE(w.workingRows().at(issued).texts, issuedTexts);
    clickSwitch("draftSwitch");
    // Only the drafted AYSE YILMAZ row is a draft; the copies added by the second load are not.
    QCOMPARE(shownNames(), QStringList{"AYSE YILMAZ"});
    QTRY_COMPARE(total(ColPrice), QString("12.000,00"));
    clickRow(0);
    // The draft's status shows its invoice number after "TASLAK:" and two spaces.
    QCOMPARE(message(), QString("TASLAK:  TST2025000000001"));
    clickSwitch("invoicedSwitch");
    QCOMPARE(shownNames(), QStringList{"ALI CICEK"});
    QTRY_COMPARE(total(ColPrice), QString("40.000,00"));
}

void TestMainWindow::shortcutOverlay_data()
{
    QTest::addColumn<QString>("focus");   // the widget that has the keyboard while F1 is held
    QTest::newRow("table") << "tableWidget";
    QTest::newRow("search") << "searchTextEdit";
    QTest::newRow("exclusion") << "filterTextEdit";
}

void TestMainWindow::shortcutOverlay()
{
    QFETCH(QString, focus);
    MainWindow &w = open();
    // The table gets the focus first, and the target widget, when it is another one, is clicked
    // after it.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton);
    QVERIFY(table()->hasFocus());
    auto *target = w.findChild<QWidget *>(focus);
    QVERIFY(target);
    if (target != table())
        QTest::mouseClick(target, Qt::LeftButton);
    QVERIFY(target->hasFocus());
    auto *overlay = w.findChild<QWidget *>("shortcutOverlay");
    QVERIFY(overlay);
    QVERIFY(overlay->isHidden());
    QTest::keyPress(target, Qt::Key_F1);
    QVERIFY(overlay->isVisible());
    // While shown, the overlay covers the whole window.
    QCOMPARE(overlay->geometry(), w.rect());
    QCOMPARE(w.findChild<QLabel *>("shortcutOverlayTitle")->text(), QString("Klavye Kısayolları"));
    auto *text = w.findChild<QTextBrowser *>("shortcutOverlayText");
    const QString page = text->toPlainText();
    for (const char *line : {"F4 | Ctrl + O", "Dosya ekle", "Ctrl + Enter", "Gönder", "Alt + Bspace", "Taslağı sil"})
        QVERIFY2(page.contains(QString::fromUtf8(line)), line);
    // Every key and description on one line of its own.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            QVERIFY2(block.layout()->lineCount() == 1, qPrintable(block.text()));
    }
    QVERIFY(target->hasFocus());   // shown without taking the focus

    // Held down, F1 repeats its release; only the real release hides the overlay.
    QKeyEvent repeated(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &repeated);
    QVERIFY(overlay->isVisible());
    // While the overlay is shown, it keeps covering the window after a resize.
    w.resize(w.width() + 120, w.height() + 40);
    QTRY_COMPARE(overlay->geometry(), w.rect());
    QTest::keyRelease(target, Qt::Key_F1);
    QVERIFY(overlay->isHidden());
}

void TestMainWindow::headerTitlesFit_data()
{
    QTest::addColumn<int>("width");   // of the window
    QTest::newRow("1280") << 1280;
    QTest::newRow("1600") << 1600;
}

void TestMainWindow::headerTitlesFit()
{
    QFETCH(int, width);
    MainWindow &w = open();
    w.resize(width, 800);
    load({small});
    // Rows selected: a header that highlights its sections draws their titles in bold.
    QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(table()->selectionModel()->selectedRows().size() > 1);
    QCoreApplication::processEvents();
    QHeaderView *header = table()->horizontalHeader();
    QFont font = header->font();
    font.setBold(header->highlightSections());
    // PM_HeaderMargin applies on both sides of a title, so it is counted twice.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        const QString title = table()->model()->headerData(c, Qt::Horizontal).toString();
        // The width a section needs is its title's advance in the header font, bold if
        // highlighted, plus both margins.
        const int needed = QFontMetrics(font).horizontalAdvance(title) + margins;
        QVERIFY2(header->sectionSize(c) >= needed,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(title).arg(header->sectionSize(c)).arg(needed)));
    }
}

void TestMainWindow::columnWidthsFollowTheWindow_data()
{
    // Each value is how much wider than the configured total the table is made, and the resizes
    // are applied in order.
    QTest::addColumn<QList<int>>("excesses");   // table width less the columns' 1465 pixels, one after another
    QTest::addColumn<int>("change");

    // Width beyond a band of 50 pixels is shared over 13 columns in whole pixels: (100 − 50) / 13
    // = 3, with the remainder dropped.
    QTest::newRow("100 wider: (100 − 50) / 13") << QList<int>{100} << 3;
    QTest::newRow("60 wider: within the band") << QList<int>{60} << 0;
    // Going wide and then back within the band restores the configured widths.
    QTest::newRow("wide, then back within the band") << QList<int>{300, 40} << 0;
}

void TestMainWindow::columnWidthsFollowTheWindow()
{
    QFETCH(QList<int>, excesses);
    QFETCH(int, change);
    MainWindow &w = open();
    for (int excess : excesses) {
        const int target = store->totalWidth + excess;
        // The window is resized by the difference between the wanted and the current table width,
        // so everything other than the table keeps its size.
        w.resize(w.width() + target - table()->width(), w.height());
        QTRY_COMPARE(table()->width(), target);
    }
    for (int c = 0; c < table()->columnCount(); ++c) {
        // The name column is left out of the width check; only its match with the status table is
        // compared below.
        if (c == ColName)
            continue;
        QCOMPARE(table()->columnWidth(c), store->columns.at(c).width + change);
        // The status table's columns must follow the main table's, so each total stays under its
        // own column.
        QCOMPARE(statusTable()->columnWidth(c), table()->columnWidth(c));
    }
    QCOMPARE(statusTable()->columnWidth(ColName), table()->columnWidth(ColName));
}

void TestMainWindow::narrowWindowKeepsTheName_data()
{
    QTest::addColumn<int>("width");   // of the window
    QTest::newRow("1280") << 1280;
    QTest::newRow("1366") << 1366;
    QTest::newRow("1440") << 1440;
}

void TestMainWindow::narrowWindowKeepsTheName()
{
    QFETCH(int, width);
    MainWindow &w = open();
    w.resize(width, 800);
    QTRY_COMPARE(w.width(), width);
    load({small});
    // At these widths the table is narrower than the configured total, so some columns have to
    // give up width.
    QVERIFY(table()->width() < store->totalWidth);
    // The payer's name keeps its width while the other columns can give theirs up, titles and
    // figures whole.
    bool othersAtTheirNarrowest = true;
    for (int c = 0; c < table()->columnCount(); ++c)
        othersAtTheirNarrowest = othersAtTheirNarrowest && (c == ColName || table()->columnWidth(c) == w.narrowestWidth(c));
    QVERIFY(othersAtTheirNarrowest || table()->columnWidth(ColName) == store->columns.at(ColName).width);
    QVERIFY(table()->columnWidth(ColName) > 200);
    for (int c = 0; c < table()->columnCount(); ++c) {
        QCOMPARE(statusTable()->columnWidth(c), table()->columnWidth(c));
        if (c == ColName)
            continue;
        QVERIFY(table()->columnWidth(c) <= store->columns.at(c).width);
        QVERIFY2(table()->columnWidth(c) >= w.narrowestWidth(c), qPrintable(QString::number(c)));
        // A column made narrower still shows its figures whole.
        for (int r = 0; table()->columnWidth(c) < store->columns.at(c).width && r < table()->rowCount(); ++r) {
            const QVariant font = cellAt(table(), r, c).data(Qt::FontRole);
            const QString text = cellText(table(), r, c);
            QVERIFY2(QFontMetrics(font.isValid() ? font.value<QFont>() : table()->font()).horizontalAdvance(text) + 8
                         <= table()->columnWidth(c),
                     qPrintable(text));
        }
    }
}

void TestMainWindow::messages()
{
    MainWindow &w = open();
    // Each kind of message is shown with its expected colour as its text, so a single string
    // checks both the message and the style sheet.
    const QList<QPair<void (MainWindow::*)(const QString &, int), QString>> kinds = {
        {&MainWindow::showInfo, "#1E8E3E"},
        {&MainWindow::showSucc, "#2980B9"},
        {&MainWindow::showWarn, "#E67E22"},
        {&MainWindow::showFail, "#E74C3C"},
    };
    for (const auto &[show, colour] : kinds) {
        (w.*show)(colour, -1);
        QCOMPARE(message(), colour);
        QCOMPARE(messageColour(), colour);
    }
    QTest::qWait(100);
    QCOMPARE(message(), QString("#E74C3C"));   // a negative timeout keeps it
    // A 30 ms timeout lets the message clear itself, which QTRY_VERIFY waits for below.
    w.showMsg("düz", 30);
    QCOMPARE(message(), QString("düz"));
    QCOMPARE(w.statusBar()->styleSheet(), QString());   // a plain message in the plain colour
    QTRY_VERIFY(message().isEmpty());
    // For this type value, the style sheet's colour is left empty while the bold weight stays.
    w.showMsg("?", StatusMessageType(7), -1);
    QCOMPARE(w.statusBar()->styleSheet(), QString("color: ; font-weight: bold"));
    // The row counts keep their own colour.
    QCOMPARE(w.findChild<QLabel *>("statusInfoLabel")->styleSheet(),
             QString("color: palette(text); font-weight: normal"));
}

void TestMainWindow::geometryIsRemembered()
{
    MainWindow &w = open();
    w.resize(1500, 820);
    QTRY_COMPARE(w.size(), QSize(1500, 820));
    w.close();
    // A new store and window are built on the same tree, so the size saved by the closing window
    // is the one read back.
    window.reset();
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(1500, 820));
}

void TestMainWindow::largeLoadShowsProgressAndCancels()
{
    MainWindow &w = open();
    QTemporaryDir dir;
    // The statement arrives through a pipe that the test holds open: the load cannot end
    // before the person has cancelled it, however fast the machine.
    const QString path = dir.filePath("buyuk.csv");
    // A named pipe: opening it for reading blocks until a writer opens it, so the import cannot
    // finish before the data is written below.
    QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    startDrop({path});
    // The helper does not wait, so the load is still running here.
    QVERIFY(w.isLoading());

    QProgressDialog *progress = nullptr;
    QTRY_VERIFY((progress = w.findChild<QProgressDialog *>()) && progress->isVisible());
    QVERIFY(progress->isModal());
    QCOMPARE(table()->rowCount(), 0);   // the table shows nothing new before the rows are priced
    // The progress dialog's only button is clicked to cancel before any data has arrived.
    QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
    {
        // Opening the pipe for writing lets the blocked reader go on; closing it at the end of the
        // block gives the reader end of file.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("Tarih;Açıklama;Tutar;Bakiye\r\n");
        const QList<QByteArray> names{"AYSE YILMAZ", "MEHMET DEMIR", "FATMA KAYA", "ALI CICEK", "ZEYNEP AVCI"};
        // Each line rotates through five payers and a day from 1 to 28. For example, i = 0 gives
        // "1.11.2025;GELEN FAST - AYSE YILMAZ - odeme 0;1.100,00;1.000,00".
        for (int i = 0; i < 1500; ++i)
            out.write(QStringLiteral("%1.11.2025;GELEN FAST - %2 - odeme %3;%4.%5,00;1.000,00\r\n")
                          .arg(1 + i % 28).arg(QString(names.at(i % names.size()))).arg(i)
                          .arg(1 + i % 90).arg(100 + i % 900).toUtf8());
    }
    QTRY_VERIFY(!w.isLoading());
    // After cancelling, the read rows are thrown away and no message is shown.
    QVERIFY(w.workingRows().isEmpty());
    QCOMPARE(table()->rowCount(), 0);
    QVERIFY(message().isEmpty());

    // A load after a cancelled one works as ever.
    reactivate();
    load({small});
    QCOMPARE(shownNames().size(), 5);
}

namespace {

// A call whose one request goes to 127.0.0.1:port and ends when its answer (or failure) comes.
IntegratorCall *callTo(QNetworkAccessManager &nam, quint16 port, int busyDelayMs)
{
    // The busy delay is handed to the call; the reply's end, whether success or failure, finishes
    // it with no result.
    auto *call = new IntegratorCall(busyDelayMs);
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    call->setCurrent(reply);
    QObject::connect(reply, &QNetworkReply::finished, call, [call, reply] {
        // The reply is deleted later, not inside its own finished signal.
        reply->deleteLater();
        call->finish(nullptr);
    });
    return call;
}

} // namespace

void TestMainWindow::busyDialogCancelsTheWait()
{
    MainWindow &w = open();
    QTcpServer silent;   // takes the connection and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QNetworkAccessManager nam;
    // A delay of 0 is passed, and the poll below looks for the dialog as soon as the wait starts.
    IntegratorCall *call = callTo(nam, silent.serverPort(), 0);
    QSignalSpy finished(call, &IntegratorCall::finished);
    bool aborted = false;
    // The aborted flag is read when finished fires, while the call still exists.
    connect(call, &IntegratorCall::finished, this, [&aborted, call] { aborted = call->aborted(); });

    QString label;
    bool modal = false;
    auto *poll = new QTimer(this);
    // Records the label and the modality of the first visible progress dialog, then cancels it
    // with its button.
    connect(poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        label = dialog->labelText();
        modal = dialog->windowModality() == Qt::ApplicationModal;
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    });
    poll->start(10);
    // waitFor returns once the call has finished, here because the dialog's cancel aborted it.
    waitFor(call, &w);
    delete poll;
    QCOMPARE(label, QString("İşlem gerçekleştiriliyor ..."));
    QVERIFY(modal);
    QCOMPARE(finished.count(), 1);
    QVERIFY(aborted);
    // After the wait, the progress dialog is either gone or hidden.
    QTRY_VERIFY(!w.findChildren<QProgressDialog *>().count() || !w.findChild<QProgressDialog *>()->isVisible());
}

void TestMainWindow::busyDialogOfAShortWaitStaysAway()
{
    MainWindow &w = open();
    // The server listens only to obtain a free port and is then closed, so a connection to that
    // port is refused at once.
    QTcpServer closed;   // a port that refuses at once
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    bool finished = false;
    bool appeared = false;
    // Run from an event, as a key's command is, and followed by a loop of its own, as a
    // question is: the wait's dialog, due after 200 ms, must not come up there.
    QNetworkAccessManager nam;
    // A zero-delay timer runs the wait from the event loop, the way a key's command is run.
    QTimer::singleShot(0, this, [&] {
        waitFor(callTo(nam, port, 200), &w);
        QEventLoop question;
        // Half a second later, still inside the inner loop, every progress dialog is checked for
        // being visible.
        QTimer::singleShot(500, &question, [&] {
            for (const QProgressDialog *dialog : w.findChildren<QProgressDialog *>())
                appeared = appeared || dialog->isVisible();
            question.quit();
        });
        question.exec();
        finished = true;
    });
    QTRY_VERIFY(finished);
    QVERIFY(!appeared);
}

void TestMainWindow::dayWithoutRate()
{
    // Opening with this day marks it as having no rate in the prepared data.
    open({"2025-11-07"});
    load({small});
    QCOMPARE(message(), QString("Altın kuru bulunamadı: 2025-11-07"));
    QCOMPARE(messageColour(), QString("#E67E22"));
    QVERIFY(shownNames().contains("FATMA KAYA"));
    const int row = tableRowOf("FATMA KAYA");
    // The row keeps its price even though it has no rate, and its pure-rate cell stays empty.
    QCOMPARE(cellText(table(), row, ColPrice), QString("3.250,50"));
    QVERIFY(cellText(table(), row, ColPureRate).isEmpty());
}

// The load's rate fetch is out when the window goes: the load is given up without waiting
// for the exchange, and nothing of it runs on the store once the window and store are gone.
void TestMainWindow::closedWhileRatesAreFetched()
{
    QTcpServer silent;   // takes the rate requests and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // A day without a rate makes the load fetch one from the exchange.
    tree = std::make_unique<DesktopTree>(QStringList{"2025-11-07"});
    // Both exchange host entries are pointed at the silent server before the store reads conf.db.
    QVERIFY(execOn(tree->data.file("conf.db"),
                   {QString("UPDATE params SET val = '127.0.0.1:%1' WHERE sec = 'exchange' AND key IN ('host', 'livehost')")
                        .arg(silent.serverPort())}));
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    window->show();
    startDrop({small});
    QProgressDialog *progress = nullptr;
    // The test waits until the progress dialog shows that the rate is being loaded.
    QTRY_VERIFY((progress = window->findChild<QProgressDialog *>())
                && progress->labelText() == QString("Altın kuru yükleniyor..."));
    QVERIFY(window->isLoading());
    // The window and the store are destroyed while the request is still out.
    window.reset();
    store.reset();
    // The wait lets pending events run, so anything of the load that still touched the window or
    // the store would run now.
    QTest::qWait(100);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
