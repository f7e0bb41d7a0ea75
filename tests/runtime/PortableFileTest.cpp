// The sample product as quorvel-pack builds it by default: the starter with the carried
// runtime, then the payload. The payload tools read it as before, it starts from a home
// with accents and blanks, a damaged runtime is said to be damaged, and the carried
// libraries can be replaced.
#include "base/Streams.h"
#include "support/Command.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::ShellQuote;

class PortableFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::ScratchFolder("qv-portable-", "p");
        product = folder + "/Down loads/Tidewatch 2";
        fs::create_directories(folder + "/Down loads");
        const test::TCommandResult r = RunCommand(
            Pack() + " build " + ShellQuote(std::string(QV_SOURCE_DIR) + "/samples/sample.manifest") +
                " -o " + ShellQuote(product),
            true);
        ASSERT_EQ(r.status, 0) << r.err;
        home = folder + "/home/Zoë Жк";
        fs::create_directories(home);
    }

    static std::string Pack() { return ShellQuote(QV_PACK_TOOL); }

    // The product started with nothing of the test's environment but what a desktop gives.
    test::TCommandResult Start(const std::string& file, const std::string& extra = "",
                               const std::string& args = "") {
        return RunCommand("env -i HOME=" + ShellQuote(home) +
                              " PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen " +
                              "XDG_RUNTIME_DIR=" + ShellQuote(folder) + " QUORVEL_BOXES=stderr " + extra +
                              " " + ShellQuote(file) + " " + args,
                          true);
    }

    std::string folder, product, home;
};

TEST_F(PortableFile, ThePayloadToolsReadItAsBefore) {
    test::TCommandResult r = RunCommand(Pack() + " verify " + ShellQuote(product), true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(": OK: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("a carried runtime of "), std::string::npos) << r.out;
    r = RunCommand(Pack() + " inspect " + ShellQuote(product), true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ProductName         Tidewatch 2\n"), std::string::npos) << r.out;
    for (const char* which : {"--demo", "--full"}) {
        const std::string out = folder + "/" + (which + 2) + ".lzh";
        r = RunCommand(Pack() + " extract " + ShellQuote(product) + " " + which + " -o " + ShellQuote(out),
                       true);
        EXPECT_EQ(r.status, 0) << r.err;
        r = RunCommand("lhasa t " + ShellQuote(out), true);
        EXPECT_EQ(r.status, 0) << which << r.out << r.err;
    }
    // The small file for publishers who package for one distribution.
    const std::string small = folder + "/small";
    r = RunCommand(Pack() + " build --system-libraries " +
                       ShellQuote(std::string(QV_SOURCE_DIR) + "/samples/sample.manifest") + " -o " +
                       ShellQuote(small),
                   true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plain = ReadFileBytes(QV_QUORVEL_BIN);
    EXPECT_EQ(ReadFileBytes(small).substr(0, plain.size()), plain) << "the plain program is the stub";
}

TEST_F(PortableFile, StartsFromAnyHomeAndShowsItsWindow) {
    for (const char* start : {"first", "later"}) {
        SCOPED_TRACE(start);
        const std::string shot = home + "/main window.png";
        fs::remove(shot);
        const test::TCommandResult r = Start(product, "QUORVEL_SNAPSHOT=" + ShellQuote(shot));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10000u) << r.err;
    }
    // Qt looks for plugins in the carried runtime alone, never in this machine's Qt.
    const test::TCommandResult r =
        Start(product, "QT_DEBUG_PLUGINS=1 QUORVEL_SNAPSHOT=" + ShellQuote(home + "/x.png"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("/.cache/quorvel/runtime-"), std::string::npos) << r.err;
    for (std::size_t at = 0; (at = r.err.find("checking directory path \"", at)) != std::string::npos; ++at)
        EXPECT_EQ(r.err.compare(at + 25, home.size(), home), 0) << r.err.substr(at, 200);
    // Nothing beside the product file; the runtime in the cache.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/Down loads"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(home + "/.cache/quorvel"));
}

TEST_F(PortableFile, ADamagedRuntimeIsSaidToBeDamaged) {
    std::string bytes = ReadFileBytes(product);
    // A byte well inside the compressed libraries, far from the payload at the end.
    bytes[bytes.size() / 2] ^= 0x5A;
    const std::string damaged = folder + "/Down loads/damaged";
    WriteFileBytes(damaged, bytes);
    fs::permissions(damaged, fs::perms::owner_all);
    const test::TCommandResult checked = RunCommand(Pack() + " verify " + ShellQuote(damaged), true);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.err.find("the carried runtime is damaged"), std::string::npos) << checked.err;
    const test::TCommandResult r = Start(damaged, "QUORVEL_SNAPSHOT=" + ShellQuote(home + "/shot.png"));
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
    // Only the lock: neither a half-unpacked copy nor one taken for complete.
    for (const auto& e : fs::directory_iterator(home + "/.cache/quorvel"))
        EXPECT_EQ(e.path().extension(), ".lock") << "left behind: " << e.path();
}

// ICU travels with its collation tables only: names sort as with the whole of ICU, in the
// languages whose tables it keeps.
TEST_F(PortableFile, TheTrimmedIcuSortsNamesAsTheWholeOneDoes) {
    const std::string carried = folder + "/carried";
    test::TCommandResult r =
        RunCommand(ShellQuote(product) + " --unpack-runtime " + ShellQuote(carried), true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string words = " Zebra Äpfel apple Éclair zulu Öl Ångström ocean Жук Ñandú nube";
    for (const char* locale : {"de_DE", "sv_SE", "es_ES", "ru_RU"}) {
        SCOPED_TRACE(locale);
        const std::string args = ShellQuote(QV_PROBE) + " collate " + locale + words;
        const test::TCommandResult whole = RunCommand("QT_QPA_PLATFORM=offscreen " + args, true);
        const test::TCommandResult trimmed =
            RunCommand("QT_QPA_PLATFORM=offscreen " + ShellQuote(carried + "/ld-linux-x86-64.so.2") +
                           " --library-path " + ShellQuote(carried + "/lib") + " " + args,
                       true);
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(trimmed.status, 0) << trimmed.err;
        EXPECT_EQ(trimmed.out, whole.out);
        EXPECT_EQ(trimmed.err.find("collator"), std::string::npos) << trimmed.err;
    }
}

TEST_F(PortableFile, TheCarriedLibrariesCanBeReplaced) {
    const std::string mine = folder + "/my runtime";
    test::TCommandResult r = RunCommand(ShellQuote(product) + " --unpack-runtime " + ShellQuote(mine), true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(mine + "/lib/libQt6Core.so.6"));
    EXPECT_TRUE(fs::exists(mine + "/licences/README.txt"));
    EXPECT_TRUE(fs::exists(mine + "/licences/libqt6core6.txt"));
    // A replaced library is the one used: here, one that cannot be loaded.
    fs::resize_file(mine + "/lib/libQt6Widgets.so.6", 100);
    r = Start(product, "QUORVEL_SNAPSHOT=" + ShellQuote(home + "/shot.png"), "--runtime " + ShellQuote(mine));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("libQt6Widgets.so.6"), std::string::npos) << r.err;
}

} // namespace
} // namespace qv
