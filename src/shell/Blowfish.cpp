/*
 * Maps the library's error codes to messages and implements decryption with the Blowfish cipher in
 * ECB, CBC, CFB and OFB modes over 8-byte blocks. It holds the key schedule, the chaining value
 * and scratch words as state. InitKey must succeed, and SetIV must be called for any mode but ECB,
 * before a block is deciphered; Burn clears that state and makes both calls needed again.
 */
#include "shell/Blowfish.h"

#include <cstring>
#include <string.h>

namespace qv {

std::string BlowfishErrorMessage(int code) {
    switch (code) {
    case bfKeyNotSet:
        return "Blowfish Key not set";
    case bfZeroKeyLength:
        return "Blowfish Zero Key Length";
    case bfMessageTooShort:
        return "Blowfish Message too short";
    case bfIVNotSet:
        return "Blowfish IV not set";
    case bfFileError:
        return "Blowfish File Error";
    case bfModeNotCBC:
        return "Blowfish Mode not CBC";
    default:
        // Any other code, bfOk included, gives an empty string.
        return {};
    }
}

int TBlowfish::InitKey(std::string_view key) {
    if (key.empty()) return bfZeroKeyLength;
    std::memset(saved_, 0, sizeof saved_);
    work_[0] = work_[1] = 0;
    schedule_.Expand(key);
    keySet_ = true;
    return bfOk;
}

void TBlowfish::SetIV(std::string_view text) {
    std::memset(iv_, 0, sizeof iv_);
    // Text of any length is folded into the 8 bytes by XOR: with ten characters, the ninth and
    // tenth land on bytes 0 and 1 again.
    for (std::size_t i = 0; i < text.size(); ++i) iv_[i % 8] ^= static_cast<std::uint8_t>(text[i]);
    ivSet_ = true;
}

int TBlowfish::DecryptBlock(const std::uint8_t* input, std::uint8_t* output) {
    if (!keySet_) return bfKeyNotSet;
    if (cipherMode_ != cmECB && !ivSet_) return bfIVNotSet;
    // The input block is saved first so that deciphering in place works in every mode.
    std::memcpy(saved_, input, 8);
    switch (cipherMode_) {
    case cmECB:
    case cmCBC: {
        work_[0] = detail::LoadBig32(saved_);
        work_[1] = detail::LoadBig32(saved_ + 4);
        schedule_.Decipher(work_[0], work_[1]);
        detail::StoreBig32(output, work_[0]);
        detail::StoreBig32(output + 4, work_[1]);
        // In CBC the deciphered block is XORed with the previous ciphertext, and this block's
        // ciphertext, kept in saved_, becomes the next block's chaining value.
        if (cipherMode_ == cmCBC) {
            for (int i = 0; i < 8; ++i) output[i] ^= iv_[i];
            std::memcpy(iv_, saved_, 8);
        }
        break;
    }
    case cmCFB:
    case cmOFB: {
        work_[0] = detail::LoadBig32(iv_);
        work_[1] = detail::LoadBig32(iv_ + 4);
        schedule_.Encipher(work_[0], work_[1]);
        std::uint8_t stream[8];
        detail::StoreBig32(stream, work_[0]);
        detail::StoreBig32(stream + 4, work_[1]);
        for (int i = 0; i < 8; ++i) output[i] = saved_[i] ^ stream[i];
        // Both modes XOR the ciphertext with the enciphered chaining value; CFB then chains on the
        // ciphertext and OFB on the keystream, so neither needs Decipher.
        std::memcpy(iv_, cipherMode_ == cmCFB ? saved_ : stream, 8);
        explicit_bzero(stream, sizeof stream);
        break;
    }
    }
    return bfOk;
}

int TBlowfish::DecryptBlocks(std::uint8_t* data, std::size_t count) {
    if (!keySet_) return bfKeyNotSet;
    if (cipherMode_ != cmECB && !ivSet_) return bfIVNotSet;
    // The chaining modes of a block stream depend on the one before: only ECB and CBC
    // decipher blocks independently.
    if (cipherMode_ == cmECB || cipherMode_ == cmCBC) {
        const bool cbc = cipherMode_ == cmCBC;
        std::uint32_t chain[2] = {detail::LoadBig32(iv_), detail::LoadBig32(iv_ + 4)};
        // Four blocks at a time go through Decipher4. In CBC, block i is XORed with the ciphertext
        // of block i-1, kept in cl and cr, and block 0 with chain, which ends each batch as block
        // 3's ciphertext.
        for (; count >= 4; count -= 4, data += 32) {
            std::uint32_t l[4], r[4], cl[4], cr[4];
            for (int i = 0; i < 4; ++i) {
                cl[i] = l[i] = detail::LoadBig32(data + 8 * i);
                cr[i] = r[i] = detail::LoadBig32(data + 8 * i + 4);
            }
            schedule_.Decipher4(l, r);
            for (int i = 0; i < 4; ++i) {
                if (cbc) {
                    l[i] ^= i ? cl[i - 1] : chain[0];
                    r[i] ^= i ? cr[i - 1] : chain[1];
                }
                detail::StoreBig32(data + 8 * i, l[i]);
                detail::StoreBig32(data + 8 * i + 4, r[i]);
            }
            chain[0] = cl[3];
            chain[1] = cr[3];
            explicit_bzero(l, sizeof l);
            explicit_bzero(r, sizeof r);
        }
        // Written back so leftover blocks and later calls continue the chain: of six blocks, four
        // go in one batch and the last two go through DecryptBlock, chaining from block 3's
        // ciphertext stored here.
        if (cbc) {
            detail::StoreBig32(iv_, chain[0]);
            detail::StoreBig32(iv_ + 4, chain[1]);
        }
    }
    // Blocks left over from the batches, or all blocks in CFB and OFB, go one at a time through
    // DecryptBlock, stopping at the first error code.
    for (; count > 0; --count, data += 8)
        if (const int rc = DecryptBlock(data, data)) return rc;
    return bfOk;
}

void TBlowfish::Burn() {
    keySet_ = false;
    ivSet_ = false;
    explicit_bzero(iv_, sizeof iv_);
    explicit_bzero(saved_, sizeof saved_);
    explicit_bzero(work_, sizeof work_);
    schedule_.Wipe();
}

} // namespace qv
