// The real quorvel program with payloads appended to it: damaged payloads end
// with the reader's box and a clean exit, a second copy is refused, and the
// snapshot switch pictures the main window.
#include "PayloadWriter.h"
#include "base/Streams.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode = -1;
    bool finished = false;
    std::string err;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        tmp = NewFolder("tmp");
        runtime = NewFolder("runtime");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        cwd = NewFolder("cwd");
        demo = NewFolder("demo");
        WriteText(demo + "/demo.sh", "#!/bin/sh\necho demo\n", true);
    }

    TPayloadParts Parts() {
        TPayloadParts p;
        p.stub = ReadText(QV_QUORVEL_BIN);
        p.demoArchive = MakeArchive(demo, {"demo.sh"});
        p.demoList = "demo.sh";
        p.fullArchive = p.demoArchive;
        p.fullList = "demo.sh";
        p.logo = MakeBitmap(64, 64);
        p.fields = {{"ProductName", "Orrery"}, {"Price", "19.95"}, {"OrderMethods", "1"}};
        return p;
    }

    Outcome Launch(const std::string& program, const std::vector<std::pair<QString, QString>>& extra = {},
                   int timeoutMs = 30000, const QStringList& args = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVEL_BOXES", "stderr");
        env.insert("QUORVEL_SHELL", "stderr");
        env.insert("TMPDIR", QString::fromStdString(tmp));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        for (const auto& [k, v] : extra) env.insert(k, v);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(cwd));
        p.start(QString::fromStdString(program), args);
        Outcome o;
        if (!p.waitForStarted(10000)) return o;
        o.finished = p.waitForFinished(timeoutMs);
        if (!o.finished) {
            p.kill();
            p.waitForFinished();
        }
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.err = p.readAllStandardError().toStdString();
        return o;
    }

    static bool Empty(const std::string& folder) { return fs::is_empty(folder); }

    std::string tmp, runtime, cwd, demo;
};

struct Damage {
    const char* name;
    std::function<void(TPayloadParts&)> edit;  // before writing
    std::function<void(std::string&)> corrupt; // the written bytes
    const char* box;                           // a line the program must write
};

} // namespace

TEST_F(Program, DamagedPayloadsEndCleanlyWithTheirBox) {
    const Damage cases[] = {
        {"payload cut after the program",
         {},
         [](std::string& b) { b.resize(b.size() - 1784 - 400); },
         nullptr},
        {"text size zero",
         [](TPayloadParts& p) {
             p.fields.push_back({"TextSize", "0"});
         },
         {},
         ": Quorvel is corrupted. Text size is bad."},
        {"text size 65536",
         [](TPayloadParts& p) {
             p.fields.push_back({"TextSize", "65536"});
         },
         {},
         ": Quorvel is corrupted. Text size is bad."},
        {"bit-flipped footer length",
         {},
         [](std::string& b) { b[b.size() - 1784 + 12] ^= 0x10; }, // TextSize's third byte, scrambled
         ": Quorvel is corrupted. Text size is bad."},
        {"logo past the end",
         [](TPayloadParts& p) {
             p.fields.push_back({"LogoSize", "900000000"});
         },
         {},
         ": Quorvel is corrupted. Cannot load logo."},
        {"item count wrong",
         [](TPayloadParts& p) { p.fullItemCount = 5; },
         {},
         "Incorrect number of items.: Error getting items"},
        {"item list past the end",
         [](TPayloadParts& p) {
             p.fields.push_back({"FullListSize", "900000000"});
         },
         {},
         "Quorvel is corrupted. Cannot load items.: Error getting items"},
        {"text past the end",
         [](TPayloadParts& p) {
             p.fields.push_back({"TextOffset", "2000000000"});
         },
         {},
         ": Quorvel is corrupted. Cannot load logo."},
        {"footer cut short", {}, [](std::string& b) { b.resize(b.size() - 700); }, nullptr},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        TPayloadParts parts = Parts();
        if (d.edit) d.edit(parts);
        const std::string file = NewFolder("bad") + "/orrery";
        std::string bytes = WritePayload(parts, file);
        if (d.corrupt) {
            d.corrupt(bytes);
            WriteText(file, bytes, true);
        }
        const Outcome o = Launch(file, {{"QUORVEL_SNAPSHOT", QString::fromStdString(tmp + "/../shot.png")}});
        EXPECT_TRUE(o.finished) << "the program hung";
        EXPECT_EQ(o.exitCode, 1) << "an unusable payload is a failure" << o.err;
        if (d.box) {
            EXPECT_NE(o.err.find(std::string(d.box) + "\n"), std::string::npos) << o.err;
        } else {
            // Where the footer is read from the wrong bytes, the box depends on what lies there.
            const bool known = o.err.find("Quorvel is corrupted.") != std::string::npos ||
                               o.err.find("I/O Error reading footer: ") != std::string::npos ||
                               o.err.find(": Error getting items") != std::string::npos;
            EXPECT_TRUE(known) << o.err;
        }
        EXPECT_TRUE(Empty(tmp)) << "left files in the temporary folder";
        EXPECT_TRUE(Empty(cwd)) << "wrote into the current folder";
    }
}

TEST_F(Program, SnapshotPicturesTheMainWindowAndQuits) {
    const std::string file = NewFolder("good") + "/orrery";
    WritePayload(Parts(), file);
    const std::string shot = NewFolder("shots") + "/main.png";
    const Outcome o = Launch(file, {{"QUORVEL_SNAPSHOT", QString::fromStdString(shot)}});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const QImage image(QString::fromStdString(shot));
    EXPECT_GT(image.width(), 500);
    EXPECT_GT(image.height(), 300);
    EXPECT_TRUE(Empty(tmp)); // the logo file and the run folder are gone
}

// The logo is a Windows bitmap by definition, read as one without asking the image plugins;
// a publisher's PNG still shows, and a damaged bitmap, also one cut short in its pixels,
// gets its box.
TEST_F(Program, TheLogoShowsAsBitmapOrOtherPictureAndADamagedOneGetsItsBox) {
    const auto encoded = [](const char* format) {
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(QColor(200, 20, 30));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, format);
        return bytes.toStdString();
    };
    const struct {
        const char* name;
        std::string logo;
        bool shown;
    } cases[] = {
        {"bitmap", encoded("BMP"), true},
        {"PNG", encoded("PNG"), true},
        {"bitmap cut short", encoded("BMP").substr(0, 40), false},
        // The reader would show the rows it found over whatever memory it was given.
        {"bitmap cut in its pixels", encoded("BMP").substr(0, 6000), false},
        {"no picture at all", "BM not a picture", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPayloadParts parts = Parts();
        parts.logo = c.logo;
        const std::string file = NewFolder("logo") + "/orrery";
        WritePayload(parts, file);
        const std::string shot = NewFolder("logo shots") + "/main.png";
        const Outcome o = Launch(file, {{"QUORVEL_SNAPSHOT", QString::fromStdString(shot)}});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.exitCode, c.shown ? 0 : 1) << o.err;
        if (c.shown) {
            EXPECT_EQ(o.err.find("Error reading logo"), std::string::npos) << o.err;
            const QImage image(QString::fromStdString(shot));
            ASSERT_FALSE(image.isNull()) << o.err;
            // The logo's box is 138 pixels square at the window's top left, the picture centred in it.
            EXPECT_EQ(image.pixelColor(12 + 69, 12 + 69), QColor(200, 20, 30));
        } else {
            EXPECT_NE(o.err.find("I/O Error: Error reading logo\n"), std::string::npos) << o.err;
            // The file is closed with the logo's box: the items and text are not read from it.
            EXPECT_EQ(o.err.find("Error getting items"), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("Bad file descriptor"), std::string::npos) << o.err;
        }
        EXPECT_TRUE(Empty(tmp)) << "left files in the temporary folder";
    }
}

// make demo's road: the sample built by quorvel-pack, Try pressed, the demo started.
TEST_F(Program, TheSampleDemoIsOneProgramThatStartsAfterInstallation) {
    const std::string out = NewFolder("built") + "/tidewatch";
    const std::string build = std::string(QV_PACK_TOOL) + " build '" + QV_SOURCE_DIR +
                              "/samples/sample.manifest' -o '" + out + "' --stub '" + QV_QUORVEL_BIN + "'";
    ASSERT_EQ(qvtest::Run(build), 0) << build;
    const std::string folder = NewFolder("home") + "/Démo Жк";
    const Outcome o = Launch(out, {{"QUORVEL_TRY", QString::fromStdString(folder)}});
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(
        o.err.find("Success: Tidewatch 2 (Demo) was successfully installed. Do you want to run it now?\n"),
        std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("run: tidewatch in " + folder + "\n"), std::string::npos) << o.err;
    const std::string demo = folder + "/tidewatch";
    ASSERT_EQ(::access(demo.c_str(), X_OK), 0) << "the demo is a program";
    FILE* p = ::popen(("'" + demo + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said(4096, '\0');
    said.resize(std::fread(said.data(), 1, said.size(), p));
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(said.rfind("Tidewatch 2 - demo edition\n", 0), 0u) << said;
    EXPECT_TRUE(Empty(tmp));
}

// Started by a product file's starter, the program reads the payload through the descriptor
// it is handed (the file may have been moved meanwhile) and names it by the path it is told.
TEST_F(Program, APayloadHandedOverByTheStarterIsReadThroughItsDescriptor) {
    TPayloadParts parts = Parts();
    parts.fields.push_back({"DemoArchiveSize", std::to_string(parts.demoArchive.size() + 5000)});
    const std::string file = NewFolder("Down loads") + "/Orrery Pro";
    WritePayload(parts, file);
    const int fd = ::open(file.c_str(), O_RDONLY); // inherited by the program, as from the starter
    ASSERT_GE(fd, 0);
    const std::string moved = file + " (moved)";
    ASSERT_EQ(std::rename(file.c_str(), moved.c_str()), 0);
    const Outcome o = Launch(QV_QUORVEL_BIN, {{"QUORVEL_TRY", QString::fromStdString(NewFolder("target"))}}, 30000,
                             {"--product-fd", QString::number(fd), "--product-file", QString::fromStdString(file)});
    ::close(fd);
    EXPECT_TRUE(o.finished);
    // The demo archive was found through the descriptor: its box is the one for the archive cut short.
    EXPECT_NE(o.err.find("I/O Error: " + file + " Quorvel is corrupted. The archive ends before its declared size.\n"),
              std::string::npos)
        << o.err;
}

TEST_F(Program, BoxesNameTheProgramByItsPath) {
    TPayloadParts parts = Parts();
    parts.fields.push_back({"DemoArchiveSize", std::to_string(parts.demoArchive.size() + 5000)});
    const std::string file = NewFolder("Programme Café") + "/orrery";
    WritePayload(parts, file);
    const Outcome o = Launch(file, {{"QUORVEL_TRY", QString::fromStdString(NewFolder("target"))}});
    EXPECT_TRUE(o.finished);
    EXPECT_NE(o.err.find("I/O Error: " + file +
                         " Quorvel is corrupted. The archive ends before its declared size.\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("/proc/self/exe"), std::string::npos) << o.err;
}

// The run folder holds the deciphered full archive while an installation runs: a signal
// that ends the program takes it along.
TEST_F(Program, ASignalThatEndsTheProgramRemovesItsRunFolder) {
    const std::string file = NewFolder("good") + "/orrery";
    WritePayload(Parts(), file);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUORVEL_BOXES", "stderr");
        env.insert("TMPDIR", QString::fromStdString(tmp));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(file), {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // The run folder is made at start-up, for the logo.
        std::string folder;
        for (int i = 0; i < 1000 && folder.empty(); ++i) {
            for (const auto& e : fs::directory_iterator(tmp)) folder = e.path().string();
            if (folder.empty()) QThread::msleep(10);
        }
        ASSERT_FALSE(folder.empty()) << "no run folder";
        WriteText(folder + "/!QVTemp", "the deciphered archive");
        WriteText(folder + "/preview-x/bin/demo", "a preview");
        ::kill(static_cast<pid_t>(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ended by the signal";
        EXPECT_TRUE(Empty(tmp)) << "the run folder stayed behind";
    }
}

// A signal the moment the run folder appears, before the program could react to it.
TEST_F(Program, ASignalWhileTheRunFolderIsMadeLeavesNothing) {
    const std::string file = NewFolder("good") + "/orrery";
    WritePayload(Parts(), file);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", QString::fromStdString(tmp));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(file), {});
        ASSERT_TRUE(p.waitForStarted(10000));
        for (int i = 0; i < 100000 && Empty(tmp); ++i) QThread::usleep(100);
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        ASSERT_TRUE(Empty(tmp)) << "the run folder stayed behind";
    }
}

// The destination dialog moves the current folder: a relative TMPDIR must stay the folder
// it named where the program started.
TEST_F(Program, ARelativeTemporaryFolderIsTakenFromWhereTheProgramStarted) {
    const std::string relative = cwd + "/rel tmp";
    fs::create_directory(relative);
    for (const bool logo : {true, false}) { // with a logo the run folder is made at start-up
        SCOPED_TRACE(logo ? "with a logo" : "without a logo");
        TPayloadParts parts = Parts();
        if (!logo) parts.logo.clear();
        const std::string file = NewFolder("good") + "/orrery";
        WritePayload(parts, file);
        const std::string target = NewFolder("target");
        const Outcome o =
            Launch(file, {{"TMPDIR", "rel tmp"}, {"QUORVEL_TRY", QString::fromStdString(target)}});
        ASSERT_TRUE(o.finished);
        EXPECT_NE(o.err.find("Success: "), std::string::npos) << o.err;
        EXPECT_TRUE(fs::exists(target + "/demo.sh")) << o.err;
        EXPECT_TRUE(Empty(relative)) << "the run folder stayed behind";
        EXPECT_FALSE(fs::exists(target + "/rel tmp")) << "made in the destination";
    }
}

// One running copy per product: a second copy of it is refused, another product runs beside it.
TEST_F(Program, ASecondCopyOfAProductIsRefusedWithStatus255AndAnotherProductRuns) {
    const std::string file = NewFolder("good") + "/orrery";
    WritePayload(Parts(), file);
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVEL_BOXES", "stderr");
    env.insert("TMPDIR", QString::fromStdString(tmp));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    first.setProcessEnvironment(env);
    first.start(QString::fromStdString(file), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Running once its lock and the pipe that brings it to the front are there.
    bool running = false;
    for (int i = 0; i < 500 && !running; ++i) {
        for (const auto& entry : fs::directory_iterator(runtime))
            running = running || entry.path().filename().string().ends_with(".raise");
        if (!running) QThread::msleep(20);
    }
    ASSERT_TRUE(running);

    const Outcome second =
        Launch(file, {{"QUORVEL_SNAPSHOT", QString::fromStdString(tmp + "/../second.png")}});
    EXPECT_EQ(second.exitCode, 255) << second.err;
    EXPECT_NE(second.err.find("Orrery: \"Orrery\" is already running.\n"), std::string::npos) << second.err;

    TPayloadParts other = Parts();
    for (auto& field : other.fields)
        if (field.first == "ProductName") field.second = "Planisphere";
    const std::string otherFile = NewFolder("other") + "/planisphere";
    WritePayload(other, otherFile);
    const Outcome beside =
        Launch(otherFile, {{"QUORVEL_SNAPSHOT", QString::fromStdString(tmp + "/../beside.png")}});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    first.kill();
    first.waitForFinished();
}
