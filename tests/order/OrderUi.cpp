/*
 * Provides helpers for the order-form tests. They give each test a scratch folder, point the
 * process-wide QSettings user store into that folder, and build order values. They also fill
 * TLaterDlg pages with a customer who passes the checks, open the dialog, and save pictures of it.
 * The OrderUi fixture runs these in order on each test: new folder, settings path, then a new
 * recorder of seams. UseSettingsFolder must be called before any store is read, because
 * QSettings::setPath affects the whole process.
 */
#include "OrderUi.h"

#include "order/Later.h"
#include "order/OrderControls.h"
#include "support/ScratchFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qvtest {

std::string TestFolder(const std::string& name) {
    return qv::test::ScratchFolder("qvorder-", name);
}

void UseSettingsFolder(const std::string& folder) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder));
}

std::string SettingsFile(const std::string& folder) {
    // Must match the folder handed to UseSettingsFolder, plus the organisation folder and
    // application file the store writes under.
    return folder + "/Kestrune/Tessarn.conf";
}

void SaveOrderScreen(QWidget* widget, const std::string& name) {
    const QString dir = QStringLiteral(QV_BINARY_DIR "/../screens");
    QDir().mkpath(dir);
    const QString suffix = qEnvironmentVariable("QV_SCREENS_SUFFIX");
    // Runs pending events a few times so that layout and painting are done before grab.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QString file = dir + "/" + QString::fromStdString(name) + suffix + ".png";
    EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
}

qv::TOrderValues Values(const std::string& price, int paymentMethods, int orderMethods, const TQuestions& q) {
    qv::TOrderValues v;
    // A free price gives "Unlock Orrery for free!". Any other price is appended as it is, so
    // "19.95" gives "Unlock Orrery for 19.95!".
    v.Caption = "Unlock Orrery for " + (qv::IsFreePrice(price) ? std::string("free!") : price + "!");
    v.ProductName = "Orrery";
    v.UnitPrice = price;
    v.CompanyName = "Kestrune";
    v.QuestionsHeader = q.header;
    v.Question1 = q.q1;
    v.Question2 = q.q2;
    v.Question3 = q.q3;
    v.Question4 = q.q4;
    v.PaymentMethods = paymentMethods;
    v.OrderMethods = orderMethods;
    return v;
}

void FillContact(qv::TLaterDlg& dlg) {
    dlg.FnameTE->setText("Ana");
    dlg.LNameTE->setText("Lima");
    dlg.CompanyTE->setText("Lima & Filhos");
    dlg.EmailTE->setText("ana@example.com");
    dlg.PhoneTE->setText("(555) 123-4567");
    dlg.FaxTE->setText("(555) 123-4568");
}

void FillAddress(qv::TLaterDlg& dlg) {
    dlg.AddressMemo->setPlainText("12 Main Street\nApt 4");
    dlg.CityTE->setText("Springfield");
    dlg.StateTE->setText("NY");
    dlg.ZipTE->setText("10001");
    dlg.CountryCombo->setCurrentIndex(0);
}

void FillCard(qv::TLaterDlg& dlg) {
    dlg.CardTE->setText("4111 1111 1111 1111");
    dlg.MonthCombo->setCurrentText("12");
    // Month 12 of next year keeps the expiry in the future whenever the test runs.
    dlg.YearCombo->setCurrentText(QString::number(QDate::currentDate().year() + 1));
}

void Open(qv::TLaterDlg& dlg, const qv::TOrderValues& values, int method) {
    dlg.PrepareOrder(values);
    dlg.PrepareWizard(method);
    dlg.show();
    dlg.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
}

void OrderUi::SetUp() {
    folder = TestFolder("work");
    config = folder + "/config";
    UseSettingsFolder(config);
    rec.reset(); // the old recorder restores the seams it found: it goes first
    rec = std::make_unique<qv::TRecordingSeams>();
}

void OrderUi::TearDown() {
    rec.reset();
}

} // namespace qvtest
