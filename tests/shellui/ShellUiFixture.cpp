/*
 * Builds, for each screen test, a fresh working folder, settings location, target folder and
 * source files for the demo and the full package, then writes a payload from them and opens the
 * program's windows over it. SetUp must run before Product and Start, because both read demoDir,
 * fullDir and work. The key tests call SetUp and TearDown again for each case, so both reset
 * everything they create.
 */
#include "ShellUiFixture.h"

#include "shell/ui/DestDlg.h"
#include "shell/ui/MainFrm.h"

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <random>

namespace qvtest {

void ShellUi::SetUp() {
    EnsureApplication();
    qv::Quitting = false;
    // Old windows go before the old recorder, the same order TearDown keeps.
    windows.reset();
    rec.reset(); // the old recorder restores the seams it found: it must go first
    rec = std::make_unique<qv::TRecordingSeams>();
    work = NewFolder("work");
    // The order form keeps the customer's details in the user's settings: here, the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(NewFolder("config")));
    target = NewFolder("target");
    // The current directory is the work folder, so relative paths used by the program stay inside
    // the test's own folder.
    QDir::setCurrent(QString::fromStdString(work));

    demoDir = NewFolder("demo");
    WriteText(demoDir + "/demo.sh", "#!/bin/sh\necho 'Orrery demo'\n", true);
    WriteText(demoDir + "/readme.txt", "Orrery demo: the inner planets only.\r\n");
    fullDir = NewFolder("full");
    WriteText(fullDir + "/orrery.sh", "#!/bin/sh\necho 'Orrery'\n", true);
    // A fixed seed makes stars.txt the same bytes on every run. The loop stops at the first line
    // that reaches 200 × 1024 = 204800 bytes, so the file ends a little over that.
    std::mt19937 random(7);
    std::string stars;
    while (stars.size() < 200 * 1024) stars += "star " + std::to_string(random() % 100000) + " mag 4.2\n";
    WriteText(fullDir + "/stars.txt", stars);
}

void ShellUi::TearDown() {
    windows.reset();
    rec.reset();
    qv::Quitting = false;
}

TPayloadParts ShellUi::Product() {
    TPayloadParts p;
    p.demoArchive = MakeArchive(demoDir, {"demo.sh", "readme.txt"});
    // Each list names the archive's files in the same order, one per CRLF-ended line.
    p.demoList = "demo.sh\r\nreadme.txt\r\n";
    p.fullArchive = MakeArchive(fullDir, {"orrery.sh", "stars.txt"});
    p.fullList = "orrery.sh\r\nstars.txt\r\n";
    p.logo = MakeBitmap(96, 96);
    p.fields = {{"ProductName", "Orrery"},   {"Price", "19.95"},
                {"CompanyName", "Kestrune"}, {"Phone", "+44 20 7946 0000"},
                {"OrderMethods", "1"},       {"WebUrl", "https://www.kestrune.com/orrery"},
                {"RequiredSpace", "300000"}};
    return p;
}

// Replaces any earlier windows; the returned reference lasts until the next Start or TearDown.
qv::TProgramWindows& ShellUi::Start(const TPayloadParts& parts) {
    const std::string payload = work + "/orrery.bin";
    WritePayload(parts, payload);
    windows = std::make_unique<qv::TProgramWindows>(qv::TPath(payload));
    windows->MainFrm->show();
    return *windows;
}

void ShellUi::ChooseFolderWhenAsked(const std::string& folder, const char* button) {
    // Folder and button are captured by value because the action runs later, from WhenShown's
    // timer.
    WhenShown("DestDlg", [folder, button](QWidget* w) {
        auto* dlg = static_cast<qv::TDestDlg*>(w);
        dlg->DirectoryListBox1->SetDirectory(QString::fromStdString(folder));
        Find<QPushButton>(dlg, button)->click();
    });
}

} // namespace qvtest
