#pragma once

#include "pricing/party.h"

#include <QDialog>

class User;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// One buyer in a small form: opened with the selected payment row's number and name, it
// fills itself from the directory and asks before the caller saves the changes.
class CustomerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CustomerDialog(User &user, QWidget *parent = nullptr);

    void setCustomerInfo(const CustomerInfo &info, bool isNew);
    CustomerInfo getCustomerInfo() const { return current; }
    bool hasChanges() const { return changed; }
    bool shouldSave() const { return saveRequested; }

protected:
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onIdentTextChanged(const QString &text);
    void onTextChanged();
    void onOkClicked();
    void onCancelClicked();

private:
    void setupUI();
    void fillFormFromCustomer(const CustomerInfo &info);
    void setPhone(const QString &phone);

    User &user;
    CustomerInfo initial;
    CustomerInfo current;
    bool changed = false;
    bool saveRequested = false;
    bool isNew = false;
    QLineEdit *identEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *phoneEdit = nullptr;
    QLineEdit *cityEdit = nullptr;
    QLineEdit *districtEdit = nullptr;
    QLineEdit *taxOfficeEdit = nullptr;
    QPlainTextEdit *addressEdit = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
