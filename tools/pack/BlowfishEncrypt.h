// Enciphering for the publisher's side: the program itself only deciphers.
#pragma once

#include "shell/BlowfishCore.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::pack {

// Blowfish in CBC mode, enciphering a stream cut at any multiple of 8 bytes.
class TBlowfishEncipher {
public:
    // key must not be empty; the IV text folds into 8 bytes as the decipher side does.
    TBlowfishEncipher(std::string_view key, std::string_view ivText);
    ~TBlowfishEncipher();
    TBlowfishEncipher(const TBlowfishEncipher&) = delete;
    TBlowfishEncipher& operator=(const TBlowfishEncipher&) = delete;

    // Enciphers length bytes in place; length must be a multiple of 8.
    void EncryptCBC(std::uint8_t* data, std::size_t length);

private:
    detail::BlowfishKeySchedule schedule_;
    std::uint8_t iv_[8] = {};
};

} // namespace qv::pack
