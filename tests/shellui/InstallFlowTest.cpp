// The demo, preview and full installations driven through the real windows.
#include "ShellUiFixture.h"
#include "archive/CompLHAAhead.h"
#include "base/TempFiles.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// True when any recorded message box has exactly this caption and text.
bool HasBox(const TRecordingSeams& rec, const std::string& caption, const std::string& text) {
    for (const auto& b : rec.boxes)
        if (b.caption == caption && b.text == text) return true;
    return false;
}

// Joins every recorded box as [caption: text] for use in failure messages.
std::string Boxes(const TRecordingSeams& rec) {
    std::string all;
    for (const auto& b : rec.boxes) all += "[" + b.caption + ": " + b.text + "] ";
    return all;
}

} // namespace

TEST_F(ShellUi, DemoInstallExpandsEveryItemReportsAndOpensTheFolder) {
    auto& w = Start(Product());
    // Arranged before the click, because the destination dialog is shown during it.
    ChooseFolderWhenAsked(target);
    w.MainFrm->TryBtn->click();

    ASSERT_TRUE(FileExists(target + "/demo.sh")) << Boxes(*rec);
    EXPECT_EQ(ReadText(target + "/demo.sh"), ReadText(demoDir + "/demo.sh"));
    EXPECT_EQ(ReadText(target + "/readme.txt"), ReadText(demoDir + "/readme.txt"));
    EXPECT_TRUE(
        HasBox(*rec, "Success", "Orrery demo was successfully installed.\r\nIt was saved in " + target))
        << Boxes(*rec);
    EXPECT_EQ(rec->opened, std::vector<std::string>{target});
    EXPECT_TRUE(rec->started.empty());
    // The gauge ends at 100 even though the progress dialog is hidden by then.
    EXPECT_EQ(w.ProgDlg()->Bar->value(), 100);
    EXPECT_EQ(w.ProgDlg()->windowTitle(), "Installing Orrery");
    EXPECT_FALSE(w.ProgDlg()->isVisible());
    EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp")); // the temporary archive is gone
    EXPECT_TRUE(Quitting);
    EXPECT_FALSE(w.MainFrm->isVisible());
}

TEST_F(ShellUi, DemoActionDecidesBetweenRunningAskingAndOpening) {
    // action goes into InstallOptions shifted left by 3, so 3 becomes 24. single uses a one-item
    // list and a matching archive. answers are queued for the question box that action 3 shows.
    struct Case {
        int action;
        bool single;
        std::deque<int> answers;
        bool started, opened;
    } cases[] = {
        {1, true, {}, true, false},   {3, true, {mrOk}, true, false}, {3, true, {mrCancel}, false, true},
        {1, false, {}, false, false}, {2, true, {}, false, true},
    };
    // Per the table: action 1 starts a single item, but with two items it neither starts nor
    // opens. Action 3 starts on OK and opens the folder on Cancel. Action 2 opens the folder and
    // names the item in its message.
    for (const Case& c : cases) {
        SCOPED_TRACE("DemoAction " + std::to_string(c.action) + (c.single ? " single" : " two items"));
        SetUp();
        auto p = Product();
        p.fields.push_back({"InstallOptions", std::to_string(c.action << 3)});
        if (c.single) {
            p.demoList = "demo.sh";
            p.demoArchive = MakeArchive(demoDir, {"demo.sh"});
        }
        rec->answers = c.answers;
        auto& w = Start(p);
        ChooseFolderWhenAsked(target);
        w.MainFrm->TryBtn->click();
        EXPECT_TRUE(FileExists(target + "/demo.sh"));
        EXPECT_EQ(!rec->started.empty(), c.started) << Boxes(*rec);
        if (c.started) {
            EXPECT_EQ(rec->started[0].file, "demo.sh");
            EXPECT_EQ(rec->started[0].folder, target);
            EXPECT_EQ(rec->started[0].showMode, 5);
        }
        EXPECT_EQ(!rec->opened.empty(), c.opened);
        if (c.action == 3) {
            EXPECT_TRUE(HasBox(*rec, "Success",
                               "Orrery (Demo) was successfully installed. Do you want to run it now?"));
        }
        if (c.action == 2) {
            EXPECT_TRUE(
                HasBox(*rec, "Success",
                       "Orrery demo was successfully installed as demo.sh.\r\nIt was saved in " + target));
        }
        TearDown();
    }
}

TEST_F(ShellUi, CancellingTheDemoDestinationReturnsToTheMainWindow) {
    auto& w = Start(Product());
    // The demo's destination dialog shows Cancel and Save. Cancelling ends the flow before any
    // temporary archive exists, and with no message.
    WhenShown("DestDlg", [](QWidget* d) {
        auto* dlg = static_cast<TDestDlg*>(d);
        EXPECT_EQ(dlg->CancelBtn->text(), "&Cancel");
        EXPECT_EQ(dlg->OKBtn->text(), "&Save");
        EXPECT_EQ(dlg->Label1->text(), "Orrery will be unlocked in the folder below:");
        dlg->CancelBtn->click();
    });
    w.MainFrm->TryBtn->click();
    EXPECT_TRUE(w.MainFrm->isVisible());
    EXPECT_FALSE(Quitting);
    EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp"));
    EXPECT_TRUE(rec->boxes.empty()) << Boxes(*rec);
}

TEST_F(ShellUi, PreviewExpandsIntoAFolderOfItsOwnAndOpensItAtOnce) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> members;
    } cases[] = {
        {"one item", "readme.txt", {"readme.txt"}},
        {"two items", "readme.txt\r\ndemo.sh", {"readme.txt", "demo.sh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The current folder holds a file of the user's under the preview's name.
        WriteText(work + "/readme.txt", "the user's own notes");
        auto p = Product();
        // With this InstallOptions value, the Try button reads Listen and the demo expands into a
        // folder of its own.
        p.fields.push_back({"InstallOptions", "32"});
        p.demoList = c.list;
        p.demoArchive = MakeArchive(demoDir, c.members);
        auto& w = Start(p);
        EXPECT_EQ(w.MainFrm->TryBtn->text(), "&Listen");
        w.MainFrm->TryBtn->click();

        // The preview does not expand into the current folder, so the user's file there keeps its
        // text.
        EXPECT_EQ(ReadText(work + "/readme.txt"), "the user's own notes");
        const std::string folder = w.MainFrm->TargetFolder.Native();
        // rfind from position 0 is a prefix test: the folder's path starts with preview- inside
        // the run folder.
        EXPECT_EQ(folder.rfind(RunFolder() + "preview-", 0), 0u) << folder;
        EXPECT_EQ(ReadText(folder + "/readme.txt"), ReadText(demoDir + "/readme.txt"));
        // A single item is started directly in the preview folder; with more than one, the folder
        // itself is opened.
        if (c.members.size() == 1) {
            ASSERT_EQ(rec->started.size(), 1u) << Boxes(*rec);
            EXPECT_EQ(rec->started[0].file, "readme.txt");
            EXPECT_EQ(rec->started[0].folder, folder);
            EXPECT_TRUE(rec->opened.empty());
        } else {
            // No one item to open: the folder that holds them, never an empty name.
            EXPECT_TRUE(rec->started.empty());
            EXPECT_EQ(rec->opened, std::vector<std::string>{folder});
        }
        EXPECT_TRUE(rec->boxes.empty()) << Boxes(*rec);
        EXPECT_TRUE(w.MainFrm->isVisible());
        EXPECT_FALSE(Quitting);
        TearDown();
    }
}

TEST_F(ShellUi, TelephoneOnlyBuyGoesStraightToTheFullInstallation) {
    auto p = Product();
    p.fullList = "orrery.sh\r\nstars.txt";
    p.fields.push_back({"InstallOptions", "3"}); // ask before running
    p.fullList = "orrery.sh";
    // The archive holds two files, but the final list names only one.
    p.fullArchive = MakeArchive(fullDir, {"orrery.sh", "stars.txt"});
    // OK answers the question whether to run the program now.
    rec->answers = {mrOk};
    auto& w = Start(p);

    // "< Back" in the destination returns to the choice of method, which for a
    // telephone-only product is the destination again.
    WhenShown("DestDlg", [this](QWidget* d) {
        auto* dlg = static_cast<TDestDlg*>(d);
        EXPECT_EQ(dlg->CancelBtn->text(), "< &Back");
        EXPECT_EQ(dlg->OKBtn->text(), "&Next >");
        dlg->CancelBtn->click();
        // Re-armed inside the handler so that the second showing of the destination picks target.
        ChooseFolderWhenAsked(target);
    });
    // Unlock on this product leads to the destination at once, with no order screens.
    w.MainFrm->UnlockBtn->click();

    EXPECT_EQ(ReadText(target + "/orrery.sh"), ReadText(fullDir + "/orrery.sh"));
    EXPECT_FALSE(FileExists(target + "/stars.txt")); // only listed items are expanded
    EXPECT_TRUE(HasBox(*rec, "Success", "Orrery was successfully unlocked. Do you want to run it now?"))
        << Boxes(*rec);
    EXPECT_EQ(rec->opened, std::vector<std::string>{target}); // opened even when started
    ASSERT_EQ(rec->started.size(), 1u);
    EXPECT_EQ(rec->started[0].file, "orrery.sh");
    EXPECT_EQ(rec->started[0].folder, target);
    EXPECT_TRUE(Quitting);
}

TEST_F(ShellUi, FullInstallDeciphersEveryMemberAndReportsWhereItWent) {
    auto p = Product();
    auto& w = Start(p);
    ChooseFolderWhenAsked(target);
    w.MainFrm->UnlockBtn->click();
    ASSERT_TRUE(FileExists(target + "/stars.txt")) << Boxes(*rec);
    EXPECT_TRUE(ReadText(target + "/orrery.sh") == ReadText(fullDir + "/orrery.sh"));
    EXPECT_TRUE(ReadText(target + "/stars.txt") == ReadText(fullDir + "/stars.txt"));
    EXPECT_TRUE(HasBox(*rec, "Success", "Orrery was successfully unlocked.\r\nIt was installed in " + target))
        << Boxes(*rec);
    EXPECT_EQ(rec->opened, std::vector<std::string>{target});
    EXPECT_TRUE(rec->started.empty());
    EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp"));
}

TEST_F(ShellUi, AFullArchiveUnderAnotherKeyFailsAndInstallsNothing) {
    auto p = Product();
    p.fields.push_back({"Key", "Other-key-123456"}); // the archive stays enciphered under p.key
    auto& w = Start(p);
    ChooseFolderWhenAsked(target);
    w.MainFrm->UnlockBtn->click();
    ASSERT_FALSE(rec->boxes.empty());
    // The last box is the failure; no success message appears and nothing is opened.
    EXPECT_EQ(rec->boxes.back().caption, "Expand error") << Boxes(*rec);
    EXPECT_FALSE(
        HasBox(*rec, "Success", "Orrery was successfully unlocked.\r\nIt was installed in " + target));
    EXPECT_TRUE(rec->opened.empty());
    EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp"));
    EXPECT_TRUE(Quitting);
}

TEST_F(ShellUi, ClosingTheDestinationWindowEndsTheProgram) {
    auto& w = Start(Product());
    // Closing the dialog, rather than pressing one of its buttons, ends the whole program and
    // shows no message.
    WhenShown("DestDlg", [](QWidget* d) { d->close(); });
    w.MainFrm->UnlockBtn->click();
    EXPECT_TRUE(Quitting);
    EXPECT_TRUE(rec->boxes.empty()) << Boxes(*rec);
    EXPECT_EQ(w.MainFrm->Infile(), nullptr); // the close handler destroyed the payload reader
}

TEST_F(ShellUi, DestinationRefusesTooLittleSpaceAndUnwritableFolders) {
    auto& w = Start(Product());
    // Held by reference across both clicks, so the second handler and the result check see the
    // same dialog.
    TDestDlg& dlg = *w.DestDlg();
    const QString mount = TDestDlg::VolumeOf(QString::fromStdString(target));
    WhenShown("DestDlg", [&](QWidget*) {
        dlg.DirectoryListBox1->SetDirectory(QString::fromStdString(target));
        EXPECT_EQ(dlg.DestST->text().toStdString(), target);
        dlg.Tag = std::int64_t(1) << 62; // more than any volume has: computed in 64 bits
        dlg.OKBtn->click();
        ASSERT_EQ(rec->boxes.size(), 1u);
        // Only the text up to "Free: " is compared, since the free space depends on the machine; 1
        // << 62 prints as 4611686018427387904.
        const std::string expected = "There is not enough free space on drive " + mount.toStdString() +
                                     ":\r\nNeeded: " + std::to_string(dlg.Tag) + "  Free: ";
        EXPECT_EQ(rec->boxes[0].text.substr(0, expected.size()), expected);
        EXPECT_EQ(rec->boxes[0].caption, "");
        EXPECT_EQ(rec->boxes[0].icon, BoxIcon::Warning);
        EXPECT_TRUE(dlg.isVisible());

        dlg.Tag = 0;
        dlg.DirectoryListBox1->SetDirectory("/proc/self"); // no file can be created there, not even by root
        dlg.OKBtn->click();
        ASSERT_EQ(rec->boxes.size(), 2u);
        // The message for a folder where the write test fails.
        EXPECT_EQ(rec->boxes[1].text, "Sorry, that drive is read-only. Please choose another.");
        EXPECT_TRUE(dlg.isVisible());

        // A "!temp" of the customer's own is left alone by the write test.
        WriteText(target + "/!temp", "mine");
        // Target is selected again so that the second Try accepts it.
        dlg.DirectoryListBox1->SetDirectory(QString::fromStdString(target));
        dlg.CancelBtn->click();
    });
    w.MainFrm->TryBtn->click();
    // Cancel on the demo destination leaves the dialog with mrBack as its result.
    EXPECT_EQ(dlg.result(), mrBack);

    // Accepted: the demo installs next to the customer's file, which stays as it was.
    WhenShown("DestDlg", [&](QWidget*) { dlg.OKBtn->click(); });
    // This time the handler accepts the folder still selected from the first handler, which is
    // target.
    w.MainFrm->TryBtn->click();
    EXPECT_EQ(w.MainFrm->TargetFolder.Native(), target);
    EXPECT_EQ(ReadText(target + "/!temp"), "mine");
    EXPECT_TRUE(FileExists(target + "/demo.sh"));
}

TEST_F(ShellUi, ADemoArchiveCutShortIsReportedAndNotInstalled) {
    // An empty list has nothing to expand, yet an archive that cannot be read is still no success.
    for (const bool emptyList : {false, true}) {
        SCOPED_TRACE(emptyList ? "empty list" : "two items");
        SetUp();
        auto p = Product();
        // Declares 5000 bytes more demo archive than the payload holds, so reading it runs short.
        p.fields.push_back({"DemoArchiveSize", std::to_string(p.demoArchive.size() + 5000)});
        if (emptyList) {
            p.demoList = "";
            // An empty list with an item count of 1 still has to read the archive and fail.
            p.demoItemCount = 1;
        }
        auto& w = Start(p);
        ChooseFolderWhenAsked(target);
        w.MainFrm->TryBtn->click();
        // Its one box tells the cause; no second box about a file that was never made.
        ASSERT_EQ(rec->boxes.size(), 1u) << Boxes(*rec);
        EXPECT_EQ(rec->boxes.front().caption, "I/O Error") << Boxes(*rec);
        EXPECT_TRUE(rec->opened.empty());
        EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp"));
        EXPECT_TRUE(Quitting);
    }
}

TEST_F(ShellUi, AWindowCloseDuringTheInstallationWaitsForItsEnd) {
    auto& w = Start(Product());
    int closes = 0;
    // A close request serviced while the progress dialog waits to be shown, mid-installation.
    w.MainFrm->Compressor.OnAfterProcessed = [&](TCompLHA&, const std::string&, const std::string&,
                                                 std::int32_t, TCompLHAProcessMode) {
        // Only the first item's callback closes the window. closes counts callbacks, so 2 shows
        // the second item was still expanded after the close request.
        if (closes++ == 0) w.MainFrm->close();
    };
    ChooseFolderWhenAsked(target);
    w.MainFrm->UnlockBtn->click();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(ReadText(target + "/stars.txt") == ReadText(fullDir + "/stars.txt")) << Boxes(*rec);
    EXPECT_TRUE(HasBox(*rec, "Success", "Orrery was successfully unlocked.\r\nIt was installed in " + target))
        << Boxes(*rec);
    EXPECT_TRUE(Quitting);
    EXPECT_FALSE(w.MainFrm->isVisible());
    EXPECT_EQ(w.MainFrm->Infile(), nullptr); // closed once the installation had ended
    EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp"));
}

TEST_F(ShellUi, TheGaugeStepsByItemAndEmptyListsInstallNothing) {
    WriteText(demoDir + "/extra.txt", "more\n");
    auto p = Product();
    p.demoArchive = MakeArchive(demoDir, {"demo.sh", "readme.txt", "extra.txt"});
    p.demoList = "demo.sh\r\nreadme.txt\r\nextra.txt";
    auto& w = Start(p);
    std::vector<int> gauge;
    w.MainFrm->Compressor.OnAfterProcessed = [&](TCompLHA&, const std::string&, const std::string&,
                                                 std::int32_t, TCompLHAProcessMode) {
        // Records the gauge after each item. With three items the values are the truncated thirds:
        // 33, 66, then 100.
        gauge.push_back(w.ProgDlg()->Bar->value());
    };
    ChooseFolderWhenAsked(target);
    w.MainFrm->TryBtn->click();
    EXPECT_EQ(gauge, (std::vector<int>{33, 66, 100}));

    // A demo whose list is empty expands nothing and still counts as installed.
    SetUp();
    // A fresh Product() drops the three-item archive used above.
    p = Product();
    p.demoList = "";
    p.demoItemCount = 1;
    auto& w2 = Start(p);
    ChooseFolderWhenAsked(target);
    w2.MainFrm->TryBtn->click();
    EXPECT_FALSE(FileExists(target + "/demo.sh"));
    EXPECT_TRUE(
        HasBox(*rec, "Success", "Orrery demo was successfully installed.\r\nIt was saved in " + target))
        << Boxes(*rec);
}

TEST_F(ShellUi, InstallsIntoFoldersNamedAsUsersNameThem) {
    const std::pair<const char*, bool> cases[] = {
        {"Café Crème", false}, {"Программы Жк", false}, {"日本 語", false}, {"Café Crème", true}};
    // Names with accented Latin, Cyrillic and Japanese letters and spaces, each tried for the
    // demo; the accented name is also tried for the full installation.
    for (const auto& [name, full] : cases) {
        SCOPED_TRACE(std::string(name) + (full ? ", full" : ", demo"));
        SetUp();
        const std::string parent = NewFolder("home");
        const std::string folder = parent + "/" + name;
        std::filesystem::create_directory(folder);
        auto& w = Start(Product());
        ChooseFolderWhenAsked(folder);
        (full ? w.MainFrm->UnlockBtn : w.MainFrm->TryBtn)->click();

        EXPECT_EQ(ReadText(folder + (full ? "/stars.txt" : "/readme.txt")),
                  ReadText((full ? fullDir + "/stars.txt" : demoDir + "/readme.txt")))
            << Boxes(*rec);
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(parent))
            entries.push_back(e.path().filename().string());
        // The parent must hold only the folder named, with its name unchanged.
        EXPECT_EQ(entries, std::vector<std::string>{name}) << "a second, mangled folder";
        const std::string said = full ? "Orrery was successfully unlocked.\r\nIt was installed in "
                                      : "Orrery demo was successfully installed.\r\nIt was saved in ";
        ASSERT_FALSE(rec->boxes.empty());
        EXPECT_EQ(rec->boxes.back().text, said + folder);
        EXPECT_EQ(rec->boxes.back().encoding, BoxText::Utf8) << "the folder shows as the user sees it";
        EXPECT_EQ(rec->opened, std::vector<std::string>{folder});
        TearDown();
    }
}

TEST_F(ShellUi, AMemberThatCannotBeWrittenFailsTheInstallationWithItsReason) {
    struct Case {
        const char* name;
        const char* list;
        std::function<void(const std::string& target)> block; // readme.txt cannot be written
        const char* reason;
        // The default failure text. Only the full-disk case, where creating the file succeeds but
        // writing fails, overrides it.
        const char* failed = "Cannot create file";
    } cases[] = {
        {"a folder of the same name, item *.*", "*.*",
         [](const std::string& t) { std::filesystem::create_directory(t + "/readme.txt"); },
         "Is a directory"},
        {"a folder of the same name, one item", "readme.txt",
         [](const std::string& t) { std::filesystem::create_directory(t + "/readme.txt"); },
         "Is a directory"},
        {"a read-only file of an earlier installation", "*.*",
         [](const std::string& t) {
             WriteText(t + "/readme.txt", "old");
             ::chmod((t + "/readme.txt").c_str(), 0444);
         },
         "Permission denied"},
        // Every write fails there, as on a full disk.
        {"a full disk", "*.*",
         [](const std::string& t) { std::filesystem::create_symlink("/dev/full", t + "/readme.txt"); },
         "No space left on device", "Cannot write file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root ignores the 0444 mode, so that case is skipped rather than failed.
        if (::geteuid() == 0 && std::string(c.reason) == "Permission denied") {
            std::cerr << "[ SKIPPED  ] " << c.name << ": root may write a read-only file\n";
            continue;
        }
        SetUp();
        // Blocks readme.txt in the target before the program starts.
        c.block(target);
        auto p = Product();
        p.demoList = c.list;
        auto& w = Start(p);
        ChooseFolderWhenAsked(target);
        w.MainFrm->TryBtn->click();
        ASSERT_FALSE(rec->boxes.empty());
        const BoxRequest& box = rec->boxes.back();
        EXPECT_EQ(box.caption, "Expand error") << Boxes(*rec);
        // Expected form: the failure, the quoted path, a period, then the system's reason, e.g.
        // Cannot create file "<target>/readme.txt". Is a directory.
        EXPECT_EQ(box.text, std::string(c.failed) + " \"" + target + "/readme.txt\". " + c.reason);
        EXPECT_FALSE(
            HasBox(*rec, "Success", "Orrery demo was successfully installed.\r\nIt was saved in " + target));
        EXPECT_TRUE(rec->opened.empty());
        EXPECT_TRUE(rec->started.empty());
        TearDown();
    }
}

TEST_F(ShellUi, SeveralItemsExpandSideBySideAndMeetTheirFailuresInOrder) {
    // With nobody listening to the compressor, items expand two at a time; the first item
    // that fails is the one told, whichever thread met its failure first.
    const std::vector<std::string> names = {"demo.sh", "readme.txt", "a.txt", "b.txt", "c.txt"};
    struct Case {
        const char* name;
        const char* list;
        std::vector<std::string> blocked;   // folders where these files belong
        std::string box;                    // "": success
        std::vector<std::string> untouched; // past a failure that either thread meets first
    } cases[] = {
        {"all five", "demo.sh\r\nreadme.txt\r\na.txt\r\nb.txt\r\nc.txt", {}, "", {}},
        {"the fourth and the second fail",
         "demo.sh\r\nreadme.txt\r\na.txt\r\nb.txt\r\nc.txt",
         {"b.txt", "readme.txt"},
         "Cannot create file \"%/readme.txt\". Is a directory",
         {"c.txt"}},
        {"the last fails",
         "demo.sh\r\nreadme.txt\r\na.txt\r\nb.txt\r\nc.txt",
         {"c.txt"},
         "Cannot create file \"%/c.txt\". Is a directory",
         {}},
        {"an item the archive lacks",
         "demo.sh\r\nreadme.txt\r\ngone.txt\r\nb.txt",
         {},
         "gone.txt is missing from the package.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        WriteText(demoDir + "/a.txt", std::string(300000, 'a'));
        WriteText(demoDir + "/b.txt", "bee\n");
        WriteText(demoDir + "/c.txt", std::string(200000, 'c'));
        // Each blocked name is made a directory, so creating that file fails.
        for (const auto& b : c.blocked) std::filesystem::create_directory(target + "/" + b);
        auto p = Product();
        p.demoArchive = MakeArchive(demoDir, names);
        p.demoList = c.list;
        auto& w = Start(p);
        ChooseFolderWhenAsked(target);
        w.MainFrm->TryBtn->click();
        if (c.box.empty()) {
            for (const auto& n : names)
                EXPECT_TRUE(ReadText(target + "/" + n) == ReadText(demoDir + "/" + n)) << n;
            EXPECT_TRUE(HasBox(*rec, "Success",
                               "Orrery demo was successfully installed.\r\nIt was saved in " + target))
                << Boxes(*rec);
        } else {
            std::string expected = c.box;
            // % in the expected text stands for the target folder.
            if (const auto at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, target);
            ASSERT_EQ(rec->boxes.size(), 1u) << Boxes(*rec);
            EXPECT_EQ(rec->boxes.front().caption, "Expand error");
            // With b.txt and readme.txt both blocked, the box names readme.txt, second in the
            // list, even if b.txt failed first.
            EXPECT_EQ(rec->boxes.front().text, expected);
            EXPECT_TRUE(rec->opened.empty());
        }
        // Items listed after a failure must not appear.
        for (const auto& n : c.untouched) EXPECT_FALSE(FileExists(target + "/" + n)) << n;
        EXPECT_FALSE(FileExists(RunFolder() + "!QVTemp"));
        TearDown();
    }
}

TEST_F(ShellUi, SeveralItemsExpandOnBothThreadsAtOnce) {
    // The first item's file is a pipe that nobody reads yet: the thread that expands it
    // stops there, and another item must still be expanded meanwhile by the other.
    if (TCompressAhead::Processors() < 2) GTEST_SKIP() << "one processor: one item at a time";
    const std::string first(400000, 'a'); // more than a pipe holds
    WriteText(demoDir + "/a.txt", first);
    // The first item's destination is a named pipe, so writing it blocks until it is read.
    ASSERT_EQ(::mkfifo((target + "/a.txt").c_str(), 0644), 0);
    auto p = Product();
    p.demoArchive = MakeArchive(demoDir, {"a.txt", "readme.txt", "demo.sh"});
    p.demoList = "a.txt\r\nreadme.txt\r\ndemo.sh";
    // An item counts as expanded only when its whole content is present, not just the file.
    const auto expanded = [&](const std::string& name) {
        return FileExists(target + "/" + name) &&
               ReadText(target + "/" + name) == ReadText(demoDir + "/" + name);
    };
    auto& w = Start(p);
    ChooseFolderWhenAsked(target);
    bool overlapped = false;
    std::string drained;
    std::thread reader([&] {
        using Clock = std::chrono::steady_clock;
        const auto wait = std::chrono::seconds(10); // reached only when the items go one by one
        // Polls every 5 ms for another item to be complete while the first is still blocked,
        // giving up after 10 s.
        for (const auto end = Clock::now() + wait; !overlapped && Clock::now() < end;) {
            overlapped = expanded("readme.txt") || expanded("demo.sh");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Drains the pipe either way, so that its writer can go on; without waiting for one
        // that never comes.
        const int fd = ::open((target + "/a.txt").c_str(), O_RDONLY | O_NONBLOCK);
        // With O_NONBLOCK, open succeeds without a writer and read returns at once when nothing is
        // there; the loop then sleeps 1 ms.
        char buffer[65536];
        for (const auto end = Clock::now() + wait;
             fd >= 0 && drained.size() < first.size() && Clock::now() < end;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                drained.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (fd >= 0) ::close(fd);
    });
    w.MainFrm->TryBtn->click();
    // Joined before checking, so drained and overlapped are final.
    reader.join();
    EXPECT_TRUE(overlapped);
    EXPECT_EQ(drained.size(), first.size());
    EXPECT_TRUE(drained == first);
    EXPECT_EQ(ReadText(target + "/demo.sh"), ReadText(demoDir + "/demo.sh"));
    EXPECT_TRUE(
        HasBox(*rec, "Success", "Orrery demo was successfully installed.\r\nIt was saved in " + target))
        << Boxes(*rec);
}

TEST_F(ShellUi, AFailureLeavesALaterItemWholeOrAsItWas) {
    // The first item fails at once while the second thread expands the next; that one ends
    // whole rather than cut, or was never begun: an earlier installation's file survives.
    std::string big(6 << 20, ' ');
    // Fills 6 MiB (6 << 20 = 6291456 bytes) with letters from a fixed linear congruential
    // sequence, so a cut copy differs from it.
    std::uint32_t seed = 1;
    for (char& c : big) c = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
    // Three rounds, because which thread reaches big.txt first varies from run to run.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SetUp();
        WriteText(demoDir + "/big.txt", big);
        // readme.txt, first in the list, is a directory and fails; big.txt holds an earlier
        // installation's text.
        std::filesystem::create_directory(target + "/readme.txt");
        WriteText(target + "/big.txt", "an earlier installation's");
        auto p = Product();
        p.demoArchive = MakeArchive(demoDir, {"readme.txt", "big.txt"});
        p.demoList = "readme.txt\r\nbig.txt";
        auto& w = Start(p);
        ChooseFolderWhenAsked(target);
        w.MainFrm->TryBtn->click();
        ASSERT_EQ(rec->boxes.size(), 1u) << Boxes(*rec);
        EXPECT_EQ(rec->boxes.front().text,
                  "Cannot create file \"" + target + "/readme.txt\". Is a directory");
        const std::string left = FileExists(target + "/big.txt") ? ReadText(target + "/big.txt") : "(gone)";
        // Only the whole new file or the old text passes; a partly written file or a missing one
        // fails.
        EXPECT_TRUE(left == big || left == "an earlier installation's") << left.size() << " bytes";
        TearDown();
    }
}

TEST_F(ShellUi, ARunningProgramThatCannotBeReplacedFailsTheInstallation) {
    // The system refuses to write a program while it runs, whoever asks.
    std::filesystem::copy_file("/bin/sleep", target + "/demo.sh");
    ::chmod((target + "/demo.sh").c_str(), 0755);
    // Runs a copy of sleep under the demo item's name for 30 seconds, so that file is busy during
    // the installation.
    QProcess running;
    running.start(QString::fromStdString(target + "/demo.sh"), {"30"});
    ASSERT_TRUE(running.waitForStarted(5000));
    auto& w = Start(Product());
    ChooseFolderWhenAsked(target);
    w.MainFrm->TryBtn->click();
    // Killed only after the click returns, so the program runs through the whole installation.
    running.kill();
    running.waitForFinished();
    ASSERT_FALSE(rec->boxes.empty());
    EXPECT_EQ(rec->boxes.back().caption, "Expand error") << Boxes(*rec);
    // The system's text for a busy executable is the reason in the message.
    EXPECT_EQ(rec->boxes.back().text, "Cannot create file \"" + target + "/demo.sh\". Text file busy");
    EXPECT_TRUE(rec->opened.empty());
}

TEST_F(ShellUi, AProgramInASubfolderIsStartedByItsPath) {
    WriteText(demoDir + "/bin/tidedemo", "#!/bin/sh\necho tide\n", true);
    auto p = Product();
    p.fields.push_back({"InstallOptions", std::to_string(1 << 3)}); // start the demo at once
    p.demoArchive = MakeArchive(demoDir, {"bin/tidedemo"});
    // The list names the item with a backslash, and it is started by a forward-slash path relative
    // to target.
    p.demoList = "bin\\tidedemo";
    auto& w = Start(p);
    ChooseFolderWhenAsked(target);
    w.MainFrm->TryBtn->click();
    ASSERT_EQ(rec->started.size(), 1u) << Boxes(*rec);
    EXPECT_EQ(rec->started[0].file, "bin/tidedemo");
    EXPECT_EQ(rec->started[0].folder, target);
    EXPECT_TRUE(FileExists(target + "/" + rec->started[0].file));
}

namespace {

// What a mouse sends for a click (press, release) and for the second click of a
// double-click (double-click, release), at one place.
void Mouse(QWidget* widget, const QPoint& at, std::initializer_list<QEvent::Type> types) {
    for (const QEvent::Type type : types) {
        // A release carries no held buttons; the other events hold the left button.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent e(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &e);
    }
}

} // namespace

TEST_F(ShellUi, TheFolderTreeSelectsOnAClickAndOpensOnADoubleClick) {
    std::filesystem::create_directories(target + "/Alpha");
    std::filesystem::create_directories(target + "/Gamma/g2");
    auto& w = Start(Product());
    TDestDlg& dlg = *w.DestDlg();
    WhenShown("DestDlg", [&](QWidget*) {
        TDirectoryListBox* tree = dlg.DirectoryListBox1;
        tree->SetDirectory(QString::fromStdString(target));
        // Runs pending events so the tree shows target's folders before items are looked up.
        QApplication::processEvents();
        // The first item with exactly this text anywhere in the tree, or null.
        const auto item = [tree](const char* name) {
            return tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        };
        ASSERT_NE(item("Gamma"), nullptr);
        const QPoint at = tree->visualItemRect(item("Gamma")).center();
        const std::string gamma = target + "/Gamma";

        // A single click makes Gamma the directory and the label, while Alpha stays and Gamma's
        // child g2 is not shown.
        Mouse(tree->viewport(), at, {QEvent::MouseButtonPress, QEvent::MouseButtonRelease});
        EXPECT_EQ(tree->Directory().toStdString(), gamma) << "a click chooses the folder";
        EXPECT_EQ(dlg.DestST->text().toStdString(), gamma);
        EXPECT_NE(item("Alpha"), nullptr) << "and leaves the tree as it was";
        EXPECT_EQ(item("g2"), nullptr);

        // A double-click on the same spot opens Gamma: its child g2 appears and its sibling Alpha
        // goes.
        Mouse(tree->viewport(), at, {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease});
        EXPECT_EQ(tree->Directory().toStdString(), gamma) << "the double-click opens the folder it was on";
        EXPECT_NE(item("g2"), nullptr);
        EXPECT_EQ(item("Alpha"), nullptr);

        // Choosing the volume already shown keeps the folder.
        emit dlg.DriveComboBox1->activated(dlg.DriveComboBox1->currentIndex());
        EXPECT_EQ(tree->Directory().toStdString(), gamma);

        // The keys: an arrow selects, Enter opens.
        tree->setFocus();
        // Down moves from Gamma to its only child g2 and selects it.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(tree, &down);
        EXPECT_EQ(tree->Directory().toStdString(), gamma + "/g2");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Enter opens g2, which has no folders of its own.
        QApplication::sendEvent(tree, &enter);
        EXPECT_EQ(tree->currentItem()->text(0).toStdString(), "g2");
        EXPECT_EQ(tree->currentItem()->childCount(), 0);
        // After Cancel, g2 is still the target folder, as the check after the click shows.
        dlg.CancelBtn->click();
    });
    w.MainFrm->TryBtn->click();
    EXPECT_EQ(w.MainFrm->TargetFolder.Native(), target + "/Gamma/g2");
}
