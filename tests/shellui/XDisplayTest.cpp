// The progress dialog on a real X server (Xvfb): during an installation, which
// runs without an event loop, the display must show the status and the gauge at
// once and at every step. The pictures are taken by xwd, another X client, so
// they are what the screen holds. Skips where Xvfb or xwd is missing.
#include "PayloadWriter.h"
#include "UiDriver.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"
#include "shell/ui/Program.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qvtest;

namespace {

// True when the shell's "command -v" finds the program; its output goes to /dev/null, so only the
// status from Run decides.
bool OnPath(const char* program) {
    return Run(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

// An Xvfb server of our own, on the display number it picks itself.
class TXvfb {
public:
    // With -displayfd, Xvfb picks a free display number itself and writes it, followed by a
    // newline, to the given descriptor. If pipe fails, the fork is never made and display_ stays
    // empty.
    TXvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // The descriptor is passed as text. pipe() does not set close-on-exec, so it stays
            // open across execlp.
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // If the exec fails, the child exits 127 and its end of the pipe closes. The parent closed
        // its own write end above, so read then sees end of file, number stays empty, and the test
        // skips.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        // A number such as "99" becomes ":99", the form DISPLAY takes.
        if (!number.empty()) display_ = ":" + number;
    }
    ~TXvfb() {
        // pid_ is positive only after a successful fork, so a server that was never started is
        // neither signalled nor waited for.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Example: bytes 00 00 04 00 read from offset at give 1024. The caller must make sure four bytes
// exist from at onwards.
std::uint32_t BigEndian(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// The window as the X server holds it, through xwd (a 32-bit ZPixmap dump).
QImage GrabFromServer(const std::string& display, WId window) {
    const std::string file = NewFolder("xwd") + "/window.xwd";
    const std::string cmd =
        "xwd -silent -display " + display + " -id " + std::to_string(window) + " -out '" + file + "'";
    if (Run(cmd) != 0) return {};
    const std::string b = qv::ReadFileBytes(file);
    // 100 bytes cover every header field read below, the last one at offset 76.
    if (b.size() < 100) return {};
    const std::uint32_t headerSize = BigEndian(b, 0), width = BigEndian(b, 16), height = BigEndian(b, 20),
                        bitsPerPixel = BigEndian(b, 44), bytesPerLine = BigEndian(b, 48),
                        colours = BigEndian(b, 76);
    // The pixel data follows the header and a colour map of 12 bytes per entry; for example, a
    // 100-byte header with no colours puts the data at offset 100.
    const std::size_t data = headerSize + std::size_t{colours} * 12;
    // Only 32-bit pixels are handled, and the size check keeps every row copied below inside the
    // file.
    if (bitsPerPixel != 32 || b.size() < data + std::size_t{bytesPerLine} * height) return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    // Rows start bytesPerLine apart, which may include padding past width * 4, and only width * 4
    // bytes of each row are copied.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(image.scanLine(static_cast<int>(y)), b.data() + data + std::size_t{y} * bytesPerLine,
                    std::size_t{width} * 4);
    return image;
}

int Colours(const QImage& image, const QRect& area) {
    std::set<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) seen.insert(image.pixel(x, y) & 0xFFFFFF);
    return static_cast<int>(seen.size());
}

} // namespace

TEST(XDisplay, TheProgressDialogShowsEveryStepOfALongInstallation) {
    if (!OnPath("Xvfb") || !OnPath("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
    TXvfb server;
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb did not start";
    // Both variables must be set before QApplication exists, so that Qt connects to this server
    // through xcb.
    qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    // QApplication keeps argc and argv, so both live in this scope for as long as app does.
    char arg0[] = "shell_x11_tests";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    TRecordingSeams rec;

    // A demo of four members, so that the gauge has steps to show.
    const std::string work = NewFolder("work"), demo = NewFolder("demo"), target = NewFolder("target");
    QDir::setCurrent(QString::fromStdString(work));
    std::vector<std::string> names;
    // A fixed seed makes the member texts the same on every run.
    std::mt19937 random(3);
    for (int i = 1; i <= 4; ++i) {
        std::string text;
        while (text.size() < 400 * 1024) text += "tide " + std::to_string(random() % 100000) + " 4.2 m\n";
        names.push_back("table" + std::to_string(i) + ".txt");
        WriteText(demo + "/" + names.back(), text);
    }
    TPayloadParts parts;
    parts.demoArchive = MakeArchive(demo, names);
    for (const auto& n : names) parts.demoList += n + "\r\n";
    parts.fullArchive = parts.demoArchive;
    parts.fullList = parts.demoList;
    parts.fields = {{"ProductName", "Tidewatch"}, {"OrderMethods", "1"}};
    const std::string payload = work + "/tidewatch";
    WritePayload(parts, payload);

    TProgramWindows windows{TPath(payload)};
    windows.MainFrm->show();
    // What the screen shows and what the dialog would paint, after each member.
    std::vector<QImage> steps, painted;
    TProgDlg* prog = windows.ProgDlg();
    // After each member both pictures are taken at the same moment: xwd's copy from the server and
    // the dialog's own grab(). With no event loop running, the server only holds what the dialog
    // sent to it during the installation.
    windows.MainFrm->Compressor.OnAfterProcessed = [&](TCompLHA&, const std::string&, const std::string&,
                                                       std::int32_t, TCompLHAProcessMode) {
        steps.push_back(GrabFromServer(server.Display(), prog->winId()));
        painted.push_back(prog->grab().toImage().convertToFormat(QImage::Format_RGB32));
    };
    // Answers the destination dialog by choosing the target folder and pressing OK.
    WhenShown("DestDlg", [&](QWidget* d) {
        auto* dlg = static_cast<TDestDlg*>(d);
        dlg->DirectoryListBox1->SetDirectory(QString::fromStdString(target));
        dlg->OKBtn->click();
    });
    // The installation runs synchronously inside this click, so all pictures exist once it
    // returns.
    windows.MainFrm->TryBtn->click();

    // There must be one picture per member, four in all.
    ASSERT_EQ(steps.size(), 4u);
    const QRect status = prog->MsgST->geometry(), gauge = prog->Bar->geometry();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("after member " + std::to_string(i + 1));
        ASSERT_FALSE(steps[i].isNull()) << "xwd could not take the window";
        // Equal pixels in the region mean the screen shows what Qt would paint.
        EXPECT_TRUE(steps[i].copy(status) == painted[i].copy(status)) << "the status is not on the screen";
        EXPECT_TRUE(steps[i].copy(gauge) == painted[i].copy(gauge)) << "the gauge is not on the screen";
    }
    // A blank status would give a single colour; more than two calls for drawn text.
    EXPECT_GT(Colours(steps[0], status), 2) << "no text in the status";
    // The gauge region must differ between the first and the last member.
    EXPECT_FALSE(steps[0].copy(gauge) == steps[3].copy(gauge)) << "the gauge stood still";
    const QString screens = QString(QV_BINARY_DIR) + "/../screens";
    QDir().mkpath(screens);
    // The second picture is kept under the build's screens folder.
    steps[1].save(screens + "/progress-on-x-server.png");
    EXPECT_TRUE(FileExists(target + "/table4.txt"));
}
