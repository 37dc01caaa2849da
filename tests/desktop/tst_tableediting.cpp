// The row table edited as a person edits it: keys on the table and in the editors of the
// current cell, typed values, steps, rows added, deleted and brought back. Rates come from a
// prepared rate.db; nothing leaves the machine.

#include "desktoptree.h"
#include "rowtable.h"

#include "config/config.h"
#include "desktop/celleditors.h"
#include "desktop/mainwindow.h"
#include "desktop/rowset.h"
#include "desktop/tablewidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Drives the main window's row table with simulated clicks and keys and checks the edited rows,
// the status bar message and which editor holds the keyboard. Each test except stepRule calls
// open(), which builds a DesktopTree, a Config and a MainWindow in that order and loads small.csv.
// cleanup() tears them down in reverse after every test. Helpers map between table rows and
// working-row indexes and drive the editors: makeCurrent clicks a cell, and typeInto opens its
// editor, types and commits with Return. Amounts are compared in kuruş, a hundredth of the lira
// value.
const QString small = QStringLiteral(CORVINA_TEST_SOURCE_DIR "/tests/desktop/data/small.csv");

// Converts a lira value to kuruş by scaling by 100 and rounding, so 1234.5 gives 123450, the form
// in which row prices and values are compared.
qint64 kurusOf(double value)
{
    return qRound64(value * 100);
}

} // namespace

class TestTableEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    // Each row pairs a value with the step amountStep must return; the rows pin the bands 1 below
    // 50, 5 from 50, 10 from 100, 50 at 600, 100 at 2500, 500 at 9000 and 1000 at 10000, and 49.99
    // still steps by 1.
    void stepRule_data();
    void stepRule();
    void stepsAndWheel();
    void textCells_data();
    void textCells();
    void textEditingCarriesRight();
    void textEditingStopsAtASpinBox();
    void typedAmount_data();
    void typedAmount();
    void closedWhileEditing();
    void productChoice();
    void identityMenu();
    void lockedRowIsReadOnly();
    void severalRowsShowNoEditor();
    void arrowsMoveAlongTheRow();
    void sortKeepsTheEditorOnItsRow();
    void addNew();
    void removeAndRestore();
    void handEnteredRow_data();
    void handEnteredRow();
    void knownName_data();
    void knownName();
    void nameListWithoutKeyboardFocus();

private:
    MainWindow &open(const QStringList &daysWithoutRate = {});
    // Returns the first table row whose working row has this name, or -1 if none does.
    int tableRowOf(const QString &name) const;
    const Row &rowAt(int tableRow) const { return window->workingRows()[rowIndexAt(table(), tableRow)]; }
    // Makes the cell current from the keyboard's point of view: the table has the focus.
    QWidget *makeCurrent(int tableRow, int column);
    // Opens the cell's editor from the table, types the text and ends the edit with Return.
    void typeInto(int tableRow, int column, const QString &text);
    void addCustomer(const QString &name, qint64 ident);
    QString message() const { return window->statusBar()->currentMessage(); }
    TableWidget *table() const { return window->findChild<TableWidget *>("tableWidget"); }

    // Made first and destroyed last, with the days passed to open() as having no stored rate.
    std::unique_ptr<DesktopTree> tree;
    std::unique_ptr<Config> store;   // the window's, made before it and gone after it
    std::unique_ptr<MainWindow> window;
};

// The window goes before its Config, since it was built on that Config; resetting null pointers is
// harmless after closedWhileEditing has already destroyed them.
void TestTableEditing::cleanup()
{
    window.reset();
    store.reset();
    tree.reset();
}

// Builds a fresh environment for each test; the old window is dropped before its Config is
// replaced so it never outlives the store it refers to.
MainWindow &TestTableEditing::open(const QStringList &daysWithoutRate)
{
    tree = std::make_unique<DesktopTree>(daysWithoutRate);
    window.reset();
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    window->show();
    window->activateWindow();
    // QVERIFY returns from the function it sits in, which must return void; the lambda gives it
    // one, so a failure here ends only the lambda.
    [&] { QVERIFY(QTest::qWaitForWindowActive(window.get())); }();
    window->addFiles({small});
    // Loading runs asynchronously; waiting until it ends means the table holds every row from
    // small.csv before any test touches it.
    [&] { QTRY_VERIFY(!window->isLoading()); }();
    // A slow load shows its progress dialog; offscreen no window manager gives the window
    // the focus back when it closes.
    window->activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(window.get())); }();
    return *window;
}

int TestTableEditing::tableRowOf(const QString &name) const
{
    // Linear scan through the visible rows, mapping each one through rowIndexAt, because sorting
    // and filtering make table order differ from working-row order.
    for (int r = 0; r < table()->rowCount(); ++r) {
        if (window->workingRows().at(rowIndexAt(table(), r)).texts.value(ColName) == name)
            return r;
    }
    return -1;
}

QWidget *TestTableEditing::makeCurrent(int tableRow, int column)
{
    // A real click, not setCurrentCell, so the table's own mouse handling picks the cell and gives
    // the table the focus.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellRect(table(), tableRow, column).center());
    QCoreApplication::processEvents();
    // Null when the cell carries no editor widget, as with several rows selected.
    return table()->cellWidget(tableRow, column);
}

void TestTableEditing::typeInto(int tableRow, int column, const QString &text)
{
    // Return on the current cell starts editing; the two editor kinds finish differently, so each
    // branch waits for its own sign that the edit is over.
    QWidget *cell = makeCurrent(tableRow, column);
    QTest::keyClick(table(), Qt::Key_Return);
    if (auto *spin = qobject_cast<RealSpinBox *>(cell)) {
        // Without this pass the spin box's selection of its text would come after the typing and
        // could replace it.
        QCoreApplication::processEvents();   // the editor selects its text once focused
        QTest::keyClicks(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
        // A spin box edit ends by handing the focus back to the table.
        QTRY_VERIFY(table()->hasFocus());
        return;
    }
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(editor && table()->viewport()->isAncestorOf(editor), "a text editor is open");
    // Selecting everything first makes the typed text replace the cell's old value instead of
    // adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // A text edit ends when editMode falls back to 0; the tests show 1 while a spin box edits and
    // 2 while a text editor does.
    QTRY_COMPARE(window->editMode(), 0);
}

void TestTableEditing::addCustomer(const QString &name, qint64 ident)
{
    CustomerInfo customer;
    customer.ident = ident;
    customer.name = name;
    // Adds the customer to the local user's directory in the window's store and fails the test if
    // that is refused.
    QVERIFY(store->localUser.customers().addCustomer(customer, true));
    // Without this refresh the name editor's completer would not offer the new customer.
    window->updateCustomerNameCompleter();
}

void TestTableEditing::stepRule_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::newRow("0") << 0.0 << 1.0;
    QTest::newRow("49") << 49.0 << 1.0;
    QTest::newRow("49,99 counts as 49") << 49.99 << 1.0;
    QTest::newRow("50") << 50.0 << 5.0;
    QTest::newRow("75") << 75.0 << 5.0;
    QTest::newRow("100") << 100.0 << 10.0;
    QTest::newRow("120") << 120.0 << 10.0;
    QTest::newRow("600") << 600.0 << 50.0;
    QTest::newRow("2500") << 2500.0 << 100.0;
    QTest::newRow("9000") << 9000.0 << 500.0;
    QTest::newRow("10000") << 10000.0 << 1000.0;
}

void TestTableEditing::stepRule()
{
    QFETCH(double, value);
    QTEST(amountStep(value), "step");
}

void TestTableEditing::stepsAndWheel()
{
    open();
    const int r = tableRowOf("AYSE YILMAZ");
    QVERIFY(r >= 0);
    // The labour cell's editor is a RealSpinBox that shows the value itself, so the cell has no
    // text of its own.
    auto *spin = qobject_cast<RealSpinBox *>(makeCurrent(r, ColLaborPrice));
    QVERIFY(spin);
    QVERIFY(cellText(table(), r, ColLaborPrice).isEmpty());   // the cell shows only its editor
    const qint64 before = rowAt(r).value(ColLaborPrice);

    QTest::keyClick(table(), Qt::Key_Return);   // into the editor
    QCOMPARE(window->editMode(), 1);
    QVERIFY(spin->hasFocus());
    QTest::keyClick(spin, Qt::Key_Up);
    const qint64 stepped = rowAt(r).value(ColLaborPrice);
    // One Up press must reach the working row at once, before the editor is left.
    QVERIFY2(stepped != before, "a step changes the row");
    // The step went to the row, which keeps its gold and labour adding up to the payment.
    QCOMPARE(rowAt(r).value(ColPrice), 1200000);
    // The spin box and the row agree: the shown value times 100 equals the stored kuruş.
    QCOMPARE(kurusOf(spin->value()), stepped);

    // A vertical delta of 120 is one wheel notch; the row must not change, so scrolling over a
    // focused amount leaves it alone.
    QWheelEvent wheel(spin->rect().center(), spin->mapToGlobal(spin->rect().center()), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(spin, &wheel);
    QCOMPARE(rowAt(r).value(ColLaborPrice), stepped);

    // Escape leaves the spin box and returns the keyboard to the table, with editMode back to 0.
    QTest::keyClick(spin, Qt::Key_Escape);   // back to the table
    QCOMPARE(window->editMode(), 0);
    QVERIFY(table()->hasFocus());
}

void TestTableEditing::textCells_data()
{
    QTest::addColumn<QString>("payer");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");     // the cell's text afterwards
    QTest::addColumn<QString>("message");   // the status bar's, empty for none

    QTest::newRow("date") << "MEHMET DEMIR" << int(ColDate) << "2025-11-20" << "2025-11-20" << "";
    QTest::newRow("date the Turkish way") << "MEHMET DEMIR" << int(ColDate) << "20.11.2025" << "2025-11-20" << "";
    QTest::newRow("date without a rate") << "MEHMET DEMIR" << int(ColDate) << "2025-11-21" << "2025-11-04"
                                         << "2025-11-21 tarihi için altın kuru bulunamadı.";
    QTest::newRow("no such date") << "MEHMET DEMIR" << int(ColDate) << "31.02.2025" << "2025-11-04"
                                  << "Geçersiz tarih: 31.02.2025";
    QTest::newRow("personal number") << "MEHMET DEMIR" << int(ColIdent) << "10000000146" << "10000000146" << "";
    QTest::newRow("letters for a number") << "MEHMET DEMIR" << int(ColIdent) << "abc" << ""
                                          << "Geçersiz kimlik numarası: abc";
    QTest::newRow("number failing its check") << "AYSE YILMAZ" << int(ColIdent) << "12345678901"
                                              << "12345678950" << "Geçersiz kimlik numarası: 12345678901";
    QTest::newRow("name") << "MEHMET DEMIR" << int(ColName) << "veli kaya" << "VELI KAYA" << "";
    QTest::newRow("emptied name") << "MEHMET DEMIR" << int(ColName) << "" << "MEHMET DEMIR" << "";
}

void TestTableEditing::textCells()
{
    QFETCH(QString, payer);
    QFETCH(int, column);
    QFETCH(QString, typed);
    // 2025-11-21 is given no stored rate, which is what the "date without a rate" row needs.
    open({QStringLiteral("2025-11-21")});
    const int r = tableRowOf(payer);
    QVERIFY(r >= 0);
    const int index = rowIndexAt(table(), r);
    // The row's status before the edit, compared at the end when the edit was refused.
    const QString state = statusText(window->workingRows().at(index));
    QVERIFY(makeCurrent(r, column));
    // Clears the status bar so that an empty message afterwards means the edit said nothing.
    window->showMsg(QString());

    QTest::keyClick(table(), Qt::Key_Return);   // opens text editing
    QCOMPARE(window->editMode(), 2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QVERIFY(table()->viewport()->isAncestorOf(editor));
    editor->selectAll();
    // An empty value is typed as one Backspace over the selected text, emptying the editor.
    if (typed.isEmpty())
        QTest::keyClick(editor, Qt::Key_Backspace);
    else
        QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(window->editMode(), 0);

    // A day without a stored rate is fetched first: its refusal comes when the fetch ends.
    const QString said = [] {
        QFETCH(QString, message);
        return message;
    }();
    QTRY_COMPARE(message(), said);
    QTEST(window->workingRows().at(index).texts.value(column), "shown");
    // A refused value leaves the row as it was, its state too.
    if (!message().isEmpty())
        QCOMPARE(statusText(window->workingRows().at(index)), state);
    // The table shows the row as it is now, wherever the row went.
    const int now = tableRowOf(window->workingRows().at(index).texts.value(ColName));
    QVERIFY(now >= 0);
    // The current cell may show a line edit, a combo box or plain text; each is read its own way.
    if (QWidget *cell = table()->cellWidget(now, column)) {
        auto *line = qobject_cast<QLineEdit *>(cell);
        auto *combo = qobject_cast<QComboBox *>(cell);
        QTEST(line ? line->text() : combo->currentText(), "shown");
    } else {
        QTEST(cellText(table(), now, column), "shown");
    }
}

void TestTableEditing::textEditingCarriesRight()
{
    open();
    const int r = tableRowOf("MEHMET DEMIR");
    const int index = rowIndexAt(table(), r);
    makeCurrent(r, ColDate);
    QTest::keyClick(table(), Qt::Key_Return);
    auto *date = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(date);
    date->selectAll();
    QTest::keyClicks(date, QStringLiteral("2025-11-20"));
    // Tab commits the date and moves the current cell one column right while editing goes on.
    QTest::keyClick(date, Qt::Key_Tab);   // on to the name, still editing
    QTRY_COMPARE(table()->currentColumn(), int(ColName));
    QCOMPARE(window->workingRows().at(index).texts.value(ColDate), QString("2025-11-20"));
    QCOMPARE(window->editMode(), 2);
    auto *name = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(name && name != date && table()->viewport()->isAncestorOf(name));
    // Escape drops the uncommitted name, so only the date change stays on the row.
    QTest::keyClick(name, Qt::Key_Escape);   // dropped: the name stays
    QTRY_COMPARE(window->editMode(), 0);
    QCOMPARE(window->workingRows().at(index).texts.value(ColName), QString("MEHMET DEMIR"));
}

void TestTableEditing::textEditingStopsAtASpinBox()
{
    open();
    const int r = tableRowOf("MEHMET DEMIR");
    const int index = rowIndexAt(table(), r);
    const qint64 price = window->workingRows().at(index).price;
    makeCurrent(r, ColIdent);
    QTest::keyClick(table(), Qt::Key_Return);
    auto *ident = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(ident);
    ident->selectAll();
    QTest::keyClicks(ident, QStringLiteral("10000000146"));
    // Tab from the identity cell lands on ColPrice, whose spin box takes the keyboard, so editMode
    // becomes 1.
    QTest::keyClick(ident, Qt::Key_Tab);   // on to the amount, whose editor takes the keyboard
    QTRY_COMPARE(table()->currentColumn(), int(ColPrice));
    QCOMPARE(window->editMode(), 1);
    QCOMPARE(window->workingRows().at(index).ident(), 10000000146LL);
    // The identity keystrokes must not reach the amount's editor.
    QCOMPARE(window->workingRows().at(index).price, price);   // the number typed is not the amount
}

void TestTableEditing::typedAmount_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<QString>("message");
    QTest::newRow("with decimals") << "1234,5" << qint64(123450) << "";
    QTest::newRow("grouped") << "15.000" << qint64(1500000) << "";
    QTest::newRow("letters") << "abc" << qint64(1200000) << "";
    QTest::newRow("under ten lira") << "9,99" << qint64(1200000) << "Tutar 10,00 TL'den az olamaz.";
}

void TestTableEditing::typedAmount()
{
    QFETCH(QString, typed);
    open();
    const int r = tableRowOf("AYSE YILMAZ");
    const int index = rowIndexAt(table(), r);
    auto *spin = qobject_cast<RealSpinBox *>(makeCurrent(r, ColPrice));
    QVERIFY(spin);
    QTest::keyClick(table(), Qt::Key_Return);
    // Lets the spin box select its text before typing, so the typed value replaces the old one.
    QCoreApplication::processEvents();   // the editor selects its text once focused
    window->showMsg(QString());
    QTest::keyClicks(spin, typed);
    QTest::keyClick(spin, Qt::Key_Return);
    QTRY_VERIFY(table()->hasFocus());
    QTEST(window->workingRows().at(index).price, "price");
    QTEST(message(), "message");
}

// Typing is left uncommitted while the window and then its Config are destroyed; the test checks
// nothing and passes when that teardown completes.
void TestTableEditing::closedWhileEditing()
{
    open();
    auto *spin = qobject_cast<RealSpinBox *>(makeCurrent(tableRowOf("AYSE YILMAZ"), ColPrice));
    QVERIFY(spin);
    QTest::keyClick(table(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QTest::keyClicks(spin, QStringLiteral("5000"));
    // The typed value is taken when the editor loses the focus, here as the window goes.
    window.reset();
    store.reset();
}

void TestTableEditing::productChoice()
{
    open();
    const int r = tableRowOf("AYSE YILMAZ");
    const int index = rowIndexAt(table(), r);
    // The product list's entries; choosing among them needs at least two.
    const QList<QString> products = window->workingRows().at(index).caratNames();
    if (products.size() < 2)
        QSKIP("the shipped carat lines offer one product");
    auto *combo = qobject_cast<ComboBox *>(makeCurrent(r, ColProduct));
    QVERIFY(combo);
    QVERIFY(!combo->isEditable());
    const int before = window->workingRows().at(index).uindex();
    QTest::keyClick(table(), Qt::Key_Space);   // opens the list
    QAbstractItemView *list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // Picks an entry other than the current one so the choice is a real change.
    const int wanted = before == 0 ? 1 : 0;
    list->setCurrentIndex(list->model()->index(wanted, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(window->workingRows().at(index).uindex(), wanted);
    QCOMPARE(window->workingRows().at(index).texts.value(ColProduct), products.at(wanted));
    // A nonzero caratId marks the product as chosen by hand.
    QCOMPARE(window->workingRows().at(index).caratId != 0, true);   // a choice the optimiser leaves alone
}

void TestTableEditing::identityMenu()
{
    open();
    // Two customers of that name in the directory, and the row has no number yet.
    addCustomer(QStringLiteral("MEHMET DEMIR"), 12345678950LL);
    addCustomer(QStringLiteral("MEHMET DEMIR"), 10000000146LL);
    const int r = tableRowOf("MEHMET DEMIR");
    const int index = rowIndexAt(table(), r);
    makeCurrent(r, ColIdent);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
    QStringList offered;
    for (QAction *action : menu->actions())
        offered.append(action->text());
    // The menu lists the numbers in ascending order, not in the order they were added.
    QCOMPARE(offered, QStringList({"10000000146", "12345678950"}));
    // Triggering the first action fills the cell with 10000000146, and the menu is then closed by
    // hand.
    menu->actions().first()->trigger();
    menu->close();
    QCOMPARE(window->workingRows().at(index).texts.value(ColIdent), QString("10000000146"));
    QVERIFY(message().isEmpty());
    QVERIFY(table()->hasFocus());
}

void TestTableEditing::lockedRowIsReadOnly()
{
    open();
    const int r = tableRowOf("AYSE YILMAZ");
    // rowsForTest gives write access to the working row; setting a draftId locks the row.
    Row &row = window->rowsForTest()[rowIndexAt(table(), r)];
    row.draftId = "5f1c0e2a-draft";
    const QList<QString> texts = row.texts;
    // On a locked row every editable column shows a LineEdit, and Return opens no editor and keeps
    // the focus on the table.
    for (int column : {int(ColDate), int(ColName), int(ColIdent), int(ColPrice), int(ColLaborPrice)}) {
        QWidget *editor = makeCurrent(r, column);
        QVERIFY2(qobject_cast<LineEdit *>(editor), qPrintable(QString::number(column)));
        QTest::keyClick(table(), Qt::Key_Return);
        QCOMPARE(window->editMode(), 0);
        QVERIFY(!table()->editor);
        QVERIFY(table()->hasFocus());
    }
    // Nothing typed or pressed changed the locked row's texts.
    QCOMPARE(row.texts, texts);
}

void TestTableEditing::severalRowsShowNoEditor()
{
    open();
    makeCurrent(0, ColPrice);
    QVERIFY(table()->cellWidget(0, ColPrice));
    // Shift-click from row 0 to row 2 selects three rows, after which no cell carries an editor.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      cellRect(table(), 2, 1).center());
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 3);
    for (int r = 0; r < table()->rowCount(); ++r) {
        for (int c = 0; c < table()->columnCount(); ++c)
            QVERIFY(!table()->cellWidget(r, c));
    }
    // Keys go to the shortcuts: Escape keeps only the current row selected.
    QTest::keyClick(table(), Qt::Key_Escape);
    QCOMPARE(table()->selectionModel()->selectedRows().size(), 1);
}

void TestTableEditing::arrowsMoveAlongTheRow()
{
    // Left and Right move the current cell one column along the row, and Down moves it one row.
    open();
    makeCurrent(1, ColDate);
    QTest::keyClick(table(), Qt::Key_Right);
    QTRY_COMPARE(table()->currentColumn(), int(ColName));
    QTest::keyClick(table(), Qt::Key_Right);
    QTRY_COMPARE(table()->currentColumn(), int(ColIdent));
    QTest::keyClick(table(), Qt::Key_Left);
    QTRY_COMPARE(table()->currentColumn(), int(ColName));
    QCOMPARE(table()->currentRow(), 1);
    QTest::keyClick(table(), Qt::Key_Down);
    QCOMPARE(table()->currentRow(), 2);
    // Only the current cell carries an editor.
    int editors = 0;
    for (int r = 0; r < table()->rowCount(); ++r) {
        for (int c = 0; c < table()->columnCount(); ++c)
            editors += table()->cellWidget(r, c) ? 1 : 0;
    }
    QCOMPARE(editors, 1);
}

void TestTableEditing::sortKeepsTheEditorOnItsRow()
{
    open();
    const int r = tableRowOf("AYSE YILMAZ");
    const int index = rowIndexAt(table(), r);
    auto *spin = qobject_cast<RealSpinBox *>(makeCurrent(r, ColLaborPrice));
    QVERIFY(spin);
    QHeaderView *header = table()->horizontalHeader();
    // The centre of the name header section, in the header viewport's coordinates.
    const QPoint onName(header->sectionViewportPosition(ColName) + header->sectionSize(ColName) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onName);
    const int now = tableRowOf("AYSE YILMAZ");
    // The row must move, or the rest of the test would show nothing about the editor following it.
    QVERIFY2(now != r, "the sort moves the row");
    // The current cell and its editor went along; a step changes that row and no other.
    QCOMPARE(table()->currentRow(), now);
    QCOMPARE(table()->cellWidget(now, ColLaborPrice), spin);
    const QList<Row> before = window->workingRows();
    QTest::keyClick(table(), Qt::Key_Return);
    QTest::keyClick(spin, Qt::Key_Up);
    // Compares each working row with its copy from before the step; only the edited row's labour
    // value may differ.
    for (int i = 0; i < window->workingRows().size(); ++i)
        QCOMPARE(window->workingRows().at(i).value(ColLaborPrice) != before.at(i).value(ColLaborPrice), i == index);
}

void TestTableEditing::addNew()
{
    open();
    const qsizetype before = window->workingRows().size();
    auto *search = window->findChild<QLineEdit *>("searchTextEdit");
    // A search that leaves one row shown, so that F3 can be seen clearing it.
    search->setText(QStringLiteral("AYSE"));
    QTRY_COMPARE(table()->rowCount(), 1);
    table()->setFocus();

    // F3 clears the filters, appends a row dated today at the end of the working rows, shows it on
    // top and opens its name editor.
    QTest::keyClick(table(), Qt::Key_F3);
    QVERIFY(search->text().isEmpty());   // the filters went first
    QCOMPARE(window->workingRows().size(), before + 1);
    QCOMPARE(rowIndexAt(table(), 0), int(before));   // the new row on top
    QCOMPARE(window->workingRows().last().texts.value(ColDate), QDate::currentDate().toString("yyyy-MM-dd"));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(editor && table()->viewport()->isAncestorOf(editor), "the name editor is open");
    QTest::keyClicks(editor, QStringLiteral("zeynep ak"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(window->editMode(), 0);
    // The name is stored in capitals, so "zeynep ak" becomes "ZEYNEP AK", and the new row stays on
    // top.
    QCOMPARE(window->workingRows().last().texts.value(ColName), QString("ZEYNEP AK"));
    QCOMPARE(rowIndexAt(table(), 0), int(before));
}

void TestTableEditing::removeAndRestore()
{
    open();
    const int shown = table()->rowCount();
    const int r = tableRowOf("AYSE YILMAZ");
    const int index = rowIndexAt(table(), r);
    makeCurrent(r, ColPrice);
    // Delete marks the working row excluded and drops it from the table, keeping the current
    // column.
    QTest::keyClick(table(), Qt::Key_Delete);
    QCOMPARE(table()->rowCount(), shown - 1);
    QVERIFY(window->workingRows().at(index).excluded);
    QCOMPARE(tableRowOf("AYSE YILMAZ"), -1);
    QCOMPARE(table()->currentColumn(), int(ColPrice));

    // The last table row deleted: the current cell goes to the new last row, same column.
    const int last = table()->rowCount() - 1;
    makeCurrent(last, ColAmount);
    QTest::keyClick(table(), Qt::Key_Delete);
    // With the last shown row gone, the current cell moves up one row and stays in ColAmount.
    QCOMPARE(table()->currentRow(), last - 1);
    QCOMPARE(table()->currentColumn(), int(ColAmount));

    // Deleted rows show under "Silinen"; deleting one again brings it back.
    QTest::mouseClick(window->findChild<QToolButton *>("removedSwitch"), Qt::LeftButton);
    const int again = tableRowOf("AYSE YILMAZ");
    QVERIFY(again >= 0);
    makeCurrent(again, ColDate);
    QTest::keyClick(table(), Qt::Key_Delete);
    QVERIFY(!window->workingRows().at(index).excluded);
    QTest::mouseClick(window->findChild<QToolButton *>("removedSwitch"), Qt::LeftButton);
    QVERIFY(tableRowOf("AYSE YILMAZ") >= 0);
}

void TestTableEditing::handEnteredRow_data()
{
    // Every order of filling in a new row's four cells ends in a ready row.
    QTest::addColumn<QList<int>>("order");
    // Sorting first makes std::next_permutation walk through all 24 orders of the four columns,
    // each data row named by its column numbers joined with dashes.
    QList<int> order{int(ColDate), int(ColName), int(ColIdent), int(ColPrice)};
    std::sort(order.begin(), order.end());
    do {
        QStringList name;
        for (int c : order)
            name.append(QString::number(c));
        QTest::newRow(qPrintable(name.join(QLatin1Char('-')))) << order;
    } while (std::next_permutation(order.begin(), order.end()));
}

void TestTableEditing::handEnteredRow()
{
    QFETCH(QList<int>, order);
    open();
    // F3 adds the new row on top with its name editor open; Escape leaves that row empty and ends
    // editing.
    QTest::keyClick(table(), Qt::Key_F3);
    auto *name = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(name);
    QTest::keyClick(name, Qt::Key_Escape);
    QTRY_COMPARE(window->editMode(), 0);
    const int index = int(window->workingRows().size() - 1);
    QCOMPARE(rowIndexAt(table(), 0), index);
    // "1500" becomes 150000 kuruş; the name ends up in capitals whatever the order.
    const QHash<int, QString> typed{{ColDate, "2025-11-20"}, {ColName, "zeynep ak"},
                                    {ColIdent, "10000000146"}, {ColPrice, "1500"}};
    for (int column : order)
        typeInto(0, column, typed.value(column));
    const Row &row = window->workingRows().at(index);
    QCOMPARE(row.texts.value(ColName), QString("ZEYNEP AK"));
    QCOMPARE(row.texts.value(ColDate), QString("2025-11-20"));
    QCOMPARE(row.ident(), 10000000146LL);
    QCOMPARE(row.price, 150000);
    // After all four cells, the row is ready, and its labour value has been filled in too.
    QCOMPARE(statusText(row), QString("HAZIR"));
    QCOMPARE(rowCategory(row), CategoryReady);
    QVERIFY(!row.texts.value(ColLaborPrice).isEmpty());
}

void TestTableEditing::knownName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("fromList");   // picked in the completer's list rather than typed out
    QTest::addColumn<QString>("ident");   // the identity cell afterwards
    QTest::addColumn<bool>("menu");       // the numbers are offered to choose from

    QTest::newRow("typed, one number") << "veli kaya" << false << "10000000146" << false;
    QTest::newRow("picked, one number") << "vel" << true << "10000000146" << false;
    QTest::newRow("typed, two numbers") << "can ozturk" << false << "" << true;
    QTest::newRow("not in the directory") << "deniz ak" << false << "" << false;
}

void TestTableEditing::knownName()
{
    QFETCH(QString, typed);
    QFETCH(bool, fromList);
    open();
    // VELI KAYA has one number and CAN OZTURK two, which decides between filling the identity and
    // offering a menu.
    addCustomer(QStringLiteral("VELI KAYA"), 10000000146LL);
    addCustomer(QStringLiteral("CAN OZTURK"), 12345678950LL);
    addCustomer(QStringLiteral("CAN OZTURK"), 34567891238LL);
    const int r = tableRowOf("MEHMET DEMIR");
    const int index = rowIndexAt(table(), r);
    QVERIFY(window->workingRows().at(index).texts.value(ColIdent).isEmpty());
    makeCurrent(r, ColName);
    QTest::keyClick(table(), Qt::Key_Return);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor && editor->completer());
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // Keys go where the system sends them: to the name list while it is open.
    auto press = [editor](Qt::Key key) {
        QWidget *popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : editor, key);
    };
    if (fromList) {
        QTRY_VERIFY(editor->completer()->popup()->isVisible());
        press(Qt::Key_Down);
    }
    // One Return both takes the name and ends the edit.
    press(Qt::Key_Return);   // once: the name is taken and the edit ends
    QTRY_COMPARE(window->editMode(), 0);
    QTRY_VERIFY(!window->workingRows().at(index).texts.value(ColName).startsWith(QLatin1String("MEHMET")));
    QFETCH(bool, menu);
    if (menu) {
        QMenu *offered = nullptr;
        QTRY_VERIFY((offered = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QCOMPARE(offered->actions().size(), 2);
        offered->close();
    } else {
        // Gives a menu time to appear before asserting that none did.
        QTest::qWait(20);
        QVERIFY(!QApplication::activePopupWidget());
    }
    QTEST(window->workingRows().at(index).texts.value(ColIdent), "ident");
}

void TestTableEditing::nameListWithoutKeyboardFocus()
{
    open();
    addCustomer(QStringLiteral("VELI KAYA"), 10000000146LL);
    const int r = tableRowOf("MEHMET DEMIR");
    const int index = rowIndexAt(table(), r);
    makeCurrent(r, ColName);
    QTest::keyClick(table(), Qt::Key_Return);
    // A QPointer turns null when the editor is deleted, which is how its closing is seen below.
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    // Without a window manager nobody gives the window the keyboard back: the name list
    // that opens takes it from the editor, which must stay open under the list.
    QApplication::setActiveWindow(nullptr);
    QTest::keyClick(editor, Qt::Key_V);
    QAbstractItemView *list = editor->completer()->popup();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_E);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("ve"));
    // Escape closes the list and leaves the editor open; a second Escape deletes the editor and
    // keeps the old name.
    QTest::keyClick(list, Qt::Key_Escape);   // the list closes, then the editor
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!editor);
    QCOMPARE(window->workingRows().at(index).texts.value(ColName), QString("MEHMET DEMIR"));
}

QTEST_MAIN(TestTableEditing)
#include "tst_tableediting.moc"
