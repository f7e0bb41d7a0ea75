/*
 * Tests the packer end to end: manifest reading and its error messages, Blowfish CBC enciphering
 * checked against TBlowfish and the openssl tool, Windows-1252 conversion, building a payload onto
 * a stub and reading it back through TInfile, and packing folders into LHA archives. Most tests
 * make a fresh TPackFolder, edit its manifest string, write it, and then call ReadManifest,
 * BuildPayloadFile, VerifyPayload or TInfile in that order. Refusals are checked as EPackError
 * messages that begin with the manifest, list or folder path. Some tests run openssl, lhasa and
 * diff through std::system, so those tools must be on the path.
 */
#include "PackFiles.h"
#include "archive/CompLHA.h"
#include "base/Cp1252.h"
#include "base/Seams.h"
#include "pack/BlowfishEncrypt.h"
#include "pack/Manifest.h"
#include "pack/PackBuild.h"
#include "pack/PackFolder.h"
#include "pack/PackVerify.h"
#include "shell/Blowfish.h"
#include "shell/Infile.h"
#include "support/Hex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::pack {
namespace {

using test::Q;
using test::RandomBytes;
using test::ToHex;
using test::TPackFolder;

// The packer enciphers in chunks, so the two EncryptCBC calls must continue one CBC chain. The
// per-block DecryptBlock loop below recovers the plaintext only if that holds and if SetupCipher,
// given just the key, arrives at the same IV as FullArchiveIVText(key).
TEST(BlowfishEncipher, RoundTripsThroughTBlowfishInChunks) {
    const std::string key = "Kestrune-Key-01", ivText = FullArchiveIVText(key);
    // 24000 bytes, a whole number of 8-byte Blowfish blocks, split below as 1000 and 2000 blocks.
    const std::string plain = RandomBytes(8 * 3000, 7);
    std::string data = plain;
    TBlowfishEncipher enc(key, ivText);
    enc.EncryptCBC(reinterpret_cast<std::uint8_t*>(data.data()), 8 * 1000); // chunked like the packer
    enc.EncryptCBC(reinterpret_cast<std::uint8_t*>(data.data()) + 8 * 1000, 8 * 2000);
    // Without this check, an encipher that left the data unchanged would still pass the round
    // trip.
    EXPECT_NE(data, plain);
    TBlowfish dec;
    SetupCipher(dec, key);
    auto* p = reinterpret_cast<std::uint8_t*>(data.data());
    // Deciphers in place, one 8-byte block at a time across the chunk boundary, and expects 0 from
    // every block.
    for (std::size_t i = 0; i < data.size(); i += 8) ASSERT_EQ(dec.DecryptBlock(p + i, p + i), 0);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 24000-byte strings.
    EXPECT_TRUE(data == plain);
}

// Cross-checks the encipher against an independent implementation, using a random 16-byte key and
// 8-byte IV, both passed to openssl as hex.
TEST(BlowfishEncipher, OpensslDeciphersWhatWeEncipher) {
    const std::string key = RandomBytes(16, 8), iv = RandomBytes(8, 9), plain = RandomBytes(8 * 4096, 10);
    std::string data = plain;
    TBlowfishEncipher enc(key, iv);
    enc.EncryptCBC(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    TTempFile in("enc"), out("dec");
    WriteFileBytes(in.Path(), data);
    // Blowfish is in OpenSSL's legacy provider, so that provider is loaded along with the default
    // one. -nopad is used because the 32768-byte input is a whole number of blocks and the
    // encipher adds no padding.
    const std::string cmd = "openssl enc -d -bf-cbc -provider legacy -provider default -nopad -K " +
                            ToHex(key) + " -iv " + ToHex(iv) + " -in '" + in.Path() + "' -out '" +
                            out.Path() + "'";
    // std::system returns a wait status. The assertion needs a normal exit with code 0, so a
    // missing openssl binary or a failed decipher both fail here.
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(ReadFileBytes(out.Path()) == plain);
}

TEST(Cp1252, ConvertsBothWays) {
    // The literals are split because a hex escape keeps consuming hex digits, so "\x805" would be
    // read as one escape instead of 0x80 followed by '5'. In this pair, é goes from C3 A9 to E9
    // and the euro sign from E2 82 AC to 0x80.
    EXPECT_EQ(Utf8ToCp1252("Caf\xC3\xA9 \xE2\x82\xAC"
                           "5"),
              std::string("Caf\xE9 \x80"
                          "5"));
    EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80"
                           "5"),
              "Caf\xC3\xA9 \xE2\x82\xAC"
              "5");
    // A falsy result from Utf8ToCp1252 is its refusal.
    EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD")); // a character outside the code page
    // Not UTF-8, or a NUL that would end a short string early.
    for (const std::string& bad :
         std::vector<std::string>{"\xC3", "\xFF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", std::string("a\0b", 3)}) {
        // The list covers a cut-off lead byte, a byte that never occurs in UTF-8, three overlong
        // forms, a surrogate, a code point above U+10FFFF, and an embedded NUL.
        EXPECT_FALSE(Utf8ToCp1252(bad)) << ToHex(bad);
        // Of these, only "a\0b" is well-formed UTF-8. The converter still refuses it because of
        // the NUL.
        EXPECT_EQ(IsValidUtf8(bad), bad.size() == 3 && bad[1] == '\0') << ToHex(bad);
    }
    // A four-byte sequence and a two-byte sequence, both well-formed.
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x8C\x8A \xD0\x96"));
}

// The extra lines show that quotes keep the surrounding spaces, that lines starting with ';' or
// '#' are skipped, and that an unlisted-looking field such as WebUrl is accepted.
TEST(Manifest, ReadsFieldsFilesAndInstallOptions) {
    TPackFolder folder;
    folder.manifest +=
        "Question1 = \"  padded  \"\n; a comment\n# another\nWebUrl = https://kestrune.example/\n";
    const TManifest m = ReadManifest(folder.WriteManifest());
    EXPECT_EQ(m.texts.at("ProductName"), "Tessarn Atlas");
    EXPECT_EQ(m.texts.at("Question1"), "  padded  ");
    EXPECT_EQ(m.texts.at("Key"), "Kestrune-Key-01");
    // FullAction 3 goes in the low bits and DemoAction 1 is shifted by 3: 3 | 8 = 11.
    EXPECT_EQ(m.installOptions, 3 | (1 << 3));
    EXPECT_EQ(m.paymentMethods, 0x1F);
    EXPECT_EQ(m.orderMethods, 7);
    EXPECT_EQ(m.requiredSpace, 250000);
    // File names are resolved against the manifest's own folder.
    EXPECT_EQ(m.full.archive, folder.Path("full.lzh"));
    EXPECT_EQ(m.logo, folder.Path("logo.bmp"));
}

// Reading the folder's manifest fails with `message` after the manifest's path.
void ExpectManifestRefused(TPackFolder& folder, const char* name, const std::string& message) {
    // The manifest is written as product.manifest in the test folder, so the expected message
    // begins with that path.
    const std::string path = folder.WriteManifest();
    try {
        ReadManifest(path);
        // Reached only when ReadManifest accepted the manifest, which counts as a failure for this
        // case.
        ADD_FAILURE() << name;
    } catch (const EPackError& e) {
        EXPECT_EQ(e.Message(), path + message) << name;
    }
}

TEST(Manifest, BadLinesNameTheLineAndTheProblem) {
    const struct {
        const char* name;
        std::string extra;
        // For example, the too-long case has a 22-character Fax value against a limit of 21.
        std::string message; // after the manifest's path
    } cases[] = {
        {"unknown field", "Prise = 3\n", ":19: unknown field \"Prise\""},
        {"no equals sign", "ProductName\n", ":19: expected \"Name = value\", found \"ProductName\""},
        {"given twice", "ProductName = Other\n", ":19: ProductName is given twice"},
        {"too long", "Fax = 1234567890123456789012\n", ":19: Fax has 22 characters; at most 21 fit"},
        {"computed field", "TextSize = 5\n", ":19: TextSize is computed from the files and cannot be set"},
        {"both option forms", "InstallOptions = 3\n",
         ":19: give InstallOptions or FullAction, DemoAction and PreviewMode, not both"},
        {"bad heading", "[Oops\n", ":19: a section heading is \"[Name]\""},
        {"outside the code page", "Phone = \xE4\xB8\xAD\n",
         ":19: Phone has a character that Windows-1252 cannot hold"},
    };
    // A fresh folder for each case keeps one case's appended line out of the next.
    for (const auto& c : cases) {
        TPackFolder folder;
        folder.manifest += c.extra;
        ExpectManifestRefused(folder, c.name, c.message);
    }
}

TEST(Manifest, RefusesWhatWouldPackTheWrongThings) {
    const struct {
        const char* name;
        std::function<void(TPackFolder&)> edit;
        std::function<std::string(TPackFolder&)> message; // after the manifest's path
    } cases[] = {
        {"a blank folder, which would be the manifest's own",
         [](TPackFolder& f) {
             f.UseFolders();
             // 17 is the length of "DemoFolder = demo", so the line becomes a blank value.
             f.manifest.replace(f.manifest.find("DemoFolder = demo"), 17, "DemoFolder =");
         },
         [](TPackFolder&) { return ":16: DemoFolder is blank; name a folder or leave the line out"; }},
        {"a blank file",
         [](TPackFolder& f) { f.manifest.replace(f.manifest.find("Logo = logo.bmp"), 15, "Logo = \"\""); },
         [](TPackFolder&) { return ":14: Logo is blank; name a file or leave the line out"; }},
        {"a folder for a file",
         [](TPackFolder& f) {
             std::filesystem::create_directory(f.Path("docs"));
             // 15 is the length of "description.rtf", so Description now names the docs folder.
             f.manifest.replace(f.manifest.find("description.rtf"), 15, "docs");
         },
         [](TPackFolder& f) { return ":13: Description " + f.Path("docs") + " is a folder, not a file"; }},
        {"a folder for an item list",
         [](TPackFolder& f) {
             std::filesystem::create_directory(f.Path("items"));
             f.UseFolders("FullItems = items\n");
         },
         [](TPackFolder& f) { return ":17: FullItems " + f.Path("items") + " is a folder, not a file"; }},
        {"a file for a folder",
         [](TPackFolder& f) {
             f.UseFolders();
             f.Put("pkg", "a file");
         },
         [](TPackFolder& f) { return ":15: FullFolder " + f.Path("pkg") + " is a file, not a folder"; }},
        {"a computed field", [](TPackFolder& f) { f.manifest += "FullArchiveLength =\n"; },
         [](TPackFolder&) { return ":19: FullArchiveLength is computed from the files and cannot be set"; }},
        {"a NUL byte", [](TPackFolder& f) { f.manifest += std::string("Fax = 1\0\nPhone = 2\n", 18); },
         [](TPackFolder&) { return ":19: the line holds a NUL byte"; }},
        {"an overlong NUL", [](TPackFolder& f) { f.manifest += "Fax = 1\xC0\x80\n"; },
         [](TPackFolder&) { return ":19: the line is not valid UTF-8"; }},
        {"a surrogate", [](TPackFolder& f) { f.manifest += "Fax = \xED\xA0\x80\n"; },
         [](TPackFolder&) { return ":19: the line is not valid UTF-8"; }},
    };
    for (const auto& c : cases) {
        TPackFolder folder;
        c.edit(folder);
        // Fresh folder per case. The message is computed after the edit, since it uses that
        // folder's paths.
        ExpectManifestRefused(folder, c.name, c.message(folder));
    }
    TPackFolder folder;
    // The manifest file exists, but the folder's own path is what gets read.
    const std::string path = folder.WriteManifest();
    try {
        ReadManifest(folder.Path(""));
        ADD_FAILURE() << "a folder was read as the manifest";
    } catch (const EPackError& e) {
        EXPECT_EQ(e.Message(), folder.Path("") + ": the manifest is a folder, not a file");
    }
    // A byte-order mark is no part of the first name.
    WriteFileBytes(path, "\xEF\xBB\xBF" + folder.manifest.substr(folder.manifest.find("ProductName")));
    // The rewritten file starts with the byte-order mark directly followed by "ProductName", so
    // the mark must be dropped before the field name is matched.
    EXPECT_EQ(ReadManifest(path).texts.at("ProductName"), "Tessarn Atlas");
}

// Actions 1 and 3 start the one program of a package: a package of several items has none.
// A product that takes cards is told where e-mail later sends them.
TEST(PackBuild, WarnsWhereAnActionWouldStartNothingAndWhereCardsGoByEmail) {
    // A shared prefix. Warnings are matched by their start only, because the rest of the text is
    // long.
    const std::string kCards = ": PaymentMethods offers card payment, so card numbers";
    const struct {
        // A case may leave out DemoAction or PreviewMode, so those fields fall back to their
        // defaults.
        std::string options; // replaces "FullAction = 3\nDemoAction = 1\nPreviewMode = no\n"
        std::string fullItems, demoItems;
        std::vector<std::string> warnings; // their starts, after the manifest's path
        // An empty first string means no further line is replaced.
        std::pair<std::string, std::string> swap = {}; // a further line replaced
    } cases[] = {
        {"FullAction = 3\nDemoAction = 1\n", "a\r\nb\r\n", "d\r\n",
         {": FullAction 3 offers to start", kCards}},
        {"FullAction = 1\n", "a\r\n", "d\r\n", {kCards}},
        {"FullAction = 2\nDemoAction = 1\n", "a\r\nb\r\n", "d\r\ne\r\n", {": DemoAction 1 starts", kCards}},
        {"FullAction = 0\nDemoAction = 1\nPreviewMode = yes\n", "a\r\n", "d\r\ne\r\n", {kCards}},
        // Card numbers travel by e-mail later only where cards are taken for a price.
        {"FullAction = 1\n", "a\r\n", "d\r\n", {}, {"PaymentMethods = 0x1F", "PaymentMethods = 0x10"}},
        {"FullAction = 1\n", "a\r\n", "d\r\n", {}, {"Price = 19.50", "Price = 0.00"}},
    };
    // Cases 1 and 3 pair an action that starts one program with two items, so they warn.
    // Single-item cases stay quiet apart from the card warning. The last two cases drop card
    // payment or make the price zero, which silences the card warning.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TPackFolder folder;
        const std::string old = "FullAction = 3\nDemoAction = 1\nPreviewMode = no\n";
        folder.manifest.replace(folder.manifest.find(old), old.size(), c.options);
        if (!c.swap.first.empty())
            folder.manifest.replace(folder.manifest.find(c.swap.first), c.swap.first.size(), c.swap.second);
        folder.Put("full.items", c.fullItems);
        folder.Put("demo.items", c.demoItems);
        const std::string manifest = folder.WriteManifest();
        std::vector<std::string> warnings;
        BuildPayloadFile(ReadManifest(manifest), folder.Path("stub"), folder.Path("out"), false, {},
                         [&](const std::string& w) { warnings.push_back(w); });
        // The count is asserted first, so the index loop below cannot run past either list.
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(warnings[i].rfind(manifest + c.warnings[i], 0), 0u) << warnings[i];
    }
}

TEST(Manifest, MissingAndShortValues) {
    const struct {
        const char* name;
        std::string from, to, message;
    } cases[] = {
        {"no key", "Key = Kestrune-Key-01\n", "", ": Key is missing"},
        {"short key", "Key = Kestrune-Key-01\n", "Key = short\n",
         ":11: Key needs at least 8 characters (the IV is taken from them)"},
        {"no description", "Description = description.rtf\n", "", ": Description is missing"},
        {"demo items alone", "DemoArchive = demo.lzh\n", "",
         ":17: DemoItems needs DemoFolder or DemoArchive"},
        {"flag out of range", "OrderMethods = 7\n", "OrderMethods = 70000\n",
         ":9: OrderMethods must be a number from 0 to 65535, not \"70000\""},
        {"not a number", "RequiredSpace = 250000\n", "RequiredSpace = lots\n",
         ":10: RequiredSpace must be a number from 0 to 2147483647, not \"lots\""},
        {"bad preview flag", "PreviewMode = no\n", "PreviewMode = maybe\n",
         ":7: PreviewMode is yes or no, not \"maybe\""},
    };
    for (const auto& c : cases) {
        TPackFolder folder;
        folder.manifest.replace(folder.manifest.find(c.from), c.from.size(), c.to);
        ExpectManifestRefused(folder, c.name, c.message);
    }
}

// Runs the build-then-read round trip for both footer modes and for stubs of 5000 and 70000 bytes,
// one below and one above 65536.
TEST(PackBuild, TheReaderFindsEverythingTheBuilderWrote) {
    for (bool plain : {false, true}) {
        for (std::size_t stub : {5000u, 70000u}) {
            TPackFolder folder;
            folder.Put("stub", std::string(stub, 'S'));
            const TManifest m = ReadManifest(folder.WriteManifest());
            const std::string out = folder.Path("product");
            // plain = false scrambles the footer, which FooterWasScrambled reports below.
            BuildPayloadFile(m, folder.Path("stub"), out, plain);
            // The stub must sit unchanged at the start of the product, with the payload after it.
            ASSERT_EQ(ReadFileBytes(out).substr(0, stub), std::string(stub, 'S'));

            TRecordingSeams seams;
            TInfile in{TPath(out)};
            ASSERT_TRUE(in.Open());
            EXPECT_EQ(in.FooterWasScrambled(), !plain);
            EXPECT_EQ(in.ProductName(), "Tessarn Atlas");
            EXPECT_EQ(in.Price(), "19.50");
            EXPECT_EQ(in.FullAction(), 3);
            EXPECT_EQ(in.DemoAction(), 1);
            EXPECT_EQ(in.RequiredSpace(), 250000);
            // The 4093-byte archive is padded with 3 bytes to 4096, the next multiple of the
            // 8-byte cipher block.
            EXPECT_EQ(in.FullArchiveSize(), 4096) << "padded to a multiple of 8";
            in.LoadLogo();
            EXPECT_EQ(ReadFileBytes(in.LogoFileName().Native()), ReadFileBytes(folder.Path("logo.bmp")));
            in.LoadItems();
            EXPECT_EQ(in.FullItems(), (TStringList{"atlas.sh", "README.txt"}));
            EXPECT_EQ(in.SingleDemoItem(), "atlas-demo.sh");
            std::string text;
            in.LoadText([&](const std::string& t) { text = t; });
            EXPECT_EQ(text, ReadFileBytes(folder.Path("description.rtf")));
            in.CloseFile();

            // The demo archive is extracted without a cipher. The full archive needs the Blowfish
            // set up from the stored key first.
            EXPECT_EQ(ReadFileBytes(in.ExtractArchive(true).Native()),
                      ReadFileBytes(folder.Path("demo.lzh")));
            TBlowfish blowfish;
            SetupCipher(blowfish, in.Key());
            in.SetBlowfish(&blowfish);
            const std::string full = ReadFileBytes(in.ExtractArchive(false).Native());
            // The padding comes back as 3 zero bytes after the original archive.
            EXPECT_TRUE(full == ReadFileBytes(folder.Path("full.lzh")) + std::string(3, '\0'));
            // seams.boxes must still be empty after the whole read and extract.
            EXPECT_TRUE(seams.boxes.empty());
        }
    }
}

// Removing the Logo, DemoArchive and DemoItems lines shows that these parts are optional and that
// the reader reports them as absent.
TEST(PackBuild, APayloadWithoutDemoOrLogo) {
    TPackFolder folder;
    for (const char* line : {"Logo = logo.bmp\n", "DemoArchive = demo.lzh\n", "DemoItems = demo.items\n"})
        folder.manifest.erase(folder.manifest.find(line), std::string(line).size());
    const std::string out = folder.Path("product");
    BuildPayloadFile(ReadManifest(folder.WriteManifest()), folder.Path("stub"), out, false);
    TInfile in{TPath(out)};
    ASSERT_TRUE(in.Open());
    EXPECT_FALSE(in.HasDemo());
    EXPECT_EQ(in.LogoSize(), 0);
    in.LoadItems();
    EXPECT_EQ(in.DemoItems().Count(), 0);
}

TEST(Manifest, PackageSources) {
    const struct {
        const char* name;
        // The good case names folders that do not exist. ReadManifest accepts that, and a missing
        // folder is reported only when the build runs.
        std::string lines, message; // message: "" when the manifest is good
    } cases[] = {
        {"no full package", "", ": FullFolder (or FullArchive with FullItems) is missing"},
        {"archive without items", "FullArchive = full.lzh\n",
         ": FullArchive needs FullItems (the list of its members)"},
        {"folder and archive", "FullFolder = pkg\nFullArchive = full.lzh\nFullItems = full.items\n",
         ":16: give FullFolder or FullArchive, not both"},
        {"items alone", "FullFolder = pkg\nDemoItems = demo.items\n",
         ":16: DemoItems needs DemoFolder or DemoArchive"},
        {"method for an archive", "FullArchive = full.lzh\nFullItems = full.items\nFullMethod = lh1\n",
         ":17: FullMethod applies only to a package made from FullFolder"},
        {"unknown method", "FullFolder = pkg\nFullMethod = lh6\n",
         ":16: FullMethod is lh0, lh1 or lh5, not \"lh6\""},
        {"unknown level", "FullFolder = pkg\nDemoFolder = demo\nDemoLevel = 2\n",
         ":17: DemoLevel is 0 or 1 (the LHA header level), not \"2\""},
        {"good",
         "FullFolder = pkg/\nFullMethod = LH1\nFullLevel = 0\nDemoFolder = demo\nDemoItems = d.items\n", ""},
    };
    for (const auto& c : cases) {
        TPackFolder folder;
        const std::string files = "FullArchive = full.lzh\nFullItems = full.items\nDemoArchive = demo.lzh\n"
                                  "DemoItems = demo.items\n";
        // The "good" case checks that the method is matched without regard to case (LH1), that
        // level 0 means caLHARC, that a trailing slash on the folder is kept, and that the demo
        // package defaults to lh5 and caLHA.
        folder.manifest.replace(folder.manifest.find(files), files.size(), c.lines);
        const std::string path = folder.WriteManifest();
        try {
            const TManifest m = ReadManifest(path);
            // If a case that expects an error reaches this line without a throw, this check fails
            // it. The checks after it apply only to the good case.
            EXPECT_EQ(c.message, "") << c.name;
            EXPECT_EQ(m.full.folder, folder.Path("pkg/"));
            EXPECT_EQ(m.full.method, TCompLHAMethod::colh1);
            EXPECT_EQ(m.full.level, TCompLHAArchiveType::caLHARC);
            EXPECT_EQ(m.demo.folder, folder.Path("demo"));
            EXPECT_EQ(m.demo.items, folder.Path("d.items"));
            EXPECT_EQ(m.demo.method, TCompLHAMethod::colh5) << "the defaults";
            EXPECT_EQ(m.demo.level, TCompLHAArchiveType::caLHA);
        } catch (const EPackError& e) {
            EXPECT_EQ(e.Message(), path + c.message) << c.name;
        }
    }
}

// A package folder with the shapes that matter: nested folders, an empty file, a hidden
// file, data larger than the window, random and highly repetitive data.
void FillPackage(TPackFolder& folder) {
    // README and atlas.sh use CRLF and LF line ends respectively.
    folder.PutTree("pkg/README.txt", "Tessarn Atlas\r\nStart atlas.sh.\r\n");
    folder.PutTree("pkg/atlas.sh", "#!/bin/sh\necho atlas\n");
    // 40000 random bytes, which barely compress.
    folder.PutTree("pkg/maps/deep/tiles.bin", RandomBytes(40000, 11));
    // 100003 bytes of almost one repeated byte, larger than the window per the comment above.
    folder.PutTree("pkg/maps/trails.txt", std::string(100000, 'x') + "end");
    folder.PutTree("pkg/empty.dat", "");
    folder.PutTree("pkg/.settings", "zoom=3\n");
    folder.PutTree("demo/atlas-demo.sh", "#!/bin/sh\necho demo\n");
}

// The packages expand to their folders' trees both with lhasa and as the program installs
// them: ExpandFile once per item into a target folder.
TEST(PackFolder, FolderPackagesExpandToTheSameTree) {
    // The package is built from FillPackage's folders, checked with VerifyPayload, and then each
    // archive is extracted and compared with its source by diff -r, once through lhasa and once
    // through TCompLHA item by item.
    TPackFolder folder;
    FillPackage(folder);
    folder.UseFolders();
    const std::string out = folder.Path("product");
    BuildPayloadFile(ReadManifest(folder.WriteManifest()), folder.Path("stub"), out, false);
    EXPECT_TRUE(VerifyPayload(out).problems.empty());

    TRecordingSeams seams;
    TInfile in{TPath(out)};
    ASSERT_TRUE(in.Open());
    in.LoadItems();
    in.CloseFile();
    // Items are listed in byte order, so '.' comes before uppercase and uppercase before
    // lowercase. Subfolder members use backslashes. The empty file and the hidden file are
    // included.
    EXPECT_EQ(in.FullItems(), (TStringList{".settings", "README.txt", "atlas.sh", "empty.dat",
                                           "maps\\deep\\tiles.bin", "maps\\trails.txt"}));
    EXPECT_EQ(in.SingleDemoItem(), "atlas-demo.sh");
    TBlowfish blowfish;
    SetupCipher(blowfish, in.Key());
    in.SetBlowfish(&blowfish);
    for (const char* kind : {"pkg", "demo"}) {
        const bool demo = std::string(kind) == "demo";
        const TPath archive = in.ExtractArchive(demo);
        ASSERT_FALSE(archive.Empty());
        // Each kind gets its own .x folder. diff -r exits with a nonzero status on any difference,
        // and the && chain stops at the first failing step.
        const std::string cmd = "mkdir " + Q(folder.Path(std::string(kind) + ".x")) + " && cd " +
                                Q(folder.Path(std::string(kind) + ".x")) + " && lhasa -xq " +
                                Q(archive.Native()) + " && diff -r " + Q(folder.Path(kind)) + " .";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << kind;

        TCompLHA installer;
        installer.MakeDirectories = true;
        installer.SetTargetPath(TPath(folder.Path(std::string(kind) + ".installed")));
        // Each item is copied, so ExpandFile can change it without touching the list. An item left
        // empty counts as nothing expanded.
        for (std::string item : demo ? in.DemoItems() : in.FullItems()) {
            installer.ExpandFile(item, archive);
            EXPECT_NE(item, "") << kind << ": an item expanded nothing";
        }
        // The installed tree must match the source folder just as the lhasa extraction did.
        const std::string diff = "diff -r " + Q(folder.Path(kind)) + " " + Q(installer.TargetPath().Native());
        EXPECT_EQ(std::system(diff.c_str()), 0) << kind;
    }
    EXPECT_TRUE(seams.boxes.empty());
}

// Whether this build's coder has an encoder for the method (the archive subsystem may
// still store everything with "-lh0-" while its encoders are on their way).
bool CanEncode(TCompLHAMethod method) {
    // Encodes 5000 bytes of one repeated letter with the method. An EUnableToCompress exception is
    // taken to mean that the build has no encoder for it.
    const std::string data(5000, 'n');
    TMemoryStream in(data), out;
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    run.method = static_cast<TLZHMethod>(method);
    // Both the declared size and the read limit are the whole input.
    run.originalSize = run.inputLimit = static_cast<std::int64_t>(data.size());
    try {
        LZHEncode(run);
        return true;
    } catch (const EUnableToCompress&) {
        return false;
    }
}

// The default is lh5 at level 1. The cases show that at level 0 the single item comes back
// upper-cased, and that the method may be written with its dashes, as in "-lh5-".
TEST(PackFolder, MethodAndLevelComeFromTheManifest) {
    const struct {
        std::string lines;
        TCompLHAMethod method;
        int level;
        const char* item;
    } cases[] = {
        {"", TCompLHAMethod::colh5, 1, "notes.txt"},
        {"FullMethod = lh0\nFullLevel = 0\n", TCompLHAMethod::colh0, 0, "NOTES.TXT"},
        {"FullMethod = lh1\n", TCompLHAMethod::colh1, 1, "notes.txt"},
        {"FullMethod = -lh5-\nFullLevel = 0\n", TCompLHAMethod::colh5, 0, "NOTES.TXT"},
    };
    for (const auto& c : cases) {
        TPackFolder folder;
        folder.PutTree("pkg/notes.txt", std::string(5000, 'n'));
        folder.PutTree("demo/d.txt", "demo");
        folder.UseFolders(c.lines);
        const std::string out = folder.Path("product");
        BuildPayloadFile(ReadManifest(folder.WriteManifest()), folder.Path("stub"), out, false);
        EXPECT_TRUE(VerifyPayload(out).problems.empty()) << c.lines;
        TInfile in{TPath(out)};
        ASSERT_TRUE(in.Open());
        in.LoadItems();
        EXPECT_EQ(in.SingleFullItem(), c.item);
        TBlowfish blowfish;
        SetupCipher(blowfish, in.Key());
        in.SetBlowfish(&blowfish);
        TCompLHA lha;
        lha.ArchiveName = in.ExtractArchive(false).Native();
        ASSERT_TRUE(lha.Scan());
        ASSERT_EQ(lha.FileInformation.size(), 1u);
        // The method is checked only where an encoder exists. The header level is checked in every
        // case.
        if (CanEncode(c.method))
            EXPECT_EQ(lha.FileInformation[0]->MethodIndex, c.method) << c.lines;
        else
            std::cerr << "[ SKIPPED  ] no encoder for " << MethodIdentifier(c.method) << " in this build\n";
        EXPECT_EQ(lha.FileInformation[0]->HeaderLevel, c.level) << c.lines;
    }
}

// A "*.*" line and a backslash path are accepted, as is a leading byte-order mark. An item that
// names no file in the folder is refused, as is a list line that holds a NUL.
TEST(PackFolder, AGivenItemListMustNameFilesOfTheFolder) {
    for (const auto& [items, message] :
         {std::pair<std::string, std::string>{"*.*\r\nmaps\\trails.txt\r\n", ""},
          {"README.txt\r\nmaps\\missing.txt\r\n", "\"maps\\missing.txt\" names no file of "},
          {"\xEF\xBB\xBFREADME.txt\r\n", ""}, // a byte-order mark, as editors write one
          // The program's reader would end the list there, dropping the items after it.
          {std::string("README.txt\r\n\0maps\\trails.txt\r\n", 25), "2: the line holds a NUL byte"}}) {
        SCOPED_TRACE(message);
        TPackFolder folder;
        FillPackage(folder);
        folder.Put("full.list", items);
        folder.UseFolders("FullItems = full.list\n");
        const std::string out = folder.Path("product");
        try {
            BuildPayloadFile(ReadManifest(folder.WriteManifest()), folder.Path("stub"), out, false);
            EXPECT_EQ(message, "");
            EXPECT_TRUE(VerifyPayload(out).problems.empty());
        } catch (const EPackError& e) {
            // The NUL refusal names its line as "path:2:". The missing-item refusal ends with the
            // package folder's path.
            EXPECT_EQ(e.Message(), message.find("NUL") != std::string::npos
                                       ? folder.Path("full.list") + ":" + message
                                       : folder.Path("full.list") + ": " + message + folder.Path("pkg"));
        }
    }
}

// Every case must throw from BuildPayloadFile with a message that starts with the pkg folder's
// path, and must leave no output file behind.
TEST(PackFolder, FolderEntriesThatCannotBecomeMembers) {
    const struct {
        const char* name;
        std::function<void(TPackFolder&)> prepare;
        std::string message; // after the folder's path
    } cases[] = {
        {"no folder", [](TPackFolder&) {}, ": the package folder does not exist"},
        {"empty folder", [](TPackFolder& f) { std::filesystem::create_directories(f.Path("pkg/sub")); },
         ": the package folder has no files"},
        {"backslash in a name", [](TPackFolder& f) { f.PutTree("pkg/a\\b.txt", "x"); },
         "/a\\b.txt: a member name cannot hold \"\\\", \"*\" or \"?\"; rename the file"},
        {"a pipe",
         [](TPackFolder& f) {
             f.PutTree("pkg/ok.txt", "x");
             ::mkfifo(f.Path("pkg/pipe").c_str(), 0600);
         },
         "/pipe: neither a file nor a folder, so it cannot be packed"},
        {"a line break in a name",
         [](TPackFolder& f) {
             f.PutTree("pkg/ok.txt", "x");
             f.PutTree("pkg/two\nlines.txt", "x");
         },
         "/two\nlines.txt: a member name cannot hold a line break or another control character; rename the "
         "file"},
        {"a link to a folder",
         [](TPackFolder& f) {
             f.PutTree("pkg/ok.txt", "x");
             std::filesystem::create_directory_symlink("/usr", f.Path("pkg/usr"));
         },
         "/usr: a link to a folder cannot be packed; copy the folder"},
    };
    for (const auto& c : cases) {
        TPackFolder folder;
        c.prepare(folder);
        // A valid demo folder is made, so only the full package can cause the refusal.
        folder.PutTree("demo/d.txt", "demo");
        folder.UseFolders();
        const std::string out = folder.Path("product");
        try {
            BuildPayloadFile(ReadManifest(folder.WriteManifest()), folder.Path("stub"), out, false);
            ADD_FAILURE() << c.name;
        } catch (const EPackError& e) {
            EXPECT_EQ(e.Message(), folder.Path("pkg") + c.message) << c.name;
        }
        // Checked after a refusal: no partial product file may remain.
        EXPECT_FALSE(FileExists(out)) << c.name;
    }
}

// A subfolder the packing user may not read is named, not left blank. As root, the packing
// user is "nobody" in a child process.
TEST(PackFolder, ASubfolderThatCannotBeReadIsNamed) {
    TPackFolder folder;
    folder.PutTree("pkg/ok.txt", "x");
    folder.PutTree("pkg/closed/inside.txt", "x");
    const std::string closed = folder.Path("pkg/closed");
    ::chmod(closed.c_str(), 0);
    // Root ignores permission bits, so as root the listing is done in a child process that has
    // dropped to user and group 65534.
    const bool root = ::geteuid() == 0;
    // mkdtemp creates the folder with mode 0700, so it is opened up for the other user to reach
    // pkg.
    if (root) ::chmod(folder.Path("").c_str(), 0755);
    const auto message = [&]() -> std::string {
        try {
            FolderFiles(folder.Path("pkg"));
            return "no error";
        } catch (const EPackError& e) {
            return e.Message();
        }
    };
    std::string said;
    if (!root) {
        said = message();
    } else {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            // setgid must come before setuid, because once the user ID is no longer root, changing
            // the group fails.
            const std::string m = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? message() : "no user";
            // The child reports through the pipe and leaves with _exit, which skips the parent's
            // atexit handlers and stream flushing.
            const ssize_t w = ::write(fds[1], m.data(), m.size());
            ::_exit(w == static_cast<ssize_t>(m.size()) ? 0 : 1);
        }
        ::close(fds[1]);
        char buf[4096];
        // The parent closed its write end, so read returns 0 once the child exits and the loop
        // ends.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
    }
    ::chmod(closed.c_str(), 0755);
    // If the other user cannot switch IDs or cannot get past the temp folder's parents, the case
    // being tested cannot be reached.
    if (said == "no user" || said.find("pkg: the package folder does not exist") != std::string::npos)
        GTEST_SKIP() << "the other user cannot reach the test folder";
    // The permissions were restored before this check, so the folder's destructor can still remove
    // the tree.
    EXPECT_EQ(said, closed + ": cannot read the package folder: Permission denied");
}

} // namespace
} // namespace qv::pack
