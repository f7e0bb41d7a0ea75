/*
 * Holds a card key and seals card numbers with AES-256-GCM. The control number is bound in as
 * additional authenticated data, so a sealed card opens only with the same control number. A
 * sealed value is "v1:" followed by the Base64 of nonce, ciphertext and tag. Decipher reverses
 * this and yields nothing on any mismatch, and key bytes and buffers are wiped with
 * OPENSSL_cleanse.
 */
#include "CardKey.h"

#include "base/Exception.h"
#include "mail/msmime.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace qv {

namespace {

// A 12-byte nonce and a 16-byte tag frame the ciphertext, which GCM makes as long as the card
// number.
constexpr std::size_t kNonce = 12, kTag = 16;
constexpr std::string_view kVersion = "v1:";

using TCipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Owning the context in a unique_ptr frees it on every return and throw.
TCipher NewCipher() {
    TCipher c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!c) throw Exception("the card key cannot be used: OpenSSL has no memory");
    return c;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

TCardKey TCardKey::FromFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Exception("cannot read the card key \"" + path + "\": " + SysErrorMessage(errno));
    char buffer[160];
    std::size_t n = 0;
    // Reads at most 160 bytes, retrying on EINTR and stopping at end of file, on an error or when
    // the buffer is full; anything beyond is not read.
    for (;;) {
        const ssize_t got = ::read(fd, buffer + n, sizeof buffer - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<std::size_t>(got);
        if (n == sizeof buffer) break;
    }
    ::close(fd);
    TCardKey key;
    std::string_view text(buffer, n);
    // A file exactly as long as the key is taken as raw bytes. Otherwise trailing CR and LF are
    // dropped and two hex digits must remain per key byte, so a 65-byte file of 64 digits and a
    // newline is accepted.
    if (text.size() == key.key_.size()) {
        std::copy(text.begin(), text.end(), key.key_.begin());
    } else {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        bool ok = text.size() == key.key_.size() * 2;
        for (std::size_t i = 0; ok && i < key.key_.size(); ++i) {
            const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
            ok = hi >= 0 && lo >= 0;
            key.key_[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        if (!ok) {
            OPENSSL_cleanse(buffer, sizeof buffer);
            throw Exception("\"" + path +
                            "\" holds no card key: it must hold 32 random bytes or 64 hex digits "
                            "(openssl rand -hex 32 writes one)");
        }
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return key;
}

// The moved-from key is wiped so only the new object holds it.
TCardKey::TCardKey(TCardKey&& other) noexcept : key_(other.key_) {
    OPENSSL_cleanse(other.key_.data(), other.key_.size());
}

TCardKey::~TCardKey() {
    OPENSSL_cleanse(key_.data(), key_.size());
}

std::string TCardKey::Encipher(std::string_view cardNumber, std::string_view controlNumber) const {
    // Example: a 16-digit card gives 12 + 16 + 16 = 44 sealed bytes before Base64.
    std::string sealed(kNonce + cardNumber.size() + kTag, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce per call means sealing the same card twice gives different text.
    if (RAND_bytes(out, kNonce) != 1) throw Exception("the system has no random numbers for the card key");
    TCipher c = NewCipher();
    int len = 0;
    bool ok = EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out) == 1 &&
              EVP_EncryptUpdate(c.get(), nullptr, &len, Bytes(controlNumber),
                                static_cast<int>(controlNumber.size())) == 1 &&
              EVP_EncryptUpdate(c.get(), out + kNonce, &len, Bytes(cardNumber),
                                static_cast<int>(cardNumber.size())) == 1 &&
              EVP_EncryptFinal_ex(c.get(), out + kNonce + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTag, out + kNonce + cardNumber.size()) == 1;
    if (!ok) throw Exception("a card number could not be enciphered");
    return std::string(kVersion) + Base64EncodeLine(sealed);
}

std::optional<std::string> TCardKey::Decipher(std::string_view sealed, std::string_view controlNumber) const {
    if (sealed.substr(0, kVersion.size()) != kVersion) return std::nullopt;
    std::string bytes;
    try {
        bytes = Base64DecodeLine(sealed.substr(kVersion.size()));
    } catch (const Exception&) {
        return std::nullopt;
    }
    // Fewer than 28 bytes cannot hold nonce and tag; exactly 28 is an empty card number.
    if (bytes.size() < kNonce + kTag) return std::nullopt;
    const std::size_t size = bytes.size() - kNonce - kTag;
    std::string card(size, '\0');
    auto* in = reinterpret_cast<unsigned char*>(bytes.data());
    TCipher c = NewCipher();
    int len = 0;
    bool ok = EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key_.data(), in) == 1 &&
              EVP_DecryptUpdate(c.get(), nullptr, &len, Bytes(controlNumber),
                                static_cast<int>(controlNumber.size())) == 1 &&
              EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(card.data()), &len, in + kNonce,
                                static_cast<int>(size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTag, in + kNonce + size) == 1;
    int last = 0;
    // The tag is set before the final step, which fails when tag, key or control number do not
    // match; the partial plaintext is then wiped.
    ok = ok && EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(card.data()) + len, &last) == 1;
    if (!ok) {
        OPENSSL_cleanse(card.data(), card.size());
        return std::nullopt;
    }
    return card;
}

} // namespace qv
