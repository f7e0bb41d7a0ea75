/*
 * Tests TInfile, which reads a payload file whose last kFooterSize bytes form a footer. The footer
 * may be scrambled with a key taken from its own offset, and it records where the text, logo, item
 * lists and two archives sit. Open must succeed first; it reads the footer and reports failures as
 * message boxes. LoadLogo, LoadItems and LoadText then read their sections and throw EInfileError
 * or EInOutError on damage. ExtractArchive and StartExtraction copy the demo archive, or decipher
 * the full archive through a TBlowfish given with SetBlowfish, into one fixed temporary file.
 * Payloads come from BuildPayload, and a tweak hook damages one footer field at a time.
 */
#include "shell/Infile.h"

#include "PayloadFixture.h"
#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "shell/Blowfish.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace qv {
namespace {

using test::BuildPayload;
using test::PayloadParts;

// Each test gets its own temporary file and a TRecordingSeams. Boxes shown by the code under test
// are collected in seams_.boxes, so tests can check their text, caption and icon.
class InfileTest : public ::testing::Test {
protected:
    // Writes the payload to a real file and returns its path.
    std::string Write(const std::string& bytes) {
        // Every call overwrites the same path, so loops reuse one file and each TInfile sees only
        // the latest bytes.
        WriteFileBytes(file_.Path(), bytes);
        return file_.Path();
    }
    std::string Write(const PayloadParts& parts) { return Write(BuildPayload(parts)); }

    TRecordingSeams seams_;
    TTempFile file_{"payload"};
};

TEST_F(InfileTest, OpenReadsEveryFieldOfScrambledAndPlainFooters) {
    for (bool scramble : {true, false}) {
        // Both stub sizes are tried in each scramble setting. The 70000-byte stub puts the footer
        // far enough out that its odd bytes are scrambled as well.
        for (std::size_t stub : {1000u, 70000u}) { // below 64 KiB the odd bytes do not scramble
            PayloadParts parts;
            parts.scramble = scramble;
            parts.stub.assign(stub, 'S');
            TInfile in(TPath(Write(parts)));
            ASSERT_TRUE(in.Open()) << "scramble " << scramble << " stub " << stub;
            EXPECT_EQ(in.FooterWasScrambled(), scramble);
            // The text starts right after the stub, so its offset equals the stub size.
            EXPECT_EQ(in.TextOffset(), static_cast<std::int32_t>(stub));
            EXPECT_EQ(in.TextSize(), static_cast<std::int32_t>(parts.text.size()));
            EXPECT_EQ(in.LogoSize(), 64);
            EXPECT_EQ(in.FullItemCount(), 2);
            EXPECT_EQ(in.DemoItemCount(), 1);
            EXPECT_TRUE(in.HasDemo());
            EXPECT_EQ(in.RequiredSpace(), 123456);
            EXPECT_EQ(in.PaymentMethods(), 0x13);
            EXPECT_EQ(in.OrderMethods(), 0x07);
            EXPECT_EQ(in.FullAction(), 3);
            EXPECT_EQ(in.DemoAction(), 3);
            EXPECT_TRUE(in.PreviewMode());
            EXPECT_EQ(in.CompanyName(), "Kestrune Software");
            EXPECT_EQ(in.ProductName(), "Tessarn Atlas");
            EXPECT_EQ(in.Price(), "29.00");
            EXPECT_EQ(in.WebUrl(), "https://kestrune.example/");
            EXPECT_EQ(in.Question4(), std::string(127, 'q'));
            EXPECT_EQ(in.Phone(), "");
            EXPECT_EQ(in.Key(), "Kestrune-Key-01");
            // The footer is the file's last kFooterSize bytes, so its offset is the payload length
            // minus that size.
            EXPECT_EQ(in.FooterOffset(), static_cast<std::int64_t>(BuildPayload(parts).size() - kFooterSize));
        }
    }
    // A successful Open shows no box.
    EXPECT_TRUE(seams_.boxes.empty());
}

// The same plain footer scrambled at two offsets gives different bytes. Byte 1 no longer holds
// kPlainFooterMark, which is how a scrambled footer is told from a plain one.
TEST_F(InfileTest, ScramblingIsKeyedByTheFooterOffset) {
    TPayloadFooter plain;
    plain.SetShortString(footer::ProductName, 31, "Tessarn Atlas");
    auto a = plain.Bytes(), b = plain.Bytes();
    ScrambleFooter(a.data(), 0x123456);
    ScrambleFooter(b.data(), 0x654321);
    EXPECT_NE(a, b);
    EXPECT_NE(a[1], kPlainFooterMark);
    UnscrambleFooter(a.data(), 0x123456);
    TPayloadFooter back;
    back.Bytes() = a;
    EXPECT_EQ(back.ShortString(footer::ProductName, 31), "Tessarn Atlas");
    // Unscrambling with an offset other than the one used for scrambling does not bring the
    // product name back.
    UnscrambleFooter(b.data(), 0x123456); // the wrong offset gives other values
    back.Bytes() = b;
    EXPECT_NE(back.ShortString(footer::ProductName, 31), "Tessarn Atlas");
}

TEST_F(InfileTest, ShortStringLengthBeyondItsSlotIsCut) {
    PayloadParts parts;
    // Writes the Price slot's length byte directly. The result shows a length beyond the slot is
    // cut to 7 characters rather than read into the next field.
    parts.tweak = [](TPayloadFooter& f) { f.Bytes()[footer::Price] = 200; };
    TInfile in(TPath(Write(parts)));
    ASSERT_TRUE(in.Open());
    EXPECT_EQ(in.Price().size(), 7u);
}

TEST_F(InfileTest, ALongProgramPathIsNotCut) {
    // 120 extra characters push the path past what a short fixed buffer would hold. ProgramFile
    // must return it whole.
    std::string folder = RunFolder() + std::string(120, 'p');
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/Tessarn Atlas Setup";
    WriteFileBytes(path, BuildPayload({}));
    TInfile in{TPath(path)};
    EXPECT_TRUE(in.Open());
    EXPECT_EQ(in.ProgramFile().Native(), path);
    EXPECT_TRUE(seams_.boxes.empty());
    // The folder sits outside the fixture's temporary file, so it is removed by hand.
    RemoveTreeQuietly(folder);
}

// A file shorter than a footer, even an empty one, fails at the seek and gets an "I/O Error
// reading footer" caption. A text size outside 1 to 65535 is refused with an empty caption. Every
// refusal shows exactly one error box.
TEST_F(InfileTest, OpenRefusalsShowTheirBoxes) {
    const auto withTextSize = [&](std::int32_t size) {
        PayloadParts p;
        p.tweak = [size](TPayloadFooter& f) { f.SetInt32(footer::TextSize, size); };
        return BuildPayload(p);
    };
    const struct {
        const char* name;
        std::string bytes;
        std::string text, caption;
    } cases[] = {
        {"shorter than a footer", std::string(kFooterSize - 1, 'x'), "Could not seek to footer",
         "I/O Error reading footer"},
        {"empty file", "", "Could not seek to footer", "I/O Error reading footer"},
        {"text size 0", withTextSize(0), "Quorvel is corrupted. Text size is bad.", ""},
        {"text size 65536", withTextSize(65536), "Quorvel is corrupted. Text size is bad.", ""},
        {"text size negative", withTextSize(-1), "Quorvel is corrupted. Text size is bad.", ""},
    };
    for (const auto& c : cases) {
        seams_.boxes.clear();
        TInfile in(TPath(Write(c.bytes)));
        EXPECT_FALSE(in.Open()) << c.name;
        ASSERT_EQ(seams_.boxes.size(), 1u) << c.name;
        EXPECT_EQ(seams_.boxes[0].text, c.text) << c.name;
        EXPECT_EQ(seams_.boxes[0].caption, c.caption) << c.name;
        EXPECT_EQ(seams_.boxes[0].icon, BoxIcon::Error);
    }
    // The two edges of the accepted text-size range, which both open.
    for (std::int32_t size : {1, 65535}) {
        TInfile in(TPath(Write(withTextSize(size))));
        EXPECT_TRUE(in.Open()) << "text size " << size;
    }
}

TEST_F(InfileTest, AMissingProgramFileIsReportedWithItsPath) {
    const std::string path = RunFolder() + "no-such-program";
    TInfile in{TPath(path)};
    EXPECT_FALSE(in.Open());
    ASSERT_EQ(seams_.boxes.size(), 1u);
    // The box text is the path followed by the system's error text.
    EXPECT_EQ(seams_.boxes[0].text, path + " No such file or directory");
    EXPECT_EQ(seams_.boxes[0].caption, "I/O Error");
    // Extraction after a failed Open returns an empty path and shows a second box instead of
    // reading anything.
    EXPECT_TRUE(in.ExtractArchive(true).Empty());
    EXPECT_EQ(seams_.boxes.size(), 2u);
}

TEST_F(InfileTest, StartUpLoadsLogoItemsAndText) {
    PayloadParts parts;
    // The literal stops at its embedded NUL, so this holds only the four names with \r, \n and
    // \r\n breaks. The append then adds the NUL and a trailing word, which LoadItems must ignore.
    parts.fullList = "one\rtwo\nthree\r\nfour\0ignored";
    parts.fullList.append("\0ignored", 8);
    parts.fullCount = 4;
    parts.demoList = "only.sh\r\n";
    TInfile in(TPath(Write(parts)));
    ASSERT_TRUE(in.Open());
    in.LoadLogo();
    const std::string logo = in.LogoFileName().Native();
    ASSERT_FALSE(logo.empty());
    // The logo is written under the run folder with a name starting with "u" and ending in ".BMP",
    // and it is readable by its owner only.
    EXPECT_EQ(logo.rfind(RunFolder() + "u", 0), 0u) << logo;
    EXPECT_EQ(logo.substr(logo.size() - 4), ".BMP");
    EXPECT_EQ(ReadFileBytes(logo), parts.logo);
    struct stat st {};
    ASSERT_EQ(::stat(logo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    in.LoadItems();
    EXPECT_EQ(in.FullItems(), (TStringList{"one", "two", "three", "four"}));
    // With four full items there is no single item. With exactly one demo item, SingleDemoItem is
    // set.
    EXPECT_EQ(in.SingleFullItem(), "");
    EXPECT_EQ(in.DemoItems(), (TStringList{"only.sh"}));
    EXPECT_EQ(in.SingleDemoItem(), "only.sh");

    std::string text;
    in.LoadText([&](const std::string& t) { text = t; });
    EXPECT_EQ(text, parts.text);
    in.CloseFile();
    // After CloseFile the string readers still answer, because they read the copy of the footer
    // held in memory.
    EXPECT_EQ(in.ProductName(), "Tessarn Atlas") << "readers work on the footer copy";
    // A second reader on the same file, used to show that the logo file lives only as long as its
    // TInfile.
    auto gone = std::make_unique<TInfile>(TPath(file_.Path()));
    ASSERT_TRUE(gone->Open());
    gone->LoadLogo();
    const std::string name = gone->LogoFileName().Native();
    ASSERT_TRUE(FileExists(name));
    gone.reset();
    EXPECT_FALSE(FileExists(name)) << "the destructor removes the logo";
}

// Traced cases: a lone item with or without a line break counts as one item. A demo count of 0
// ignores the demo list and turns HasDemo off. A demo count of 3 over a one-item list is accepted,
// and the single demo item comes from the list itself.
TEST_F(InfileTest, ItemListRules) {
    const struct {
        const char* name;
        std::string fullList;
        int fullCount;
        std::string demoList;
        int demoCount;
        std::string single, singleDemo;
    } cases[] = {
        {"one full item", "setup.sh\r\n", 1, "a\r\n", 1, "setup.sh", "a"},
        {"one full item without break", "setup.sh", 1, "", 0, "setup.sh", ""},
        {"demo count 0 skips the list", "a\r\nb\r\n", 2, "x\r\ny\r\n", 0, "", ""},
        {"demo count need not match", "a\r\nb\r\n", 2, "x\r\n", 3, "", "x"},
    };
    for (const auto& c : cases) {
        PayloadParts p;
        p.fullList = c.fullList;
        p.fullCount = c.fullCount;
        p.demoList = c.demoList;
        p.demoCount = c.demoCount;
        TInfile in(TPath(Write(p)));
        ASSERT_TRUE(in.Open()) << c.name;
        in.LoadItems();
        EXPECT_EQ(in.SingleFullItem(), c.single) << c.name;
        EXPECT_EQ(in.SingleDemoItem(), c.singleDemo) << c.name;
        // Every case with a non-zero demo count lists exactly one demo item, so the expected count
        // is 0 or 1.
        EXPECT_EQ(in.DemoItems().Count(), c.demoCount == 0 ? 0 : 1) << c.name;
        EXPECT_EQ(in.HasDemo(), c.demoCount > 0) << c.name;
    }
}

// With a zero logo size nothing is written and the name stays empty. The item lists are still
// found, so the sections after the logo are located correctly.
TEST_F(InfileTest, LogoSizeZeroWritesNothing) {
    PayloadParts p;
    p.logo.clear();
    TInfile in(TPath(Write(p)));
    ASSERT_TRUE(in.Open());
    in.LoadLogo();
    EXPECT_TRUE(in.LogoFileName().Empty());
    in.LoadItems();
    EXPECT_EQ(in.FullItems().Count(), 2);
}

// Damaged payloads that Open accepts but a later reader refuses.
TEST_F(InfileTest, DamagedPayloadsRaiseTheirMessages) {
    // Each case runs only the one reader its damage affects. Open accepts every one of these
    // payloads, since only the text size is checked there.
    enum Step { Logo, Items, Text };
    const struct {
        const char* name;
        std::function<void(TPayloadFooter&)> tweak;
        Step step;
        const char* message;
    } cases[] = {
        {"logo beyond the file", [](TPayloadFooter& f) { f.SetInt32(footer::LogoSize, 0x7FFFFFF0); }, Logo,
         "Quorvel is corrupted. Cannot load logo."},
        {"logo offset negative", [](TPayloadFooter& f) { f.SetInt32(footer::TextOffset, -100); }, Logo,
         "Quorvel is corrupted. Cannot load logo."},
        {"full list beyond the file", [](TPayloadFooter& f) { f.SetInt32(footer::FullListSize, 1 << 30); },
         Items, "Quorvel is corrupted. Cannot load items."},
        {"full list size negative", [](TPayloadFooter& f) { f.SetInt32(footer::FullListSize, -2); }, Items,
         "Quorvel is corrupted. Cannot load items."},
        {"demo list beyond the file", [](TPayloadFooter& f) { f.SetInt32(footer::DemoListSize, 1 << 30); },
         Items, "Quorvel is corrupted. Cannot load items."},
        {"more full items declared", [](TPayloadFooter& f) { f.SetInt32(footer::FullItemCount, 3); }, Items,
         "Incorrect number of items."},
        {"fewer full items declared", [](TPayloadFooter& f) { f.SetInt32(footer::FullItemCount, 1); }, Items,
         "Incorrect number of items."},
        {"text beyond the file", [](TPayloadFooter& f) { f.SetInt32(footer::TextOffset, 1 << 30); }, Text,
         "Could not read text"},
    };
    for (const auto& c : cases) {
        PayloadParts p;
        p.tweak = c.tweak;
        TInfile in(TPath(Write(p)));
        ASSERT_TRUE(in.Open()) << c.name;
        try {
            if (c.step == Logo) in.LoadLogo();
            if (c.step == Items) in.LoadItems();
            if (c.step == Text) in.LoadText({});
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EInfileError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
        // A failed logo load leaves no logo file name behind.
        EXPECT_TRUE(in.LogoFileName().Empty()) << c.name;
    }
    // These readers throw instead of showing boxes, so no box appears.
    EXPECT_TRUE(seams_.boxes.empty());
}

// A text offset far enough below zero surfaces as the system's EInOutError from both LoadText and
// LoadItems, not as EInfileError.
TEST_F(InfileTest, NegativeTextOffsetPassesTheSystemError) {
    PayloadParts p;
    p.tweak = [](TPayloadFooter& f) { f.SetInt32(footer::TextOffset, -5000); };
    TInfile in(TPath(Write(p)));
    ASSERT_TRUE(in.Open());
    EXPECT_THROW(in.LoadText({}), EInOutError);
    EXPECT_THROW(in.LoadItems(), EInOutError);
}

TEST_F(InfileTest, ExtractsDemoAndFullIntoTheSameTemporaryArchive) {
    PayloadParts parts;
    parts.fullArchive.clear();
    // 3001 pieces of 8 characters each make 24008 bytes. The resize then appends 8 zero bytes, for
    // 24016 bytes or 3002 blocks.
    for (int i = 0; i < 3001; ++i) parts.fullArchive += "lzh-" + std::to_string(i % 10) + "...";
    parts.fullArchive.resize(parts.fullArchive.size() / 8 * 8 + 8, '\0');
    TInfile in(TPath(Write(parts)));
    ASSERT_TRUE(in.Open());
    // Extraction reopens the payload on its own, so the handle Open used can already be closed.
    in.CloseFile();

    const std::string demo = in.ExtractArchive(true).Native();
    EXPECT_EQ(demo, RunFolder() + "!QVTemp");
    EXPECT_EQ(ReadFileBytes(demo), parts.demoArchive);
    struct stat st {};
    ASSERT_EQ(::stat(demo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TBlowfish blowfish;
    // SetupCipher derives the cipher state from the footer's key; the checks pin it to CBC and
    // normal string mode.
    SetupCipher(blowfish, in.Key());
    EXPECT_EQ(blowfish.CipherMode(), cmCBC);
    EXPECT_EQ(blowfish.StringMode(), smNormal);
    in.SetBlowfish(&blowfish);
    // The full archive goes to the same temporary path as the demo archive and replaces its
    // contents.
    EXPECT_EQ(in.ExtractArchive(false).Native(), demo);
    EXPECT_TRUE(ReadFileBytes(demo) == parts.fullArchive);
    EXPECT_TRUE(seams_.boxes.empty());
}

TEST_F(InfileTest, AFullArchiveOfOddSizeKeepsItsSize) {
    PayloadParts parts;
    parts.fullArchive = std::string(8 * 1100, 'F');
    // 8800 bytes, which is 1100 whole blocks, before the declared size is cut to 8797.
    std::string bytes = BuildPayload(parts);
    // Cut the enciphered archive to 8797 bytes by moving the demo archive and footer up.
    TInfile probe(TPath(Write(bytes)));
    ASSERT_TRUE(probe.Open());
    // Footer() returns the unscrambled copy. Writing it back with byte 1 set to kPlainFooterMark
    // makes the next Open read it as a plain footer.
    TPayloadFooter f = probe.Footer();
    f.SetInt32(footer::FullArchiveSize, 8797);
    f.Bytes()[1] = kPlainFooterMark;
    bytes.replace(bytes.size() - kFooterSize, kFooterSize, reinterpret_cast<const char*>(f.Bytes().data()),
                  kFooterSize);
    TInfile in(TPath(Write(bytes)));
    ASSERT_TRUE(in.Open());
    TBlowfish blowfish;
    SetupCipher(blowfish, in.Key());
    in.SetBlowfish(&blowfish);
    const std::string out = ReadFileBytes(in.ExtractArchive(false).Native());
    ASSERT_EQ(out.size(), 8797u);
    // 8792 bytes are 1099 whole blocks. The 5 bytes after them are not compared, only counted.
    EXPECT_EQ(out.substr(0, 8792), parts.fullArchive.substr(0, 8792)) << "whole blocks decipher as before";
}

TEST_F(InfileTest, ExtractionFailuresLeaveNoArchive) {
    const std::string temp = RunFolder() + "!QVTemp";
    const struct {
        const char* name;
        std::function<void(TPayloadFooter&)> tweak;
        bool demo;
        bool keyed;
        std::string text; // after the path
    } cases[] = {
        {"demo archive past the footer",
         [](TPayloadFooter& f) { f.SetInt32(footer::DemoArchiveSize, f.Int32(footer::DemoArchiveSize) + 1); },
         true, true, "Quorvel is corrupted. The archive ends before its declared size."},
        {"full archive past the end",
         [](TPayloadFooter& f) { f.SetInt32(footer::FullArchiveOffset, 1 << 30); }, false, true,
         "Quorvel is corrupted. The archive ends before its declared size."},
        {"negative archive size", [](TPayloadFooter& f) { f.SetInt32(footer::DemoArchiveSize, -8); }, true,
         true, "Quorvel is corrupted. The archive ends before its declared size."},
        {"no cipher key", {}, false, false, "Blowfish Key not set"},
    };
    for (const auto& c : cases) {
        seams_.boxes.clear();
        // Each case first leaves "old" in the temporary path. After a failure the file must be
        // gone or still read "old", never a partial archive.
        WriteFileBytes(temp, "old");
        PayloadParts p;
        p.tweak = c.tweak;
        TInfile in(TPath(Write(p)));
        ASSERT_TRUE(in.Open()) << c.name;
        TBlowfish blowfish;
        // The last case skips SetupCipher, so the full archive meets an unkeyed cipher, and its
        // message comes from the Blowfish codes.
        if (c.keyed) SetupCipher(blowfish, in.Key());
        in.SetBlowfish(&blowfish);
        EXPECT_TRUE(in.ExtractArchive(c.demo).Empty()) << c.name;
        ASSERT_EQ(seams_.boxes.size(), 1u) << c.name;
        EXPECT_EQ(seams_.boxes[0].caption, "I/O Error");
        const std::string& text = seams_.boxes[0].text;
        // The box text is the archive path followed by the reason, so only its tail is compared.
        EXPECT_EQ(text.substr(text.size() - c.text.size()), c.text) << c.name;
        EXPECT_TRUE(!FileExists(temp) || ReadFileBytes(temp) == "old")
            << c.name << ": half an archive was left";
    }
}

TEST_F(InfileTest, AnExtractionOnItsOwnThreadIsReadAsItIsWritten) {
    PayloadParts parts;
    parts.fullArchive.clear();
    // The loop stops at the first length of at least 300000. The resize then cuts it down to a
    // whole number of blocks.
    for (int i = 0; parts.fullArchive.size() < 300000; ++i)
        parts.fullArchive += "member " + std::to_string(i);
    parts.fullArchive.resize(parts.fullArchive.size() / 8 * 8);
    TInfile in(TPath(Write(parts)));
    ASSERT_TRUE(in.Open());
    TBlowfish blowfish;
    SetupCipher(blowfish, in.Key());
    in.SetBlowfish(&blowfish);
    for (const bool demo : {false, true}) {
        // The copy runs on its own thread, and the reader follows the file as it grows.
        std::unique_ptr<TArchiveExtraction> extraction = in.StartExtraction(demo);
        ASSERT_TRUE(extraction);
        EXPECT_EQ(extraction->Path().Native(), RunFolder() + "!QVTemp");
        // Read from the start while it is written, in pieces as the compressor reads.
        std::unique_ptr<TStream> reader = extraction->Reader();
        std::string read;
        char piece[5000];
        while (const std::size_t n = reader->Read(piece, sizeof piece)) read.append(piece, n);
        EXPECT_TRUE(read == (demo ? parts.demoArchive : parts.fullArchive)) << demo;
        EXPECT_EQ(reader->Seek(0, SeekOrigin::End), static_cast<std::int64_t>(read.size()));
        // Finish returns true once the copy has succeeded.
        EXPECT_TRUE(extraction->Finish());
    }
    EXPECT_TRUE(seams_.boxes.empty());

    // A copy that fails raises where the reader meets it, and is told once, as before.
    blowfish.Burn();
    std::unique_ptr<TArchiveExtraction> failing = in.StartExtraction(false);
    ASSERT_TRUE(failing);
    std::unique_ptr<TStream> reader = failing->Reader();
    char byte;
    try {
        reader->Read(&byte, 1);
        ADD_FAILURE();
    } catch (const EInfileError& e) {
        // The reader throws the copy's failure, with the path in front of the Blowfish message.
        EXPECT_EQ(e.Message(), RunFolder() + "!QVTemp Blowfish Key not set");
    }
    EXPECT_FALSE(failing->Finish());
    EXPECT_FALSE(failing->Finish(true));
    // Both Finish calls report failure, but only one box is shown.
    ASSERT_EQ(seams_.boxes.size(), 1u);
    EXPECT_EQ(seams_.boxes[0].caption, "I/O Error");
    EXPECT_EQ(seams_.boxes[0].text, RunFolder() + "!QVTemp Blowfish Key not set");
}

TEST_F(InfileTest, AnUncreatableTemporaryArchiveIsReported) {
    TInfile in(TPath(Write(PayloadParts{})));
    ASSERT_TRUE(in.Open());
    const std::string target = RunFolder() + "missing-folder/archive";
    // The target's parent folder does not exist, so the file cannot be created. An empty path
    // comes back, along with a box naming the target.
    EXPECT_TRUE(in.ExtractArchiveTo(true, TPath(target)).Empty());
    ASSERT_EQ(seams_.boxes.size(), 1u);
    EXPECT_EQ(seams_.boxes[0].text, target + " No such file or directory");
    EXPECT_EQ(seams_.boxes[0].caption, "I/O Error");
}

// Enciphers chosen plaintext blocks so that DecipherBuffer sees them deciphered.
std::string CipherOf(const std::string& plain, TBlowfish& blowfish, const std::string& key) {
    // Keys the caller's object as well, so it is ready for SetBlowfish when the ciphertext comes
    // back.
    SetupCipher(blowfish, key);
    return test::EncipherFull(plain, key);
}

// Traced with last set to true: "abcde" plus three bytes of 3 loses those 3 bytes, leaving 13. An
// all-zero block ends the data and drops what follows it, leaving 8. A final byte above 8, here
// 'z', keeps the whole block, leaving 16. In the fourth case the byte 8 ends the first block, and
// the result is just the second block: the first block's 8 bytes go and what follows moves up.
TEST_F(InfileTest, LastChunkPaddingRules) {
    const std::string key = "Kestrune-Key-01";
    const struct {
        const char* name;
        std::string plain;
        std::string expected;
    } cases[] = {
        {"pad count 3", std::string("ABCDEFGH") + "abcde\3\3\3",
         "ABCDEFGH"
         "abcde"},
        {"zero block ends the walk", std::string("ABCDEFGH") + std::string(8, '\0') + "XXXXXXXX", "ABCDEFGH"},
        {"last byte above 8 keeps the block", std::string("ABCDEFGH") + "1234567z",
         "ABCDEFGH"
         "1234567z"},
        {"last byte 8 keeps nothing of its block", std::string("ABCDEFG\x08") + "12345678", "12345678"},
    };
    for (const auto& c : cases) {
        TBlowfish blowfish;
        std::string data = CipherOf(c.plain, blowfish, key);
        TInfile in(TPath(file_.Path()));
        in.SetBlowfish(&blowfish);
        const std::size_t n =
            in.DecipherBuffer(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), true);
        EXPECT_EQ(data.substr(0, n), c.expected) << c.name;
    }
    // Not last: every byte is kept.
    TBlowfish blowfish;
    const std::string plain = std::string("ABCDEFGH") + std::string(8, '\0');
    std::string data = CipherOf(plain, blowfish, key);
    TInfile in(TPath(file_.Path()));
    in.SetBlowfish(&blowfish);
    // With last set to false no padding rule applies: all 16 bytes come back, the zero block
    // included.
    EXPECT_EQ(in.DecipherBuffer(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), false), 16u);
    EXPECT_EQ(data, plain);
}

TEST_F(InfileTest, CipherErrorsRaiseTheirMessages) {
    TInfile in(TPath(file_.Path()));
    std::uint8_t buffer[16] = {};
    // Deciphering with no cipher object handed in throws EInfileError.
    EXPECT_THROW(in.DecipherBuffer(buffer, 16, false), EInfileError) << "no cipher handed in";
    TBlowfish blowfish;
    in.SetBlowfish(&blowfish);
    // An empty key leaves the cipher unkeyed, so its code becomes the message.
    SetupCipher(blowfish, "");
    try {
        in.DecipherBuffer(buffer, 16, false);
        ADD_FAILURE();
    } catch (const EInfileError& e) {
        EXPECT_EQ(e.Message(), "Blowfish Key not set");
    }
    blowfish.InitKey("abcdefgh");
    // Burn wipes the IV that SetupCipher had set, so after re-keying, CBC reports the missing IV.
    blowfish.Burn();
    blowfish.InitKey("abcdefgh");
    blowfish.SetCipherMode(cmCBC);
    try {
        in.DecipherBuffer(buffer, 16, false);
        ADD_FAILURE();
    } catch (const EInfileError& e) {
        EXPECT_EQ(e.Message(), "Blowfish IV not set");
    }
}

} // namespace
} // namespace qv
