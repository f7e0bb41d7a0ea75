// Decoding the members of archives written by other LHA programs gives the
// bytes that lhasa extracts.
#include "LZHPeer.h"

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <gtest/gtest.h>

#include <cctype>

namespace qv {
namespace {

using namespace test;

// Only called after the filter in the test, so only these three identifiers reach it.
TLZHMethod MethodOf(const std::string& id) {
    if (id == "-lh0-") return TLZHMethod::lh0;
    if (id == "-lh1-") return TLZHMethod::lh1;
    return TLZHMethod::lh5;
}

class FixtureArchive : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureArchive, DecodesAsLhasaExtracts) {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/lha/" + GetParam();
    TScratch scratch;
    // Lhasa's extraction comes first and is the reference for every member.
    ASSERT_TRUE(LhasaExtract(path, scratch.Path()));
    // The raw archive bytes are split into members, each with its header fields and coded data.
    const auto members = SkimArchive(ReadFileBytes(path));
    ASSERT_FALSE(members.empty());
    int decoded = 0;
    for (const auto& m : members) {
        // Members coded otherwise, such as directory entries, are skipped.
        if (m.method != "-lh0-" && m.method != "-lh1-" && m.method != "-lh5-") continue;
        SCOPED_TRACE(m.name);
        const TCoded c = Decode(MethodOf(m.method), m.data, m.originalSize);
        std::string extracted = scratch.Path() + m.name;
        if (!FileExists(extracted)) { // lhasa lowers the names of DOS archivers
            std::string lower = m.name;
            for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            extracted = scratch.Path() + lower;
        }
        EXPECT_EQ(c.bytes, ReadFileBytes(extracted));
        // The decoded CRC must also equal the one in the member's header.
        EXPECT_EQ(c.result.crc, m.crc);
        ++decoded;
    }
    // At least one member of each archive must have been decoded.
    EXPECT_GT(decoded, 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, FixtureArchive,
                         ::testing::Values("explzh_723_h0_lh5.lzh", "explzh_723_h1_lh5.lzh",
                                           "lengths_lh1-0.lzh", "lengths_lh1-64k.lzh", "lha213_lh0.lzh",
                                           "lha213_lh5.lzh", "lha213_lh5_long.lzh", "lha213_sfx.exe",
                                           "lha213_subdir.lzh", "lha_os9_211c_h0_lh1.lzh",
                                           "lha_os9_211c_h1_lh1.lzh", "lha_unix114i_h0_lh5.lzh",
                                           "lha_unix114i_h1_lh5.lzh", "lha_unix114i_h1_subdir.lzh",
                                           "lharc113_lh0.lzh", "lharc113_lh1.lzh", "lharc113_long.lzh",
                                           "lharc113_subdir.lzh"));

} // namespace
} // namespace qv
