// The address dialog on the offscreen platform: fields, OK and Cancel, and Edit.
#include "mail/MailAddressDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "mail_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs `act` on the dialog once it is shown modally.
void WhenShown(std::function<void(TMailAddressDlg&)> act) {
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<TMailAddressDlg*>(w); dlg && dlg->isVisible()) return act(*dlg);
        FAIL() << "no address dialog shown";
    });
}

TEST(MailAddressDlg, Layout) {
    App();
    TMailAddressDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Address");
    ASSERT_NE(dlg.findChild<QLineEdit*>("NameTE"), nullptr);
    ASSERT_NE(dlg.findChild<QLineEdit*>("AddressTE"), nullptr);
    auto* ok = dlg.findChild<QPushButton*>("OKBtn");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(dlg.findChild<QPushButton*>("CancelBtn")->text(), "Cancel");
    dlg.SetAddress(TmsMailAddress("a@x", "Ann"));
    EXPECT_EQ(dlg.NameTE->text(), "Ann");
    EXPECT_EQ(dlg.AddressTE->text(), "a@x");
}

TEST(MailAddressDlg, EditAcceptsOkAndKeepsOnCancel) {
    App();
    InstallMailAddressDlg();
    TmsMailAddress address("old@x", "Old Name");

    WhenShown([](TMailAddressDlg& dlg) {
        EXPECT_EQ(dlg.NameTE->text(), "Old Name");
        dlg.NameTE->setText("New Name");
        dlg.AddressTE->setText("new@x");
        dlg.OKBtn->click();
    });
    EXPECT_TRUE(address.Edit());
    EXPECT_EQ(address, TmsMailAddress("new@x", "New Name"));

    WhenShown([](TMailAddressDlg& dlg) {
        dlg.NameTE->setText("Thrown away");
        dlg.CancelBtn->click();
    });
    EXPECT_FALSE(address.Edit());
    EXPECT_EQ(address, TmsMailAddress("new@x", "New Name"));
    SetAddressEditor({});
}

} // namespace
} // namespace qv
