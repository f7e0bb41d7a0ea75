// The Qt side of the seams: starting a program in its folder, the shell's
// refusal of targets that are no address, the stderr box line and 8-bit text.
#include "shell/ui/QtSeams.h"
#include "PayloadWriter.h"
#include "UiDriver.h"
#include "base/TempFiles.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

TEST(QtSeams, RunStartsAnInstalledProgramInItsFolder) {
    EnsureApplication();
    // A folder named as users name theirs, and the program in a subfolder of it.
    const std::string folder = NewFolder("Programme Café Жк");
    WriteText(folder + "/bin/orrery.sh", "#!/bin/sh\npwd > where.txt\n", true);
    ASSERT_TRUE(QtShellRun(TPath("bin/orrery.sh"), "", TPath(folder)));
    QElapsedTimer clock;
    clock.start();
    while (!FileExists(folder + "/where.txt") && clock.elapsed() < 10000) QThread::msleep(20);
    QThread::msleep(50);
    ASSERT_TRUE(FileExists(folder + "/where.txt"));
    EXPECT_EQ(ReadText(folder + "/where.txt"), folder + "\n");

    EXPECT_FALSE(QtShellRun(TPath("missing.sh"), "", TPath(folder)));
    EXPECT_FALSE(QtShellRun(TPath(), "", TPath(folder))) << "no name opens no folder";
}

TEST(QtSeams, OpenRefusesTextThatIsNoAddress) {
    EnsureApplication();
    EXPECT_FALSE(QtShellOpen("Visit our web site"));
    EXPECT_FALSE(QtShellOpen("   "));
}

namespace {

// Takes the addresses that the shell would be asked to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Catch(const QUrl& url) { urls.append(url); }
};

} // namespace

TEST(QtSeams, OpenTakesAFolderByItsWholeName) {
    EnsureApplication();
    const std::string parent = NewFolder("open");
    // Blanks at either end are part of a folder's name; the trimmed name is another folder.
    for (const std::string name : {"Tide ", " Tide", "Tide"}) {
        SCOPED_TRACE("[" + name + "]");
        const std::string folder = parent + "/" + name;
        std::filesystem::create_directory(folder);
        TUrlCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "Catch");
        EXPECT_TRUE(QtShellOpen(folder));
        QDesktopServices::unsetUrlHandler("file");
        EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder))});
    }
}

TEST(QtSeams, BoxLinesAndEightBitText) {
    EXPECT_EQ(BoxLine("Success", "Orrery was successfully unlocked.\r\nIt was installed in /opt/orrery"),
              "Success: Orrery was successfully unlocked. It was installed in /opt/orrery");
    EXPECT_EQ(BoxLine("", "Quorvel is corrupted. Text size is bad."),
              ": Quorvel is corrupted. Text size is bad.");
    const std::string ansi = "Caf\xE9 \x80 5 \x93quoted\x94";
    EXPECT_EQ(FromAnsi(ansi), QString::fromUtf8("Café € 5 “quoted”"));
    EXPECT_EQ(ToAnsi(FromAnsi(ansi)), ansi);
}

#include "QtSeamsTest.moc"
