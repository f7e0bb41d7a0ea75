// The customer store against real settings files in a folder of the test's own:
// the twelve values, their names, the read that makes the store, values as typed
// across runs, and a store that cannot be written.
#include "order/Reg.h"
#include "OrderUi.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "order/Later.h"
#include "support/Command.h"

#include <QPushButton>
#include <sys/stat.h>

using namespace qv;
using namespace qvtest;

namespace {

class Reg : public OrderUi {};

std::array<QString, 12> ReadAll() {
    std::array<QString, 12> v;
    v.fill("as passed in");
    TReg reg;
    reg.ReadName(v[0], v[1], v[2]);
    reg.ReadAddress(v[3], v[4], v[5], v[6], v[7], v[8]);
    reg.ReadContact(v[9], v[10], v[11]);
    return v;
}

void WriteAll(const std::array<QString, 12>& v) {
    TReg reg;
    reg.WriteName(v[0], v[1], v[2]);
    reg.WriteAddress(v[3], v[4], v[5], v[6], v[7], v[8]);
    reg.WriteContact(v[9], v[10], v[11]);
}

int Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

} // namespace

TEST_F(Reg, AReadMakesAPrivateStoreAndWritesKeepEveryName) {
    const std::string file = SettingsFile(config);
    for (const QString& v : ReadAll()) EXPECT_EQ(v, "");
    ASSERT_TRUE(FileExists(file));
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(Mode(config + "/Kestrune"), 0700);

    WriteAll(
        {"Ana", "", "", "12 Main Street", "", "Springfield", "NY", "10001", "United States", "", "555", ""});
    EXPECT_EQ(Mode(file), 0600); // still private after the settings were rewritten
    const std::string text = ReadFileBytes(file);
    EXPECT_NE(text.find("[User]"), std::string::npos);
    for (const char* line :
         {"First=Ana", "Last=\n", "Company=\n", "Street1=12 Main Street", "Street2=\n", "City=Springfield",
          "State=NY", "ZIP=10001", "Country=United States", "Email=\n", "Phone=555", "Fax=\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(text.find("Zip"), std::string::npos);
}

TEST_F(Reg, ValuesComeBackAsTypedInTheNextRun) {
    const std::array<QString, 12> typed = {" Zoë ",
                                           "Łukasiewicz-O'Brien",
                                           "A, B; C=D #1",
                                           "\"Quoted\" \\ 3",
                                           "@home",
                                           "東京都",
                                           "[User]",
                                           "%41",
                                           "",
                                           "tab\there",
                                           "+48 (22) 123-45-67",
                                           "  "};
    WriteAll(typed);
    EXPECT_EQ(ReadAll(), typed);

    // Another program reading the same store, as the next start of the program does.
    const auto run = qv::test::RunCommand("XDG_CONFIG_HOME='" + config + "' '" QV_REG_PROBE "'");
    ASSERT_EQ(run.status, 0);
    std::string expected;
    for (const QString& v : typed) expected += v.toStdString() + "\n";
    EXPECT_EQ(run.out, expected);

    // Text ends at a NUL; a value that is not text (a hand-written list) reads as empty.
    {
        TReg reg;
        reg.WriteName(QString("Ana") + QChar(0) + "hidden", "Lima", "");
    }
    std::string text = ReadFileBytes(SettingsFile(config));
    text.replace(text.find("Last=Lima"), 9, "Last=Lima, Filho");
    WriteFileBytes(SettingsFile(config), text);
    std::array<QString, 12> v = ReadAll();
    EXPECT_EQ(v[0], "Ana");
    EXPECT_EQ(v[1], "");
}

TEST_F(Reg, AStoreThatCannotBeWrittenLeavesTheFormWorking) {
    // A file where the store's folder belongs, and a folder where its file belongs.
    const std::string blocked = folder + "/blocked";
    WriteFileBytes(blocked, "not a folder");
    const std::string folderAsFile = folder + "/odd";
    ASSERT_EQ(::mkdir((folderAsFile).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folderAsFile + "/Kestrune").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(SettingsFile(folderAsFile).c_str(), 0700), 0);

    for (const std::string& where : {blocked + "/config", folderAsFile}) {
        SCOPED_TRACE(where);
        UseSettingsFolder(where);
        for (const QString& v : ReadAll()) EXPECT_EQ(v, "as passed in");
        WriteAll({"Ana", "Lima", "", "", "", "", "", "", "", "", "", ""});

        rec->boxes.clear();
        TLaterDlg dlg;
        Open(dlg, Values("0.00", 0, 0x07, {"", "", "", "", ""}), mrMail);
        FillContact(dlg);
        dlg.NextBtn->click();
        FillAddress(dlg);
        dlg.NextBtn->click();
        dlg.SaveMailBtn->click();
        EXPECT_EQ(dlg.result(), mrMail);
        EXPECT_TRUE(rec->boxes.empty());
        EXPECT_EQ(ReadAll()[0], "as passed in");
    }
    EXPECT_EQ(ReadFileBytes(blocked), "not a folder");
}
