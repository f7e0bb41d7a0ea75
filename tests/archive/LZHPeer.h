// Test support for the coder: runs over memory, a skim of level-0/1 headers to
// find member data, a minimal level-0 archive writer, and lhasa as the peer.
#pragma once

#include "archive/LZH.h"

#include <string>
#include <vector>

namespace qv::test {

struct TCoded {
    std::string bytes;
    TLZHResult result;
};

TCoded Decode(TLZHMethod method, const std::string& data, std::int64_t originalSize, std::uint32_t key = 0,
              bool scrambled = false, TLZHProgress progress = {});
TCoded Encode(TLZHMethod method, const std::string& data, std::uint32_t key = 0);
// Encodes with room for output larger than the input, as for data that does not shrink.
TCoded EncodeUnlimited(TLZHMethod method, const std::string& data);

std::string RandomBytes(std::size_t n, unsigned seed);
// Text-like data: words, numbers and line breaks from a fixed seed.
std::string TextBytes(std::size_t n, unsigned seed);

struct TSkimmedMember {
    std::string method; // "-lh5-" ...
    std::string name;   // with "/" between folders
    std::uint32_t originalSize = 0;
    std::uint16_t crc = 0;
    std::string data;
};
// Members of a level-0/1 archive; a leading program stub is skipped.
std::vector<TSkimmedMember> SkimArchive(const std::string& archive);

// A level-0 archive of one member.
std::string Level0Archive(const std::string& method, const std::string& name, const std::string& data,
                          std::uint32_t originalSize, std::uint16_t crc);

// A fresh folder that is removed with the object.
class TScratch {
public:
    TScratch();
    ~TScratch();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Extracts an archive with lhasa into folder; true on a zero exit status.
bool LhasaExtract(const std::string& archive, const std::string& folder);

} // namespace qv::test
