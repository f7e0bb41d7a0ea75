// The quorvel-lha program as people and scripts use it: options on either side of the
// archive name, the listing, one-line errors with exit status 1, and every fixture
// tested the way the library reads it.
#include "archive/LHAFormat.h"
#include "archive/LZH.h"

#include "base/DosDateTime.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/stat.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Both paths come from build-time folder macros, so the tests run the freshly built tool against
// the checked-in fixtures.
const std::string kProgram = std::string(QV_BINARY_DIR) + "/tools/lha/quorvel-lha";
const std::string kFixtures = std::string(QV_TEST_DATA_DIR) + "/lha/";

using Result = test::TCommandResult;

// Runs the program through a shell after changing to folder; args are pasted in unchanged, so
// tests quote any pattern the shell must not expand.
Result Lha(const std::string& args, const std::string& folder = ".") {
    return test::RunCommand("cd '" + folder + "' && '" + kProgram + "' " + args, true);
}

class QuorvelLha : public ::testing::Test {
protected:
    void SetUp() override {
        // CreateUniqueFile reserves a unique name, and removing the file frees that name for the
        // test's folder; root_ then ends in '/', so the paths below are plain concatenations.
        root_ = CreateUniqueFile(TempFolder(), "lhacli");
        fs::remove(root_);
        fs::create_directories(root_ + "/src/sub");
        root_ += "/";
        // Every test starts from src/a.txt, 5000 repeated bytes, and src/sub/b.txt.
        WriteFileBytes(root_ + "src/a.txt", std::string(5000, 'a'));
        WriteFileBytes(root_ + "src/sub/b.txt", "bee");
    }
    void TearDown() override { RemoveTreeQuietly(root_); }
    std::string root_;
};

TEST_F(QuorvelLha, AddListTestExtractDelete) {
    // Options appear both before and after the archive name; --base src strips that prefix, so the
    // stored names are A.TXT and SUB\B.TXT.
    Result r = Lha("a -m lh1 out.lzh -h 0 --store-path --base src src/a.txt src/sub/b.txt", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A.TXT\nSUB\\B.TXT\n");

    r = Lha("l out.lzh", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the first listing line is checked column by column: the name at its start, the
    // 5000-byte size, the method and the fixed tail.
    const auto first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first.substr(0, 5), "A.TXT");
    EXPECT_NE(first.find("        5000  "), std::string::npos) << first;
    EXPECT_NE(first.find("  -lh1-  "), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 7), "  20  0") << first;
    EXPECT_NE(r.out.find("SUB\\B.TXT"), std::string::npos);

    r = Lha("t out.lzh", root_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK A.TXT\nOK SUB\\B.TXT\n");

    // Naming one member in lower case extracts only that member, so A.TXT must not appear.
    r = Lha("x -C dest out.lzh sub/b.txt", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(root_ + "dest/SUB/B.TXT"), "bee");
    EXPECT_FALSE(FileExists(root_ + "dest/A.TXT"));
    struct stat st {};
    ::stat((root_ + "dest/SUB/B.TXT").c_str(), &st);
    // umask sets 022 and returns the mask that was in force before; the extracted file's mode must
    // be 0666 with that earlier mask applied.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(::umask(022)));

    // The quoted pattern reaches the program unexpanded; only A.TXT is reported deleted, and
    // SUB\B.TXT stays and becomes the first line of the listing.
    r = Lha("d out.lzh '*.TXT'", root_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A.TXT\n");
    EXPECT_EQ(Lha("l out.lzh", root_).out.substr(0, 9), "SUB\\B.TXT");
}

TEST_F(QuorvelLha, FolderOperandsTakeEverythingBelow) {
    // A folder operand adds every file below it together with its path, and -p pw encrypts the
    // members.
    Result r = Lha("a -p pw lvl1.lzh --store-path src", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "src\\a.txt\nsrc\\sub\\b.txt\n");
    EXPECT_NE(Lha("l lvl1.lzh", root_).out.find("  1s\n"), std::string::npos);
    // Run from src/sub with the archive two levels up: without the password the extraction fails
    // with status 1, and with it the stored paths are rebuilt under out.
    r = Lha("x ../../lvl1.lzh", root_ + "src/sub");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvel-lha: File is encrypted -- password required\n");
    r = Lha("x ../../lvl1.lzh -p pw -C ../../out", root_ + "src/sub");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(root_ + "out/src/sub/b.txt"), "bee");
}

TEST_F(QuorvelLha, AFolderOperandSaysWhatItLeavesOut) {
    // A hidden file, a hidden folder and a read-only file are each skipped; the command still
    // succeeds, and each skip gets one stderr line, in the order shown.
    WriteFileBytes(root_ + "src/.settings", "hidden");
    WriteFileBytes(root_ + "src/ro.txt", "read-only");
    ::chmod((root_ + "src/ro.txt").c_str(), 0444);
    fs::create_directories(root_ + "src/.git");
    WriteFileBytes(root_ + "src/.git/config", "x");
    const Result r = Lha("a out.lzh src", root_);
    EXPECT_EQ(r.status, 0) << r.err;
    // Without --store-path the files are stored by their bare names.
    EXPECT_EQ(r.out, "a.txt\nb.txt\n");
    EXPECT_EQ(r.err, "quorvel-lha: left out src/.git/: a hidden folder\n"
                     "quorvel-lha: left out src/.settings: hidden\n"
                     "quorvel-lha: left out src/ro.txt: read-only\n");
}

TEST_F(QuorvelLha, ErrorsAreOneLineWithStatusOne) {
    struct Case {
        std::string args;
        std::string firstLine;
    };
    // Every case must exit with status 1 and print nothing on stdout, and only the first stderr
    // line is compared.
    for (const Case& c :
         {Case{"", "quorvel-lha: missing command"},
          {"z a.lzh", "quorvel-lha: unknown command: z"},
          {"l", "quorvel-lha: missing archive name"},
          {"x a.lzh -q", "quorvel-lha: unknown option for x: -q"},
          {"a new.lzh -m lh6 src/a.txt", "quorvel-lha: unknown method: lh6 (lh0, lh1 or lh5)"},
          {"a new.lzh -j two src/a.txt", "quorvel-lha: threads must be a number (0: one per processor)"},
          {"a new.lzh", "quorvel-lha: nothing to a"},
          {"l missing.lzh", "quorvel-lha: Cannot open file \"missing.lzh\". No such file or directory"},
          {"x '" + kFixtures + "lha_unix114i_h2_lh5.lzh'",
           "quorvel-lha: Unsupported header level in archive: 2"}}) {
        SCOPED_TRACE(c.args);
        const Result r = Lha(c.args, root_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(QuorvelLha, WhatCannotBeAddedFailsTheCommandAndLeavesNoArchive) {
    // A FIFO inside src serves as an operand that is not a regular file.
    ASSERT_EQ(::mkfifo((root_ + "src/pipe").c_str(), 0600), 0);
    struct Case {
        std::string operands, error;
    };
    for (const Case& c : {Case{"src/a.txt src/pipe", "quorvel-lha: src/pipe: not a regular file\n"},
                          {"src/a.txt /dev/null", "quorvel-lha: /dev/null: not a regular file\n"},
                          {"'src/*.none'", "quorvel-lha: No file matches the names given\n"}}) {
        SCOPED_TRACE(c.operands);
        Result r = Lha("a new.lzh " + c.operands, root_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
        // A failing addition must not leave a new archive behind.
        EXPECT_FALSE(FileExists(root_ + "new.lzh")) << "a new, empty archive was left";

        // old.lzh is rebuilt on every pass, and a failing addition to it must leave its bytes
        // unchanged.
        ASSERT_EQ(Lha("a old.lzh src/sub/b.txt", root_).status, 0);
        const std::string before = ReadFileBytes(root_ + "old.lzh");
        r = Lha("a old.lzh " + c.operands, root_);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ReadFileBytes(root_ + "old.lzh"), before);
    }
}

TEST_F(QuorvelLha, NamesFromAnArchiveReachNoTerminalAsControls) {
    // A member whose name would turn the terminal red and ring its bell.
    const std::string name = "red\x1B[31m\x07\xC2\x9B.txt";
    // Builds a one-member archive by hand, with the one-byte body "z" and its CRC, so the name
    // reaches the program exactly as written.
    TMemoryStream s;
    TLHAHeader h;
    h.originalSize = h.compressedSize = 1;
    h.dateTime = UnixToDosDateTime(1300000000);
    WriteHeader(s, h, name, Crc16(0, "z", 1));
    s.WriteString("z");
    WriteEndMarker(s);
    s.SaveToFile(root_ + "odd.lzh");
    const std::string shown = "red\\x1B[31m\\x07\\x9B.txt";
    // Every command that prints member names must print escapes in place of the raw control bytes;
    // d needs a pattern that matches the member.
    for (const std::string command : {"l", "t", "x -C out", "d"}) {
        SCOPED_TRACE(command);
        const Result r = Lha(command + " odd.lzh" + (command == "d" ? " '*.*'" : ""), root_);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    }
    // And in an error that names the member.
    s.Clear();
    // Putting "..\\" in front of the same name makes the member lead out of the target folder, so
    // x must refuse it and escape the name in its error too.
    WriteHeader(s, h, "..\\" + name, Crc16(0, "z", 1));
    s.WriteString("z");
    WriteEndMarker(s);
    s.SaveToFile(root_ + "up.lzh");
    const Result r = Lha("x up.lzh", root_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "quorvel-lha: Refused to expand ..\\" + shown + ": it leads outside the target folder\n");
}

TEST_F(QuorvelLha, ASmallArchiveOfAnUnknownHeaderLevelIsRefused) {
    // jlha writes level-2 headers; in a small archive the byte a level-0 or level-1 reader
    // takes for the name's length promises more than the file holds.
    WriteFileBytes(root_ + "tiny.txt", "hi\n");
    // The archive is made by the external jlha program, and the assertion stops the test if that
    // fails.
    ASSERT_EQ(test::RunCommand("cd '" + root_ + "' && jlha a tiny.lzh tiny.txt >/dev/null 2>&1").status, 0);
    // l, t and x must each reject the archive rather than list, test or extract nothing.
    for (const std::string command : {"l", "t", "x"}) {
        const Result r = Lha(command + " tiny.lzh", root_);
        EXPECT_EQ(r.status, 1) << command << " took it for an empty archive";
        EXPECT_EQ(r.err, "quorvel-lha: Unsupported header level in archive: 2\n") << command;
    }
}

TEST_F(QuorvelLha, AnArchiveNameThatIsNoFileIsRefused) {
    ASSERT_EQ(::mkfifo((root_ + "pipe").c_str(), 0600), 0);
    struct Case {
        std::string args, error;
    };
    for (const Case& c : {Case{"l src", "quorvel-lha: Cannot open file \"src\". Is a directory\n"},
                          {"t src", "quorvel-lha: Cannot open file \"src\". Is a directory\n"},
                          {"x src", "quorvel-lha: Cannot open file \"src\". Is a directory\n"},
                          {"d src '*.*'", "quorvel-lha: Cannot open file \"src\". Is a directory\n"},
                          // A pipe would hold the command until someone writes to it.
                          {"l pipe", "quorvel-lha: pipe: not a regular file\n"},
                          {"a pipe src/a.txt", "quorvel-lha: pipe: not a regular file\n"}}) {
        SCOPED_TRACE(c.args);
        // timeout ends the command after 10 seconds if opening the pipe blocks, so a hang shows up
        // as a wrong status.
        const Result r =
            test::RunCommand("cd '" + root_ + "' && timeout 10 '" + kProgram + "' " + c.args, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.error);
    }
}

// Ctrl-C in the middle of an addition: no half-written archive, no work file beside it.
TEST_F(QuorvelLha, AnInterruptedAdditionLeavesNoPartialArchive) {
    // The fixed seed gives the same noise on every run.
    std::mt19937 gen(7);
    std::string noise(6 << 20, '\0'); // random, so that lh5 takes seconds over it
    for (auto& c : noise) c = static_cast<char>(gen());
    WriteFileBytes(root_ + "big", noise);
    ASSERT_EQ(Lha("a arc.lzh src/a.txt", root_).status, 0);
    const std::string before = ReadFileBytes(root_ + "arc.lzh");
    // Counts entries in the test folder whose names begin with LHA; rfind at position 0 tests for
    // a prefix.
    const auto workFiles = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(root_))
            n += e.path().filename().string().rfind("LHA", 0) == 0;
        return n;
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // InterruptWhen sends the signal once the predicate holds, here as soon as the new archive
        // appears.
        int status = test::InterruptWhen(
            kProgram, {"a", "new.lzh", "big"}, root_, [&] { return fs::exists(root_ + "new.lzh"); }, signal);
        // WIFSIGNALED confirms that the program died of the signal; a program that finished first
        // would make the checks below prove nothing.
        EXPECT_TRUE(WIFSIGNALED(status)) << "finished before the signal";
        EXPECT_FALSE(fs::exists(root_ + "new.lzh")) << "a new archive was left half-written";
        status = test::InterruptWhen(
            kProgram, {"a", "arc.lzh", "big"}, root_, [&] { return workFiles() > 0; }, signal);
        EXPECT_TRUE(WIFSIGNALED(status)) << "finished before the signal";
        EXPECT_EQ(workFiles(), 0) << "the rebuild's work file stayed";
        EXPECT_TRUE(ReadFileBytes(root_ + "arc.lzh") == before);
    }
}

TEST_F(QuorvelLha, TestsEveryFixture) {
    // These four fixtures must be refused with status 1, and every other fixture must pass with
    // status 0 and a first line starting with "OK ".
    const std::set<std::string> refused = {"lha_os9_211c_h1_lh1.lzh", "lha_unix114i_h1_lh6.lzh",
                                           "lha_unix114i_h1_subdir.lzh", "lha_unix114i_h2_lh5.lzh"};
    for (const auto& e : fs::directory_iterator(kFixtures)) {
        const std::string name = e.path().filename().string();
        // README.md sits among the fixtures but is not an archive.
        if (name == "README.md") continue;
        SCOPED_TRACE(name);
        const Result r = Lha("t '" + e.path().string() + "'", root_);
        EXPECT_EQ(r.status, refused.count(name) ? 1 : 0) << r.err;
        if (!refused.count(name)) {
            EXPECT_EQ(r.out.substr(0, 3), "OK ");
        }
    }
}

} // namespace
} // namespace qv
