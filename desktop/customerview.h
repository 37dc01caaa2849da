#pragma once

#include "customerdirectory.h"

#include <QTableWidget>

class User;

// The buyer directory as an editable table: cells are edited in place, rows added at the
// top and removed, and everything changed is written in one save. Until then the edits
// live only in the table and its bookkeeping.
class CustomerView : public QTableWidget
{
    Q_OBJECT

public:
    explicit CustomerView(User &user, QWidget *parent = nullptr);

    // Fills the table from the directory, keeping new rows that have no number yet.
    void load();
    // Writes the changed rows and deletes the removed customers; stops at the first
    // refused row with its cell open and says why. Rows written before stay written.
    bool save();
    void addNew();
    void removeCurrent();
    // Shows only the rows a cell of which holds one of the ';'-separated pieces.
    void search(const QString &text);
    // Ends an open cell editor, keeping what was typed.
    void endEdit();
    QStringList rowTexts(int row) const;

    customers::Edits edits;

Q_SIGNALS:
    // A status-bar message of the window's kinds (1 confirmation, 2 warning, 3 error).
    void message(const QString &text, int kind);

private:
    void setRow(int row, const QStringList &texts, bool stored);
    void onItemChanged(QTableWidgetItem *item);
    void onEditorClosed(QWidget *editor);
    void openCell(int row, int column);

    User &user;
};
