// The quorvel-lha program as people and scripts use it: options on either side of the
// archive name, the listing, one-line errors with exit status 1, and every fixture
// tested the way the library reads it.
#include "archive/LHAFormat.h"

#include "base/Streams.h"
#include "base/TempFiles.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(QV_BINARY_DIR) + "/tools/lha/quorvel-lha";
const std::string kFixtures = std::string(QV_TEST_DATA_DIR) + "/lha/";

using Result = test::TCommandResult;

Result Lha(const std::string& args, const std::string& folder = ".") {
    return test::RunCommand("cd '" + folder + "' && '" + kProgram + "' " + args, true);
}

class QuorvelLha : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = CreateUniqueFile(TempFolder(), "lhacli");
        fs::remove(root_);
        fs::create_directories(root_ + "/src/sub");
        root_ += "/";
        WriteFileBytes(root_ + "src/a.txt", std::string(5000, 'a'));
        WriteFileBytes(root_ + "src/sub/b.txt", "bee");
    }
    void TearDown() override { RemoveTreeQuietly(root_); }
    std::string root_;
};

TEST_F(QuorvelLha, AddListTestExtractDelete) {
    Result r = Lha("a -m lh1 out.lzh -h 0 --store-path --base src src/a.txt src/sub/b.txt", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A.TXT\nSUB\\B.TXT\n");

    r = Lha("l out.lzh", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first.substr(0, 5), "A.TXT");
    EXPECT_NE(first.find("        5000  "), std::string::npos) << first;
    EXPECT_NE(first.find("  -lh1-  "), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 7), "  20  0") << first;
    EXPECT_NE(r.out.find("SUB\\B.TXT"), std::string::npos);

    r = Lha("t out.lzh", root_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OK A.TXT\nOK SUB\\B.TXT\n");

    r = Lha("x -C dest out.lzh sub/b.txt", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(root_ + "dest/SUB/B.TXT"), "bee");
    EXPECT_FALSE(FileExists(root_ + "dest/A.TXT"));
    struct stat st {};
    ::stat((root_ + "dest/SUB/B.TXT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(::umask(022)));

    r = Lha("d out.lzh '*.TXT'", root_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A.TXT\n");
    EXPECT_EQ(Lha("l out.lzh", root_).out.substr(0, 9), "SUB\\B.TXT");
}

TEST_F(QuorvelLha, FolderOperandsTakeEverythingBelow) {
    Result r = Lha("a -p pw lvl1.lzh --store-path src", root_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "src\\a.txt\nsrc\\sub\\b.txt\n");
    EXPECT_NE(Lha("l lvl1.lzh", root_).out.find("  1s\n"), std::string::npos);
    r = Lha("x ../../lvl1.lzh", root_ + "src/sub");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvel-lha: File is encrypted -- password required\n");
    r = Lha("x ../../lvl1.lzh -p pw -C ../../out", root_ + "src/sub");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(root_ + "out/src/sub/b.txt"), "bee");
}

TEST_F(QuorvelLha, AFolderOperandSaysWhatItLeavesOut) {
    WriteFileBytes(root_ + "src/.settings", "hidden");
    WriteFileBytes(root_ + "src/ro.txt", "read-only");
    ::chmod((root_ + "src/ro.txt").c_str(), 0444);
    fs::create_directories(root_ + "src/.git");
    WriteFileBytes(root_ + "src/.git/config", "x");
    const Result r = Lha("a out.lzh src", root_);
    EXPECT_EQ(r.status, 0) << r.err;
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

TEST_F(QuorvelLha, TestsEveryFixture) {
    const std::set<std::string> refused = {"lha_os9_211c_h1_lh1.lzh", "lha_unix114i_h1_lh6.lzh",
                                           "lha_unix114i_h1_subdir.lzh", "lha_unix114i_h2_lh5.lzh"};
    for (const auto& e : fs::directory_iterator(kFixtures)) {
        const std::string name = e.path().filename().string();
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
