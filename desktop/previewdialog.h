#pragma once

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

class Invoicing;
class QStatusBar;
class Row;

namespace Ui {
class PreviewDialog;
}

// The invoices of some rows, one page each, with the buttons that save the shown one as a
// draft, delete its draft or issue it. Left and Right turn the pages; Delete deletes a draft.
class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    PreviewDialog(Invoicing &invoicing, QList<Row> &rows, QList<int> pages, int first, QWidget *parent);
    ~PreviewDialog() override;

    QStatusBar *statusBar() const;
    int page() const { return current; }
    int pageCount() const { return int(pages.size()); }
    bool deleteMode() const { return deleting; }
    // Shows the page p, with the row's status message when asked.
    void showPage(int p, bool withStatus);

    // Shows a row's status text in the dialog's bar (the window's routine).
    std::function<void(const Row &)> rowStatus;
    // Messages of the dialog's own (text, StatusMessageType).
    std::function<void(const QString &, int)> notify;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void turn(int direction);
    void deleteDraft();
    void onDraftClicked();
    void onIssueClicked();
    void setDeleteMode(bool on);

    std::unique_ptr<Ui::PreviewDialog> ui;
    Invoicing &invoicing;
    QList<Row> &rows;
    QList<int> pages;
    int current = 0;
    bool deleting = false;
    bool sized = false;
};
