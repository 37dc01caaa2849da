// The buyer directory in the desktop: the rules without a window, the customer form and
// the customer view of the main window, driven by keys and clicks.

#include "desktoptree.h"
#include "rowtable.h"
#include "dialoghelpers.h"

#include "config/config.h"
#include "desktop/customerdialog.h"
#include "desktop/customerdirectory.h"
#include "desktop/customerview.h"
#include "desktop/mainwindow.h"
#include "desktop/tablewidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStringListModel>
#include <QToolButton>

using namespace customers;

namespace {

const qint64 ayse = 10000000146;   // valid personal numbers
const qint64 ali = 10000000078;
const qint64 veli = 10000000214;
const qint64 firm = 1234567890;    // a valid tax number

CustomerInfo customer(qint64 ident, const QString &name, const QString &phone = QString(),
                      const QString &city = QString())
{
    CustomerInfo info;
    info.ident = ident;
    info.name = name;
    info.phone = phone;
    info.city = city;
    info.country = QStringLiteral("Türkiye");
    return info;
}

// The table's open cell editor, if any.
QLineEdit *cellEditor(QTableWidget *table)
{
    for (QLineEdit *edit : table->viewport()->findChildren<QLineEdit *>()) {
        if (edit->isVisible())
            return edit;
    }
    return nullptr;
}

// Opens the cell's editor with a double click, types the text and closes it with Return.
void editCell(QTableWidget *table, int row, int column, const QString &text)
{
    table->scrollToItem(table->item(row, column));
    const QPoint at = table->visualItemRect(table->item(row, column)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QLineEdit *editor = cellEditor(table);
    QVERIFY2(editor, "no cell editor");
    retype(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!cellEditor(table));
}

} // namespace

class TestCustomerEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    // The rules without a window.
    void phones_data();
    void phones();
    void rowChecks_data();
    void rowChecks();
    void nameIndexHoldsEveryNumber();
    void search_data();
    void search();
    void bookkeeping();

    // The form.
    void formShowsStoredCustomer();
    void formFillsFromTypedNumber();
    void formAsksOnlyWhenChanged();

    // The view and F2 in the window.
    void viewAddEditSave();
    void viewRefusesBadRows_data();
    void viewRefusesBadRows();
    void viewDeleteWaitsForSave();
    void switchingOffAsks();
    void newRowSurvivesReload();
    void startRowFromCustomer();
    void f2OpensPrefilledForm();
    void chosenNameSetsItsNumber();
    void rowKeysStayOffInTheView();

private:
    std::unique_ptr<DesktopTree> tree;
    std::unique_ptr<Config> config;
    std::unique_ptr<Config> store;   // the window's, made before it and gone after it
    std::unique_ptr<MainWindow> window;

    MainWindow &open(const QList<CustomerInfo> &stored);
    CustomerView *view() { return window->findChild<CustomerView *>(QStringLiteral("customerTable")); }
    QToolButton *button(const char *name) { return window->findChild<QToolButton *>(QLatin1String(name)); }
    QString message() { return window->statusBar()->currentMessage(); }
    QList<qint64> storedIdents();
    void toggle() { QTest::mouseClick(button("customerViewButton"), Qt::LeftButton); }
};

void TestCustomerEditing::cleanup()
{
    window.reset();
    store.reset();
    config.reset();
    tree.reset();
}

MainWindow &TestCustomerEditing::open(const QList<CustomerInfo> &stored)
{
    tree = std::make_unique<DesktopTree>();
    {
        Config seed(false);
        for (const CustomerInfo &c : stored)
            seed.localUser.customers().addCustomer(c, true);
    }
    window.reset();
    store = std::make_unique<Config>(false);
    window = std::make_unique<MainWindow>(*store);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("window not exposed");
    window->activateWindow();
    return *window;
}

QList<qint64> TestCustomerEditing::storedIdents()
{
    QList<qint64> idents;
    for (const CustomerInfo &c : store->localUser.customers().getAllCustomers())
        idents.append(c.ident);
    std::sort(idents.begin(), idents.end());
    return idents;
}

void TestCustomerEditing::phones_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("country code") << "+90 532 123 45 67" << "5321234567";
    QTest::newRow("leading zero") << "0532 123 45 67" << "5321234567";
    QTest::newRow("ten digits") << "5321234567" << "5321234567";
    QTest::newRow("landline") << "0212 123 45 67" << "";
    QTest::newRow("too short") << "532 123" << "";
    QTest::newRow("no digits") << "yok" << "";
    QTest::newRow("endless digits") << QString(40, QLatin1Char('5')) << "";
}

void TestCustomerEditing::phones()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QCOMPARE(normalizePhone(typed), stored);
    QCOMPARE(groupedPhone(typed), stored.isEmpty() ? QString() : QStringLiteral("532 123 45 67"));
}

void TestCustomerEditing::rowChecks_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("column");
    const QString a = QString::number(ayse);
    QTest::newRow("good") << QStringList{a, " ayşe yılmaz ", "0532 123 45 67"} << int(Problem::None) << -1;
    QTest::newRow("good tax number") << QStringList{QString::number(firm), "Işık Ltd"} << int(Problem::None) << -1;
    QTest::newRow("no number") << QStringList{"", "AYSE YILMAZ"} << int(Problem::IdentEmpty) << int(CIdent);
    QTest::newRow("zero") << QStringList{"0", "AYSE YILMAZ"} << int(Problem::IdentEmpty) << int(CIdent);
    QTest::newRow("letters") << QStringList{"abc", "AYSE YILMAZ"} << int(Problem::IdentInvalid) << int(CIdent);
    QTest::newRow("bad check digit") << QStringList{"10000000147", "AYSE YILMAZ"} << int(Problem::IdentInvalid)
                                     << int(CIdent);
    QTest::newRow("empty name") << QStringList{a, "  "} << int(Problem::NameEmpty) << int(CName);
    QTest::newRow("one word") << QStringList{a, "ali"} << int(Problem::NameOneWord) << int(CName);
    QTest::newRow("landline") << QStringList{a, "AYSE YILMAZ", "0212 555 44 33"} << int(Problem::PhoneInvalid)
                              << int(CPhone);
}

void TestCustomerEditing::rowChecks()
{
    QFETCH(QStringList, cells);
    QFETCH(int, problem);
    QFETCH(int, column);
    const RowCheck check = checkRow(cells);
    QCOMPARE(int(check.problem), problem);
    QCOMPARE(check.column, column);
    if (problem == int(Problem::None)) {
        QVERIFY(check.info.ident > 0);
        QCOMPARE(check.info.country, QStringLiteral("Türkiye"));
    }
    if (QTest::currentDataTag() == QLatin1String("good")) {
        QCOMPARE(check.info.name, QStringLiteral("AYSE YILMAZ"));
        QCOMPARE(check.info.phone, QStringLiteral("5321234567"));
    }
    QCOMPARE(problemText(Problem::NameOneWord, 3), QStringLiteral("Satır 3: Ad Soyad en az iki kelimeden oluşmalıdır."));
}

void TestCustomerEditing::nameIndexHoldsEveryNumber()
{
    const NameIndex index = nameIndex({customer(ayse, "AYSE YILMAZ"), customer(veli, "ayşe yılmaz"),
                                       customer(ayse, "AYSE YILMAZ"), customer(0, "KIMSE YOK"),
                                       customer(ali, "ALI CICEK"), customer(firm, "  ")});
    QCOMPARE(index.value(QStringLiteral("AYSE YILMAZ")), (QList<qint64>{ayse, veli}));
    QCOMPARE(index.value(QStringLiteral("ALI CICEK")), (QList<qint64>{ali}));
    QVERIFY(!index.contains(QStringLiteral("KIMSE YOK")));
    QCOMPARE(index.size(), 2);
    QCOMPARE(sortedNames(index), (QStringList{"ALI CICEK", "AYSE YILMAZ"}));
}

void TestCustomerEditing::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ahmet");
    QTest::addColumn<bool>("mehmet");
    QTest::addColumn<bool>("istanbul");
    QTest::newRow("empty") << "" << true << true << true;
    QTest::newRow("separators only") << " ; ;" << true << true << true;
    QTest::newRow("two pieces") << "ahmet;mehmet" << true << true << false;
    QTest::newRow("folded city") << "İSTANBUL" << false << false << true;
    QTest::newRow("number") << "10000000" << true << true << true;
    QTest::newRow("nothing") << "zeynep" << false << false << false;
}

void TestCustomerEditing::search()
{
    QFETCH(QString, text);
    QFETCH(bool, ahmet);
    QFETCH(bool, mehmet);
    QFETCH(bool, istanbul);
    const QStringList pieces = searchPieces(text);
    QCOMPARE(rowMatches({"10000000146", "AHMET KAYA", "", "Ankara"}, pieces), ahmet);
    QCOMPARE(rowMatches({"10000000078", "MEHMET CAN", "", "İzmir"}, pieces), mehmet);
    QCOMPARE(rowMatches({"10000000214", "ZEHRA ACAR", "", "istanbul"}, pieces), istanbul);
}

void TestCustomerEditing::bookkeeping()
{
    Edits edits;
    edits.reset({ayse, ali, veli}, 0);
    // Row 0 removed; the row that moved into its place is changed.
    edits.removeRow(0);
    edits.markChanged(0);
    QCOMPARE(edits.deletedIdents, (QList<qint64>{ayse}));
    QCOMPARE(edits.rowIdents.value(0), ali);
    QCOMPARE(edits.rowIdents.value(1), veli);
    QCOMPARE(edits.changedRows, (QList<int>{0}));
    // A new row on top pushes everything down.
    edits.insertTop();
    QCOMPARE(edits.changedRows, (QList<int>{0, 1}));
    QCOMPARE(edits.rowIdents.value(0), 0);
    QCOMPARE(edits.rowIdents.value(1), ali);
    // Removing the new row deletes nothing more.
    edits.removeRow(0);
    QCOMPARE(edits.deletedIdents, (QList<qint64>{ayse}));
    QCOMPARE(edits.changedRows, (QList<int>{0}));
    QVERIFY(edits.pending());
    edits.clear();
    QVERIFY(!edits.pending());
}

void TestCustomerEditing::formShowsStoredCustomer()
{
    tree = std::make_unique<DesktopTree>();
    config = std::make_unique<Config>(false);
    CustomerDialog dialog(config->localUser);
    CustomerInfo stored = customer(ayse, "AYSE YILMAZ", "+905321234567", "İstanbul");
    dialog.setCustomerInfo(stored, false);
    dialog.show();
    QCOMPARE(dialog.findChild<QLineEdit *>("identEdit")->text(), QString::number(ayse));
    QCOMPARE(dialog.findChild<QLineEdit *>("phoneEdit")->text(), QStringLiteral("532 123 45 67"));
    QCOMPARE(dialog.findChild<QLineEdit *>("cityEdit")->text(), QStringLiteral("İstanbul"));
    // The first empty field takes the focus.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.findChild<QLineEdit *>("districtEdit"));
    stored.phone = QStringLiteral("02121234567");
    dialog.setCustomerInfo(stored, false);
    QCOMPARE(normalizePhone(dialog.findChild<QLineEdit *>("phoneEdit")->text()), QString());
    QVERIFY(!dialog.hasChanges());
}

void TestCustomerEditing::formFillsFromTypedNumber()
{
    tree = std::make_unique<DesktopTree>();
    config = std::make_unique<Config>(false);
    QVERIFY(config->localUser.customers().addCustomer(customer(ali, "ALI CICEK", "5551112233", "Bursa"), true));
    CustomerDialog dialog(config->localUser);
    dialog.setCustomerInfo(CustomerInfo(), true);
    dialog.show();
    retype(dialog.findChild<QLineEdit *>("identEdit"), QString::number(ali));
    QCOMPARE(dialog.findChild<QLineEdit *>("nameEdit")->text(), QStringLiteral("ALI CICEK"));
    QCOMPARE(dialog.findChild<QLineEdit *>("cityEdit")->text(), QStringLiteral("Bursa"));
    QCOMPARE(dialog.findChild<QLineEdit *>("phoneEdit")->text(), QStringLiteral("555 111 22 33"));
    QCOMPARE(dialog.getCustomerInfo().ident, ali);
    QCOMPARE(dialog.getCustomerInfo().phone, QStringLiteral("5551112233"));
}

void TestCustomerEditing::formAsksOnlyWhenChanged()
{
    tree = std::make_unique<DesktopTree>();
    config = std::make_unique<Config>(false);
    const CustomerInfo stored = customer(ayse, "AYSE YILMAZ", "5321234567", "Ankara");
    {
        CustomerDialog dialog(config->localUser);
        dialog.setCustomerInfo(stored, false);
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.shouldSave());
    }
    {
        CustomerDialog dialog(config->localUser);
        dialog.setCustomerInfo(stored, false);
        dialog.show();
        retype(dialog.findChild<QLineEdit *>("cityEdit"), QStringLiteral("İzmir"));
        QString title;
        QString text;
        answerMessageBox(QMessageBox::Yes, &text, &title);
        QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("Değişiklikler"));
        QCOMPARE(text, QStringLiteral("Kullanıcı bilgilerinde değişiklik yaptınız. Kaydetmek ister misiniz?"));
        QVERIFY(dialog.hasChanges());
        QVERIFY(dialog.shouldSave());
        QCOMPARE(dialog.getCustomerInfo().city, QStringLiteral("İzmir"));
    }
    {
        CustomerDialog dialog(config->localUser);
        dialog.setCustomerInfo(stored, false);
        dialog.show();
        auto *phone = dialog.findChild<QLineEdit *>("phoneEdit");
        // Ten digits that are no mobile number keep the form open.
        phone->setInputMask(QString());
        retype(phone, QStringLiteral("2121234567"));
        QString text;
        answerMessageBox(QMessageBox::Ok, &text);
        QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
        QCOMPARE(text, QStringLiteral("Geçersiz telefon numarası."));
        QVERIFY(dialog.isVisible());
    }
}

void TestCustomerEditing::viewAddEditSave()
{
    open({customer(ayse, "AYSE YILMAZ"), customer(veli, "VELI CAN", "5001112233")});
    toggle();
    CustomerView *v = view();
    QVERIFY(v->isVisible());
    QCOMPARE(v->rowCount(), 2);
    auto *count = window->findChild<QLabel *>(QStringLiteral("statusInfoLabel"));
    QCOMPARE(count->text(), QStringLiteral("Toplam 2 müşteri"));

    // Ctrl+N twice gives one empty row, its number cell open.
    QTest::keyClick(v, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(cellEditor(v));
    QCOMPARE(count->text(), QStringLiteral("Toplam 3 müşteri"));
    QTest::keyClick(cellEditor(v), Qt::Key_Escape);
    QTRY_VERIFY(!cellEditor(v));
    QTest::keyClick(v, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(v->rowCount(), 3);
    QLineEdit *editor = cellEditor(v);
    QVERIFY(editor);
    typeText(editor, QString::number(ali));
    QTest::keyClick(editor, Qt::Key_Return);
    editCell(v, 0, CName, QStringLiteral("ali çiçek"));
    QCOMPARE(v->item(0, CName)->text(), QStringLiteral("ALI CICEK"));
    editCell(v, 0, CPhone, QStringLiteral("+90 555 444 33 22"));
    QCOMPARE(v->item(0, CPhone)->text(), QStringLiteral("5554443322"));
    // An existing customer edited in place.
    editCell(v, 2, CCity, QStringLiteral("Konya"));
    QTest::keyClick(v, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(message(), QStringLiteral("Müşteri bilgileri kaydedildi."));
    QCOMPARE(storedIdents(), (QList<qint64>{ali, ayse, veli}));
    const CustomerInfo saved = store->localUser.customers().getCustomer(ali);
    QCOMPARE(saved.name, QStringLiteral("ALI CICEK"));
    QCOMPARE(saved.phone, QStringLiteral("5554443322"));
    QCOMPARE(store->localUser.customers().getCustomer(veli).city, QStringLiteral("Konya"));
    // The name index and the completer list follow the save.
    QCOMPARE(window->identitiesOf(QStringLiteral("ALI CICEK")), (QList<qint64>{ali}));
    QVERIFY(window->nameModel->stringList().contains(QStringLiteral("ALI CICEK")));
    // Reloaded in name order; a stored number is no longer editable.
    QCOMPARE(v->item(0, CName)->text(), QStringLiteral("ALI CICEK"));
    QVERIFY(!(v->item(0, CIdent)->flags() & Qt::ItemIsEditable));
    QVERIFY(!v->edits.pending());
}

void TestCustomerEditing::viewRefusesBadRows_data()
{
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one word") << QString::number(ali) << "ali" << "Satır 1: Ad Soyad en az iki kelimeden oluşmalıdır.";
    QTest::newRow("bad number") << "10000000147" << "ALI CICEK" << "Satır 1: Geçersiz kimlik numarası.";
    QTest::newRow("no number") << "" << "ALI CICEK" << "Satır 1: Kimlik numarası boş olamaz.";
    QTest::newRow("empty name") << QString::number(ali) << "" << "Satır 1: Ad Soyad boş olamaz.";
    QTest::newRow("number of another row") << QString::number(ayse) << "AYSE BASKA"
                                           << "Satır 1: Bu kimlik numarası başka bir satırda kullanılıyor.";
}

void TestCustomerEditing::viewRefusesBadRows()
{
    QFETCH(QString, ident);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    open({customer(ayse, "AYSE YILMAZ")});
    toggle();
    CustomerView *v = view();
    QTest::mouseClick(button("pickFileButton"), Qt::LeftButton);   // "new" in this view
    v->item(0, CIdent)->setText(ident);
    v->item(0, CName)->setText(name);
    QTest::mouseClick(button("settingsButton"), Qt::LeftButton);   // "save" in this view
    QCOMPARE(message(), expected);
    QCOMPARE(storedIdents(), (QList<qint64>{ayse}));
    QCOMPARE(store->localUser.customers().getCustomer(ayse).name, QStringLiteral("AYSE YILMAZ"));
    // The offending cell is open for editing; the row waits for the next save.
    QVERIFY(cellEditor(v));
    QCOMPARE(v->currentRow(), 0);
    QVERIFY(v->edits.changedRows.contains(0));
}

void TestCustomerEditing::viewDeleteWaitsForSave()
{
    open({customer(ayse, "AYSE YILMAZ"), customer(ali, "ALI CICEK"), customer(veli, "VELI CAN")});
    toggle();
    CustomerView *v = view();
    // Row 0 (ALI CICEK) removed; the row that moved into its place changed and saved.
    v->setCurrentCell(0, CName);
    QTest::keyClick(v, Qt::Key_Delete);
    QCOMPARE(message(), QStringLiteral("Müşteri silindi."));
    QCOMPARE(v->rowCount(), 2);
    QCOMPARE(storedIdents(), (QList<qint64>{ali, ayse, veli}));
    editCell(v, 0, CCity, QStringLiteral("Sivas"));
    QTest::keyClick(v, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(storedIdents(), (QList<qint64>{ayse, veli}));
    QCOMPARE(store->localUser.customers().getCustomer(ayse).city, QStringLiteral("Sivas"));
    QVERIFY(window->identitiesOf(QStringLiteral("ALI CICEK")).isEmpty());
}

void TestCustomerEditing::switchingOffAsks()
{
    open({customer(ayse, "AYSE YILMAZ")});
    toggle();
    CustomerView *v = view();
    editCell(v, 0, CCity, QStringLiteral("Van"));

    QString text;
    answerMessageBox(QMessageBox::Cancel, &text);
    toggle();
    QCOMPARE(text, QStringLiteral("Müşteri tablosunda değişiklik yaptınız. Kaydetmek ister misiniz?"));
    QVERIFY(v->isVisible());
    QVERIFY(v->edits.pending());

    answerMessageBox(QMessageBox::No);
    toggle();
    QVERIFY(!v->isVisible());
    QVERIFY(window->findChild<TableWidget *>(QStringLiteral("tableWidget"))->isVisible());
    QVERIFY(store->localUser.customers().getCustomer(ayse).city.isEmpty());
    // Back on: the dropped edit is gone.
    toggle();
    QVERIFY(v->item(0, CCity)->text().isEmpty());
    QVERIFY(!v->edits.pending());

    editCell(v, 0, CCity, QStringLiteral("Van"));
    answerMessageBox(QMessageBox::Yes);
    toggle();
    QVERIFY(!v->isVisible());
    QCOMPARE(store->localUser.customers().getCustomer(ayse).city, QStringLiteral("Van"));
}

void TestCustomerEditing::newRowSurvivesReload()
{
    open({customer(ayse, "AYSE YILMAZ")});
    toggle();
    CustomerView *v = view();
    QTest::keyClick(v, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(cellEditor(v), Qt::Key_Escape);
    QTRY_VERIFY(!cellEditor(v));
    v->item(0, CName)->setText(QStringLiteral("ZEYNEP ACAR"));
    v->load();
    QCOMPARE(v->rowCount(), 2);
    QCOMPARE(v->item(1, CName)->text(), QStringLiteral("ZEYNEP ACAR"));
    QCOMPARE(v->edits.changedRows, (QList<int>{1}));
    // Saved with its number, it takes its place in name order.
    v->item(1, CIdent)->setText(QString::number(veli));
    QTest::keyClick(v, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(v->item(1, CIdent)->text(), QString::number(veli));
    QCOMPARE(v->rowCount(), 2);
}

void TestCustomerEditing::startRowFromCustomer()
{
    open({customer(ayse, "AYSE YILMAZ"), customer(ali, "ALI CICEK")});
    toggle();
    CustomerView *v = view();
    // A pending change answered with No: the row still starts, the edit is dropped.
    editCell(v, 1, CCity, QStringLiteral("Rize"));
    v->setCurrentCell(1, CName);
    answerMessageBox(QMessageBox::No);
    QTest::keyClick(v, Qt::Key_F3);
    QVERIFY(!v->isVisible());
    QCOMPARE(window->workingRows().size(), 1);
    QCOMPARE(window->workingRows().first().names.value(0), QByteArray("AYSE YILMAZ"));
    QCOMPARE(window->workingRows().first().ident(), ayse);
    QVERIFY(store->localUser.customers().getCustomer(ayse).city.isEmpty());
    // The view's keys are off again: Ctrl+S is the row table's.
    QVERIFY(!v->edits.pending());
}

void TestCustomerEditing::f2OpensPrefilledForm()
{
    open({customer(ayse, "AYSE YILMAZ", "905321234567", "Ankara")});
    toggle();
    view()->setCurrentCell(0, CName);
    QTest::keyClick(view(), Qt::Key_F3);
    auto *table = window->findChild<TableWidget *>(QStringLiteral("tableWidget"));
    QCOMPARE(table->rowCount(), 1);
    // The new row waits for its amount.
    QCOMPARE(table->currentColumn(), int(ColPrice));
    QCOMPARE(cellText(table, 0, ColName), QStringLiteral("AYSE YILMAZ"));
    // Shown again, the table is laid out on the next turn of the event loop.
    QTRY_VERIFY(table->viewport()->rect().contains(cellRect(table, 0, 1).center()));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      cellRect(table, 0, 1).center());
    QCOMPARE(window->selectedIndices(), (QList<int>{0}));
    QCOMPARE(window->workingRows().first().ident(), ayse);
    QString phone;
    QString city;
    answerDialog<CustomerDialog>(QStringLiteral("customerDialog"), [&](CustomerDialog *dialog) {
        phone = dialog->findChild<QLineEdit *>("phoneEdit")->text();
        city = dialog->findChild<QLineEdit *>("cityEdit")->text();
        retype(dialog->findChild<QLineEdit *>("districtEdit"), QStringLiteral("Çankaya"));
        answerMessageBox(QMessageBox::Yes);
        QTest::mouseClick(dialog->findChild<QPushButton *>("okButton"), Qt::LeftButton);
    });
    QTest::keyClick(table, Qt::Key_F2);
    QCOMPARE(phone, QStringLiteral("532 123 45 67"));
    QCOMPARE(city, QStringLiteral("Ankara"));
    QCOMPARE(message(), QStringLiteral("Müşteri bilgileri kaydedildi."));
    QCOMPARE(store->localUser.customers().getCustomer(ayse).district, QStringLiteral("Çankaya"));

}

void TestCustomerEditing::chosenNameSetsItsNumber()
{
    // Two customers under one name, one under another.
    open({customer(ali, "ALI CICEK"), customer(veli, "ALI CICEK"), customer(ayse, "AYSE YILMAZ")});
    QCOMPARE(window->identitiesOf(QStringLiteral("ALI CICEK")), (QList<qint64>{ali, veli}));
    toggle();
    view()->setCurrentCell(2, CName);   // AYSE YILMAZ
    QTest::keyClick(view(), Qt::Key_F3);
    QCOMPARE(window->workingRows().first().ident(), ayse);

    window->scheduleIdentSelection(0, 0, QStringLiteral("ALI CICEK"));
    QCOMPARE(window->workingRows().first().ident(), ayse);   // not before the next turn
    QTRY_COMPARE(window->workingRows().first().ident(), qint64(0));
    QCOMPARE(window->workingRows().first().names.value(0), QByteArray("ALI CICEK"));
    auto *table = window->findChild<TableWidget *>(QStringLiteral("tableWidget"));
    QCOMPARE(table->currentColumn(), int(ColIdent));
    QCOMPARE(cellText(table, 0, ColName), QStringLiteral("ALI CICEK"));
    QCOMPARE(message(), QStringLiteral("Lütfen listeden kimlik no seçiniz"));

    window->scheduleIdentSelection(0, 0, QStringLiteral("AYSE YILMAZ"));
    QTRY_COMPARE(window->workingRows().first().ident(), ayse);
    QCOMPARE(window->workingRows().first().texts.value(ColIdent), QString::number(ayse));
    // A blank name or a row that is not there changes nothing.
    window->scheduleIdentSelection(0, 0, QStringLiteral("  "));
    window->scheduleIdentSelection(0, 5, QStringLiteral("ALI CICEK"));
    QTest::qWait(50);
    QCOMPARE(window->workingRows().first().ident(), ayse);
}

void TestCustomerEditing::rowKeysStayOffInTheView()
{
    open({customer(ayse, "AYSE YILMAZ")});
    toggle();
    QTest::keyClick(view(), Qt::Key_F3);   // a row for the customer, back in the row table
    QCOMPARE(window->workingRows().size(), 1);
    toggle();
    QVERIFY(view()->isVisible());
    // Ctrl+Shift+Delete clears the row table without asking; the rows are out of sight here.
    QTest::keyClick(view(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window->workingRows().size(), 1);
    QVERIFY(view()->isVisible());
}

QTEST_MAIN(TestCustomerEditing)
#include "tst_customerediting.moc"
