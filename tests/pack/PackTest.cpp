#include "PackFiles.h"
#include "base/Seams.h"
#include "pack/BlowfishEncrypt.h"
#include "pack/Cp1252.h"
#include "pack/Manifest.h"
#include "pack/PackBuild.h"
#include "shell/Blowfish.h"
#include "shell/Infile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace qv::pack {
namespace {

using test::RandomBytes;
using test::TPackFolder;

std::string ToHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(BlowfishEncipher, RoundTripsThroughTBlowfishInChunks) {
    const std::string key = "Kestrune-Key-01", ivText = FullArchiveIVText(key);
    const std::string plain = RandomBytes(8 * 3000, 7);
    std::string data = plain;
    TBlowfishEncipher enc(key, ivText);
    enc.EncryptCBC(reinterpret_cast<std::uint8_t*>(data.data()), 8 * 1000); // chunked like the packer
    enc.EncryptCBC(reinterpret_cast<std::uint8_t*>(data.data()) + 8 * 1000, 8 * 2000);
    EXPECT_NE(data, plain);
    TBlowfish dec;
    SetupCipher(dec, key);
    auto* p = reinterpret_cast<std::uint8_t*>(data.data());
    for (std::size_t i = 0; i < data.size(); i += 8) ASSERT_EQ(dec.DecryptBlock(p + i, p + i), 0);
    EXPECT_TRUE(data == plain);
}

TEST(BlowfishEncipher, OpensslDeciphersWhatWeEncipher) {
    const std::string key = RandomBytes(16, 8), iv = RandomBytes(8, 9), plain = RandomBytes(8 * 4096, 10);
    std::string data = plain;
    TBlowfishEncipher enc(key, iv);
    enc.EncryptCBC(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    TTempFile in("enc"), out("dec");
    WriteFileBytes(in.Path(), data);
    const std::string cmd = "openssl enc -d -bf-cbc -provider legacy -provider default -nopad -K " +
                            ToHex(key) + " -iv " + ToHex(iv) + " -in " + in.Path() + " -out " + out.Path();
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_TRUE(ReadFileBytes(out.Path()) == plain);
}

TEST(Cp1252, ConvertsBothWays) {
    EXPECT_EQ(Utf8ToCp1252("Caf\xC3\xA9 \xE2\x82\xAC"
                           "5"),
              std::string("Caf\xE9 \x80"
                          "5"));
    EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80"
                           "5"),
              "Caf\xC3\xA9 \xE2\x82\xAC"
              "5");
    EXPECT_FALSE(Utf8ToCp1252("\xE4\xB8\xAD")); // a character outside the code page
    EXPECT_FALSE(Utf8ToCp1252("\xC3"));         // cut short
    EXPECT_FALSE(Utf8ToCp1252("\xFF"));
}

TEST(Manifest, ReadsFieldsFilesAndInstallOptions) {
    TPackFolder folder;
    folder.manifest +=
        "Question1 = \"  padded  \"\n; a comment\n# another\nWebUrl = https://kestrune.example/\n";
    const TManifest m = ReadManifest(folder.WriteManifest());
    EXPECT_EQ(m.texts.at("ProductName"), "Tessarn Atlas");
    EXPECT_EQ(m.texts.at("Question1"), "  padded  ");
    EXPECT_EQ(m.texts.at("Key"), "Kestrune-Key-01");
    EXPECT_EQ(m.installOptions, 3 | (1 << 3));
    EXPECT_EQ(m.paymentMethods, 0x1F);
    EXPECT_EQ(m.orderMethods, 7);
    EXPECT_EQ(m.requiredSpace, 250000);
    EXPECT_EQ(m.fullArchive, folder.Path("full.lzh"));
    EXPECT_EQ(m.logo, folder.Path("logo.bmp"));
}

TEST(Manifest, BadLinesNameTheLineAndTheProblem) {
    const struct {
        const char* name;
        std::string extra;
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
    for (const auto& c : cases) {
        TPackFolder folder;
        folder.manifest += c.extra;
        const std::string path = folder.WriteManifest();
        try {
            ReadManifest(path);
            ADD_FAILURE() << c.name;
        } catch (const EPackError& e) {
            EXPECT_EQ(e.Message(), path + c.message) << c.name;
        }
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
        {"demo items alone", "DemoArchive = demo.lzh\n", "", ": DemoArchive and DemoItems go together"},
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
        const std::string path = folder.WriteManifest();
        try {
            ReadManifest(path);
            ADD_FAILURE() << c.name;
        } catch (const EPackError& e) {
            EXPECT_EQ(e.Message(), path + c.message) << c.name;
        }
    }
}

TEST(PackBuild, TheReaderFindsEverythingTheBuilderWrote) {
    for (bool plain : {false, true}) {
        for (std::size_t stub : {5000u, 70000u}) {
            TPackFolder folder;
            folder.Put("stub", std::string(stub, 'S'));
            const TManifest m = ReadManifest(folder.WriteManifest());
            const std::string out = folder.Path("product");
            BuildPayloadFile(m, folder.Path("stub"), out, plain);
            ASSERT_EQ(ReadFileBytes(out).substr(0, stub), std::string(stub, 'S'));

            TRecordingSeams seams;
            TInfile in(out);
            ASSERT_TRUE(in.Open());
            EXPECT_EQ(in.FooterWasScrambled(), !plain);
            EXPECT_EQ(in.ProductName(), "Tessarn Atlas");
            EXPECT_EQ(in.Price(), "19.50");
            EXPECT_EQ(in.FullAction(), 3);
            EXPECT_EQ(in.DemoAction(), 1);
            EXPECT_EQ(in.RequiredSpace(), 250000);
            EXPECT_EQ(in.FullArchiveSize(), 4096) << "padded to a multiple of 8";
            in.LoadLogo();
            EXPECT_EQ(ReadFileBytes(in.LogoFileName()), ReadFileBytes(folder.Path("logo.bmp")));
            in.LoadItems();
            EXPECT_EQ(in.FullItems(), (TStringList{"atlas.sh", "README.txt"}));
            EXPECT_EQ(in.SingleDemoItem(), "atlas-demo.sh");
            std::string text;
            in.LoadText([&](const std::string& t) { text = t; });
            EXPECT_EQ(text, ReadFileBytes(folder.Path("description.rtf")));
            in.CloseFile();

            EXPECT_EQ(ReadFileBytes(in.ExtractArchive(true)), ReadFileBytes(folder.Path("demo.lzh")));
            TBlowfish blowfish;
            SetupCipher(blowfish, in.Key());
            in.SetBlowfish(&blowfish);
            const std::string full = ReadFileBytes(in.ExtractArchive(false));
            EXPECT_TRUE(full == ReadFileBytes(folder.Path("full.lzh")) + std::string(3, '\0'));
            EXPECT_TRUE(seams.boxes.empty());
        }
    }
}

TEST(PackBuild, APayloadWithoutDemoOrLogo) {
    TPackFolder folder;
    for (const char* line : {"Logo = logo.bmp\n", "DemoArchive = demo.lzh\n", "DemoItems = demo.items\n"})
        folder.manifest.erase(folder.manifest.find(line), std::string(line).size());
    const std::string out = folder.Path("product");
    BuildPayloadFile(ReadManifest(folder.WriteManifest()), folder.Path("stub"), out, false);
    TInfile in(out);
    ASSERT_TRUE(in.Open());
    EXPECT_FALSE(in.HasDemo());
    EXPECT_EQ(in.LogoSize(), 0);
    in.LoadItems();
    EXPECT_EQ(in.DemoItems().Count(), 0);
}

} // namespace
} // namespace qv::pack
