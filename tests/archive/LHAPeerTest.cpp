// Cross-checks with lhasa as a black-box peer: every fixture written by other LHA
// programs lists and expands to the same bytes as lhasa gives (or is refused with the
// format's own error), and everything we write expands identically with lhasa.
#include "archive/CompLHA.h"

#include "LZHPeer.h"
#include "archive/LHAFiles.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "support/Command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The fixture folder; the trailing slash lets a bare file name from the cases below be appended
// directly.
const std::string kFixtures = std::string(QV_TEST_DATA_DIR) + "/lha/";

using test::LhasaExtract;
using test::RandomBytes;
using test::TextBytes;
using test::TScratch;

// Relative path (lower case, as DOS names carry no case) -> bytes of every file below folder.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Only regular files get entries, so a folder with nothing in it leaves no trace, and two
    // paths that differ only in case share one key, the one walked later winning.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[AnsiLowerCase(fs::relative(e.path(), folder).string())] = ReadFileBytes(e.path().string());
    return files;
}

// name (lower case, "/") -> original size, as lhasa lists them.
std::map<std::string, long> LhasaListing(const std::string& archive) {
    std::map<std::string, long> members;
    // Standard error is dropped, so a failing lhasa yields an empty listing rather than stopping
    // the test.
    std::istringstream lines(test::RunCommand("lhasa l '" + archive + "' 2>/dev/null").out);
    std::string line;
    // Counts the rule lines of dashes seen so far: members sit between the first and second rule,
    // so the header above and the totals below are both skipped.
    int rules = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("----", 0) == 0) {
            ++rules;
            continue;
        }
        if (rules != 1) continue;
        std::vector<std::string> tokens;
        std::istringstream words(line);
        for (std::string w; words >> w;) tokens.push_back(w);
        // The name is the last token and the original size the sixth from the end; lines with
        // fewer than six tokens are ignored, and a size token that is not a number makes std::stol
        // throw.
        if (tokens.size() >= 6) members[AnsiLowerCase(tokens.back())] = std::stol(tokens[tokens.size() - 6]);
    }
    return members;
}

struct FixtureCase {
    const char* file;
    const char* refusal; // "" when the archive must expand as lhasa expands it
};

// Every file in the fixture folder needs an entry here, as the next test checks; refusal texts are
// compared verbatim with the exception's message.
const FixtureCase kFixtureCases[] = {
    {"explzh_723_h0_lh5.lzh", ""},
    {"explzh_723_h1_lh5.lzh", ""},
    {"lengths_lh1-0.lzh", ""},
    {"lengths_lh1-64k.lzh", ""},
    {"lha213_lh0.lzh", ""},
    {"lha213_lh5.lzh", ""},
    {"lha213_lh5_long.lzh", ""},
    {"lha213_sfx.exe", ""},
    {"lha213_subdir.lzh", ""},
    {"lha_os9_211c_h0_lh1.lzh", ""},
    {"lha_os9_211c_h1_lh1.lzh", "Unsupported OS mode in archive: 9"},
    {"lha_unix114i_h0_lh5.lzh", ""},
    {"lha_unix114i_h1_lh5.lzh", ""},
    {"lha_unix114i_h1_lh6.lzh", "Unrecognized compression method: \"-lh6-\" in header"},
    {"lha_unix114i_h1_subdir.lzh", "Unrecognized compression method: \"-lhd-\" in header"},
    {"lha_unix114i_h2_lh5.lzh", "Unsupported header level in archive: 2"},
    {"lharc113_lh0.lzh", ""},
    {"lharc113_lh1.lzh", ""},
    {"lharc113_long.lzh", ""},
    {"lharc113_subdir.lzh", ""},
};

TEST(LHAPeer, EveryFixtureHasACase) {
    std::set<std::string> covered;
    for (const auto& c : kFixtureCases) covered.insert(c.file);
    // Only the top level of the folder is walked, so a new fixture without a case fails here by
    // name.
    for (const auto& e : fs::directory_iterator(kFixtures)) {
        const std::string name = e.path().filename().string();
        if (name != "README.md") {
            EXPECT_TRUE(covered.count(name)) << name;
        }
    }
}

class FixturePeer : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixturePeer, ListsAndExpandsAsLhasaDoes) {
    const FixtureCase& fc = GetParam();
    const std::string archive = kFixtures + fc.file;
    TScratch scratch;
    TCompLHA c;
    c.ArchiveName = archive;
    c.SetTargetPath(TPath(scratch.Path() + "ours"));
    // Subfolders stored in a member's path must be recreated for the tree comparison below.
    c.MakeDirectories = true;
    if (*fc.refusal) {
        // The null pointer is cast to the type of &TCompLHA::Scan so the braced list has one
        // element type; null stands for Expand, which is called directly below.
        for (auto operation : {&TCompLHA::Scan, static_cast<bool (TCompLHA::*)()>(nullptr)}) {
            try {
                // The void cast gives both arms of the conditional the same type.
                operation ? (void)(c.*operation)() : c.Expand();
                ADD_FAILURE() << "nothing raised";
            } catch (const Exception& e) {
                // Each of the two operations must raise the fixture's own message, and a refused
                // archive is checked no further.
                EXPECT_EQ(e.Message(), fc.refusal);
            }
        }
        return;
    }
    ASSERT_TRUE(c.Scan());
    std::map<std::string, long> listed;
    // Entry i of FileList pairs with entry i of FileInformation; names are lower-cased to match
    // how lhasa's listing is keyed.
    for (int i = 0; i < c.FileList.Count(); ++i)
        listed[AnsiLowerCase(StoredToDisk(c.FileList[i]))] =
            c.FileInformation[static_cast<std::size_t>(i)]->OriginalSize;
    // Names and original sizes must match exactly, so a member either side leaves out fails here.
    EXPECT_EQ(listed, LhasaListing(archive));

    c.Expand();
    ASSERT_TRUE(LhasaExtract(archive, scratch.Path() + "lhasa"));
    const auto ours = Tree(scratch.Path() + "ours"), theirs = Tree(scratch.Path() + "lhasa");
    // Without this, two empty trees would compare equal.
    EXPECT_FALSE(ours.empty());
    EXPECT_TRUE(ours == theirs);
    c.Verify();
    // Every listed member must have been processed.
    EXPECT_EQ(c.ProcessedFiles.Count(), c.FileList.Count());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixturePeer, ::testing::ValuesIn(kFixtureCases), [](const auto& info) {
    std::string n = info.param.file;
    // Test names may hold only letters, digits and underscores, so "lha213_lh5.lzh" becomes
    // "lha213_lh5_lzh".
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

struct WriteCase {
    TCompLHAMethod method;
    TCompLHAArchiveType type;
};

class WriterPeer : public ::testing::TestWithParam<WriteCase> {};

// The files every written archive carries: folders, an empty file, random, repetitive
// and text data, and members larger than both windows.
const std::map<std::string, std::string>& SampleFiles() {
    // Built once and shared by every parameter, so every archive written by the tests below holds
    // the same seven files.
    static const std::map<std::string, std::string> files = {
        {"empty.txt", ""},
        {"one.bin", "x"},
        {"random.bin", RandomBytes(70000, 7)},
        {"same.bin", std::string(200000, 'a')},
        {"docs/readme.txt", TextBytes(30000, 3)},
        {"docs/deep/more/text.txt", TextBytes(150000, 4)},
        {"docs/deep/cycle.bin",
         [] {
             std::string s;
             const std::string unit = RandomBytes(3000, 9); // repeats within both windows
             while (s.size() < 60000) s += unit;
             return s;
         }()},
    };
    return files;
}

TEST_P(WriterPeer, LhasaExpandsWhatWeWrite) {
    const WriteCase& wc = GetParam();
    TScratch scratch;
    for (const auto& [name, bytes] : SampleFiles()) {
        // Creates the nested folders, such as docs/deep/more, before writing into them.
        fs::create_directories(fs::path(scratch.Path() + "src/" + name).parent_path());
        WriteFileBytes(scratch.Path() + "src/" + name, bytes);
    }
    TCompLHA c;
    c.ArchiveName = scratch.Path() + "ours.lzh";
    c.ArchiveType = wc.type;
    c.CompressionMethod = wc.method;
    c.StorePath = true;
    c.SetTargetPath(TPath(scratch.Path() + "src"));
    // The count check below needs every sample, including those in nested folders, so this mask
    // must reach subfolders.
    c.FilesToProcess().Add(scratch.Path() + "src/*.*/S");
    c.Compress();
    ASSERT_EQ(c.ProcessedFiles.Count(), static_cast<int>(SampleFiles().size()));

    ASSERT_TRUE(c.Scan());
    for (int i = 0; i < c.FileList.Count(); ++i) {
        const auto& info = *c.FileInformation[static_cast<std::size_t>(i)];
        const std::string& original = SampleFiles().at(AnsiLowerCase(StoredToDisk(c.FileList[i])));
        // Data that does not shrink is stored.
        if (info.MethodIndex != wc.method) {
            EXPECT_EQ(info.MethodIndex, TCompLHAMethod::colh0) << c.FileList[i];
            EXPECT_EQ(info.CompressedSize, info.OriginalSize) << c.FileList[i];
        }
        // Members over 1000 bytes that are not random must use the requested method; the name is
        // checked in both cases because the stored name may be upper case. So one.bin may be
        // stored, but same.bin must not be.
        if (original.size() > 1000 && c.FileList[i].find("RANDOM") == std::string::npos &&
            c.FileList[i].find("random") == std::string::npos) {
            EXPECT_EQ(info.MethodIndex, wc.method) << c.FileList[i];
        }
    }

    ASSERT_TRUE(LhasaExtract(c.ArchiveName, scratch.Path() + "lhasa"));
    // Builds the expected tree from the samples; its keys already use "/" and lower case, like
    // those of Tree.
    std::map<std::string, std::string> expected(SampleFiles().begin(), SampleFiles().end());
    EXPECT_TRUE(Tree(scratch.Path() + "lhasa") == expected);
    // Relative names: without a UTF-8 locale, Java cannot open a path with other letters.
    const std::string jlha =
        test::RunCommand("cd '" + scratch.Path() + "' && mkdir jlha && jlha xqfw=jlha ours.lzh 2>&1").out;
    EXPECT_TRUE(Tree(scratch.Path() + "jlha") == expected) << jlha;

    // Members coded on several threads at once land as one thread writes them.
    const std::string bytes = ReadFileBytes(c.ArchiveName);
    // Each run is compared byte for byte with the archive written above with the default settings.
    for (const unsigned threads : {1u, 3u}) {
        TCompLHA t;
        t.ArchiveName = scratch.Path() + "threads.lzh";
        // Each pass starts without an archive, rather than finding the one the previous pass
        // wrote.
        DeleteFileQuietly(t.ArchiveName);
        t.ArchiveType = wc.type;
        t.CompressionMethod = wc.method;
        t.CompressThreads = threads;
        t.StorePath = true;
        t.SetTargetPath(TPath(scratch.Path() + "src"));
        t.FilesToProcess().Add(scratch.Path() + "src/*.*/S");
        t.Compress();
        EXPECT_TRUE(ReadFileBytes(t.ArchiveName) == bytes) << threads << " threads";
    }

    // Finally our own expander must restore the same tree from our own archive.
    c.SetTargetPath(TPath(scratch.Path() + "ours"));
    c.MakeDirectories = true;
    c.Expand();
    EXPECT_TRUE(Tree(scratch.Path() + "ours") == expected);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriterPeer,
                         ::testing::Values(WriteCase{TCompLHAMethod::colh0, TCompLHAArchiveType::caLHARC},
                                           WriteCase{TCompLHAMethod::colh0, TCompLHAArchiveType::caLHA},
                                           WriteCase{TCompLHAMethod::colh1, TCompLHAArchiveType::caLHARC},
                                           WriteCase{TCompLHAMethod::colh1, TCompLHAArchiveType::caLHA},
                                           WriteCase{TCompLHAMethod::colh5, TCompLHAArchiveType::caLHARC},
                                           WriteCase{TCompLHAMethod::colh5, TCompLHAArchiveType::caLHA}),
                         [](const auto& info) {
                             // For an identifier such as -lh5- this keeps lh5, followed by
                             // "_level" and the archive type's integer value.
                             return std::string(MethodIdentifier(info.param.method)).substr(1, 3) + "_level" +
                                    std::to_string(static_cast<int>(info.param.type));
                         });

} // namespace
} // namespace qv
