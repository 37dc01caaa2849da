// The row table's model without a window: which row of the working set each table row
// shows, the cells' texts and looks, the order a header click gives, and the cell under the
// current cell's editor.

#include "config/columnspec.h"
#include "desktop/rowtablemodel.h"

#include <QFont>
#include <QSignalSpy>
#include <QtTest>

namespace {

Row payment(const QByteArray &date, const QByteArray &name, qint64 price, qint64 ident)
{
    Row row;
    row.date = date;
    row.names = {name};
    row.price = price;
    row.setIdent(ident);
    row.refresh();
    return row;
}

} // namespace

class TestRowTableModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void showsTheShownRows();
    void sort_data();
    void sort();
    void sortCarriesPersistentCells();
    void insertAndRemove();
    void blankCellUnderTheEditor();
    void typedTextIsReported();
    void nameChoices();

private:
    QStringList names() const;

    RowSet set;
    std::unique_ptr<RowTableModel> model;
};

void TestRowTableModel::init()
{
    set = RowSet();
    set.rows = {
        payment("2025-11-04", "AYSE YILMAZ", 123456, 12345678950),   // 1.234,56
        payment("2025-11-03", "MEHMET DEMIR", 99900, 0),             // 999,00
        payment("2025-10-30", "ALI CICEK", 1000000, 10000000146),    // 10.000,00
        payment("2025-11-03", "CAN OZTURK", 99900, 0),               // 999,00 again
        payment("2025-11-05", "GIZLI", 5000, 0),                     // not shown
    };
    set.shownIndices = {0, 1, 2, 3};
    model = std::make_unique<RowTableModel>(set, tableColumns());
    model->reload();
}

QStringList TestRowTableModel::names() const
{
    QStringList result;
    for (int r = 0; r < model->rowCount(); ++r)
        result.append(model->index(r, ColName).data().toString());
    return result;
}

void TestRowTableModel::showsTheShownRows()
{
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->columnCount(), int(ColumnCount));
    QCOMPARE(model->rowIndex(2), 2);
    QCOMPARE(model->rowIndex(4), -1);
    QCOMPARE(model->headerData(ColName, Qt::Horizontal).toString(), QString("Gönderen"));
    QCOMPARE(model->index(0, ColPrice).data().toString(), QString("1.234,56"));
    QCOMPARE(model->index(0, ColIdent).data().toString(), QString("12345678950"));
    QVERIFY(model->index(1, ColIdent).data().toString().isEmpty());
    // Numbers to the right; dates and identity numbers centred in the fixed-pitch font.
    const auto alignment = [this](int column) {
        return Qt::Alignment(model->index(0, column).data(Qt::TextAlignmentRole).toInt());
    };
    QCOMPARE(alignment(ColPrice), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(alignment(ColDate), Qt::AlignCenter);
    QCOMPARE(model->index(0, ColDate).data(Qt::FontRole).value<QFont>(), fixedFont());
    QVERIFY(!model->index(0, ColName).data(Qt::FontRole).isValid());
    // Cells open no editor of their own: only the one the window opens.
    QVERIFY(!(model->flags(model->index(0, ColName)) & Qt::ItemIsEditable));
    model->setEditable(model->index(0, ColName));
    QVERIFY(model->flags(model->index(0, ColName)) & Qt::ItemIsEditable);
    QVERIFY(!(model->flags(model->index(1, ColName)) & Qt::ItemIsEditable));
}

void TestRowTableModel::sort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("names");

    // Amounts by value ("999,00" before "1.234,56"); equal ones keep their order both ways.
    QTest::newRow("amount up") << int(ColPrice) << Qt::AscendingOrder
                               << QStringList{"MEHMET DEMIR", "CAN OZTURK", "AYSE YILMAZ", "ALI CICEK"};
    QTest::newRow("amount down") << int(ColPrice) << Qt::DescendingOrder
                                 << QStringList{"ALI CICEK", "AYSE YILMAZ", "MEHMET DEMIR", "CAN OZTURK"};
    QTest::newRow("date up") << int(ColDate) << Qt::AscendingOrder
                             << QStringList{"ALI CICEK", "MEHMET DEMIR", "CAN OZTURK", "AYSE YILMAZ"};
    QTest::newRow("name up") << int(ColName) << Qt::AscendingOrder
                             << QStringList{"ALI CICEK", "AYSE YILMAZ", "CAN OZTURK", "MEHMET DEMIR"};
    // No number orders before any number.
    QTest::newRow("identity up") << int(ColIdent) << Qt::AscendingOrder
                                 << QStringList{"MEHMET DEMIR", "CAN OZTURK", "ALI CICEK", "AYSE YILMAZ"};
}

void TestRowTableModel::sort()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    model->sort(column, order);
    QTEST(names(), "names");
    // The table's order is its own: the working set and its shown rows stay as they were.
    QCOMPARE(set.shownIndices, QList<int>({0, 1, 2, 3}));
    for (int r = 0; r < model->rowCount(); ++r)
        QCOMPARE(QString::fromLatin1(set.rows.at(model->rowIndex(r)).firstName()), names().at(r));
}

void TestRowTableModel::sortCarriesPersistentCells()
{
    // The current cell and its editor stay with their row.
    const QPersistentModelIndex current = model->index(0, ColPrice);   // AYSE YILMAZ
    model->setBlank(current);
    model->sort(ColPrice, Qt::AscendingOrder);
    QCOMPARE(current.row(), 2);
    QCOMPARE(model->rowIndex(current), 0);
    QCOMPARE(model->blankCell(), QModelIndex(current));
    QVERIFY(model->index(2, ColPrice).data().toString().isEmpty());
    QCOMPARE(model->index(0, ColPrice).data().toString(), QString("999,00"));
}

void TestRowTableModel::insertAndRemove()
{
    const QPersistentModelIndex ali = model->index(2, ColName);
    model->insertShown(0, 4);
    QCOMPARE(model->rowIndex(0), 4);
    QCOMPARE(model->index(0, ColName).data().toString(), QString("GIZLI"));
    QCOMPARE(ali.row(), 3);
    model->removeShown(1);
    QCOMPARE(names(), QStringList({"GIZLI", "MEHMET DEMIR", "ALI CICEK", "CAN OZTURK"}));
    QCOMPARE(ali.row(), 2);
    model->removeShown(9);   // outside the table: nothing
    QCOMPARE(model->rowCount(), 4);
}

void TestRowTableModel::blankCellUnderTheEditor()
{
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->setBlank(model->index(1, ColPrice));
    QVERIFY(model->index(1, ColPrice).data().toString().isEmpty());
    QCOMPARE(model->index(1, ColPrice).data(Qt::EditRole).toString(), QString("999,00"));   // an editor opens on it
    model->setBlank(model->index(0, ColDate));
    QCOMPARE(model->index(1, ColPrice).data().toString(), QString("999,00"));
    QVERIFY(model->index(0, ColDate).data().toString().isEmpty());
    QCOMPARE(changed.size(), 3);   // the new cell, then the old and the new
    model->setBlank(QModelIndex());
    QCOMPARE(model->index(0, ColDate).data().toString(), QString("2025-11-04"));
}

void TestRowTableModel::typedTextIsReported()
{
    QSignalSpy edited(model.get(), &RowTableModel::edited);
    QVERIFY(model->setData(model->index(1, ColName), QStringLiteral("veli kaya")));
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.first().at(1).toString(), QString("veli kaya"));
    // The row takes nothing by itself: the window decides.
    QCOMPARE(set.rows.at(1).firstName(), QByteArray("MEHMET DEMIR"));
    QVERIFY(!model->setData(model->index(1, ColName), QStringLiteral("x"), Qt::DisplayRole));
    QVERIFY(!model->setData(QModelIndex(), QStringLiteral("x")));
}

void TestRowTableModel::nameChoices()
{
    // The name's list: the payer's names, then the statement's other words.
    set.rows[1].names = {"MEHMET DEMIR", "MEHMET DEMİR"};
    set.rows[1].tokens = {"KIRA"};
    QCOMPARE(model->index(1, ColName).data(RowTableModel::ChoicesRole).toStringList(),
             QStringList({"MEHMET DEMIR", "MEHMET DEMİR", "KIRA"}));
    QVERIFY(!model->index(1, ColDate).data(RowTableModel::ChoicesRole).isValid());
}

QTEST_MAIN(TestRowTableModel)
#include "tst_rowtablemodel.moc"
