// TBlowfish: deciphers 8-byte blocks with Blowfish in ECB, CBC, CFB or OFB mode.
// Used to decipher the full archive while it is copied out of the payload.
#pragma once

#include "shell/BlowfishCore.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

enum TCipherMode { cmECB, cmCBC, cmCFB, cmOFB };
enum TStringMode { smEncode, smNormal };

// Result codes of the cipher operations.
enum : int {
    bfOk = 0,
    bfKeyNotSet = -1,
    bfZeroKeyLength = -2,
    bfMessageTooShort = -3,
    bfIVNotSet = -4,
    bfFileError = -5,
    bfModeNotCBC = -6,
};

// The message for a result code ("Blowfish Key not set" ...); empty for codes without one.
std::string BlowfishErrorMessage(int code);

class TBlowfish {
public:
    TBlowfish() { Burn(); }
    ~TBlowfish() { Burn(); }
    TBlowfish(const TBlowfish&) = delete;
    TBlowfish& operator=(const TBlowfish&) = delete;

    // 0, or -2 for an empty key (then nothing changes). Leaves the IV as it is.
    int InitKey(std::string_view key);
    // Folds the text into the 8-byte IV (byte i goes to IV[i mod 8]).
    void SetIV(std::string_view text);
    // Deciphers one block; input and output may be the same. 0, -1 (no key) or -4 (chaining without IV).
    int DecryptBlock(const std::uint8_t* input, std::uint8_t* output);
    // Deciphers count blocks in place, as DecryptBlock on each in turn would.
    int DecryptBlocks(std::uint8_t* data, std::size_t count);
    // Wipes the key, the IV and every working value.
    void Burn();

    TCipherMode CipherMode() const { return cipherMode_; }
    void SetCipherMode(TCipherMode mode) { cipherMode_ = mode; }
    TStringMode StringMode() const { return stringMode_; }
    void SetStringMode(TStringMode mode) { stringMode_ = mode; }

private:
    bool keySet_ = false;
    bool ivSet_ = false;
    std::uint8_t iv_[8];
    std::uint8_t saved_[8];
    std::uint32_t work_[2];
    detail::BlowfishKeySchedule schedule_;
    TCipherMode cipherMode_ = cmECB;
    TStringMode stringMode_ = smEncode;
};

} // namespace qv
