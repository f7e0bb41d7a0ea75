/*
 * Assembles payload files for the tests: the stub, then text, logo, both item lists, the
 * enciphered full archive and the demo archive, then a footer that records where each lies.
 * Helpers run lha and openssl through the shell, create parent folders when writing, and set file
 * modes. The footer's offsets come from the output length at each moment, so parts must be
 * appended in the order WritePayload uses.
 */
#include "PayloadWriter.h"
#include "support/Hex.h"
#include "support/ScratchFolder.h"

#include "base/Streams.h"
#include "base/StringList.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qvtest {

namespace fs = std::filesystem;

namespace {

// Default item counts are the number of lines TStringList finds in the list.
int LineCount(const std::string& list) {
    qv::TStringList l;
    l.SetText(list);
    return l.Count();
}

// Writes v little-endian over four existing bytes; the caller must have sized the string.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Encipher(const std::string& plain, const std::string& key) {
    std::string padded = plain;
    // Pads with zero bytes to the next multiple of 8, Blowfish's block size, since -nopad adds
    // none: 13 bytes become 16.
    padded.resize((plain.size() + 7) / 8 * 8, '\0');
    const std::string dir = NewFolder("cipher");
    WriteText(dir + "/plain", padded);
    // The IV is four characters of the key followed by four zero bytes.
    const std::string iv{key[3], key[1], key[4], key[7], 0, 0, 0, 0};
    // Blowfish sits in OpenSSL's legacy provider, hence both providers; key and IV go in as hex.
    const std::string cmd = "openssl enc -e -bf-cbc -nopad -provider legacy -provider default -K " +
                            qv::test::ToHex(key) + " -iv " + qv::test::ToHex(iv) + " -in '" + dir +
                            "/plain' -out '" + dir + "/sealed'";
    EXPECT_EQ(Run(cmd), 0) << cmd;
    return ReadText(dir + "/sealed");
}

} // namespace

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    // Commands ended by a signal give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string NewFolder(const std::string& name) {
    return qv::test::ScratchFolder("qvui-", name);
}

void WriteText(const std::string& path, const std::string& bytes, bool executable) {
    fs::create_directories(fs::path(path).parent_path());
    // Parent folders are created first; the mode is 0755 when executable, else 0644.
    qv::WriteFileBytes(path, bytes);
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

std::string ReadText(const std::string& path) {
    return qv::ReadFileBytes(path);
}

std::string MakeArchive(const std::string& folder, const std::vector<std::string>& names) {
    std::string list;
    for (const auto& n : names) list += " '" + n + "'";
    const std::string archive = NewFolder("lzh") + "/a.lzh";
    // Runs inside folder so the archive stores the names as given, each single-quoted; lha's
    // output is discarded.
    const std::string cmd = "cd '" + folder + "' && lha c0o5 '" + archive + "'" + list + " >/dev/null 2>&1";
    EXPECT_EQ(Run(cmd), 0) << cmd;
    return ReadText(archive);
}

std::string MakeBitmap(int width, int height) {
    // Rows are padded to 4 bytes: width 64 gives 192, width 5 gives 16.
    const int row = (width * 3 + 3) / 4 * 4;
    // 54 bytes cover the 14-byte file header and the 40-byte info header. A positive height means
    // rows are stored bottom-up.
    std::string bmp(54 + static_cast<std::size_t>(row) * height, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
    Put32(bmp, 10, 54);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, static_cast<std::uint32_t>(width));
    Put32(bmp, 22, static_cast<std::uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(y) * row + x * 3;
            // A ring of pixels whose squared distance from the centre lies near (width/3)²; for
            // width 64, within 256 of 441. Pixels outside the ring form a shaded background.
            const bool ring =
                std::abs((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) -
                         (width / 3) * (width / 3)) < width * 4;
            bmp[at] = static_cast<char>(ring ? 0x20 : 0xF0);             // blue
            bmp[at + 1] = static_cast<char>(ring ? 0x60 : 0xE8 - y / 2); // green
            bmp[at + 2] = static_cast<char>(ring ? 0xC0 : 0xE0 - x / 3); // red
        }
    return bmp;
}

std::string WritePayload(const TPayloadParts& p, const std::string& path) {
    using namespace qv;
    // An empty full archive is written empty, not enciphered.
    const std::string full = p.fullArchive.empty() ? std::string() : Encipher(p.fullArchive, p.key);
    std::string out = p.stub;
    TPayloadFooter f;
    const auto at = [&] { return static_cast<std::int32_t>(out.size()); };
    // Each offset is read before its part is appended. The text starts right after the stub; the
    // lists have sizes only and follow the logo.
    f.SetInt32(footer::TextOffset, at());
    f.SetInt32(footer::TextSize, static_cast<std::int32_t>(p.text.size()));
    f.SetInt32(footer::LogoSize, static_cast<std::int32_t>(p.logo.size()));
    out += p.text + p.logo + p.fullList + p.demoList;
    f.SetInt32(footer::FullListSize, static_cast<std::int32_t>(p.fullList.size()));
    f.SetInt32(footer::DemoListSize, static_cast<std::int32_t>(p.demoList.size()));
    f.SetInt32(footer::FullItemCount, p.fullItemCount >= 0 ? p.fullItemCount : LineCount(p.fullList));
    f.SetInt32(footer::DemoItemCount, p.demoItemCount >= 0 ? p.demoItemCount : LineCount(p.demoList));
    f.SetInt32(footer::FullArchiveOffset, at());
    f.SetInt32(footer::FullArchiveSize, static_cast<std::int32_t>(full.size()));
    out += full;
    f.SetInt32(footer::DemoArchiveOffset, at());
    f.SetInt32(footer::DemoArchiveSize, static_cast<std::int32_t>(p.demoArchive.size()));
    out += p.demoArchive;
    f.SetShortString(footer::Key, 63, p.key);
    // Named fields are applied after the computed ones and override them. An unknown name fails
    // the test and is skipped. Numbers parse with base 0, so "0x10" is hex; a Word keeps only the
    // low 16 bits.
    for (const auto& [name, value] : p.fields) {
        const FooterField* field = FindFooterField(name);
        EXPECT_NE(field, nullptr) << name;
        if (!field) continue;
        if (field->kind == FooterFieldKind::ShortString)
            f.SetShortString(field->offset, field->capacity, value);
        else if (field->kind == FooterFieldKind::Word)
            f.SetWord(field->offset, static_cast<std::uint16_t>(std::stoi(value, nullptr, 0)));
        else
            f.SetInt32(field->offset, static_cast<std::int32_t>(std::stol(value, nullptr, 0)));
    }
    if (p.scramble)
        ScrambleFooter(f.Bytes().data(), out.size());
    else
        f.Bytes()[1] = kPlainFooterMark;
    out.append(reinterpret_cast<const char*>(f.Bytes().data()), f.Bytes().size());
    // Written executable, since the file is also the program that runs it.
    WriteText(path, out, true);
    return out;
}

} // namespace qvtest
