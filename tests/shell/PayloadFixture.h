// Lays out payload files for the reader's tests, independently of quorvel-pack.
#pragma once

#include "base/Streams.h"
#include "shell/BlowfishCore.h"
#include "shell/PayloadFooter.h"

#include <functional>
#include <string>

namespace qv::test {

// CBC-enciphers data (a multiple of 8 bytes) under the key with the program's IV rule.
inline std::string EncipherFull(const std::string& plain, const std::string& key) {
    // Enciphers in CBC mode. Each 8-byte block is XORed with the previous cipher block, starting
    // from an IV built from the key, then enciphered as two big-endian 32-bit halves. Bytes past
    // the last whole block are copied unchanged.
    detail::BlowfishKeySchedule ks;
    ks.Expand(key);
    // Reads key byte i, or 0 past the key's end, so a key shorter than 8 bytes still yields a full
    // IV.
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(i < key.size() ? key[i] : 0); };
    // The IV is key bytes 3, 1, 4 and 7 in that order, then four zero bytes; a 15-byte key
    // supplies all four.
    std::uint8_t iv[8] = {at(3), at(1), at(4), at(7), 0, 0, 0, 0};
    std::string out = plain;
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
        for (int j = 0; j < 8; ++j) p[i + j] ^= iv[j];
        std::uint32_t l = detail::LoadBig32(p + i), r = detail::LoadBig32(p + i + 4);
        ks.Encipher(l, r);
        detail::StoreBig32(p + i, l);
        detail::StoreBig32(p + i + 4, r);
        // The cipher block just written becomes the chaining value for the next block.
        std::copy(p + i, p + i + 8, iv);
    }
    return out;
}

// The defaults make a complete payload, and tests change single parts to reach one branch.
// fullArchive is 2000 blocks of 8 bytes, so EncipherFull covers all of it.
struct PayloadParts {
    std::string stub = std::string(1000, 'S');
    std::string text = "{\\rtf1\\ansi Hello {\\b world}.}";
    std::string logo = "BM" + std::string(62, 'L');
    std::string fullList = "prog.sh\r\nreadme.txt\r\n";
    int fullCount = 2;
    std::string demoList = "demo.sh\n";
    int demoCount = 1;
    std::string fullArchive = std::string(8 * 2000, 'F'); // plain; enciphered on the way in
    std::string demoArchive = std::string(9000, 'D');
    std::string key = "Kestrune-Key-01";
    bool scramble = true;
    std::function<void(TPayloadFooter&)> tweak; // damages the footer after the layout
};

inline std::string BuildPayload(const PayloadParts& p) {
    // Parts follow the stub in a fixed order: text, logo, full list, demo list, enciphered full
    // archive, demo archive, then the footer. Only the text and the two archives get offsets; the
    // logo and lists are placed by this order and their sizes alone. With the default 1000-byte
    // stub, the text starts at offset 1000.
    std::string file = p.stub;
    TPayloadFooter f;
    // Marks the footer as plain until ScrambleFooter runs at the end.
    f.Bytes()[1] = kPlainFooterMark;
    const auto add = [&](const std::string& part) {
        // Offsets are stored as 32-bit values, so the payload must stay under 2 GiB.
        const auto at = static_cast<std::int32_t>(file.size());
        file += part;
        return at;
    };
    f.SetInt32(footer::TextOffset, add(p.text));
    f.SetInt32(footer::TextSize, static_cast<std::int32_t>(p.text.size()));
    add(p.logo);
    f.SetInt32(footer::LogoSize, static_cast<std::int32_t>(p.logo.size()));
    add(p.fullList);
    f.SetInt32(footer::FullListSize, static_cast<std::int32_t>(p.fullList.size()));
    add(p.demoList);
    f.SetInt32(footer::DemoListSize, static_cast<std::int32_t>(p.demoList.size()));
    f.SetInt32(footer::FullItemCount, p.fullCount);
    f.SetInt32(footer::DemoItemCount, p.demoCount);
    const std::string cipher = EncipherFull(p.fullArchive, p.key);
    f.SetInt32(footer::FullArchiveOffset, add(cipher));
    f.SetInt32(footer::FullArchiveSize, static_cast<std::int32_t>(cipher.size()));
    f.SetInt32(footer::DemoArchiveOffset, add(p.demoArchive));
    f.SetInt32(footer::DemoArchiveSize, static_cast<std::int32_t>(p.demoArchive.size()));
    f.SetInt32(footer::RequiredSpace, 123456);
    f.SetWord(footer::PaymentMethods, 0x13);
    f.SetWord(footer::InstallOptions, 0x3B); // FullAction 3, DemoAction 3, PreviewMode
    f.SetWord(footer::OrderMethods, 0x07);
    f.SetShortString(footer::CompanyName, 29, "Kestrune Software");
    f.SetShortString(footer::ProductName, 31, "Tessarn Atlas");
    f.SetShortString(footer::Price, 7, "29.00");
    f.SetShortString(footer::WebUrl, 63, "https://kestrune.example/");
    // Fills this slot to its whole capacity of 127.
    f.SetShortString(footer::Question4, 127, std::string(127, 'q'));
    // The footer's key is the same one EncipherFull used above.
    f.SetShortString(footer::Key, 63, p.key);
    // tweak sees the finished plain footer, so its damage is scrambled like any other field.
    if (p.tweak) p.tweak(f);
    // file.size() is here the offset where the footer will begin, since the footer is appended
    // right after.
    if (p.scramble) ScrambleFooter(f.Bytes().data(), file.size());
    file.append(reinterpret_cast<const char*>(f.Bytes().data()), kFooterSize);
    return file;
}

} // namespace qv::test
