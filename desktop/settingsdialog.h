#pragma once

#include "config/user.h"
#include "config/wordlists.h"
#include "pricing/caratconfig.h"
#include "pricing/party.h"

#include <QDialog>
#include <QList>

#include <memory>

class Config;
class QLineEdit;
class QTableWidget;

namespace Ui {
class SettingsDialog;
}

// The desktop user's settings: integrator account, theme, carat lines, company, labour,
// merging, filters, invoice description and, in advanced mode, the parser's word lists.
// It works on copies and writes them back only when accepted; a theme choice, removing a
// carat line and restoring the default lines take effect at once.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(Config *config, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    void advancedMode(bool on);
    // The word lists as edited; the caller takes them after an accepted dialog.
    FieldWordLists getFieldSettings();

    void accept() override;

    // Opens the form of one carat line (0: a new line); true when it was accepted.
    bool showCaratForm(int index);

private Q_SLOTS:
    void on_categoryComboBox_currentIndexChanged(int index);
    void on_lineEdit_textChanged(const QString &text);
    void on_addButton_clicked();
    void on_removeButton_clicked();
    void on_resetButton_clicked();
    void on_clearButton_clicked();
    void on_caratAddButton_clicked();
    void on_caratEditButton_clicked();
    void on_caratRemoveButton_clicked();
    void on_themeAutoRadio_clicked();
    void on_themeSystemRadio_clicked();
    void on_themeFusionRadio_clicked();
    void on_themeWindowsRadio_clicked();

private:
    void loadFieldSettings();
    void showFieldSettings();
    void showWords(const QList<QByteArray> &words);
    void saveFieldSettings();
    void switchTo(FilterCategory category);
    void updateFieldSettings();
    void setupCaratSettingsUI();
    void refreshCaratTable();
    void setCaratPercLimits();
    void restoreCaratDefaults();
    bool saveUserSettings(bool check);
    void loadCompanySettings();
    void saveCompanySettings();
    void loadAppSettings();
    void saveAppSettings();
    void loadLaborSettings();
    void saveLaborSettings();
    void setupLaborSettingsLimits();
    int caratPosition(int index) const;

    std::unique_ptr<Ui::SettingsDialog> ui;
    FieldWordLists fields;
    FilterCategory category = FilterWord;
    Config *config = nullptr;
    QList<QByteArray> workingWords;
    CompanySettings company;
    CaratConfigList carats;
    QTableWidget *caratTable = nullptr;
    QList<QLineEdit *> companyEdits;
};
