// Support for the order screens' tests: the one QApplication, a customer store in
// a folder of the test's own, payload values, the entries of a typical customer,
// and pictures for build/screens/.
#pragma once

#include "base/Seams.h"
#include "order/OrderData.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class QWidget;

namespace qv {
class TLaterDlg;
}

namespace qvtest {

// A new empty folder under the temporary folder, named after the running test.
std::string TestFolder(const std::string& name);
// The customer store of this process goes to folder/Kestrune/Tessarn.conf.
void UseSettingsFolder(const std::string& folder);
std::string SettingsFile(const std::string& folder);

// Saves a picture of a window to build/screens/NAME.png (NAME-200.png at double scale).
void SaveOrderScreen(QWidget* widget, const std::string& name);

struct TQuestions {
    std::string header, q1, q2, q3, q4;
};
qv::TOrderValues Values(const std::string& price = "19.95", int paymentMethods = 0x1F,
                        int orderMethods = 0x07, const TQuestions& questions = {});

// Fills the order form's pages with a customer who passes every check.
void FillContact(qv::TLaterDlg& dlg);
void FillAddress(qv::TLaterDlg& dlg);
void FillCard(qv::TLaterDlg& dlg);
// Shows the form (not modally) and makes it the active window, as a customer has it.
void Open(qv::TLaterDlg& dlg, const qv::TOrderValues& values, int method);

class OrderUi : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string folder, config;
    std::unique_ptr<qv::TRecordingSeams> rec;
};

} // namespace qvtest
