/*
 * Enciphers data with Blowfish in CBC mode. The constructor expands the key and folds the IV text
 * into 8 bytes. Each EncryptCBC call chains on from the last block of the call before it, so the
 * calls together encipher one continuous stream. The destructor wipes both the key schedule and
 * the IV.
 */
#include "pack/BlowfishEncrypt.h"

#include <stdexcept>
#include <string.h>

namespace qv::pack {

TBlowfishEncipher::TBlowfishEncipher(std::string_view key, std::string_view ivText) {
    if (key.empty()) throw std::invalid_argument("empty Blowfish key");
    schedule_.Expand(key);
    // Byte i is XORed into iv_[i % 8], so a 10-byte text folds its bytes 8 and 9 onto positions 0
    // and 1.
    for (std::size_t i = 0; i < ivText.size(); ++i) iv_[i % 8] ^= static_cast<std::uint8_t>(ivText[i]);
}

TBlowfishEncipher::~TBlowfishEncipher() {
    schedule_.Wipe();
    explicit_bzero(iv_, sizeof iv_);
}

void TBlowfishEncipher::EncryptCBC(std::uint8_t* data, std::size_t length) {
    if (length % 8 != 0) throw std::invalid_argument("CBC data must be a multiple of 8 bytes");
    std::uint32_t l = detail::LoadBig32(iv_), r = detail::LoadBig32(iv_ + 4);
    for (std::size_t i = 0; i < length; i += 8) {
        l ^= detail::LoadBig32(data + i);
        r ^= detail::LoadBig32(data + i + 4);
        schedule_.Encipher(l, r);
        detail::StoreBig32(data + i, l);
        detail::StoreBig32(data + i + 4, r);
    }
    // Saving the last ciphertext block as the IV lets the next call continue the same chain.
    detail::StoreBig32(iv_, l);
    detail::StoreBig32(iv_ + 4, r);
}

} // namespace qv::pack
