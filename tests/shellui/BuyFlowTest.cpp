// The buy flow's order branches (saved, sent, failed, back, closed) on the real
// main window, with scripted order screens behind the seam.
#include "ShellUiFixture.h"
#include "base/Exception.h"
#include "base/TempFiles.h"
#include "order/OrderScreens.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"

#include <QPushButton>
#include <deque>

using namespace qv;
using namespace qvtest;

namespace {

// What the scripted screens answer, and what the flow asked of them.
struct TScript {
    // Each Exec call takes the next answer from its queue.
    std::deque<int> methods; // results of the method dialog, in turn
    std::deque<int> wizard;  // results of the order form, in turn
    bool saved = true;
    const char* sendError = nullptr; // SendOrder raises this when set
    std::string file;                // the order document SaveOrder "wrote"
    // Methods passed to PrepareWizard and to SaveOrder, in call order.
    std::vector<int> prepared, savedWith;
    int resumed = 0; // the form shown again on its last page
    bool progressShownWhileSending = false;
    QString progressCaption;
};
// Shared with TScriptedScreens, which the factory builds without arguments. It points at the
// fixture's script only between SetUp and TearDown.
TScript* script = nullptr;

class TScriptedScreens : public TOrderScreens {
public:
    QWidget* MethodDialog() override { return nullptr; }
    QWidget* Wizard() override { return nullptr; }
    void PrepareOrder(const TOrderValues&) override {}
    void PrepareMethods(bool, bool, bool, bool) override {}
    void SetEmailChecked(bool) override {}
    void SetPhoneChecked(bool) override {}
    bool DialogChoiceEnabled() override { return true; }
    int ExecMethodDialog() override { return Take(script->methods); }
    void PrepareWizard(int method) override { script->prepared.push_back(method); }
    int ExecWizard() override { return Take(script->wizard); }
    void ResumeWizard() override { ++script->resumed; }
    // Records the method and writes the order file only when saved is set, so tests can check
    // whether the file is later deleted or kept.
    bool SaveOrder(int method) override {
        script->savedWith.push_back(method);
        if (script->saved) WriteText(script->file, "order\r\n");
        return script->saved;
    }
    std::string OrderFileName() const override { return script->file; }
    // Records the progress window's state at the moment of sending, before any error is thrown.
    void SendOrder(QWidget* progress) override {
        script->progressShownWhileSending = progress->isVisible();
        script->progressCaption = progress->windowTitle();
        if (script->sendError) throw Exception(script->sendError);
    }

private:
    static int Take(std::deque<int>& answers) {
        // A script with no answers left answers mrCancel, so running out behaves as a cancel.
        if (answers.empty()) return mrCancel;
        const int r = answers.front();
        answers.pop_front();
        return r;
    }
};

class BuyFlow : public ShellUi {
protected:
    void SetUp() override {
        ShellUi::SetUp();
        // Every screen set the flow asks for is scripted; TearDown clears the factory again.
        SetOrderScreensFactory(
            []() -> std::unique_ptr<TOrderScreens> { return std::make_unique<TScriptedScreens>(); });
        // Resetting here lets a test call SetUp again midway and start a second scenario from
        // scratch.
        s = TScript{};
        s.file = work + "/order.txt";
        script = &s;
    }
    void TearDown() override {
        ShellUi::TearDown();
        SetOrderScreensFactory(nullptr);
        script = nullptr;
    }
    // Adds the fax, email and mail details that the saved-order messages quote, starts the program
    // and presses Unlock. The tests check the outcome as soon as the click returns.
    TMainFrm& Buy() {
        auto p = Product();
        p.fields.push_back({"OrderMethods", "7"});
        p.fields.push_back({"Fax", "+1 555 0101"});
        p.fields.push_back({"OrderEmail", "orders@kestrune.example"});
        p.fields.push_back({"MailAddress", "1 Long Road"});
        auto& w = Start(p);
        w.MainFrm->UnlockBtn->click();
        return *w.MainFrm;
    }
    TScript s;
};

} // namespace

TEST_F(BuyFlow, ASavedOrderSaysWhereItIsAndHowToSendItThenEnds) {
    struct Case {
        int method;
        const char* how;
    } cases[] = {{mrFax, "Fax this order to Kestrune at +1 555 0101."},
                 {mrSaveEmail, "Email this order to Kestrune at orders@kestrune.example."},
                 {mrMail, "Mail this order to Kestrune at:\r\n1 Long Road"}};
    // Each case repeats SetUp to get a fresh script and window. After the last case's TearDown,
    // the framework's own TearDown follows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        SetUp();
        s.methods = {c.method};
        s.wizard = {c.method};
        TMainFrm& main = Buy();
        // With one answer each for the method dialog and the form, the form is prepared once and
        // saved once with that method.
        EXPECT_EQ(s.prepared, std::vector<int>{c.method});
        EXPECT_EQ(s.savedWith, std::vector<int>{c.method});
        ASSERT_EQ(rec->boxes.size(), 1u);
        EXPECT_EQ(rec->boxes[0].caption, "Order saved");
        EXPECT_EQ(rec->boxes[0].text,
                  "Your order has been successfully saved in \"" + s.file + "\"\r\n" + c.how);
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Information);
        EXPECT_TRUE(FileExists(s.file)); // a saved order is the customer's to send
        EXPECT_TRUE(Quitting);
        EXPECT_FALSE(main.isVisible());
        TearDown();
    }

    // A cancelled save dialog goes back to the form as the customer left it; closing it then ends.
    SetUp();
    s.methods = {mrFax};
    s.wizard = {mrFax};
    s.saved = false;
    // The form's queue is spent after its first answer, so the resumed form answers mrCancel,
    // which ends the program.
    Buy();
    EXPECT_EQ(s.savedWith, std::vector<int>{mrFax});
    EXPECT_EQ(s.resumed, 1);
    EXPECT_TRUE(rec->boxes.empty());
    EXPECT_TRUE(Quitting);
}

TEST_F(BuyFlow, AnOrderSentOnlineIsDeletedAndEndsTheProgram) {
    s.methods = {mrEmailNow};
    s.wizard = {mrEmailNow};
    TMainFrm& main = Buy();
    EXPECT_EQ(s.savedWith, std::vector<int>{mrEmailNow});
    EXPECT_TRUE(s.progressShownWhileSending);
    EXPECT_EQ(s.progressCaption, "Communication session progress");
    EXPECT_FALSE(windows->ProgDlg()->isVisible());
    // Sent online, the order file is deleted even though SaveOrder wrote it.
    EXPECT_FALSE(FileExists(s.file));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].caption, "");
    EXPECT_EQ(rec->boxes[0].text, "Your order has been successfully sent.\r\nRun your email program in a few "
                                  "minutes and check your mail.");
    EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Information);
    EXPECT_TRUE(Quitting);
    EXPECT_FALSE(main.isVisible());
}

TEST_F(BuyFlow, AFailedSubmissionDeletesTheOrderAndReturnsToTheMainWindow) {
    s.methods = {mrEmailNow};
    s.wizard = {mrEmailNow};
    s.sendError = "Connection refused";
    TMainFrm& main = Buy();
    EXPECT_FALSE(FileExists(s.file));
    ASSERT_EQ(rec->boxes.size(), 1u);
    EXPECT_EQ(rec->boxes[0].caption, "Error sending order");
    EXPECT_EQ(rec->boxes[0].text, "Connection refused");
    EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Warning);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(windows->ProgDlg()->isVisible());
    EXPECT_FALSE(Quitting);

    // An order that could not be saved goes back to the main window without sending.
    SetUp();
    // SaveOrder reports failure here, so sending must not start.
    s.methods = {mrEmailNow};
    s.wizard = {mrEmailNow};
    s.saved = false;
    TMainFrm& again = Buy();
    // No caption was recorded, which shows SendOrder never ran.
    EXPECT_TRUE(s.progressCaption.isEmpty());
    EXPECT_TRUE(again.isVisible());
    EXPECT_FALSE(Quitting);
}

TEST_F(BuyFlow, BackFromTheFormChoosesAgainAndClosingItEnds) {
    // Fax and Mail each reach the form, which answers Back both times. The third method answer,
    // mrBack, leaves the method dialog for the main window.
    s.methods = {mrFax, mrMail, mrBack};
    s.wizard = {mrBack, mrBack};
    TMainFrm& main = Buy();
    EXPECT_EQ(s.prepared, (std::vector<int>{mrFax, mrMail}));
    EXPECT_TRUE(s.savedWith.empty());
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(Quitting);

    SetUp();
    s.methods = {mrSaveEmail};
    // Cancel on the form, unlike Back, ends the program without saving.
    s.wizard = {mrCancel};
    TMainFrm& closed = Buy();
    EXPECT_TRUE(s.savedWith.empty());
    EXPECT_TRUE(Quitting);
    EXPECT_FALSE(closed.isVisible());
}
