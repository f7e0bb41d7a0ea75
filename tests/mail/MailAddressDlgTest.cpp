// The address dialog on the offscreen platform: fields, OK and Cancel, and Edit.
#include "mail/MailAddressDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Builds one QApplication for the whole test process on first call and returns it after that. The
// function-local statics keep argc and argv alive as long as the application, which QApplication
// needs. Each test calls App() before it creates any widget.
QApplication& App() {
    static int argc = 1;
    static char name[] = "mail_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs `act` on the dialog once it is shown modally.
void WhenShown(std::function<void(TMailAddressDlg&)> act) {
    // A zero-delay single shot runs only once an event loop processes events, here the modal loop
    // of the dialog, so WhenShown must be called before the call that shows the dialog and blocks
    // until it closes.
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<TMailAddressDlg*>(w); dlg && dlg->isVisible()) return act(*dlg);
        // FAIL() returns only from this lambda, so it marks the test failed but leaves no dialog
        // for it to close.
        FAIL() << "no address dialog shown";
    });
}

// TmsMailAddress takes the address first and the display name second, so SetAddress puts "Ann" in
// NameTE and "a@x" in AddressTE.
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

// Edit on the address opens the dialog set up by InstallMailAddressDlg. OK makes it return true
// and write both typed fields back. Cancel makes it return false and leave the address exactly as
// the first edit left it.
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
    // Sets an empty editor again so the dialog stays installed only for this test.
    SetAddressEditor({});
}

TEST(MailAddressDlg, ShowsAndKeepsLettersOfEveryScript) {
    App();
    TMailAddressDlg dlg;
    // UTF-8 (as decoded from mail) and Windows-1252 (the program's own text) both show right.
    dlg.SetAddress(TmsMailAddress("a@x", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"));
    EXPECT_EQ(dlg.NameTE->text(), QString::fromUtf8("\u0418\u0432\u0430\u043D"));
    dlg.SetAddress(TmsMailAddress("a@x", "Jos\xE9 \x80"));
    EXPECT_EQ(dlg.NameTE->text(), QString::fromUtf8("Jos\u00E9 \u20AC"));

    // Each case gives the name the address starts with, the text typed over it, and the bytes
    // Name() must hold after OK. The cases check four outcomes: an unchanged name keeps its own
    // bytes, a name that fits Windows-1252 is stored in it, one that does not is stored as UTF-8,
    // and a name that started as UTF-8 stays UTF-8.
    struct Case {
        std::string original;
        QString typed;
        std::string stored;
    } cases[] = {
        {"Jos\xE9 \x80", QString::fromUtf8("Jos\u00E9 \u20AC"), "Jos\xE9 \x80"}, // unchanged
        {"Old", QString::fromUtf8("M\u00FCller"), "M\xFCller"},                  // fits Windows-1252
        {"Old", QString::fromUtf8("\u0418\u0432\u0430\u043D"),
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},                               // does not
        {"J\xC3\xB6rg", QString::fromUtf8("J\u00F6rg M"), "J\xC3\xB6rg M"}, // stays UTF-8
    };
    for (const auto& c : cases) {
        dlg.SetAddress(TmsMailAddress("a@x", c.original));
        dlg.NameTE->setText(c.typed);
        // The dialog is not shown modally here, so the click only runs the OK handler, and
        // Address() is read straight after it.
        dlg.OKBtn->click();
        EXPECT_EQ(dlg.Address().Name(), c.stored) << c.typed.toStdString();
        EXPECT_EQ(dlg.Address().Address(), "a@x");
    }
}

} // namespace
} // namespace qv
