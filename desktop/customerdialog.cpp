/*
 * A modal form for one customer. setupUI wires every field to onTextChanged, which rebuilds
 * `current` from the form and compares it with `initial`. setCustomerInfo fills the form before it
 * is shown. Typing an identity number the directory knows fills the other fields from it. OK
 * accepts unless the phone is refused, and the caller reads shouldSave and getCustomerInfo to
 * decide what to store.
 */
#include "customerdialog.h"

#include "customerdirectory.h"

#include "config/user.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CustomerDialog::CustomerDialog(User &user, QWidget *parent) : QDialog(parent), user(user)
{
    setupUI();
    setWindowTitle(QStringLiteral("Müşteri Bilgileri"));
    setModal(true);
    setFixedSize(320, 380);
}

void CustomerDialog::setupUI()
{
    setObjectName(QStringLiteral("customerDialog"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 15, 15, 15);
    outer->setSpacing(15);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer->addLayout(form);

    auto line = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumHeight(26);
        edit->setTextMargins(6, 0, 0, 0);
        return edit;
    };
    auto label = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setMinimumWidth(80);
        return l;
    };
    identEdit = line("identEdit");
    nameEdit = line("nameEdit");
    phoneEdit = line("phoneEdit");
    // The leading 5 is a literal of the mask. The digit slots are grouped 3-3-2-2, the shape
    // groupedPhone produces, so setPhone's text fits the mask.
    phoneEdit->setInputMask(QStringLiteral("500 000 00 00;_"));
    phoneEdit->setPlaceholderText(QStringLiteral("5__ ___ __ __"));
    cityEdit = line("cityEdit");
    districtEdit = line("districtEdit");
    taxOfficeEdit = line("taxOfficeEdit");
    addressEdit = new QPlainTextEdit(this);
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    addressEdit->setMaximumHeight(60);
    addressEdit->setTabChangesFocus(true);
    form->addRow(label(QStringLiteral("Kimlik No:")), identEdit);
    form->addRow(label(QStringLiteral("Ad Soyad:")), nameEdit);
    form->addRow(label(QStringLiteral("Telefon:")), phoneEdit);
    form->addRow(label(QStringLiteral("Şehir:")), cityEdit);
    form->addRow(label(QStringLiteral("İlçe:")), districtEdit);
    form->addRow(label(QStringLiteral("Vergi Dairesi:")), taxOfficeEdit);
    QLabel *addressLabel = label(QStringLiteral("Adres:"));
    addressLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->addRow(addressLabel, addressEdit);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton = new QPushButton(QStringLiteral("Kaydet"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("İptal"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    outer->addLayout(buttons);

    QWidget *order[] = {identEdit, nameEdit, phoneEdit, cityEdit, districtEdit, taxOfficeEdit, addressEdit,
                        okButton, cancelButton};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // This is connected before the loop below, so on an identity edit Qt runs the lookup first and
    // onTextChanged then reads the possibly refilled fields.
    connect(identEdit, &QLineEdit::textChanged, this, &CustomerDialog::onIdentTextChanged);
    for (QLineEdit *edit : {identEdit, nameEdit, phoneEdit, cityEdit, districtEdit, taxOfficeEdit})
        connect(edit, &QLineEdit::textChanged, this, &CustomerDialog::onTextChanged);
    connect(addressEdit, &QPlainTextEdit::textChanged, this, &CustomerDialog::onTextChanged);
    connect(okButton, &QPushButton::clicked, this, &CustomerDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &CustomerDialog::onCancelClicked);
}

void CustomerDialog::setPhone(const QString &phone)
{
    const QString grouped = customers::groupedPhone(phone);
    // groupedPhone is empty for anything that is not a valid mobile number, and such a value
    // clears the field instead of being forced into the mask.
    if (grouped.isEmpty())
        phoneEdit->clear();
    else
        phoneEdit->setText(grouped);
}

void CustomerDialog::setCustomerInfo(const CustomerInfo &info, bool fresh)
{
    // The setText calls below fire onTextChanged and, for the identity field, onIdentTextChanged.
    // That lookup may pull a directory record, but the fields set after it overwrite it with
    // info's own values.
    initial = current = info;
    changed = saveRequested = false;
    isNew = fresh;
    identEdit->setText(info.ident > 0 ? QString::number(info.ident) : QString());
    nameEdit->setText(info.name);
    cityEdit->setText(info.city);
    districtEdit->setText(info.district);
    taxOfficeEdit->setText(info.taxoffice);
    addressEdit->setPlainText(info.address);
    setPhone(info.phone);
    // Filling the form is no change of it.
    current = info;
    changed = false;
}

void CustomerDialog::onIdentTextChanged(const QString &text)
{
    // toLongLong yields 0 for empty or non-numeric text and isValidIdent refuses 0, so such text
    // never starts a lookup.
    const qint64 n = text.trimmed().toLongLong();
    if (!customers::isValidIdent(n))
        return;
    const CustomerInfo found = user.customers().getCustomer(n);
    // A zero number in the result means nothing is stored under it; the form then stays as typed.
    if (found.ident != 0)
        fillFormFromCustomer(found);
}

void CustomerDialog::fillFormFromCustomer(const CustomerInfo &info)
{
    // The identity field stays unblocked because it is the one being typed. The other fields are
    // blocked so filling them fires no onTextChanged each; the onTextChanged connected to the
    // identity field still runs after this and recomputes `current` and `changed` from the filled
    // form.
    QWidget *others[] = {nameEdit, phoneEdit, cityEdit, districtEdit, taxOfficeEdit, addressEdit};
    for (QWidget *w : others)
        w->blockSignals(true);
    nameEdit->setText(info.name);
    cityEdit->setText(info.city);
    districtEdit->setText(info.district);
    taxOfficeEdit->setText(info.taxoffice);
    addressEdit->setPlainText(info.address);
    setPhone(info.phone);
    for (QWidget *w : others)
        w->blockSignals(false);
    current = info;
}

void CustomerDialog::onTextChanged()
{
    current.ident = identEdit->text().trimmed().toLongLong();
    current.name = nameEdit->text().trimmed();
    current.city = cityEdit->text();
    current.district = districtEdit->text();
    current.taxoffice = taxOfficeEdit->text();
    // Country has no field. It is fixed and is left out of the change test below.
    current.country = QStringLiteral("Türkiye");
    current.address = addressEdit->toPlainText();
    // A field reading 532 123 45 67 gives 5321234567. initial's phone is normalised the same way,
    // so a stored number in another notation is no change.
    current.phone = customers::normalizePhone(phoneEdit->text());
    changed = current.ident != initial.ident || current.name != initial.name || current.city != initial.city
              || current.district != initial.district || current.taxoffice != initial.taxoffice
              || current.address != initial.address
              || current.phone != customers::normalizePhone(initial.phone);
}

void CustomerDialog::onOkClicked()
{
    onTextChanged();
    QString digits = phoneEdit->text();
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    // Only a full ten digits that normalizePhone rejects are refused. With fewer digits the check
    // passes, and current.phone is empty because normalizePhone rejects them too.
    if (digits.size() == 10 && customers::normalizePhone(digits).isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Hata"), QStringLiteral("Geçersiz telefon numarası."));
        phoneEdit->setFocus();
        return;
    }
    // An unchanged existing customer closes with nothing to save. A new one is always asked about,
    // even when untouched.
    if (!changed && !isNew) {
        saveRequested = false;
        accept();
        return;
    }
    const QString title = isNew ? QStringLiteral("Yeni Müşteri") : QStringLiteral("Değişiklikler");
    const QString text = isNew ? QStringLiteral("Bu kullanıcıyı kaydetmek istediğinize emin misiniz?")
                               : QStringLiteral("Kullanıcı bilgilerinde değişiklik yaptınız. Kaydetmek ister misiniz?");
    // Answering No still accepts the dialog; only shouldSave tells the caller not to store.
    saveRequested = QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    accept();
}

void CustomerDialog::onCancelClicked()
{
    reject();
}

void CustomerDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the first empty text field in this order, then to the phone if it is no valid
    // number, and otherwise to the identity field.
    QLineEdit *order[] = {identEdit, nameEdit, cityEdit, districtEdit, taxOfficeEdit};
    for (QLineEdit *edit : order) {
        if (edit->text().trimmed().isEmpty()) {
            edit->setFocus();
            return;
        }
    }
    if (customers::normalizePhone(phoneEdit->text()).isEmpty()) {
        phoneEdit->setFocus();
        return;
    }
    identEdit->setFocus();
}
