// The settings dialog driven as a person drives it: fields typed and clicked, OK or Cancel
// pressed, and the desktop user and its databases compared afterwards.

#include "desktoptree.h"
#include "dialoghelpers.h"

#include "config/caratstore.h"
#include "config/config.h"
#include "config/password.h"
#include "desktop/settingsdialog.h"
#include "desktop/settingsmodel.h"
#include "invoice/integration.h"
#include "fakes/fakeuyumsoft.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Drives SettingsDialog through its widgets, found by object name with child(), which ends the run
// through qFatal when a name is missing, so a renamed widget fails loudly instead of crashing on
// null. init gives each test a new DesktopTree and Config, open() builds a dialog on that config,
// and cleanup destroys dialog, config and tree in that order. The first group calls the settings::
// helpers directly with data rows. The dialog tests type, click and press OK or Cancel, then
// compare config->localUser, user.db or conf.db, often after reloadUserSettings or loadParams so
// stored values rather than in-memory ones are checked. Message boxes and sub-forms the dialog
// opens are answered beforehand with answerMessageBox and answerDialog.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

// A radio button or check box is clicked on its indicator: only the indicator and the
// label take clicks, not the rest of a wide button.
void clickBox(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
}

// A real click on the box's OK button, so the dialog's own accept path with its checks and saving
// runs.
void pressOk(QDialog *dialog)
{
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

void pressCancel(QDialog *dialog)
{
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
}

// Clears the edit, then types line by line, pressing Return before each line once the document has
// content; an empty document reports a characterCount of 1, so for "a\nb" it types a, then Return
// and b.
void typePlain(QPlainTextEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (edit->document()->characterCount() > 1)
            QTest::keyClick(edit, Qt::Key_Return);
        typeText(edit, line);
    }
}

// Reads the raw pass column for uid 0 straight from user.db, so the test sees what was written
// rather than what Config holds; empty when there is no such row.
QString storedPass(Config &config)
{
    QSqlQuery q(config.store.userDb());
    q.exec(QStringLiteral("SELECT pass FROM users WHERE uid = 0"));
    return q.next() ? q.value(0).toString() : QString();
}

// The row of the carat table that lists the line named so; -1 when none.
int caratRow(QTableWidget *table, const QString &name)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        // Column 1 holds the line's name; rows without an item in that cell are skipped.
        if (table->item(r, 1) && table->item(r, 1)->text() == name)
            return r;
    }
    return -1;
}

QCheckBox *caratCheck(QTableWidget *table, int row)
{
    // The check box sits inside a container widget in column 0, so it is looked up as a child of
    // that cell widget.
    return table->cellWidget(row, 0)->findChild<QCheckBox *>();
}

QSpinBox *caratPerc(QTableWidget *table, int row)
{
    // Column 3's cell widget is the share spin box; null if another kind of widget sits there.
    return qobject_cast<QSpinBox *>(table->cellWidget(row, 3));
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // The rules without a window.
    void wordKeys_data();
    void wordKeys();
    void filterLines_data();
    void filterLines();
    void taxPercent_data();
    void taxPercent();
    void caratOrderAndShares();

    // The dialog.
    void roundTrip();
    void cancelChangesNothing();
    void saveFailureChangesNothing();
    void accountCheck();
    void acceptedAccountStoresPasswordEncrypted();
    void laborLimitsKeepTheirGap_data();
    void laborLimitsKeepTheirGap();
    void caratLines();
    void wordLists();
    void tabTitlesFit_data();
    void tabTitlesFit();

private:
    std::unique_ptr<DesktopTree> tree;
    std::unique_ptr<Config> config;
    std::unique_ptr<SettingsDialog> dialog;

    // Replaces and so destroys any earlier dialog, so a test that opens twice works on the new
    // one; advancedMode is set before the dialog is shown.
    SettingsDialog &open(bool advanced = false)
    {
        dialog = std::make_unique<SettingsDialog>(config.get());
        dialog->advancedMode(advanced);
        dialog->show();
        return *dialog;
    }
};

void TestSettingsDialog::init()
{
    tree = std::make_unique<DesktopTree>();
    config = std::make_unique<Config>(false);
    // Stops the test when the config could not be set up on the fresh tree.
    QVERIFY(config->ok);
}

void TestSettingsDialog::cleanup()
{
    // The dialog goes before the config it was given, the tree last.
    dialog.reset();
    config.reset();
    tree.reset();
}

void TestSettingsDialog::wordKeys_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<int>("result");
    // Words are folded to upper-case ASCII and trimmed: "ş" becomes "S" and "  eft ödemesi "
    // becomes "EFT ODEMESI".
    QTest::newRow("turkish letter") << QStringLiteral("ş") << "" << int(settings::WordAdd::Added);
    QTest::newRow("folded and trimmed") << QStringLiteral("  eft ödemesi ") << "" << int(settings::WordAdd::Added);
    QTest::newRow("blank") << QStringLiteral("   ") << "" << int(settings::WordAdd::Empty);
    // "havale" folds to "HAVALE", equal to the listed word, so it is a Duplicate and the list is
    // left as it was.
    QTest::newRow("already listed") << QStringLiteral("havale") << "HAVALE" << int(settings::WordAdd::Duplicate);
}

void TestSettingsDialog::wordKeys()
{
    QFETCH(QString, typed);
    QFETCH(QString, listed);
    QFETCH(int, result);
    QList<QByteArray> words;
    if (!listed.isEmpty())
        words.append(listed.toLatin1());
    // Kept to show that a refused word leaves the list untouched.
    const QList<QByteArray> before = words;
    QCOMPARE(int(settings::addWord(words, typed)), result);
    if (result == int(settings::WordAdd::Added))
        QCOMPARE(words.last(), settings::wordKey(typed));
    else
        QCOMPARE(words, before);
    // These two folds are checked in every row.
    QCOMPARE(settings::wordKey(QStringLiteral("ş")), QByteArray("S"));
    QCOMPARE(settings::wordKey(QStringLiteral("  eft ödemesi ")), QByteArray("EFT ODEMESI"));
}

void TestSettingsDialog::filterLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("filters");
    // Both spellings fold to SAHIN and are kept once; blank lines are dropped.
    QTest::newRow("one name three ways") << QStringLiteral(" şahin \nŞAHİN\n\n") << QStringList{"SAHIN"};
    QTest::newRow("order kept") << QStringLiteral("kuyumcu\naltın") << QStringList{"KUYUMCU", "ALTIN"};
    QTest::newRow("blanks only") << QStringLiteral("  \n\n ") << QStringList{};
}

void TestSettingsDialog::filterLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, filters);
    QCOMPARE(settings::cleanFilterLines(text), filters);
}

void TestSettingsDialog::taxPercent_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("num");
    QTest::addColumn<qint64>("den");
    // Percentages become reduced fractions: 20 gives 1/5, 18 gives 9/50, 0 gives 0/1, and
    // percentOfTaxRatio turns each back into its percent.
    QTest::newRow("20") << 20 << qint64(1) << qint64(5);
    QTest::newRow("18") << 18 << qint64(9) << qint64(50);
    QTest::newRow("0") << 0 << qint64(0) << qint64(1);
    QTest::newRow("100") << 100 << qint64(1) << qint64(1);
}

void TestSettingsDialog::taxPercent()
{
    QFETCH(int, percent);
    QFETCH(qint64, num);
    QFETCH(qint64, den);
    const Ratio ratio = settings::taxRatioOfPercent(percent);
    QCOMPARE(ratio.num, num);
    QCOMPARE(ratio.den, den);
    QCOMPARE(settings::percentOfTaxRatio(ratio), percent);
}

void TestSettingsDialog::caratOrderAndShares()
{
    // Positions equal indices; 0 is the padding slot.
    CaratConfigList lines(5);
    // lines[0] is left at its defaults.
    for (int i = 1; i < 5; ++i)
        lines[i].index = qint8(i);
    lines[1].enabled = false;
    lines[2].required = true;
    lines[3].enabled = true;
    lines[3].minperc = 30;
    lines[4].enabled = true;
    lines[4].minperc = 50;
    QCOMPARE(settings::caratTableOrder(lines), (QList<int>{2, 3, 4, 1}));
    QCOMPARE(settings::caratPercMax(lines, 3), 50);
    QCOMPARE(settings::caratPercMax(lines, 4), 70);
    QCOMPARE(settings::caratPercMax(lines, 1), 20);
}

void TestSettingsDialog::roundTrip()
{
    SettingsDialog &d = open();
    retype(child<QLineEdit>(&d, "userNameLineEdit"), QStringLiteral("kuyumcu1"));
    child<QComboBox>(&d, "integratorComboBox")->setCurrentIndex(1);   // EDM
    clickBox(child<QRadioButton>(&d, "themeFusionRadio"));
    const char *const companyEdits[] = {"taxNoLineEdit",    "sicilNoLineEdit",   "mersisNoLineEdit",
                                        "companyLineEdit",  "addressLineEdit",   "phoneLineEdit",
                                        "emailLineEdit",    "cityNameLineEdit",  "districtLineEdit",
                                        "taxOfficeLineEdit", "firstNameLineEdit", "lastNameLineEdit"};
    QStringList companyTexts;
    for (const char *name : companyEdits) {
        // Each text is "Değer " plus the first five letters of the widget's name, for example
        // "Değer taxNo", so the twelve values differ from one another.
        companyTexts.append(QStringLiteral("Değer %1").arg(QLatin1String(name).left(5)));
        retype(child<QLineEdit>(&d, name), companyTexts.last());
    }
    // Maximum first: against the starting maximum of 500 the minimum could not rise above 400,
    // since it stays 100 below the maximum.
    child<QSpinBox>(&d, "factorMaxSpinBox")->setValue(900);
    child<QSpinBox>(&d, "factorMinSpinBox")->setValue(450);
    child<QSpinBox>(&d, "rangeSpinBox")->setValue(250);
    // Stored as the ratio 9/50, as checked after reload.
    child<QSpinBox>(&d, "taxRatioSpinBox")->setValue(18);
    clickBox(child<QRadioButton>(&d, "combineSameRadio"));
    clickBox(child<QCheckBox>(&d, "filterCheckBox"));
    // The two spellings come back folded and merged: SAHIN, then KUYUM.
    typePlain(child<QPlainTextEdit>(&d, "filterTextEdit"), QStringLiteral("şahin\nŞAHİN\nkuyum"));
    clickBox(child<QCheckBox>(&d, "descriptionCheckBox"));
    typePlain(child<QPlainTextEdit>(&d, "descriptionEdit"), QStringLiteral("Teşekkürler"));
    // Every line starts enabled: one optional line switched off, another given a share.
    auto *carats = child<QTableWidget>(&d, "caratTable");
    clickBox(caratCheck(carats, caratRow(carats, QStringLiteral("Yarım"))));
    // The row is looked up again after the click, since a cleared line moves to the end of the
    // table and changes row.
    QTRY_VERIFY(!caratCheck(carats, caratRow(carats, QStringLiteral("Yarım")))->isChecked());
    caratPerc(carats, caratRow(carats, QStringLiteral("Tam")))->setValue(25);
    pressOk(&d);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.isHidden());

    // Read back from user.db, then shown by a fresh dialog.
    QVERIFY(config->reloadUserSettings());
    const User &user = config->localUser;
    QCOMPARE(user.name, QStringLiteral("kuyumcu1"));
    QCOMPARE(user.integratorType, IntegratorType::EDM);
    QCOMPARE(user.theme, QStringLiteral("Fusion"));
    QCOMPARE(user.labor.unitmin, 450);
    QCOMPARE(user.labor.unitmax, 900);
    QCOMPARE(user.labor.limit, 250);
    QCOMPARE(user.labor.taxratio, Ratio(9, 50));
    QCOMPARE(user.combine, 2);
    QVERIFY(user.autofilter);
    QCOMPARE(user.filters, (QStringList{"SAHIN", "KUYUM"}));
    QVERIFY(user.autodesc);
    QCOMPARE(user.description, QStringLiteral("Teşekkürler"));
    QCOMPARE(user.company.TaxNo, companyTexts.at(0));
    QCOMPARE(user.company.LastName, companyTexts.at(11));

    SettingsDialog &again = open();
    QCOMPARE(child<QLineEdit>(&again, "userNameLineEdit")->text(), QStringLiteral("kuyumcu1"));
    QCOMPARE(child<QComboBox>(&again, "integratorComboBox")->currentText(), QStringLiteral("EDM"));
    QVERIFY(child<QRadioButton>(&again, "themeFusionRadio")->isChecked());
    for (int i = 0; i < 12; ++i)
        QCOMPARE(child<QLineEdit>(&again, companyEdits[i])->text(), companyTexts.at(i));
    QCOMPARE(child<QSpinBox>(&again, "factorMinSpinBox")->value(), 450);
    QCOMPARE(child<QSpinBox>(&again, "factorMaxSpinBox")->value(), 900);
    QCOMPARE(child<QSpinBox>(&again, "rangeSpinBox")->value(), 250);
    QCOMPARE(child<QSpinBox>(&again, "taxRatioSpinBox")->value(), 18);
    QVERIFY(child<QRadioButton>(&again, "combineSameRadio")->isChecked());
    QVERIFY(child<QCheckBox>(&again, "filterCheckBox")->isChecked());
    QCOMPARE(child<QPlainTextEdit>(&again, "filterTextEdit")->toPlainText(), QStringLiteral("SAHIN\nKUYUM"));
    QVERIFY(child<QPlainTextEdit>(&again, "filterTextEdit")->isEnabled());
    QCOMPARE(child<QPlainTextEdit>(&again, "descriptionEdit")->toPlainText(), QStringLiteral("Teşekkürler"));
    carats = child<QTableWidget>(&again, "caratTable");
    QVERIFY(!caratCheck(carats, caratRow(carats, QStringLiteral("Yarım")))->isChecked());
    // The switched-off line has moved behind the enabled ones, to the last row.
    QCOMPARE(caratRow(carats, QStringLiteral("Yarım")), carats->rowCount() - 1);
    QCOMPARE(caratPerc(carats, caratRow(carats, QStringLiteral("Tam")))->value(), 25);
}

void TestSettingsDialog::cancelChangesNothing()
{
    // An unchanged settings version after Cancel shows that nothing was saved.
    const int version = config->localUser.getSettingsVersion();
    const User::Settings before = config->localUser.settings();
    SettingsDialog &d = open();
    retype(child<QLineEdit>(&d, "userNameLineEdit"), QStringLiteral("başkası"));
    retype(child<QLineEdit>(&d, "companyLineEdit"), QStringLiteral("Başka Kuyumculuk"));
    child<QSpinBox>(&d, "taxRatioSpinBox")->setValue(8);
    clickBox(child<QRadioButton>(&d, "combineAllRadio"));
    // Clears the check box of the table's first row.
    clickBox(caratCheck(child<QTableWidget>(&d, "caratTable"), 0));
    pressCancel(&d);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    const User &user = config->localUser;
    QCOMPARE(user.name, before.name);
    QCOMPARE(user.company.Company, before.company.Company);
    QCOMPARE(user.labor.taxratio, before.labor.taxratio);
    QCOMPARE(user.combine, before.combine);
    QCOMPARE(user.carats.size(), before.carats.size());
    QCOMPARE(user.getSettingsVersion(), version);
}

void TestSettingsDialog::saveFailureChangesNothing()
{
    const User::Settings before = config->localUser.settings();
    SettingsDialog &d = open();
    retype(child<QLineEdit>(&d, "companyLineEdit"), QStringLiteral("Yeni Kuyumculuk"));
    child<QSpinBox>(&d, "rangeSpinBox")->setValue(500);
    // Another program took the user's settings table away.
    QSqlQuery(config->store.userDb()).exec(QStringLiteral("ALTER TABLE params RENAME TO params_away"));
    QString text;
    // The error box is answered Ok; its text must say the settings could not be saved.
    answerMessageBox(QMessageBox::Ok, &text);
    pressOk(&d);
    QTRY_VERIFY(!text.isEmpty());
    QVERIFY2(text.contains(QStringLiteral("kaydedilemedi")), qPrintable(text));
    // After the failed save the dialog stays open for another try.
    QVERIFY(d.isVisible());
    QCOMPARE(config->localUser.company.Company, before.company.Company);
    QCOMPARE(config->localUser.labor.limit, before.labor.limit);

    // Once the table is back, the two edited values on disk are still the old ones.
    QSqlQuery(config->store.userDb()).exec(QStringLiteral("ALTER TABLE params_away RENAME TO params"));
    QVERIFY(config->reloadUserSettings());
    QCOMPARE(config->localUser.company.Company, before.company.Company);
    QCOMPARE(config->localUser.labor.limit, before.labor.limit);
}

void TestSettingsDialog::accountCheck()
{
    // No integrator answers on the test tree: every check fails.
    config->localUser.name = QStringLiteral("eski");
    config->localUser.integrator(IntegratorType::Uyumsoft);
    QVERIFY(config->saveUserSettings(0));
    // A link token is set so each block can show whether the account change drops it.
    config->setServerToken(QStringLiteral("token-of-the-link"));

    {
        // Untouched account fields: no check, accepted.
        SettingsDialog &d = open();
        pressOk(&d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(config->serverToken, QStringLiteral("token-of-the-link"));
    }
    {
        // A new name without password: not ready, accepted without a check; the link's token goes.
        SettingsDialog &d = open();
        retype(child<QLineEdit>(&d, "userNameLineEdit"), QStringLiteral("yeni"));
        pressOk(&d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(config->localUser.name, QStringLiteral("yeni"));
        QVERIFY(config->localUser.pass.isEmpty());
        QVERIFY(config->serverToken.isEmpty());
    }
    {
        // Wrong password with a changed integrator: the dialog stays, the old account stays.
        SettingsDialog &d = open();
        retype(child<QLineEdit>(&d, "passwordLineEdit"), QStringLiteral("yanlış"));
        child<QComboBox>(&d, "integratorComboBox")->setCurrentIndex(1);
        retype(child<QLineEdit>(&d, "companyLineEdit"), QStringLiteral("Yazılmamalı"));
        QString text;
        answerMessageBox(QMessageBox::Ok, &text);
        pressOk(&d);
        QTRY_VERIFY(!text.isEmpty());
        QCOMPARE(text, QStringLiteral("Sunucu ile bağlantı doğrulanamadı.\nLütfen kullanıcı adı ve şifrenizi kontrol "
                                      "ediniz."));
        QVERIFY(d.isVisible());
        const User &user = config->localUser;
        QCOMPARE(user.name, QStringLiteral("yeni"));
        QVERIFY(user.pass.isEmpty());
        QCOMPARE(user.integratorType, IntegratorType::Uyumsoft);
        // integration may be absent; if present it must still be Uyumsoft.
        QVERIFY(!user.integration || user.integration->type() == IntegratorType::Uyumsoft);
        // The company edit made in the same dialog is not written either: a failed check saves
        // nothing.
        QVERIFY(user.company.Company != QStringLiteral("Yazılmamalı"));
    }
}

void TestSettingsDialog::acceptedAccountStoresPasswordEncrypted()
{
    FakeUyumsoft fake;
    QVERIFY(fake.listen());
    // The Uyumsoft host and test host both point at the fake over plain http, so the account check
    // reaches it.
    config->params.insert(QStringLiteral("uyumsoft.schm"), QStringLiteral("http"));
    config->params.insert(QStringLiteral("uyumsoft.host"), fake.hostAndPort());
    config->params.insert(QStringLiteral("uyumsoft.testhost"), fake.hostAndPort());
    SettingsDialog &d = open();
    retype(child<QLineEdit>(&d, "userNameLineEdit"), fake.userName);
    retype(child<QLineEdit>(&d, "passwordLineEdit"), fake.password);
    pressOk(&d);
    QTRY_COMPARE(d.result(), int(QDialog::Accepted));
    // The raw column differs from the typed password; decryptPassword with uid 0 gives it back.
    const QString stored = storedPass(*config);
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != fake.password);
    QCOMPARE(decryptPassword(stored, 0), fake.password);
    QVERIFY(config->reloadUserSettings());
    // Reloading decrypts the stored value back into localUser.pass.
    QCOMPARE(config->localUser.pass, fake.password);
    QCOMPARE(config->localUser.integratorType, IntegratorType::Uyumsoft);
}

void TestSettingsDialog::laborLimitsKeepTheirGap_data()
{
    // Set one after the other; then the ranges each leaves the other.
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("firstValue");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("secondValue");
    QTest::addColumn<int>("lowMax");
    QTest::addColumn<int>("highMin");
    // Maximum 1500 then minimum 900: the minimum may reach 1500 − 100 = 1400 and the maximum may
    // fall to 900 + 100 = 1000; in the second row 250 and 100 give 150 and 200.
    QTest::newRow("minimum 900 needs a maximum of 1000")
        << "factorMaxSpinBox" << 1500 << "factorMinSpinBox" << 900 << 1400 << 1000;
    QTest::newRow("maximum 250 limits the minimum to 150")
        << "factorMinSpinBox" << 100 << "factorMaxSpinBox" << 250 << 150 << 200;
}

void TestSettingsDialog::laborLimitsKeepTheirGap()
{
    QFETCH(QString, first);
    QFETCH(int, firstValue);
    QFETCH(QString, second);
    QFETCH(int, secondValue);
    QFETCH(int, lowMax);
    QFETCH(int, highMin);
    SettingsDialog &d = open();
    auto *low = child<QSpinBox>(&d, "factorMinSpinBox");
    auto *high = child<QSpinBox>(&d, "factorMaxSpinBox");
    // From the template's 300 / 500.
    QCOMPARE(low->value(), 300);
    QCOMPARE(high->value(), 500);
    // Typed and confirmed with Return so the spin boxes' own handlers run as they would for a
    // person.
    for (const auto &[name, value] : {qMakePair(first, firstValue), qMakePair(second, secondValue)}) {
        auto *spin = child<QSpinBox>(&d, qPrintable(name));
        spin->setFocus();
        spin->selectAll();
        typeText(spin, QString::number(value));
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(spin->value(), value);
    }
    QCOMPARE(low->maximum(), lowMax);
    QCOMPARE(high->minimum(), highMin);
    // Limits in the wrong order cannot be entered: the minimum stops 100 below the maximum.
    low->setValue(high->value() + 50);
    QCOMPARE(low->value(), high->value() - 100);
    // Pulling the maximum down to the minimum is raised back to minimum + 100.
    high->setValue(low->value());
    QCOMPARE(high->value(), low->value() + 100);
    pressOk(&d);
    // The stored pair keeps the gap after OK.
    QVERIFY(config->localUser.labor.unitmin + 100 <= config->localUser.labor.unitmax);
}

void TestSettingsDialog::caratLines()
{
    SettingsDialog &d = open();
    auto *table = child<QTableWidget>(&d, "caratTable");
    auto *remove = child<QPushButton>(&d, "caratRemoveButton");
    // Taken before any change, to compare the stored list against before and after OK.
    const int maxIndex = config->localUser.carats.maxIndex();

    // A required line: its box is disabled and it cannot be removed.
    const int ceyrek = caratRow(table, QStringLiteral("Çeyrek"));
    QVERIFY(!caratCheck(table, ceyrek)->isEnabled());
    table->setCurrentCell(ceyrek, 1);
    // With the required line current, the remove button stays disabled.
    QVERIFY(!remove->isEnabled());

    // Shares: each box allows what the others leave.
    caratPerc(table, caratRow(table, QStringLiteral("Tam")))->setValue(30);
    caratPerc(table, caratRow(table, QStringLiteral("Gremse")))->setValue(50);
    // With Tam at 30, Gremse at 50 and no other shares, Tam may reach 100 − 50 = 50 and Gremse 100
    // − 30 = 70.
    QCOMPARE(caratPerc(table, caratRow(table, QStringLiteral("Tam")))->maximum(), 50);
    QCOMPARE(caratPerc(table, caratRow(table, QStringLiteral("Gremse")))->maximum(), 70);

    // Cleared, a line loses its share and moves behind the enabled lines.
    QVERIFY(caratRow(table, QStringLiteral("Tam")) < caratRow(table, QStringLiteral("Gremse")));
    clickBox(caratCheck(table, caratRow(table, QStringLiteral("Tam"))));
    // Waits for the table to reorder after the box is cleared.
    QTRY_VERIFY(caratRow(table, QStringLiteral("Tam")) > caratRow(table, QStringLiteral("Gremse")));
    QCOMPARE(caratPerc(table, caratRow(table, QStringLiteral("Tam")))->value(), 0);
    QVERIFY(!caratPerc(table, caratRow(table, QStringLiteral("Tam")))->isEnabled());

    // A new line by the form: a by-the-gram 14 carat line; its index follows the largest.
    answerDialog<QDialog>(QStringLiteral("caratForm"), [](QDialog *form) {
        // Registered before the add button is clicked, so the form is filled and accepted when the
        // dialog opens it.
        auto *carat = form->findChild<QComboBox *>(QStringLiteral("caratCombo"));
        carat->setCurrentIndex(carat->findData(14));
        auto *type = form->findChild<QComboBox *>(QStringLiteral("typeCombo"));
        type->setCurrentIndex(type->findData(1));
        // For the by-the-gram type the form disables numSpin.
        QVERIFY(!form->findChild<QSpinBox *>(QStringLiteral("numSpin"))->isEnabled());
        retype(form->findChild<QLineEdit *>(QStringLiteral("cnameEdit")), QStringLiteral("14 Bilezik"));
        retype(form->findChild<QLineEdit *>(QStringLiteral("pnameEdit")), QStringLiteral("14 Ayar Bilezik"));
        retype(form->findChild<QLineEdit *>(QStringLiteral("lnameEdit")), QStringLiteral("Bilezik İşçiliği"));
        form->accept();
    });
    QTest::mouseClick(child<QPushButton>(&d, "caratAddButton"), Qt::LeftButton);
    QVERIFY(caratRow(table, QStringLiteral("14 Bilezik")) >= 0);
    // Nothing is stored before OK.
    QCOMPARE(CaratStore(config->store).getCaratConfigList(0).maxIndex(), maxIndex);
    pressOk(&d);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const CaratConfigList stored = CaratStore(config->store).getCaratConfigList(0);
    // The new line takes the next index after the largest one.
    QCOMPARE(int(stored.maxIndex()), maxIndex + 1);
    const CaratConfig &added = stored.at(maxIndex + 1);
    QCOMPARE(added.cname, QStringLiteral("14 Bilezik"));
    QCOMPARE(added.carat, 14);
    QCOMPARE(int(added.ctype), 1);   // sold by the gram
    // Read back with its fineness, ready to be priced.
    QVERIFY(config->localUser.carats.at(maxIndex + 1).cfine.num != 0);

    // Removing an optional line is written at once and survives a cancel.
    SettingsDialog &again = open();
    table = child<QTableWidget>(&again, "caratTable");
    table->setCurrentCell(caratRow(table, QStringLiteral("14 Bilezik")), 1);
    QVERIFY(child<QPushButton>(&again, "caratRemoveButton")->isEnabled());
    QTest::mouseClick(child<QPushButton>(&again, "caratRemoveButton"), Qt::LeftButton);
    QCOMPARE(caratRow(table, QStringLiteral("14 Bilezik")), -1);
    pressCancel(&again);
    // Back at maxIndex after Cancel: the removal was written when the button was pressed.
    QCOMPARE(CaratStore(config->store).getCaratConfigList(0).maxIndex(), maxIndex);
}

void TestSettingsDialog::wordLists()
{
    // Copied so the lists can be compared after dialogs that should not change them.
    const FieldWordLists before = config->fields;
    {
        // Without advanced mode the tab is hidden and the lists come back unchanged.
        SettingsDialog &d = open(false);
        auto *tabs = child<QTabWidget>(&d, "tabWidget");
        // The word list tab is the last one and stays hidden without advanced mode.
        QVERIFY(!tabs->isTabVisible(tabs->count() - 1));
        for (int i = 0; i < FilterCategoryCount; ++i)
            QCOMPARE(d.getFieldSettings().at(i).words, before.at(i).words);
    }
    SettingsDialog &d = open(true);
    auto *tabs = child<QTabWidget>(&d, "tabWidget");
    QVERIFY(tabs->isTabVisible(tabs->count() - 1));
    tabs->setCurrentIndex(tabs->count() - 1);
    auto *edit = child<QLineEdit>(&d, "lineEdit");
    auto *list = child<QListWidget>(&d, "listWidget");
    auto *add = child<QPushButton>(&d, "addButton");

    retype(edit, QStringLiteral("ş"));
    QTest::mouseClick(add, Qt::LeftButton);
    // A successful add empties the edit and lists the folded word.
    QVERIFY(edit->text().isEmpty());
    QVERIFY(!list->findItems(QStringLiteral("S"), Qt::MatchExactly).isEmpty());

    retype(edit, QStringLiteral("ş"));
    QString text;
    answerMessageBox(QMessageBox::Ok, &text);
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(text, QStringLiteral("Bu kelime zaten listede mevcut."));
    // After a duplicate the message is shown and the typed text stays in the edit.
    QCOMPARE(edit->text(), QStringLiteral("ş"));

    // A second category edited, then the first restored from its defaults alone.
    auto *category = child<QComboBox>(&d, "categoryComboBox");
    category->setCurrentIndex(SuspFields);
    retype(edit, QStringLiteral("yeni kelime"));
    QTest::mouseClick(add, Qt::LeftButton);
    category->setCurrentIndex(FilterWord);
    // Reset applies only to the category on show: FilterWord gets its defaults back while
    // SuspFields keeps its new word.
    QTest::mouseClick(child<QPushButton>(&d, "resetButton"), Qt::LeftButton);
    const FieldWordLists edited = d.getFieldSettings();
    QCOMPARE(edited.at(FilterWord).words, before.at(FilterWord).defaults);
    QVERIFY(edited.at(SuspFields).words.contains("YENI KELIME"));

    // Removing the selected word.
    category->setCurrentIndex(SuspFields);
    const QList<QListWidgetItem *> found = list->findItems(QStringLiteral("YENI KELIME"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.first());
    QTest::mouseClick(child<QPushButton>(&d, "removeButton"), Qt::LeftButton);
    QVERIFY(!d.getFieldSettings().at(SuspFields).words.contains("YENI KELIME"));

    // Accepted, the lists reach the store and conf.db.
    category->setCurrentIndex(EraseField);
    retype(edit, QStringLiteral("kalıcı"));
    QTest::mouseClick(add, Qt::LeftButton);
    pressOk(&d);
    QVERIFY(config->fields.at(EraseField).words.contains("KALICI"));
    // loadParams re-reads conf.db, so the word is checked as stored and not only in memory.
    QVERIFY(config->loadParams());
    QVERIFY(config->fields.at(EraseField).words.contains("KALICI"));
}

void TestSettingsDialog::tabTitlesFit_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::newRow("plain") << false;
    QTest::newRow("advanced") << true;
}

void TestSettingsDialog::tabTitlesFit()
{
    QFETCH(bool, advanced);
    SettingsDialog &d = open(advanced);
    // Waits until the dialog is exposed so the tab bars have their real sizes.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    for (QTabWidget *tabs : d.findChildren<QTabWidget *>()) {
        QTabBar *bar = tabs->tabBar();
        // No scroll arrows: every title whole within the bar.
        for (int i = 0; i < bar->count(); ++i) {
            // Hidden tabs, such as the word list tab without advanced mode, are skipped.
            if (!bar->isTabVisible(i))
                continue;
            const QRect rect = bar->tabRect(i);
            const int title = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            // Each visible tab must end inside the bar and be wider than its title's text.
            QVERIFY2(rect.right() < bar->width() && rect.width() > title, qPrintable(bar->tabText(i)));
        }
    }
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
