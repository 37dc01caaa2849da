#pragma once

// The live editor of the table's current cell. Only that cell carries a widget; every other
// cell shows its text. The editors take no keyboard focus of their own: the window's event
// filter decides which keys reach them. One delegate per kind of cell makes them.

#include "tablewidget.h"

#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QPersistentModelIndex>
#include <QSpinBox>
#include <QStyledItemDelegate>

#include <functional>

// The single step of an amount spin box at this value: 1 below 50, then a twentieth or a
// hundredth of the next power of ten (75 → 5, 120 → 10, 600 → 50, 2500 → 100, 9000 → 500).
double amountStep(double value);
// A number as the table shows it ("1.234,56"); anything unreadable is 0.
double turkishNumber(const QString &text);

// What the editors share: the cell they edit and the filter that sees their events.
template <class T>
class ItemWidget : public T
{
public:
    ItemWidget(QObject *filter, const QModelIndex &cell) : T(nullptr), cell(cell)
    {
        T::setLocale(QLocale::c());
        T::setFocusPolicy(Qt::NoFocus);
        T::installEventFilter(filter);
    }

    QPersistentModelIndex cell;   // follows its row through sorts; invalid once the row left
};

// A choice list; an editable one shows its text in a read-only line: the text itself is
// typed in the delegate's editor.
class ComboBox : public ItemWidget<QComboBox>
{
    Q_OBJECT

public:
    ComboBox(QObject *filter, const QModelIndex &cell, bool editable);
};

// A money or quantity spin box in the Turkish notation. Steps reach the window as a
// direction (stepEvent), typed values as a value (valueChanged).
class RealSpinBox : public ItemWidget<QDoubleSpinBox>
{
    Q_OBJECT

public:
    RealSpinBox(QObject *filter, const QModelIndex &cell, bool editable);
    void stepBy(int steps) override;
    const bool editable;

Q_SIGNALS:
    void stepEvent(int steps);
};

class IntSpinBox : public ItemWidget<QSpinBox>
{
    Q_OBJECT

public:
    IntSpinBox(QObject *filter, const QModelIndex &cell);
    void stepBy(int steps) override;

Q_SIGNALS:
    void stepEvent(int steps);
};

// A read-only text; editing goes through the table's delegate.
class LineEdit : public ItemWidget<QLineEdit>
{
    Q_OBJECT

public:
    LineEdit(QObject *filter, const QModelIndex &cell);
};

// The cell's editor of each kind: its present one (`existing`) while it is of that kind,
// otherwise one made anew (the old widget belongs to the table, which deletes it when it is
// replaced). The fill runs with the editor's signals blocked.
ComboBox *comboEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, const QStringList &entries,
                      int index, bool editable);
RealSpinBox *realEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, double value, bool editable);
IntSpinBox *intEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, int value);
LineEdit *lineEditor(QWidget *existing, const QModelIndex &cell, QObject *filter, const QString &text);

// Customer names offered while a payer's name is typed; the typed text is compared in the
// directory's normal form (upper-case, Turkish letters folded).
class NormalizedCompleter : public QCompleter
{
    Q_OBJECT

public:
    using QCompleter::QCompleter;
    QStringList splitPath(const QString &path) const override;
};

// The delegate of one kind of cell. It makes and fills the current cell's editor widget from
// the cell (`editorFor`: the cell's present widget while it is of this kind, or a new one),
// and opens the text editor over the cell as the table's delegate does. What a person does in
// the widget comes back as `chosen` (an entry of a list), `stepped` (a step up or down, with
// the value before it) and `typed` (a typed value); amounts are in hundredths. The window wires
// them once for every cell of the kind.
class CellDelegate : public ItemDelegate
{
    Q_OBJECT

public:
    CellDelegate(TableWidget *table, QObject *filter) : ItemDelegate(table), filter(filter) {}
    virtual QWidget *editorFor(QWidget *existing, const QModelIndex &cell) = 0;

Q_SIGNALS:
    void chosen(const QModelIndex &cell, int index, const QString &text);
    void stepped(const QModelIndex &cell, int steps, qint64 value);
    void typed(const QModelIndex &cell, qint64 value);

protected:
    QObject *const filter;   // sees the widgets' events: the window's keyboard scheme
};

// A read-only line: dates, identity numbers, and every cell of a row saved as a draft.
class LineDelegate : public CellDelegate
{
    Q_OBJECT

public:
    using CellDelegate::CellDelegate;
    QWidget *editorFor(QWidget *existing, const QModelIndex &cell) override;
};

// The identity number: a read-only line; when the customer directory holds several numbers
// under the row's name and the row has none yet, they are offered in a menu over the cell,
// and the one taken comes back as `chosen` with the number as its text.
class IdentityDelegate : public LineDelegate
{
    Q_OBJECT

public:
    using Directory = std::function<QList<qint64>(const QString &name)>;
    IdentityDelegate(TableWidget *table, QObject *filter, Directory identitiesOf);
    QWidget *editorFor(QWidget *existing, const QModelIndex &cell) override;

private:
    void offer(const QModelIndex &cell, QList<qint64> idents);

    const Directory identitiesOf;
};

// The payer's name: a list of the names and the statement's other words when there are
// several, else a line; its text editor completes customer names.
class NamesDelegate : public LineDelegate
{
    Q_OBJECT

public:
    NamesDelegate(TableWidget *table, QObject *filter, QCompleter *completer);
    QWidget *editorFor(QWidget *existing, const QModelIndex &cell) override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QCompleter *completer;
};

// The row's products, one chosen.
class ProductsDelegate : public CellDelegate
{
    Q_OBJECT

public:
    using CellDelegate::CellDelegate;
    QWidget *editorFor(QWidget *existing, const QModelIndex &cell) override;
};

class IntSpinDelegate : public CellDelegate
{
    Q_OBJECT

public:
    using CellDelegate::CellDelegate;
    QWidget *editorFor(QWidget *existing, const QModelIndex &cell) override;
};

// Money and quantities; a read-only one only steps.
class RealSpinDelegate : public CellDelegate
{
    Q_OBJECT

public:
    RealSpinDelegate(TableWidget *table, QObject *filter, bool editable)
        : CellDelegate(table, filter), editable(editable)
    {
    }
    QWidget *editorFor(QWidget *existing, const QModelIndex &cell) override;

private:
    const bool editable;
};
