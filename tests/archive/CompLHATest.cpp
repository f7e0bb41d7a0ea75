// TCompLHA on real files: building, rebuilding, selecting, expanding safely,
// confirmations, passwords, cancel, and members that try to leave the target folder.
#include "archive/CompLHA.h"
#include "archive/CompLHAAhead.h"

#include "LZHPeer.h"
#include "archive/LHAFiles.h"
#include "base/DosDateTime.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

using test::RandomBytes;

// Each test gets its own empty folder below the temp folder. SetUp reserves a unique name with
// CreateUniqueFile, deletes that file and makes a folder of the same name. root_ then ends with a
// slash so relative paths can be appended directly, and TearDown removes the whole tree.
class CompLHATest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(CreateUniqueFile(TempFolder(), "lhatest")).string();
        fs::remove(root_);
        fs::create_directories(root_);
        root_ += "/";
    }
    void TearDown() override { RemoveTreeQuietly(root_); }

    // Missing parent folders are made first, so callers can name nested paths such as
    // src/Sub/Deep/b.bin; the full path is returned.
    std::string Put(const std::string& rel, const std::string& bytes) {
        const std::string path = root_ + rel;
        fs::create_directories(fs::path(path).parent_path());
        WriteFileBytes(path, bytes);
        return path;
    }

    // Builds an archive of the files (paths below src/) with their paths stored.
    std::string Build(const std::vector<std::string>& files,
                      TCompLHAArchiveType type = TCompLHAArchiveType::caLHA,
                      const std::string& password = {}) {
        // When the archive already exists this rebuilds it. With StorePath set and the target at
        // src/, each member keeps its path relative to src/.
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        c.ArchiveType = type;
        c.StorePath = true;
        c.SetTargetPath(TPath(root_ + "src"));
        c.Password = password;
        for (const auto& f : files) c.FilesToProcess().Add(root_ + "src/" + f);
        c.Compress();
        return c.ArchiveName;
    }

    // Files left in root_ by a rebuild (its work archives end in ".$$$").
    int WorkFilesLeft() const {
        // Only the top level of root_ is counted; work archives in subfolders are not seen.
        int n = 0;
        for (const auto& e : fs::directory_iterator(root_))
            if (e.path().extension() == ".$$$") ++n;
        return n;
    }

    std::string root_;
};

TEST_F(CompLHATest, CompressesAndExpandsBothHeaderLevels) {
    const std::string big = RandomBytes(20000, 1);
    Put("src/a.txt", "hello");
    Put("src/empty", "");
    Put("src/Sub/Deep/b.bin", big);
    // Each pass starts with no archive and no out folder, so the two archive types never share
    // files.
    for (auto type : {TCompLHAArchiveType::caLHARC, TCompLHAArchiveType::caLHA}) {
        SCOPED_TRACE(static_cast<int>(type));
        DeleteFileQuietly(root_ + "a.lzh");
        RemoveTreeQuietly(root_ + "out");
        Build({"a.txt", "empty", "Sub/Deep/b.bin"}, type);

        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        ASSERT_TRUE(c.Scan());
        // Under caLHARC the stored names are upper-cased; under caLHA their case is kept. Both
        // store backslashes as separators.
        const bool upper = type == TCompLHAArchiveType::caLHARC;
        EXPECT_EQ(c.FileList.Lines(),
                  (std::vector<std::string>{upper ? "A.TXT" : "a.txt", upper ? "EMPTY" : "empty",
                                            upper ? "SUB\\DEEP\\B.BIN" : "Sub\\Deep\\b.bin"}));
        ASSERT_EQ(c.FileInformation.size(), 3u);
        // The empty file is stored with no compressed bytes, and each member's HeaderLevel equals
        // the enum value of the archive type.
        EXPECT_EQ(c.FileInformation[1]->CompressedSize, 0);
        EXPECT_EQ(c.FileInformation[2]->OriginalSize, 20000);
        EXPECT_EQ(c.FileInformation[2]->HeaderLevel, static_cast<int>(type));

        c.SetTargetPath(TPath(root_ + "out"));
        c.MakeDirectories = true;
        c.Expand();
        EXPECT_EQ(c.ProcessedFiles.Count(), 3);
        EXPECT_EQ(ReadFileBytes(c.ProcessedFiles[0]), "hello");
        EXPECT_EQ(ReadFileBytes(c.ProcessedFiles[1]), "");
        EXPECT_EQ(ReadFileBytes(c.ProcessedFiles[2]), big);
        // The stored backslashes become slashes below the target, and MakeDirectories lets Expand
        // create Sub/Deep.
        EXPECT_EQ(c.ProcessedFiles[2], root_ + "out/" + (upper ? "SUB/DEEP/B.BIN" : "Sub/Deep/b.bin"));
        // After the expansion FileInformationIndex stays on the last member, index 2 of 3.
        EXPECT_EQ(c.FileInformationIndex(), 2);
    }
}

// Written in place or through a work file that takes the name (safe mode), a member keeps
// its date and read-only bit, and a program becomes executable.
TEST_F(CompLHATest, ExpandedFilesKeepDateReadOnlyAndProgramRights) {
    const std::string f = Put("src/ro.txt", "x");
    // Passing the time through the DOS form and back drops what a DOS date cannot hold (it counts
    // seconds in twos), so the exact compare on st_mtime can hold.
    const std::time_t when = DosDateTimeToUnix(UnixToDosDateTime(1300000000));
    const struct timeval tv[2] = {{when, 0}, {when, 0}};
    ::utimes(f.c_str(), tv);
    ::chmod(f.c_str(), 0444);
    Put("src/run.sh", "#!/bin/sh\necho hi\n");
    // Three candidates for the executable bit: a script starting with #!, a seven-byte binary
    // header, and a text whose first character is # but not #!. Only the first two are expected to
    // come out with S_IXUSR.
    Put("src/app", std::string("\x7f"
                               "ELF\2\1\1",
                               7));
    Put("src/notes.txt", "#not a program\n");
    Build({"ro.txt", "run.sh", "app", "notes.txt"});
    // The umask can only be read by setting it, so it is set to 0 and at once put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe ? "safe mode" : "in place");
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        ASSERT_TRUE(c.Scan());
        // The read-only member carries 0x21 where a writable one carries 0x20 (see the last test),
        // so the two differ only in the low bit.
        EXPECT_EQ(c.FileInformation[0]->Attributes, 0x21);
        const std::string out = root_ + (safe ? "safe/" : "direct/");
        c.SetTargetPath(TPath(out));
        c.MakeDirectories = true;
        c.SafeMode = safe;
        c.Expand();
        ASSERT_EQ(c.ProcessedFiles.Count(), 4);
        struct stat st {};
        ASSERT_EQ(::stat((out + "ro.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u);
        EXPECT_EQ(st.st_mtime, when);
        for (const auto& [name, executable] : {std::pair{"run.sh", true}, {"app", true}, {"notes.txt", false}}) {
            ASSERT_EQ(::stat((out + name).c_str(), &st), 0) << name;
            EXPECT_EQ((st.st_mode & S_IXUSR) != 0, executable) << name;
        }
        // The work file is private until it takes the name; the output is not.
        if (safe) {
            // st still holds notes.txt, the last file the loop examined. With mask 022 the
            // expected mode is 0666 & ~022 = 0644: the plain rights a new file gets, not the
            // private mode of the work file.
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        }
        // Work files have names starting with "LHA"; no name in the output folder may start that
        // way once Expand returns.
        for (const auto& entry : fs::directory_iterator(out))
            EXPECT_NE(entry.path().filename().string().rfind("LHA", 0), 0u) << "a work file stayed";
    }
}

// A process that narrows its umask between two expansions (to keep what follows private)
// gets the narrower rights on the second: the umask of the first must not stick.
TEST_F(CompLHATest, SafeModeFollowsTheUmaskInForceAtEachExpansion) {
    Put("src/run.sh", "#!/bin/sh\necho hi\n");
    Put("src/notes.txt", "notes\n");
    Build({"run.sh", "notes.txt"});
    // The mask in force before the test is saved and restored at the end, because umask is
    // process-wide and would leak into later tests.
    const mode_t saved = ::umask(022);
    for (const mode_t mask : {022, 077, 002, 027}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        const std::string out = root_ + "out" + std::to_string(mask) + "/";
        c.SetTargetPath(TPath(out));
        c.MakeDirectories = true;
        c.SafeMode = true;
        c.Expand();
        struct stat st {};
        ASSERT_EQ(::stat((out + "notes.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
        ASSERT_EQ(::stat((out + "run.sh").c_str(), &st), 0);
        // The script's read rights become its execute rights through the shift. With mask 022:
        // 0666 & ~022 = 0644, 0444 & ~022 = 0444, and shifted right by two that is 0111, giving
        // 0755. With mask 077: 0600 | 0100 = 0700.
        EXPECT_EQ(st.st_mode & 07777, (0666 & ~mask) | ((0444 & ~mask) >> 2));
    }
    ::umask(saved);
}

TEST(CompLHASelection, WildcardRule) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Matching ignores case, and "?" stands for one character. A pattern without a dot still takes
    // names with an extension ("*" takes "a.txt"), while a trailing dot takes only names without
    // one ("*." takes "readme" but not "a.b"). A star followed by more text does not take "ax",
    // yet it does take the literal name "*x".
    for (const Case& c : {Case{"*.*", "a.txt", true},
                          {"*", "readme", true},
                          {"*", "a.txt", true},
                          {"*.txt", "A.TXT", true},
                          {"*.txt", "a.text", false},
                          {"a?c.*", "abc.x", true},
                          {"a?c", "abcd", false},
                          {"ab*", "abcdef.q", true},
                          {"ab*", "a", false},
                          {"readme", "readme", true},
                          {"readme.", "readme", true},
                          {"*.", "readme", true},
                          {"*.", "a.b", false},
                          {"*x", "ax", false},
                          {"*x", "*x", true},
                          {"a.t*", "a.txt", true},
                          {"a.t?t", "a.txt", true},
                          {"a.t", "a.txt", false}}) {
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    }
    // IsSelected compares folder by folder. Slash and backslash are alike and case is ignored, and
    // a star in the last part never reaches into a deeper folder, so "sub\\deeper\\a.txt" is not
    // taken.
    const TStringList list{"SUB\\*.TXT", "top.dat", "dir/x.*"};
    EXPECT_TRUE(IsSelected(list, "sub\\a.txt"));
    EXPECT_FALSE(IsSelected(list, "a.txt"));
    EXPECT_FALSE(IsSelected(list, "sub\\deeper\\a.txt"));
    EXPECT_TRUE(IsSelected(list, "TOP.DAT"));
    EXPECT_TRUE(IsSelected(list, "DIR\\X.Y"));
}

TEST_F(CompLHATest, PatternsFindFilesAndRecurseWithS) {
    Put("src/a.txt", "1");
    Put("src/b.dat", "2");
    Put("src/.hidden.txt", "3");
    ::chmod(Put("src/ro.txt", "4").c_str(), 0444);
    Put("src/sub/c.txt", "5");
    Put("src/sub/z/d.txt", "6");
    Put("src/w.txt", "7");
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    // A trailing "/S" makes the search descend into subfolders. Without a stored path the names
    // are kept bare and upper-case, in name order, with each subfolder's files where the folder's
    // name falls.
    c.FilesToProcess().Add(root_ + "src/*.txt/S");
    c.Compress();
    EXPECT_EQ(c.ProcessedFiles.Lines(), (std::vector<std::string>{"A.TXT", "C.TXT", "D.TXT", "W.TXT"}));
    // After Compress, FilesToProcess holds the names that were processed rather than the patterns
    // given.
    EXPECT_EQ(c.FilesToProcess(), c.ProcessedFiles);

    TCompLHA flat;
    flat.ArchiveName = root_ + "b.lzh";
    flat.FilesToProcess().Add(root_ + "src/*.txt");
    flat.Compress();
    EXPECT_EQ(flat.ProcessedFiles.Lines(), (std::vector<std::string>{"A.TXT", "W.TXT"}));
}

TEST_F(CompLHATest, RebuildReplacesMembersAndAppendKeepsDuplicates) {
    Put("src/a.txt", "old a");
    Put("src/b.txt", "old b");
    Build({"a.txt", "b.txt"});
    Put("src/a.txt", "new a");
    // The second Build rebuilds the archive: a.txt replaces its old member, the list still reads
    // a.txt, b.txt, and no ".$$$" work file stays.
    Build({"a.txt"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.Scan();
    EXPECT_EQ(c.FileList.Lines(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(WorkFilesLeft(), 0);
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    // On expansion a bare name selects members; afterwards FilesToProcess holds the output paths.
    c.FilesToProcess().Add("a.txt");
    c.Expand();
    EXPECT_EQ(ReadFileBytes(root_ + "out/a.txt"), "new a");
    EXPECT_EQ(c.FilesToProcess().Lines(), (std::vector<std::string>{root_ + "out/a.txt"}));

    // A rebuild through another folder.
    fs::create_directories(root_ + "tmp");
    TCompLHA t;
    t.ArchiveName = root_ + "a.lzh";
    // With a temp archive path set, the work archive is made in that folder and is gone
    // afterwards, so the folder ends empty.
    t.SetTempArchivePath(root_ + "tmp");
    t.FilesToProcess().Add(root_ + "src/b.txt");
    t.Compress();
    EXPECT_TRUE(fs::is_empty(root_ + "tmp"));

    TCompLHA d;
    d.ArchiveName = root_ + "a.lzh";
    // AllowDuplicates appends instead of rebuilding, so a second a.txt is added rather than
    // replacing the first.
    d.AllowDuplicates = true;
    d.FilesToProcess().Add(root_ + "src/a.txt");
    d.Compress();
    d.Scan();
    // The rebuild put the new B.TXT first, the append put A.TXT last.
    EXPECT_EQ(d.FileList.Lines(), (std::vector<std::string>{"B.TXT", "a.txt", "A.TXT"}));
}

TEST_F(CompLHATest, DeleteModeAsksForEachSelectedMember) {
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.dat"}) Put(std::string("src/") + n, n);
    Build({"a.txt", "b.txt", "c.txt", "d.txt", "e.dat"});
    TRecordingSeams seams;
    // Yes deletes a.txt, No keeps b.txt, and Cancel at c.txt ends the run. d.txt is never asked
    // about, and e.dat is not selected at all, so there are three boxes in total.
    seams.answers = {mrYes, mrNo, mrCancel};
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.Confirm = true;
    c.FilesToProcess().Add("*.txt");
    c.Delete();
    EXPECT_EQ(c.ProcessedFiles.Lines(), (std::vector<std::string>{"a.txt"}));
    ASSERT_EQ(seams.boxes.size(), 3u);
    EXPECT_EQ(seams.boxes[0].text, "Delete a.txt from the archive?");
    EXPECT_EQ(seams.boxes[0].caption, "Please confirm");
    EXPECT_EQ(seams.boxes[0].buttons, BoxButtons::YesNoCancel);
    c.Scan();
    EXPECT_EQ(c.FileList.Lines(), (std::vector<std::string>{"b.txt", "c.txt", "d.txt", "e.dat"}));
}

TEST_F(CompLHATest, ExpandConfirmationsSkipOrStop) {
    for (const char* n : {"a", "b", "c"}) Put(std::string("src/") + n, n);
    Build({"a", "b", "c"});
    TRecordingSeams seams;
    // No skips a, Yes expands b and Cancel at c stops the run; the box names the full output path.
    seams.answers = {mrNo, mrYes, mrCancel};
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    c.Confirm = true;
    c.Expand();
    EXPECT_EQ(c.ProcessedFiles.Lines(), (std::vector<std::string>{root_ + "out/b"}));
    EXPECT_EQ(seams.boxes[0].text, "Expand a to " + root_ + "out/a?");
    EXPECT_FALSE(FileExists(root_ + "out/a"));
    EXPECT_FALSE(FileExists(root_ + "out/c"));
}

TEST_F(CompLHATest, CheckFileEventRenamesSkipsAndStops) {
    for (const char* n : {"a", "b", "c"}) Put(std::string("src/") + n, n);
    Build({"a", "b", "c"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    std::vector<std::string> after;
    c.OnCheckFile = [&](TCompLHA&, const std::string& original, std::string& out, std::int32_t,
                        TCompLHAProcessMode m) {
        EXPECT_EQ(m, TCompLHAProcessMode::pmExpand);
        // Appending to out renames the output, clearing it skips the member, and "*" is the stop
        // value the test's name refers to. Only the renamed member reaches OnAfterProcessed.
        if (original == "a") out += ".renamed";
        if (original == "b") out.clear();
        if (original == "c") out = "*";
    };
    c.OnAfterProcessed = [&](TCompLHA&, const std::string& original, const std::string& out, std::int32_t,
                             TCompLHAProcessMode) { after.push_back(original + ">" + out); };
    c.Expand();
    EXPECT_EQ(after, std::vector<std::string>{"a>" + root_ + "out/a.renamed"});
}

TEST_F(CompLHATest, ExpandFileReturnsTheFirstOutputPath) {
    Put("src/dir/x.dat", "x");
    Build({"dir/x.dat"});
    TCompLHA c;
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    // The member name matches regardless of case. On return the string holds the output path,
    // which keeps the case stored in the archive.
    std::string name = "DIR\\X.DAT";
    c.ExpandFile(name, TPath(root_ + "a.lzh"));
    EXPECT_EQ(name, root_ + "out/dir/x.dat");
    std::string missing = "nothing.here";
    c.ExpandFile(missing, TPath(root_ + "a.lzh"));
    // A name with no member comes back empty, and ProcessedFiles still holds only the one file
    // expanded.
    EXPECT_EQ(missing, "");
    EXPECT_EQ(c.ProcessedFiles.Lines(), (std::vector<std::string>{root_ + "out/dir/x.dat"}));
}

TEST_F(CompLHATest, SafeModeKeepsTheOldFileWhenTheCrcFails) {
    Put("src/a.txt", "fresh data");
    const std::string archive = Build({"a.txt"});
    // Damage the stored CRC.
    std::string bytes = ReadFileBytes(archive);
    // The stored CRC follows the 22 fixed header bytes and the five-byte name a.txt. Byte 0 gives
    // the header length and byte 1 the low byte of the sum of the bytes from offset 2 on, so that
    // sum is recomputed: the header stays valid and only the data check fails.
    const std::size_t crcAt = 22 + 5;
    bytes[crcAt] = static_cast<char>(bytes[crcAt] ^ 0xFF);
    unsigned sum = 0;
    for (std::size_t i = 2; i < 2u + static_cast<std::uint8_t>(bytes[0]); ++i)
        sum += static_cast<std::uint8_t>(bytes[i]);
    bytes[1] = static_cast<char>(sum);
    WriteFileBytes(archive, bytes);

    Put("out/a.txt", "precious");
    TCompLHA c;
    c.ArchiveName = archive;
    c.SetTargetPath(TPath(root_ + "out"));
    c.SafeMode = true;
    try {
        c.Expand();
        ADD_FAILURE();
    } catch (const ECompLHABadCRC& e) {
        EXPECT_EQ(e.Message(), "Bad CRC during expansion -- data may be invalid");
    }
    // In safe mode the failed member leaves the old file in place and no work file behind, so the
    // folder still has exactly one entry.
    EXPECT_EQ(ReadFileBytes(root_ + "out/a.txt"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "out"), fs::directory_iterator()), 1);
    EXPECT_THROW(c.Verify(), ECompLHABadCRC);
    // Verify fails the same way, and VerifyMode is false again afterwards even though it ended
    // with an exception.
    EXPECT_FALSE(c.VerifyMode);
}

TEST_F(CompLHATest, FreeSpaceIsCountedIn64Bits) {
    const auto expected = static_cast<double>(fs::space(root_).available);
    // AvailableSpace accepts a path that does not exist yet and gives the space of the filesystem
    // around it. The 64 MB tolerance allows for other writers between the two readings, and a
    // value cut to 32 bits would fall outside it on a large disk.
    EXPECT_NEAR(static_cast<double>(AvailableSpace(root_ + "none")), expected, 64e6);
    Put("src/a.txt", "abc");
    Build({"a.txt"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    c.CheckSpaceBeforeExpand = true;
    c.Expand();
    EXPECT_EQ(ReadFileBytes(root_ + "out/a.txt"), "abc");
}

TEST_F(CompLHATest, VerifyLeavesNothingBehind) {
    Put("src/a.txt", "abc");
    Build({"a.txt"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    c.Verify();
    // Verify decodes and counts the member, yet writes nothing into the target folder.
    EXPECT_EQ(c.ProcessedFiles.Count(), 1);
    EXPECT_TRUE(fs::is_empty(root_ + "out"));
}

TEST_F(CompLHATest, PasswordsScrambleMembers) {
    Put("src/s.txt", "secret text");
    Build({"s.txt"}, TCompLHAArchiveType::caLHA, "opensesame");
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.Scan();
    EXPECT_TRUE(c.FileInformation[0]->Encrypted);
    EXPECT_NE(ReadFileBytes(c.ArchiveName).find("secret text"), 0u);
    // The plaintext occurs nowhere in the archive; the check before this one only rules out offset
    // 0.
    EXPECT_EQ(ReadFileBytes(c.ArchiveName).find("secret text"), std::string::npos);
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    c.SafeMode = true;
    // Expand is retried with each password, and the lambda gives back the exception's message, or
    // "expanded" when Expand returned normally. A missing and a wrong password raise the same type
    // with different messages.
    const auto message = [&](const std::string& password) {
        c.Password = password;
        try {
            c.Expand();
        } catch (const EcompLHAEncrypted& e) {
            return e.Message();
        }
        return std::string("expanded");
    };
    EXPECT_EQ(message(""), "File is encrypted -- password required");
    EXPECT_EQ(message("wrong"), "Invalid password -- cannot decrypt file");
    EXPECT_EQ(message("opensesame"), "expanded");
    EXPECT_EQ(ReadFileBytes(root_ + "out/s.txt"), "secret text");

    // Without a password nothing is opened, so a file already there keeps its bytes.
    c.SafeMode = false;
    // In place, a missing password is found before the output file is opened, so the existing
    // bytes survive.
    WriteFileBytes(root_ + "out/s.txt", "keep me");
    EXPECT_EQ(message(""), "File is encrypted -- password required");
    EXPECT_EQ(ReadFileBytes(root_ + "out/s.txt"), "keep me");
}

TEST_F(CompLHATest, CancelEndsExpandQuietlyAndCompressWithAnError) {
    const std::string big = RandomBytes(100000, 2);
    Put("src/big", big);
    Put("src/small", "s");
    Build({"small", "big"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    int calls = 0;
    c.OnShowProgress = [&](TCompLHA&, int& percent) {
        // The third progress call sets percent to -1, which requests the cancel.
        if (++calls == 3) percent = -1;
    };
    c.Expand();
    // Expand stops quietly after the cancel: small, listed first, is done, while big is neither
    // counted nor left behind.
    EXPECT_EQ(c.ProcessedFiles.Lines(), (std::vector<std::string>{root_ + "out/small"}));
    EXPECT_FALSE(FileExists(root_ + "out/big"));

    const std::string before = ReadFileBytes(c.ArchiveName);
    // Both a rebuild and an append are cancelled. In each case the archive keeps its earlier bytes
    // and no work file stays.
    for (bool duplicates : {false, true}) {
        calls = 0;
        c.AllowDuplicates = duplicates;
        c.FilesToProcess().Clear();
        c.FilesToProcess().Add(root_ + "src/big");
        try {
            c.Compress();
            ADD_FAILURE();
        } catch (const ECompLHAOperationAborted& e) {
            EXPECT_EQ(e.Message(), "Operation cancelled");
        }
        EXPECT_EQ(ReadFileBytes(c.ArchiveName), before);
        EXPECT_EQ(WorkFilesLeft(), 0);
    }
}

TEST_F(CompLHATest, RefusesToAddTheArchiveToItself) {
    Put("src/a.txt", "a");
    Build({"a.txt"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.AllowDuplicates = true;
    // The pattern *.lzh in root_ matches the archive itself, so Compress must refuse it with
    // EWriteError, even when appending.
    c.FilesToProcess().Add(root_ + "*.lzh");
    try {
        c.Compress();
        ADD_FAILURE();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Cannot add " + root_ + "a.lzh to itself!");
    }

    // Met only while searching subfolders: the same error, and the archive cut back.
    fs::create_directories(root_ + "sub");
    fs::rename(root_ + "a.lzh", root_ + "sub/a.lzh");
    const std::string before = ReadFileBytes(root_ + "sub/a.lzh");
    c.ArchiveName = root_ + "sub/a.lzh";
    c.FilesToProcess().Clear();
    // Here the archive is met only while descending into sub/, after the append has started, and
    // it must still end with its earlier bytes.
    c.FilesToProcess().Add(root_ + "*.lzh/S");
    try {
        c.Compress();
        ADD_FAILURE();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Cannot add " + root_ + "sub/a.lzh to itself!");
    }
    EXPECT_EQ(ReadFileBytes(root_ + "sub/a.lzh"), before);
}

TEST_F(CompLHATest, FilesThatCannotBeCreatedAreSkippedOrRaise) {
    Put("src/d/a.txt", "a");
    Build({"d/a.txt"});
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.SetTargetPath(TPath(root_ + "out"));
    // Without MakeDirectories the folder d/ is not made, so the member is skipped and nothing is
    // processed. With ExceptionOnFileError the same failure raises EFCreateError.
    c.Expand();
    EXPECT_TRUE(c.ProcessedFiles.Empty());
    c.ExceptionOnFileError = true;
    EXPECT_THROW(c.Expand(), EFCreateError);

    TCompLHA missing;
    missing.ArchiveName = root_ + "none.lzh";
    // Scan of an archive that does not exist answers false and leaves FileList empty.
    EXPECT_FALSE(missing.Scan());
    EXPECT_TRUE(missing.FileList.Empty());
}

TEST_F(CompLHATest, AnUpdateReplacesOnlyMembersOfTheSameName) {
    struct Case {
        const char* added;
        std::vector<std::string> after; // the archive's members
    } cases[] = {
        {"tidewatch", {"tidewatch", "tidewatch.cfg", "abc", "Readme.txt"}},
        {"a?c", {"a?c", "tidewatch", "tidewatch.cfg", "abc", "Readme.txt"}},
        {"README.TXT", {"README.TXT", "tidewatch.cfg", "abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.added);
        RemoveTreeQuietly(root_ + "src");
        DeleteFileQuietly(root_ + "a.lzh");
        // Each case starts again from the same three-member archive, with the names stored as
        // given.
        for (const char* n : {"tidewatch.cfg", "abc", "Readme.txt"}) Put(std::string("src/") + n, n);
        Build({"tidewatch.cfg", "abc", "Readme.txt"});
        RemoveTreeQuietly(root_ + "src");
        Put("src/a?c", "literal");
        Put("src/tidewatch", "program");
        Put("src/README.TXT", "new readme");
        TCompLHA t;
        t.ArchiveName = root_ + "a.lzh";
        t.ArchiveType = TCompLHAArchiveType::caLHA;
        // A name with "?" is a pattern to the search; only the file "a?c" matches it here.
        t.FilesToProcess().Add(root_ + "src/" + c.added);
        if (std::string(c.added) == "a?c") t.FilesToProcess().Add(root_ + "src/tidewatch");
        t.Compress();
        t.Scan();
        EXPECT_EQ(t.FileList.Lines(), c.after);
    }
    // Deleting takes patterns, as before.
    TCompLHA d;
    d.ArchiveName = root_ + "a.lzh";
    // Delete treats "tidewatch" as a pattern, and it removes tidewatch.cfg, which the update by
    // that name left alone.
    d.FilesToProcess().Add("tidewatch");
    d.Delete();
    d.Scan();
    EXPECT_EQ(d.FileList.Lines(), (std::vector<std::string>{"README.TXT", "abc"}));
    // IsSameMember ignores case and separator but takes no wildcards, so "a*" does not name abc.
    EXPECT_TRUE(IsSameMember({"SUB/A.TXT"}, "sub\\a.txt"));
    EXPECT_FALSE(IsSameMember({"a*"}, "abc"));
}

// A folder where a file must go is named as such, written in place or through a work file
// (which does not stay).
TEST_F(CompLHATest, AFailedExpansionLeavesTheCallersSelection) {
    Put("src/a.txt", "a");
    Put("src/b.txt", "b");
    Build({"a.txt", "b.txt"});
    // The folder makes the second member fail after a.txt was written, both in place and in safe
    // mode.
    fs::create_directories(root_ + "out/b.txt"); // a folder where b.txt must go
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe ? "safe mode" : "in place");
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        c.SetTargetPath(TPath(root_ + "out"));
        c.ExceptionOnFileError = true;
        c.SafeMode = safe;
        c.FilesToProcess().Add("*.txt");
        try {
            c.Expand();
            ADD_FAILURE() << "expanded over a folder";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + root_ + "out/b.txt\". Is a directory");
        }
        // The caller's pattern must survive the failed Expand, while ProcessedFiles still lists
        // the a.txt that was written.
        EXPECT_EQ(c.FilesToProcess().Lines(), std::vector<std::string>{"*.txt"}) << "a retry must not take all";
        EXPECT_EQ(c.ProcessedFiles.Lines(), std::vector<std::string>{root_ + "out/a.txt"});
        std::string name = "b.txt";
        EXPECT_THROW(c.ExpandFile(name, TPath(root_ + "a.lzh")), EFCreateError);
        // A failing ExpandFile leaves the name as given instead of replacing it with an output
        // path.
        EXPECT_EQ(name, "b.txt");
        EXPECT_TRUE(fs::is_directory(root_ + "out/b.txt"));
        for (const auto& entry : fs::directory_iterator(root_ + "out"))
            EXPECT_NE(entry.path().filename().string().rfind("LHA", 0), 0u) << "a work file stayed";
    }
}

TEST_F(CompLHATest, AFileThatShrinksWhileItIsAddedFailsAndTheArchiveStays) {
    Put("src/keep.txt", "kept");
    const std::string grow = test::TextBytes(300000, 9);
    // The file is cut to 1000 bytes at the first progress call, while it is being coded, so fewer
    // bytes remain than its size when reading began.
    for (const int mode : {0, 1, 2}) { // a new archive, a rebuild, an append
        SCOPED_TRACE(mode);
        DeleteFileQuietly(root_ + "a.lzh");
        if (mode > 0) Build({"keep.txt"});
        const std::string before = mode > 0 ? ReadFileBytes(root_ + "a.lzh") : std::string();
        const std::string path = Put("src/big.txt", grow);
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        c.CompressionMethod = TCompLHAMethod::colh5;
        c.AllowDuplicates = mode == 2;
        c.FilesToProcess().Add(path);
        bool cut = false;
        c.OnShowProgress = [&](TCompLHA&, int&) {
            if (!cut) cut = ::truncate(path.c_str(), 1000) == 0;
        };
        try {
            c.Compress();
            ADD_FAILURE() << "a member shorter than its header says was stored";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), "Cannot add " + path + ": the file became shorter while it was read");
        }
        // A new archive is not left at all; a rebuilt or appended one keeps its earlier bytes.
        if (mode == 0)
            EXPECT_FALSE(FileExists(root_ + "a.lzh"));
        else
            EXPECT_EQ(ReadFileBytes(root_ + "a.lzh"), before);
        EXPECT_EQ(WorkFilesLeft(), 0);
    }
}

TEST_F(CompLHATest, FilesCodedAheadKeepTheEventsAndChangesOfTheirTurn) {
    // A large first member keeps the turn while the workers code the others ahead; after
    // it, c.txt changes, and what its turn finds is what is stored.
    const std::string big = test::TextBytes(600000, 21);
    const std::string small = test::TextBytes(40000, 22);
    const std::string changed = test::TextBytes(45000, 23);
    // Archives are kept by thread count so that the runs can be compared byte for byte at the end.
    std::map<unsigned, std::string> archives;
    for (const unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        // Fixed dates, so that both runs may give the same bytes.
        constexpr std::uint32_t kDate = 0x5A8C6000;
        SetFileDosDateTime(Put("src/a.txt", big), kDate);
        for (const char* n : {"b.txt", "c.txt", "d.txt", "e.txt"})
            SetFileDosDateTime(Put(std::string("src/") + n, small), kDate);
        DeleteFileQuietly(root_ + "a.lzh");
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        c.CompressionMethod = TCompLHAMethod::colh5;
        c.CompressThreads = threads;
        c.FilesToProcess().Add(root_ + "src/*.txt");
        c.OnCheckFile = [&](TCompLHA&, const std::string&, std::string& stored, std::int32_t,
                            TCompLHAProcessMode) {
            // D.TXT is skipped and E.TXT is stored as E2.TXT, even if workers coded them ahead of
            // their turn.
            if (stored == "D.TXT") stored.clear();
            if (stored == "E.TXT") stored = "E2.TXT";
        };
        std::vector<std::string> after;
        c.OnAfterProcessed = [&](TCompLHA&, const std::string&, const std::string& stored, std::int32_t,
                                 TCompLHAProcessMode) {
            after.push_back(stored);
            if (stored == "A.TXT") {
                // c.txt changes after A.TXT's turn. Any copy coded earlier must be dropped, since
                // the expanded C.TXT has to equal the new bytes.
                WriteFileBytes(root_ + "src/c.txt", changed);
                SetFileDosDateTime(root_ + "src/c.txt", kDate);
            }
        };
        c.Compress();
        // The events come in listed order for both thread counts, without the skipped D.TXT.
        EXPECT_EQ(after, (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "E2.TXT"}));
        archives[threads] = ReadFileBytes(c.ArchiveName);

        c.SetTargetPath(TPath(root_ + "out"));
        c.MakeDirectories = true;
        c.FilesToProcess().Clear();
        c.OnCheckFile = nullptr;
        c.OnAfterProcessed = nullptr;
        c.Expand();
        // The expansion uses the stored upper-case names, so the files appear as C.TXT and E2.TXT.
        EXPECT_TRUE(ReadFileBytes(root_ + "out/C.TXT") == changed);
        EXPECT_TRUE(ReadFileBytes(root_ + "out/E2.TXT") == small);
        EXPECT_FALSE(FileExists(root_ + "out/D.TXT"));
        RemoveTreeQuietly(root_ + "out");
    }
    // One and two threads must give byte-identical archives.
    EXPECT_TRUE(archives[1] == archives[2]);
}

TEST_F(CompLHATest, FilesOfEverySizeInAnyOrderGiveOneArchiveOnAnyNumberOfThreads) {
    // The largest file is coded first wherever it is listed; files too small to hand over
    // are coded in their turn between them.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"1.txt", test::TextBytes(20000, 40)},  {"2.txt", test::TextBytes(40000, 41)},
        {"3.txt", test::TextBytes(300000, 42)}, {"4.txt", test::TextBytes(9000, 45)},
        {"5.txt", test::TextBytes(50000, 43)},  {"6.txt", test::TextBytes(900000, 44)},
    };
    constexpr std::uint32_t kDate = 0x5A8C6000;
    for (const auto& [name, bytes] : files) SetFileDosDateTime(Put("src/" + name, bytes), kDate);
    std::map<unsigned, std::string> archives;
    // One, two and five threads must each produce the same archive, and every file must expand to
    // its own bytes.
    for (const unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        DeleteFileQuietly(root_ + "a.lzh");
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        c.CompressionMethod = TCompLHAMethod::colh5;
        c.CompressThreads = threads;
        c.FilesToProcess().Add(root_ + "src/*.txt");
        c.Compress();
        archives[threads] = ReadFileBytes(c.ArchiveName);
        c.SetTargetPath(TPath(root_ + "out"));
        c.MakeDirectories = true;
        c.FilesToProcess().Clear();
        c.Expand();
        for (const auto& [name, bytes] : files) {
            std::string upper = name;
            // The search stores upper-case names, so the expected output names are upper-cased the
            // same way.
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_TRUE(ReadFileBytes(root_ + "out/" + upper) == bytes) << name;
        }
        RemoveTreeQuietly(root_ + "out");
    }
    EXPECT_TRUE(archives[1] == archives[2]);
    // Five threads, more than there are large files, still give the same bytes as one.
    EXPECT_TRUE(archives[1] == archives[5]);
}

TEST_F(CompLHATest, AFileGoneBeforeItsTurnFailsTheAddAndTheArchiveStays) {
    Put("src/keep.txt", "kept");
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        DeleteFileQuietly(root_ + "a.lzh");
        Build({"keep.txt"});
        const std::string before = ReadFileBytes(root_ + "a.lzh");
        for (const char* n : {"a.txt", "b.txt", "c.txt"})
            Put(std::string("src/") + n, test::TextBytes(100000, 31));
        TCompLHA c;
        c.ArchiveName = root_ + "a.lzh";
        c.CompressionMethod = TCompLHAMethod::colh5;
        c.CompressThreads = threads;
        c.ExceptionOnFileError = true;
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) c.FilesToProcess().Add(root_ + "src/" + n);
        // The handler deletes b.txt after every member, so after a.txt it is gone before its turn,
        // even if a worker has already read it.
        c.OnAfterProcessed = [&](TCompLHA&, const std::string&, const std::string&, std::int32_t,
                                 TCompLHAProcessMode) { DeleteFileQuietly(root_ + "src/b.txt"); };
        try {
            c.Compress();
            ADD_FAILURE() << "a listed file that was gone was left out without a word";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file \"" + root_ + "src/b.txt\". No such file or directory");
        }
        // Whatever the thread count, the failed add leaves the earlier archive byte for byte and
        // no work file.
        EXPECT_EQ(ReadFileBytes(root_ + "a.lzh"), before);
        EXPECT_EQ(WorkFilesLeft(), 0);
    }
}

TEST_F(CompLHATest, CancelStopsTheWorkersAndLeavesNoArchive) {
    for (const char* n : {"a", "b", "c", "d"}) Put(std::string("src/") + n, test::TextBytes(200000, 30));
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.CompressionMethod = TCompLHAMethod::colh5;
    c.CompressThreads = 3;
    c.FilesToProcess().Add(root_ + "src/*.*");
    int calls = 0;
    c.OnShowProgress = [&](TCompLHA&, int& percent) {
        // The second progress call cancels while the workers are still coding.
        if (++calls == 2) percent = -1;
    };
    try {
        c.Compress();
        ADD_FAILURE();
    } catch (const ECompLHAOperationAborted& e) {
        EXPECT_EQ(e.Message(), "Operation cancelled");
    }
    EXPECT_FALSE(FileExists(c.ArchiveName));
    // No archive is left, and no progress is reported after the call that cancelled.
    EXPECT_EQ(calls, 2);
}

TEST(CompLHASpill, CodedDataPastItsLimitGoesToAFileNobodySees) {
    // TMPDIR is pointed at a fresh folder for the block and restored afterwards.
    const std::string folder = CreateUniqueFolder(TempFolder(), "spill");
    const std::string saved = TempFolder();
    ::setenv("TMPDIR", folder.c_str(), 1);
    {
        // The stream holds up to 8 bytes in memory; the 17 bytes written pass that limit.
        TSpillStream spill(8);
        spill.WriteBuffer("0123", 4);
        spill.WriteBuffer("456789abcdef", 12);
        spill.WriteBuffer("g", 1);
        // Even past the limit no named file appears in the folder while the stream is alive.
        EXPECT_TRUE(fs::is_empty(folder)); // unnamed while it is in use
        TMemoryStream out;
        spill.CopyTo(out);
        EXPECT_EQ(out.AsString(), "0123456789abcdefg");
        // Four bytes stay under the limit and come back unchanged.
        TSpillStream small(8);
        small.WriteBuffer("0123", 4);
        TMemoryStream out2;
        small.CopyTo(out2);
        EXPECT_EQ(out2.AsString(), "0123");
    }
    ::setenv("TMPDIR", saved.c_str(), 1);
    // Once both streams are destroyed the folder is still empty.
    EXPECT_TRUE(fs::is_empty(folder));
    RemoveTreeQuietly(folder);
}

TEST_F(CompLHATest, ARebuildWorksUnderANewNameAndKeepsTheArchivesRights) {
    Put("src/a.txt", "a");
    Build({"a.txt"});
    ::chmod((root_ + "a.lzh").c_str(), 0640);
    // A file of the user's named like the work archive must not be taken over; the rebuild uses
    // another name and leaves it as it was.
    Put("a.$$$", "the user's own file");
    Put("src/b.txt", "b");
    Build({"b.txt"});
    EXPECT_EQ(ReadFileBytes(root_ + "a.$$$"), "the user's own file");
    // The one ".$$$" file left is the user's own.
    EXPECT_EQ(WorkFilesLeft(), 1);
    struct stat st {};
    ASSERT_EQ(::stat((root_ + "a.lzh").c_str(), &st), 0);
    // The rebuilt archive keeps the 0640 rights set on the old one.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    TCompLHA c;
    c.ArchiveName = root_ + "a.lzh";
    c.Scan();
    // The rebuild puts the new b.txt first and keeps a.txt.
    EXPECT_EQ(c.FileList.Lines(), (std::vector<std::string>{"b.txt", "a.txt"}));
}

// Archives that try to write outside the target folder.
std::string CraftedArchive(const std::vector<std::string>& names) {
    TMemoryStream s;
    for (const auto& n : names) {
        // Each member is the single byte "z" with its CRC, stored under the name written as given,
        // and the end marker closes the archive.
        TLHAHeader h;
        h.originalSize = h.compressedSize = 1;
        h.dateTime = UnixToDosDateTime(1300000000);
        WriteHeader(s, h, n, Crc16(0, "z", 1));
        s.WriteString("z");
    }
    WriteEndMarker(s);
    return s.AsString();
}

TEST_F(CompLHATest, MembersStayInsideTheTargetFolder) {
    struct Case {
        std::string name;
        std::string landsAt; // below out/, or "" when refused
    };
    // A leading root or drive is dropped, and ".", empty parts and a ".." that stays inside are
    // resolved. Any ".." climbing above the target, a name ending at its parent, and an embedded
    // NUL are refused.
    for (const Case& c : {Case{"\\ABS\\X.TXT", "ABS/X.TXT"},
                          {"C:\\WIN\\X.TXT", "WIN/X.TXT"},
                          {"C:X.TXT", "X.TXT"},
                          {"A\\..\\B.TXT", "B.TXT"},
                          {".\\A\\\\.\\B", "A/B"},
                          {"A/../../../X", ""},
                          {"..\\X.TXT", ""},
                          {"A\\..\\..\\X", ""},
                          {"\\..\\X", ""},
                          {"A\\..", ""},
                          {std::string("..\0X", 4), ""}}) {
        SCOPED_TRACE(c.name);
        RemoveTreeQuietly(root_ + "out");
        WriteFileBytes(root_ + "evil.lzh", CraftedArchive({c.name}));
        TCompLHA comp;
        comp.ArchiveName = root_ + "evil.lzh";
        // The target is out/in, so landing in out/ would already be outside; a refusal must not
        // even create out/.
        comp.SetTargetPath(TPath(root_ + "out/in"));
        comp.MakeDirectories = true;
        if (c.landsAt.empty()) {
            EXPECT_THROW(comp.Expand(), ECompLHAInvalidHeader);
            EXPECT_FALSE(fs::exists(root_ + "out"));
        } else {
            comp.Expand();
            EXPECT_EQ(ReadFileBytes(root_ + "out/in/" + c.landsAt), "z");
        }
    }
    // Without a target path the refusal message names the member as it is stored.
    try {
        WriteFileBytes(root_ + "evil.lzh", CraftedArchive({"..\\X.TXT"}));
        TCompLHA comp;
        comp.ArchiveName = root_ + "evil.lzh";
        comp.Expand();
    } catch (const ECompLHAInvalidHeader& e) {
        EXPECT_EQ(e.Message(), "Refused to expand ..\\X.TXT: it leads outside the target folder");
    }
}

TEST_F(CompLHATest, EmptyTargetPathMeansTheCurrentFolder) {
    WriteFileBytes(root_ + "evil.lzh", CraftedArchive({"\\ROOTED.TXT", "SUB\\REL.TXT"}));
    const auto saved = fs::current_path();
    fs::create_directories(root_ + "cwd");
    // The current folder is changed for the expansion and restored before the checks.
    fs::current_path(root_ + "cwd");
    TCompLHA comp;
    comp.ArchiveName = root_ + "evil.lzh";
    comp.MakeDirectories = true;
    comp.Expand();
    fs::current_path(saved);
    EXPECT_EQ(ReadFileBytes(root_ + "cwd/ROOTED.TXT"), "z");
    EXPECT_EQ(ReadFileBytes(root_ + "cwd/SUB/REL.TXT"), "z");
}

// A TCompress archive: a stored member whose check value is wrong (never compared) and a
// run-length member whose check sum is.
TEST_F(CompLHATest, ExpandsTCompressArchives) {
    // The little-endian helpers build the header fields byte by byte.
    const auto le16 = [](unsigned v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    };
    const auto le32 = [&](unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    const auto member = [&](const std::string& name, int method, const std::string& data, unsigned original,
                            unsigned check) {
        // Each member is a little-endian header holding the name length, the original and stored
        // sizes, a method byte and a 16-bit check, followed by the name and the data.
        return le16(static_cast<unsigned>(name.size())) + le16(0) + le16(0x3C21) + '\0' + '\0' +
               le32(original) + le32(static_cast<unsigned>(data.size())) + static_cast<char>(method) +
               le16(check) + le16(0) + le32(0) + name + data;
    };
    // The archive header is 21 bytes: the signature, zero padding and byte 12 set to 1.
    std::string a = "SPIS\x1A";
    a.resize(21, '\0');
    a[12] = 1;
    a += member("S.TXT", 0, "stored", 6, 0xFFFF) +
         member("R.TXT", 1, std::string("A\x94\x03", 3), 3, 3 * 0x41);
    WriteFileBytes(root_ + "t.tcp", a);
    TCompLHA c;
    c.ArchiveName = root_ + "t.tcp";
    c.SetTargetPath(TPath(root_ + "out"));
    c.MakeDirectories = true;
    c.Expand();
    EXPECT_EQ(ReadFileBytes(root_ + "out/S.TXT"), "stored");
    EXPECT_EQ(ReadFileBytes(root_ + "out/R.TXT"), "AAA");

    Put("src/n.txt", "n");
    c.FilesToProcess().Clear();
    c.FilesToProcess().Add(root_ + "src/n.txt");
    // Neither a rebuild nor an append may touch such an archive, and its bytes stay the same.
    for (bool duplicates : {false, true}) {
        c.AllowDuplicates = duplicates;
        try {
            c.Compress();
            ADD_FAILURE();
        } catch (const ECompLHAInvalidHeader& e) {
            EXPECT_EQ(e.Message(), "Cannot alter TCompress archives!");
        }
    }
    EXPECT_EQ(ReadFileBytes(root_ + "t.tcp"), a);
}

TEST_F(CompLHATest, FoldersOfOneOrTwoLettersAreMade) {
    WriteFileBytes(root_ + "short.lzh", CraftedArchive({"JS\\APP.JS", "X\\Y", "DB\\A\\B"}));
    const auto saved = fs::current_path();
    // The targets are empty, one letter and two letters, all relative to the current folder.
    for (const char* target : {"", "o", "ab"}) {
        SCOPED_TRACE(std::string("target \"") + target + "\"");
        RemoveTreeQuietly(root_ + "cwd");
        fs::create_directories(root_ + "cwd");
        fs::current_path(root_ + "cwd");
        TCompLHA c;
        c.ArchiveName = root_ + "short.lzh";
        c.SetTargetPath(TPath(target));
        c.MakeDirectories = true;
        EXPECT_NO_THROW(c.Expand());
        fs::current_path(saved);
        const std::string base = root_ + "cwd/" + (*target ? std::string(target) + "/" : "");
        for (const char* f : {"JS/APP.JS", "X/Y", "DB/A/B"}) EXPECT_TRUE(FileExists(base + f)) << f;
    }
    // A file where a folder must go is named, not taken for a folder that is there.
    Put("cwd/f", "a file");
    TCompLHA c;
    c.ArchiveName = root_ + "short.lzh";
    // The target names a file, which must be reported rather than used as a folder.
    c.SetTargetPath(TPath(root_ + "cwd/f"));
    c.MakeDirectories = true;
    try {
        c.Expand();
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "Not a directory: " + root_ + "cwd/f");
    }
}

// The read-only attribute is the file's own: whether the packing user may write the
// file does not matter. As root, the packing user is "nobody" in a child process.
TEST_F(CompLHATest, TheReadOnlyAttributeFollowsTheFilesPermissions) {
    const bool root = ::geteuid() == 0;
    // Writable, but not by the packing user: as root the owner may write it, else only others may.
    const std::string writable = Put("src/writable.txt", "w"), readOnly = Put("src/ro.txt", "r");
    ::chmod(writable.c_str(), root ? 0644 : 0066);
    ::chmod(readOnly.c_str(), 0444);
    const auto attributes = [root](const std::string& path) {
        if (!root) return DosAttributes(path);
        int fds[2];
        // -2 means the pipe, the switch of user or the exchange failed, and the test is then
        // skipped.
        if (::pipe(fds) != 0) return -2;
        const pid_t child = ::fork();
        if (child == 0) {
            int a = -2;
            // The group is changed first, since after giving up root the process could no longer
            // change it.
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) a = DosAttributes(path);
            if (::write(fds[1], &a, sizeof a) != sizeof a) ::_exit(1);
            ::_exit(0);
        }
        int a = -2;
        if (::read(fds[0], &a, sizeof a) != sizeof a) a = -2;
        ::close(fds[0]);
        ::close(fds[1]);
        ::waitpid(child, nullptr, 0);
        return a;
    };
    const int w = attributes(writable), r = attributes(readOnly);
    // A negative answer means the other user could not reach the file, so nothing can be
    // concluded.
    if (w < 0 || r < 0) GTEST_SKIP() << "the other user cannot reach the test folder";
    EXPECT_EQ(w, 0x20);
    EXPECT_EQ(r, 0x21);
}

} // namespace
} // namespace qv
