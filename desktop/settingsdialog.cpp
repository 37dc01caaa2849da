/*
 * A settings dialog that edits copies of the config's word lists, carat lines, company fields,
 * application options and labour limits. The constructor fills each tab. Word-list edits go to
 * workingWords for the current category and are folded into the fields copy when the category
 * changes or the dialog is accepted. Carat lines live in the carats copy; each table row maps back
 * to it through the position stored in the name item's UserRole. Removing a carat line and
 * restoring carat defaults write to the store at once. accept() checks the account first, applies
 * every tab to localUser and config->fields, saves, and puts the earlier state back when a save
 * fails.
 */
#include "settingsdialog.h"
#include "busydialog.h"
#include "ui_settingsdialog.h"

#include "settingsmodel.h"
#include "theme.h"

#include "config/caratstore.h"
#include "config/config.h"
#include "invoice/integration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>

namespace {

// Shift, Control and Alt together reach the defaults of the word lists.
bool allThreeHeld()
{
    // The modifiers must match exactly: holding Meta as well makes this false.
    return QGuiApplication::keyboardModifiers() == (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

} // namespace

// fields is copied from the config, so word-list edits stay local until accept assigns them back.
SettingsDialog::SettingsDialog(Config *config, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::SettingsDialog>()), fields(config->fields), config(config)
{
    ui->setupUi(this);
    // A transparent 1×1 pixmap used as the window icon, so no visible icon is drawn.
    QPixmap blank(1, 1);
    blank.fill(Qt::transparent);
    setWindowIcon(QIcon(blank));
    setWindowFlags((windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint))
                   | Qt::CustomizeWindowHint);
    ui->tabWidget->setCurrentIndex(0);
    // Every tab title whole: the dialog is as wide as its tabs need, never scroll arrows.
    ui->tabWidget->tabBar()->setUsesScrollButtons(false);
    ui->tabWidget->tabBar()->setElideMode(Qt::ElideNone);

    {
        // Signals are blocked while the combo fills. Otherwise the index change would call
        // switchTo, which would save the still-empty workingWords over the first category's words.
        const QSignalBlocker block(ui->categoryComboBox);
        for (const FieldWordList &field : fields)
            ui->categoryComboBox->addItem(field.title);
        ui->categoryComboBox->setCurrentIndex(0);
    }

    User &user = config->localUser;
    loadFieldSettings();
    ui->userNameLineEdit->setText(user.name);
    ui->passwordLineEdit->setText(user.pass);
    loadCompanySettings();
    setupCaratSettingsUI();
    loadAppSettings();
    loadLaborSettings();
    // This step must run after loadLaborSettings, because the limits are derived from the values
    // already in the spin boxes.
    setupLaborSettingsLimits();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::advancedMode(bool on)
{
    // The last tab is the one shown or hidden by advanced mode.
    ui->tabWidget->setTabVisible(ui->tabWidget->count() - 1, on);
}

FieldWordLists SettingsDialog::getFieldSettings()
{
    // Pending edits to the current category are folded in before the copy is returned.
    saveFieldSettings();
    return fields;
}

// ---- word lists ----

void SettingsDialog::loadFieldSettings()
{
    const FieldWordList &field = fields.at(category);
    ui->lineEdit->clear();
    ui->lineEdit->setPlaceholderText(field.placeholder);
    ui->descriptionLabel->setText(field.description);
    // workingWords holds edits for the shown category only; the other categories keep theirs in
    // fields.
    workingWords = field.words;
    showFieldSettings();
}

void SettingsDialog::showFieldSettings()
{
    showWords(workingWords);
}

void SettingsDialog::showWords(const QList<QByteArray> &words)
{
    ui->listWidget->clear();
    for (const QByteArray &word : words)
        ui->listWidget->addItem(QString::fromUtf8(word));
}

void SettingsDialog::saveFieldSettings()
{
    fields[category].words = workingWords;
}

void SettingsDialog::switchTo(FilterCategory next)
{
    // An out-of-range index, such as -1 from a cleared combo, is ignored.
    if (next < 0 || next >= FilterCategoryCount)
        return;
    // The old category is saved before switching, so its edits are not lost.
    saveFieldSettings();
    category = next;
    loadFieldSettings();
}

void SettingsDialog::on_categoryComboBox_currentIndexChanged(int index)
{
    switchTo(FilterCategory(index));
}

void SettingsDialog::on_lineEdit_textChanged(const QString &text)
{
    // Filtering only changes what is listed; workingWords is left as it is.
    showWords(settings::matchingWords(workingWords, text));
}

void SettingsDialog::on_addButton_clicked()
{
    switch (settings::addWord(workingWords, ui->lineEdit->text())) {
    case settings::WordAdd::Empty:
        return;
    case settings::WordAdd::Duplicate:
        QMessageBox::information(this, QStringLiteral("Bilgi"), QStringLiteral("Bu kelime zaten listede mevcut."));
        return;
    case settings::WordAdd::Added:
        ui->lineEdit->clear();
        showFieldSettings();
        return;
    }
}

void SettingsDialog::on_removeButton_clicked()
{
    int row = ui->listWidget->currentRow();
    const QList<QListWidgetItem *> selected = ui->listWidget->selectedItems();
    // Each selected item removes every equal word from workingWords. The last removed row is
    // selected again, clamped to the new count: removing row 4 of 5 selects row 3.
    for (QListWidgetItem *item : selected) {
        const QString text = item->text();
        workingWords.removeIf([&text](const QByteArray &word) { return QString::fromLatin1(word) == text; });
        row = ui->listWidget->row(item);
        delete item;
    }
    if (ui->listWidget->count() > 0)
        ui->listWidget->setCurrentRow(qMin(row, ui->listWidget->count() - 1));
}

void SettingsDialog::on_resetButton_clicked()
{
    // With all three keys held, every category gets its defaults; the shown category is reset in
    // either case.
    if (allThreeHeld()) {
        for (FieldWordList &field : fields)
            field.words = field.defaults;
    }
    // The shown category is reset through workingWords, because saveFieldSettings later writes
    // workingWords over fields[category].
    workingWords = fields.at(category).defaults;
    showFieldSettings();
    ui->lineEdit->clear();
}

void SettingsDialog::on_clearButton_clicked()
{
    // With all three keys held, every category is emptied, not just the shown one.
    if (allThreeHeld()) {
        for (FieldWordList &field : fields)
            field.words.clear();
    }
    workingWords.clear();
    ui->listWidget->clear();
    ui->lineEdit->clear();
}

void SettingsDialog::updateFieldSettings()
{
    // Defaults are not replaced while any list is empty.
    if (!settings::allListsFilled(fields)) {
        QMessageBox::warning(this, QStringLiteral("Varsayılan Ayarları Güncelleme Hatası"),
                             QStringLiteral("Mevcut ayarlarınızda veri içermeyen bölümler var!"));
        return;
    }
    if (QMessageBox::question(this, QStringLiteral("Varsayılan Ayarları Güncelle"),
                              QStringLiteral("Mevcut ayarları veritabanındaki varsayılan ayarlar olarak kaydetmek "
                                             "istediğinizden emin misiniz?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Only the dialog's copy changes here; accept persists it by assigning fields to the config.
    for (FieldWordList &field : fields)
        field.defaults = field.words;
}

// ---- carat lines ----

int SettingsDialog::caratPosition(int index) const
{
    // Index 0 never matches, so 0 (a new line) always gives -1.
    for (int i = 0; i < carats.size(); ++i) {
        if (index != 0 && carats.at(i).index == index)
            return i;
    }
    return -1;
}

void SettingsDialog::setupCaratSettingsUI()
{
    caratTable = ui->caratTable;
    carats = config->localUser.carats;
    auto *defaults = new QPushButton(QStringLiteral("Varsayılanları Yükle"), this);
    defaults->setObjectName(QStringLiteral("caratDefaultsButton"));
    ui->caratButtonLayout->insertWidget(1, defaults);
    connect(defaults, &QPushButton::clicked, this, &SettingsDialog::restoreCaratDefaults);
    QHeaderView *header = caratTable->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    caratTable->setColumnWidth(2, 56);
    caratTable->setColumnWidth(3, 100);
    caratTable->verticalHeader()->hide();
    ui->caratRemoveButton->setEnabled(false);
    // Remove is enabled only for a row that maps to an existing line that is not required.
    connect(caratTable, &QTableWidget::currentCellChanged, this, [this](int row) {
        const QTableWidgetItem *item = row >= 0 ? caratTable->item(row, 1) : nullptr;
        const int at = item ? item->data(Qt::UserRole).toInt() : -1;
        ui->caratRemoveButton->setEnabled(at >= 0 && at < carats.size() && !carats.at(at).required);
    });
    refreshCaratTable();
}

void SettingsDialog::refreshCaratTable()
{
    // Signals are blocked so currentCellChanged does not fire for half-built rows.
    const QSignalBlocker block(caratTable);
    caratTable->setRowCount(0);
    // The row order comes from caratTableOrder and differs from positions in carats, hence the
    // position kept in UserRole.
    const QList<int> order = settings::caratTableOrder(carats);
    caratTable->setRowCount(int(order.size()));
    for (int row = 0; row < order.size(); ++row) {
        const int at = order.at(row);
        const CaratConfig &line = carats.at(at);

        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(4, 0, 0, 0);
        auto *check = new QCheckBox(holder);
        check->setChecked(line.enabled);
        check->setEnabled(!line.required);
        layout->addWidget(check);
        caratTable->setCellWidget(row, 0, holder);
        // The lambda captures the position in carats, not the row. The bounds check guards against
        // a list that has shrunk since.
        connect(check, &QCheckBox::toggled, this, [this, at](bool on) {
            if (at >= carats.size() || carats.at(at).required)
                return;
            carats[at].enabled = on;
            if (!on)
                carats[at].minperc = 0;
            // The line moves to its group; the table is rebuilt after this signal.
            QMetaObject::invokeMethod(this, &SettingsDialog::refreshCaratTable, Qt::QueuedConnection);
        });

        auto *name = new QTableWidgetItem(line.cname);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        name->setData(Qt::UserRole, at);
        caratTable->setItem(row, 1, name);
        // A carat of 0 shows an empty cell rather than "0K".
        auto *carat = new QTableWidgetItem(line.carat == 0 ? QString() : QStringLiteral("%1K").arg(line.carat));
        carat->setFlags(carat->flags() & ~Qt::ItemIsEditable);
        caratTable->setItem(row, 2, carat);

        auto *perc = new QSpinBox;
        perc->setRange(0, 100);
        perc->setSingleStep(5);
        perc->setSuffix(QStringLiteral(" %"));
        perc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        perc->setMinimumWidth(80);
        perc->setValue(line.minperc);
        perc->setEnabled(line.enabled);
        caratTable->setCellWidget(row, 3, perc);
        connect(perc, &QSpinBox::valueChanged, this, [this, at](int value) {
            if (at >= carats.size())
                return;
            // Each change retightens the ranges of all rows, since one line's percent limits the
            // others.
            carats[at].minperc = quint8(value);
            setCaratPercLimits();
        });
    }
    setCaratPercLimits();
}

void SettingsDialog::setCaratPercLimits()
{
    for (int row = 0; row < caratTable->rowCount(); ++row) {
        const QTableWidgetItem *item = caratTable->item(row, 1);
        auto *perc = qobject_cast<QSpinBox *>(caratTable->cellWidget(row, 3));
        if (!item || !perc)
            continue;
        // Signals are blocked so that setRange clamping a value does not emit valueChanged and
        // re-enter this method.
        const QSignalBlocker block(perc);
        perc->setRange(0, settings::caratPercMax(carats, item->data(Qt::UserRole).toInt()));
    }
}

void SettingsDialog::restoreCaratDefaults()
{
    if (QMessageBox::question(this, QStringLiteral("Varsayılan Karat Ayarları"),
                              QStringLiteral("Karat ayarları conf.db içindeki varsayılan değerlere döndürülsün mü?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The defaults are written to the store immediately; on failure the dialog keeps its current
    // lines.
    if (!config->restoreUserCaratDefaults(config->localUser.uid)) {
        QMessageBox::critical(this, QStringLiteral("Hata"), QStringLiteral("Varsayılan karat ayarları yüklenemedi."));
        return;
    }
    // Reloading from localUser discards any unsaved carat edits in the dialog.
    carats = config->localUser.carats;
    refreshCaratTable();
}

void SettingsDialog::on_caratRemoveButton_clicked()
{
    const QTableWidgetItem *item = caratTable->currentRow() >= 0 ? caratTable->item(caratTable->currentRow(), 1) : nullptr;
    const int at = item ? item->data(Qt::UserRole).toInt() : -1;
    if (at < 0 || at >= carats.size() || carats.at(at).required)
        return;
    // The row is deleted from the store at once. Reloading then replaces other unsaved carat edits
    // with the stored lines.
    if (!CaratStore(config->store).deleteCaratRow(carats.at(at).index, config->localUser.uid))
        return;
    config->localUser.refreshUserCaratSettings();
    carats = config->localUser.carats;
    refreshCaratTable();
}

void SettingsDialog::on_caratAddButton_clicked()
{
    // Index 0 opens the form for a new line.
    showCaratForm(0);
}

void SettingsDialog::on_caratEditButton_clicked()
{
    const QTableWidgetItem *item = caratTable->currentRow() >= 0 ? caratTable->item(caratTable->currentRow(), 1) : nullptr;
    const int at = item ? item->data(Qt::UserRole).toInt() : -1;
    if (at >= 0 && at < carats.size())
        showCaratForm(carats.at(at).index);
}

bool SettingsDialog::showCaratForm(int index)
{
    // A nonzero index with no matching line returns false without showing the form.
    const int at = caratPosition(index);
    if (index != 0 && at < 0)
        return false;
    QDialog form(this);
    form.setObjectName(QStringLiteral("caratForm"));
    form.setWindowTitle(index != 0 ? QStringLiteral("Karat düzenle") : QStringLiteral("Yeni karat ekle"));
    form.setMinimumWidth(320);
    auto *outer = new QVBoxLayout(&form);
    auto *grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 90);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    outer->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);

    auto addRow = [grid](int row, const QString &text, QWidget *field) {
        auto *label = new QLabel(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
    };
    auto *caratCombo = new QComboBox;
    caratCombo->setObjectName(QStringLiteral("caratCombo"));
    // Only carats that have a fineness are offered; each item's data is the carat number.
    for (int carat : CaratStore(config->store).getMilyemCarats())
        caratCombo->addItem(QStringLiteral("%1K").arg(carat), carat);
    auto *typeCombo = new QComboBox;
    typeCombo->setObjectName(QStringLiteral("typeCombo"));
    typeCombo->addItem(QStringLiteral("Adet"), 0);
    typeCombo->addItem(QStringLiteral("Gram"), 1);
    auto *cnameEdit = new QLineEdit;
    cnameEdit->setObjectName(QStringLiteral("cnameEdit"));
    auto *pnameEdit = new QLineEdit;
    pnameEdit->setObjectName(QStringLiteral("pnameEdit"));
    auto *lnameEdit = new QLineEdit;
    lnameEdit->setObjectName(QStringLiteral("lnameEdit"));
    auto *weight = new QWidget;
    auto *weightLayout = new QHBoxLayout(weight);
    weightLayout->setContentsMargins(0, 0, 0, 0);
    auto *numSpin = new QSpinBox;
    numSpin->setObjectName(QStringLiteral("numSpin"));
    auto *slash = new QLabel(QStringLiteral("/"));
    auto *denSpin = new QSpinBox;
    denSpin->setObjectName(QStringLiteral("denSpin"));
    for (QSpinBox *spin : {numSpin, denSpin})
        spin->setRange(1, 9999);
    weightLayout->addWidget(numSpin);
    weightLayout->addWidget(slash);
    weightLayout->addWidget(denSpin);
    addRow(0, QStringLiteral("Karat:"), caratCombo);
    addRow(1, QStringLiteral("Tür:"), typeCombo);
    addRow(2, QStringLiteral("Ayar adı:"), cnameEdit);
    addRow(3, QStringLiteral("Ürün adı:"), pnameEdit);
    addRow(4, QStringLiteral("İşçilik adı:"), lnameEdit);
    addRow(5, QStringLiteral("Gramaj:"), weight);

    // Gram type (1) pins the weight to the numerator minimum over 1 and disables it; count type
    // restores the 1–9999 ranges and enables it.
    auto applyType = [=] {
        const bool grams = typeCombo->currentData().toInt() == 1;
        if (grams) {
            numSpin->setValue(numSpin->minimum());
            denSpin->setValue(1);
        } else {
            numSpin->setRange(1, 9999);
            denSpin->setRange(1, 9999);
        }
        for (QWidget *w : std::initializer_list<QWidget *>{numSpin, slash, denSpin})
            w->setEnabled(!grams);
    };
    // The connection is tied to the form, so it ends when the stack-allocated form is destroyed.
    connect(typeCombo, &QComboBox::currentIndexChanged, &form, applyType);

    if (at >= 0) {
        const CaratConfig &line = carats.at(at);
        int found = caratCombo->findData(line.carat);
        // A carat missing from the list gets its own entry ("—" for 0) so the current value shows.
        // Values of 0 or less are still refused when the form is saved.
        if (found < 0 && line.carat >= 0) {
            caratCombo->addItem(line.carat == 0 ? QStringLiteral("—") : QStringLiteral("%1K").arg(line.carat),
                                line.carat);
            found = caratCombo->count() - 1;
        }
        caratCombo->setCurrentIndex(found);
        {
            // The signal is blocked so applyType does not reset the spin boxes before the stored
            // ratio is loaded.
            const QSignalBlocker block(typeCombo);
            typeCombo->setCurrentIndex(typeCombo->findData(int(line.ctype)));
        }
        cnameEdit->setText(line.cname);
        pnameEdit->setText(line.pname);
        lnameEdit->setText(line.lname);
        numSpin->setValue(int(line.cf.num));
        denSpin->setValue(int(line.cf.den));
        // Required lines keep their type.
        typeCombo->setEnabled(!line.required);
    }
    // Called once so the enable state matches the loaded type.
    applyType();

    // A line needs a carat with a known fineness and a name to be listed under.
    while (form.exec() == QDialog::Accepted) {
        if (caratCombo->currentData().toInt() <= 0) {
            QMessageBox::warning(&form, QStringLiteral("Hata"), QStringLiteral("Lütfen bir karat seçiniz."));
            continue;
        }
        if (cnameEdit->text().trimmed().isEmpty()) {
            QMessageBox::warning(&form, QStringLiteral("Hata"), QStringLiteral("Ayar adı boş olamaz."));
            cnameEdit->setFocus();
            continue;
        }
        CaratConfig edited;
        edited.carat = caratCombo->currentData().toInt();
        edited.ctype = quint8(typeCombo->currentData().toInt());
        edited.cname = cnameEdit->text().trimmed();
        edited.pname = pnameEdit->text().trimmed();
        edited.lname = lnameEdit->text().trimmed();
        // Gram lines store a 0/1 ratio; count lines store the entered ratio with a denominator of
        // at least 1.
        edited.cf = edited.ctype == 1 ? Ratio(0, 1) : Ratio(numSpin->value(), qMax(denSpin->value(), 1));
        // Editing copies only the form's fields; index, enabled, minperc and required stay as they
        // were.
        if (at >= 0) {
            CaratConfig &line = carats[at];
            line.cname = edited.cname;
            line.pname = edited.pname;
            line.lname = edited.lname;
            line.carat = edited.carat;
            line.cf = edited.cf;
            line.ctype = edited.ctype;
        } else {
            // A new line takes the next index after the largest, starts enabled, and is added to
            // the list.
            edited.index = qint8(carats.maxIndex() + 1);
            edited.enabled = true;
            carats.append(edited);
            carats.pad();
        }
        refreshCaratTable();
        return true;
    }
    return false;
}

// ---- account, company, app, labour ----

bool SettingsDialog::saveUserSettings(bool check)
{
    User &user = config->localUser;
    // The old values are kept so a failed connection check can put them back.
    const QString oldName = user.name;
    const QString oldPass = user.pass;
    const IntegratorType oldType = user.integratorType;
    user.name = ui->userNameLineEdit->text().trimmed();
    user.pass = ui->passwordLineEdit->text().trimmed();
    // A name change clears the stored server token before the check; restoring the old name below
    // does not bring the token back.
    if (user.name != oldName)
        config->setServerToken(QString());   // the link belonged to the old account
    const QVariant data = ui->integratorComboBox->currentData();
    if (data.isValid())
        user.integrator(IntegratorType(data.toInt()));
    // Unchanged credentials and integrator are accepted without a connection check.
    if (user.name == oldName && user.pass == oldPass && user.integratorType == oldType)
        return true;
    // Incomplete credentials are accepted with the password cleared and no check.
    if (!user.ready()) {
        user.pass.clear();
        return true;
    }
    if (!check)
        return true;
    const std::shared_ptr<Integration> client = Integration::of(&user);
    bool connected = false;
    if (client)
        waitFor(client->checkConnection(user, [&connected](const bool &ok) { connected = ok; }), nullptr);
    if (connected)
        return true;
    QMessageBox::critical(this, QStringLiteral("Hata"),
                          QStringLiteral("Sunucu ile bağlantı doğrulanamadı.\nLütfen kullanıcı adı ve şifrenizi "
                                         "kontrol ediniz."));
    ui->userNameLineEdit->selectAll();
    ui->userNameLineEdit->setFocus();
    user.name = oldName;
    user.pass = oldPass;
    user.integrator(oldType);
    return false;
}

void SettingsDialog::loadCompanySettings()
{
    // The order of the edits must follow CompanySettings::keys(); the loop stops at the shorter
    // list.
    companyEdits = {ui->taxNoLineEdit,    ui->sicilNoLineEdit,  ui->mersisNoLineEdit, ui->companyLineEdit,
                    ui->addressLineEdit,  ui->phoneLineEdit,    ui->emailLineEdit,    ui->cityNameLineEdit,
                    ui->districtLineEdit, ui->taxOfficeLineEdit, ui->firstNameLineEdit, ui->lastNameLineEdit};
    company = config->localUser.company;
    const QStringList &keys = CompanySettings::keys();
    for (int i = 0; i < companyEdits.size() && i < keys.size(); ++i) {
        companyEdits.at(i)->setText(*company.slot(keys.at(i)));
        companyEdits.at(i)->setCursorPosition(0);
    }
}

// Edits go into the dialog's company copy, which then replaces the user's company data.
void SettingsDialog::saveCompanySettings()
{
    const QStringList &keys = CompanySettings::keys();
    for (int i = 0; i < companyEdits.size() && i < keys.size(); ++i)
        *company.slot(keys.at(i)) = companyEdits.at(i)->text();
    config->localUser.company = company;
}

void SettingsDialog::loadAppSettings()
{
    const User &user = config->localUser;
    // Any unrecognised theme name selects the automatic radio.
    if (user.theme == QLatin1String("Sistem"))
        ui->themeSystemRadio->setChecked(true);
    else if (user.theme == QLatin1String("Fusion"))
        ui->themeFusionRadio->setChecked(true);
    else if (user.theme == QLatin1String("Windows"))
        ui->themeWindowsRadio->setChecked(true);
    else
        ui->themeAutoRadio->setChecked(true);
    // A combine value outside 0–2 leaves all three radios unchecked.
    if (user.combine == 0)
        ui->combineNoneRadio->setChecked(true);
    else if (user.combine == 1)
        ui->combineAllRadio->setChecked(true);
    else if (user.combine == 2)
        ui->combineSameRadio->setChecked(true);
    ui->filterCheckBox->setChecked(user.autofilter);
    ui->filterTextEdit->setPlainText(user.filters.join(QLatin1Char('\n')));
    ui->filterTextEdit->setEnabled(user.autofilter);
    connect(ui->filterCheckBox, &QCheckBox::toggled, ui->filterTextEdit, &QWidget::setEnabled);
    ui->descriptionCheckBox->setChecked(user.autodesc);
    ui->descriptionEdit->setPlainText(user.description);
    ui->descriptionEdit->setEnabled(user.autodesc);
    connect(ui->descriptionCheckBox, &QCheckBox::toggled, ui->descriptionEdit, &QWidget::setEnabled);
    ui->integratorComboBox->clear();
    ui->integratorComboBox->addItem(QStringLiteral("Uyumsoft"), int(IntegratorType::Uyumsoft));
    ui->integratorComboBox->addItem(QStringLiteral("EDM"), int(IntegratorType::EDM));
    const int at = ui->integratorComboBox->findData(int(user.integratorType));
    ui->integratorComboBox->setCurrentIndex(at >= 0 ? at : 0);
}

void SettingsDialog::saveAppSettings()
{
    User &user = config->localUser;
    user.autofilter = ui->filterCheckBox->isChecked();
    user.filters = settings::cleanFilterLines(ui->filterTextEdit->toPlainText());
    // The cleaned filter lines are shown back, so the box reflects what was stored.
    ui->filterTextEdit->setPlainText(user.filters.join(QLatin1Char('\n')));
    user.autodesc = ui->descriptionCheckBox->isChecked();
    user.description = ui->descriptionEdit->toPlainText();
    // When neither "none" nor "all" is checked, combine is 2.
    user.combine = ui->combineNoneRadio->isChecked() ? 0 : ui->combineAllRadio->isChecked() ? 1 : 2;
}

void SettingsDialog::on_themeAutoRadio_clicked()
{
    // Each theme radio applies its theme as soon as it is clicked.
    applyTheme(*config, QStringLiteral("Otomatik"));
}

void SettingsDialog::on_themeSystemRadio_clicked()
{
    applyTheme(*config, QStringLiteral("Sistem"));
}

void SettingsDialog::on_themeFusionRadio_clicked()
{
    applyTheme(*config, QStringLiteral("Fusion"));
}

void SettingsDialog::on_themeWindowsRadio_clicked()
{
    applyTheme(*config, QStringLiteral("Windows"));
}

void SettingsDialog::loadLaborSettings()
{
    const LaborConfig &labor = config->localUser.labor;
    // A zero in any field leaves the form's values untouched; a zero denominator could not be
    // turned into a percent.
    if (labor.unitmin == 0 || labor.unitmax == 0 || labor.limit == 0 || labor.taxratio.den == 0)
        return;
    ui->taxRatioSpinBox->setValue(settings::percentOfTaxRatio(labor.taxratio));
    ui->factorMinSpinBox->setValue(labor.unitmin);
    ui->factorMaxSpinBox->setValue(labor.unitmax);
    ui->rangeSpinBox->setValue(labor.limit);
}

void SettingsDialog::setupLaborSettingsLimits()
{
    QSpinBox *low = ui->factorMinSpinBox;
    QSpinBox *high = ui->factorMaxSpinBox;
    // The stored maximum may sit below the minimum's gap; it is raised first.
    if (high->value() < low->value() + settings::laborGap)
        high->setValue(low->value() + settings::laborGap);
    // The limits keep the maximum at least laborGap above the minimum, in both directions.
    high->setMinimum(low->value() + settings::laborGap);
    low->setMaximum(high->value() - settings::laborGap);
    connect(low, &QSpinBox::valueChanged, this, [high](int v) {
        high->setMinimum(v + settings::laborGap);   // also raises its value
    });
    connect(high, &QSpinBox::valueChanged, this, [low](int v) {
        low->setMaximum(v - settings::laborGap);    // also lowers its value
    });
}

void SettingsDialog::saveLaborSettings()
{
    // Values are written straight into localUser; accept snapshots them beforehand so a failed
    // save can restore them.
    LaborConfig &labor = config->localUser.labor;
    labor.taxratio = settings::taxRatioOfPercent(ui->taxRatioSpinBox->value());
    labor.unitmin = ui->factorMinSpinBox->value();
    labor.unitmax = ui->factorMaxSpinBox->value();
    labor.limit = ui->rangeSpinBox->value();
}

// ---- accept ----

void SettingsDialog::accept()
{
    User &user = config->localUser;
    // What a failed save puts back, so that memory matches the databases.
    const User::Settings before = user.settings();
    const FieldWordLists fieldsBefore = config->fields;
    // The account check comes first; on failure the dialog stays open and no other tab is applied.
    if (!saveUserSettings(true))
        return;
    saveFieldSettings();
    saveCompanySettings();
    user.carats = carats;
    saveAppSettings();
    saveLaborSettings();
    // Holding all three keys on OK also offers to make the current lists the defaults.
    if (allThreeHeld())
        updateFieldSettings();
    config->fields = fields;

    const bool userSaved = config->saveUserSettings(0);
    // Word lists are saved only after the user rows have been saved.
    const bool paramsSaved = userSaved && config->saveParams();
    if (!userSaved || !paramsSaved) {
        user.restore(before);
        config->fields = fieldsBefore;
        // The user's rows were written in one transaction: only a later word-list failure leaves them new.
        if (userSaved)
            config->saveUserSettings(0);
        QMessageBox::critical(this, QStringLiteral("Hata"),
                              QStringLiteral("Ayarlar kaydedilemedi. Kayıtlı ayarlar değiştirilmedi."));
        return;
    }
    // Read back so that new or edited lines get their fineness from the milyem table.
    config->localUser.refreshUserCaratSettings();
    // The dialog closes only after every save has succeeded.
    QDialog::accept();
}
