/*
 * Reads and writes the fixed-size footer record byte by byte. FooterFields gives each interpreted
 * field's name, offset, kind and slot capacity, and TPayloadFooter's accessors decode those
 * offsets from its byte array. Numbers are little-endian, and short strings are a length byte
 * followed by a fixed slot. A footer read from the file must go through UnscrambleFooter before
 * its fields mean anything. ScrambleFooter is the step before writing one back, keyed by the same
 * file offset.
 */
#include "shell/PayloadFooter.h"

#include <algorithm>

namespace qv {

const std::array<FooterField, 32>& FooterFields() {
    using K = FooterFieldKind;
    // Built once on first call and returned by reference, so pointers into it stay valid for the
    // program's life. Each short-string slot takes capacity plus one bytes: WebUrl at 1656 with 63
    // characters ends at 1720, where Key starts, and Key's slot ends at 1784, the footer size.
    static const std::array<FooterField, 32> fields = {{
        {"TextOffset", footer::TextOffset, K::Int32, 0},
        {"TextSize", footer::TextSize, K::Int32, 0},
        {"LogoSize", footer::LogoSize, K::Int32, 0},
        {"FullArchiveOffset", footer::FullArchiveOffset, K::Int32, 0},
        {"DemoArchiveOffset", footer::DemoArchiveOffset, K::Int32, 0},
        {"FullArchiveSize", footer::FullArchiveSize, K::Int32, 0},
        {"DemoArchiveSize", footer::DemoArchiveSize, K::Int32, 0},
        {"FullListSize", footer::FullListSize, K::Int32, 0},
        {"DemoListSize", footer::DemoListSize, K::Int32, 0},
        {"FullItemCount", footer::FullItemCount, K::Int32, 0},
        {"DemoItemCount", footer::DemoItemCount, K::Int32, 0},
        {"FullArchiveLength", footer::FullArchiveLength, K::Int32, 0},
        {"RequiredSpace", footer::RequiredSpace, K::Int32, 0},
        {"PaymentMethods", footer::PaymentMethods, K::Word, 0},
        {"InstallOptions", footer::InstallOptions, K::Word, 0},
        {"OrderMethods", footer::OrderMethods, K::Word, 0},
        {"CompanyName", footer::CompanyName, K::ShortString, 29},
        {"Phone", footer::Phone, K::ShortString, 63},
        {"Fax", footer::Fax, K::ShortString, 21},
        {"OrderEmail", footer::OrderEmail, K::ShortString, 63},
        {"ContactEmail", footer::ContactEmail, K::ShortString, 63},
        {"MailAddress", footer::MailAddress, K::ShortString, 63},
        {"SmtpServer", footer::SmtpServer, K::ShortString, 63},
        {"ProductName", footer::ProductName, K::ShortString, 31},
        {"Price", footer::Price, K::ShortString, 7},
        {"QuestionsHeader", footer::QuestionsHeader, K::ShortString, 127},
        {"Question1", footer::Question1, K::ShortString, 127},
        {"Question2", footer::Question2, K::ShortString, 127},
        {"Question3", footer::Question3, K::ShortString, 127},
        {"Question4", footer::Question4, K::ShortString, 127},
        {"WebUrl", footer::WebUrl, K::ShortString, 63},
        {"Key", footer::Key, K::ShortString, 63},
    }};
    return fields;
}

// Linear search over the 32 entries, comparing whole names; the first match is returned.
const FooterField* FindFooterField(std::string_view name) {
    for (const auto& f : FooterFields())
        if (name == f.name) return &f;
    return nullptr;
}

void UnscrambleFooter(std::uint8_t* footer, std::uint64_t footerOffset) {
    // Only bits 8 to 23 of the offset key the footer: offset 0x123456 gives 0x34 for even bytes
    // and 0x12 for odd ones. Because the step is an XOR, applying it twice restores the bytes.
    const auto k = static_cast<std::uint32_t>(footerOffset);
    const auto even = static_cast<std::uint8_t>(k >> 8), odd = static_cast<std::uint8_t>(k >> 16);
    for (std::size_t i = 0; i < kFooterSize; ++i) footer[i] ^= (i % 2 == 0) ? even : odd;
}

void ScrambleFooter(std::uint8_t* footer, std::uint64_t footerOffset) {
    const auto odd = static_cast<std::uint8_t>(footerOffset >> 16);
    // Overwrites byte 1 whatever it held. A 0x00 becomes the odd key byte, which is then not the
    // mark. When the odd key is the mark itself, 0x01 becomes 0x54.
    footer[1] = odd == kPlainFooterMark ? 0x01 : 0x00;
    UnscrambleFooter(footer, footerOffset);
}

std::int32_t TPayloadFooter::Int32(std::size_t offset) const {
    std::uint32_t v = 0;
    // Builds the value from the highest byte down, so bytes 10 27 00 00 read as 10000. at() throws
    // std::out_of_range past the footer's end.
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_.at(offset + static_cast<std::size_t>(i));
    return static_cast<std::int32_t>(v);
}

void TPayloadFooter::SetInt32(std::size_t offset, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i, v >>= 8) bytes_.at(offset + i) = static_cast<std::uint8_t>(v);
}

std::uint16_t TPayloadFooter::Word(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes_.at(offset) | (bytes_.at(offset + 1) << 8));
}

void TPayloadFooter::SetWord(std::size_t offset, std::uint16_t value) {
    bytes_.at(offset) = static_cast<std::uint8_t>(value);
    bytes_.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::string TPayloadFooter::ShortString(std::size_t offset, std::size_t capacity) const {
    // A length byte larger than the slot is capped: 200 in a 63-character slot yields 63
    // characters.
    const std::size_t n = std::min<std::size_t>(bytes_.at(offset), capacity);
    return std::string(reinterpret_cast<const char*>(bytes_.data() + offset + 1), n);
}

void TPayloadFooter::SetShortString(std::size_t offset, std::size_t capacity, std::string_view value) {
    const std::size_t n = std::min(value.size(), capacity);
    // Zeroes the whole slot, length byte included, so characters of a longer earlier value do not
    // linger after the new length.
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), capacity + 1, 0);
    bytes_.at(offset) = static_cast<std::uint8_t>(n);
    std::copy_n(value.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

std::int64_t TPayloadFooter::Value(const FooterField& f) const {
    // Word values are zero-extended and Int32 values sign-extended into the 64-bit result.
    return f.kind == FooterFieldKind::Word ? Word(f.offset) : Int32(f.offset);
}

std::string TPayloadFooter::Text(const FooterField& f) const {
    return ShortString(f.offset, f.capacity);
}

std::string TPayloadFooter::Display(const FooterField& f) const {
    return f.kind == FooterFieldKind::ShortString ? Text(f) : std::to_string(Value(f));
}

} // namespace qv
