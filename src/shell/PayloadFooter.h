// The 1784-byte record at the end of the program file that says where each part
// of the payload lies and holds the vendor's texts, with its field table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

constexpr std::size_t kFooterSize = 1784;
// Byte 1 of a footer stored unscrambled.
constexpr std::uint8_t kPlainFooterMark = 0x55;

enum class FooterFieldKind { Int32, Word, ShortString };

struct FooterField {
    const char* name;
    std::size_t offset;
    FooterFieldKind kind;
    std::size_t capacity; // characters of a short string
};

// Every interpreted field, in footer order; "Key" is the key of the full archive.
// "FullArchiveLength" (in the reserved bytes, never read by the program) is the full archive's
// length before its padding to whole cipher blocks, so that the tool can give it back exactly.
const std::array<FooterField, 32>& FooterFields();
// The field of that name (case-sensitive), or nullptr.
const FooterField* FindFooterField(std::string_view name);

// Scrambling and unscrambling are the same step, keyed by the footer's file offset.
void UnscrambleFooter(std::uint8_t* footer, std::uint64_t footerOffset);
// Scrambles a footer for storage. Byte 1 is set first so that the stored footer never
// shows the plain mark: below 64 KiB the odd bytes do not change under scrambling.
void ScrambleFooter(std::uint8_t* footer, std::uint64_t footerOffset);

class TPayloadFooter {
public:
    TPayloadFooter() { bytes_.fill(0); }

    std::int32_t Int32(std::size_t offset) const;
    void SetInt32(std::size_t offset, std::int32_t value);
    std::uint16_t Word(std::size_t offset) const;
    void SetWord(std::size_t offset, std::uint16_t value);
    // A length byte then up to capacity characters; a length beyond the slot is cut to it.
    std::string ShortString(std::size_t offset, std::size_t capacity) const;
    // Keeps the first capacity characters.
    void SetShortString(std::size_t offset, std::size_t capacity, std::string_view value);

    std::int64_t Value(const FooterField& f) const;  // Int32 and Word fields
    std::string Text(const FooterField& f) const;    // ShortString fields
    std::string Display(const FooterField& f) const; // any field, as text

    std::array<std::uint8_t, kFooterSize>& Bytes() { return bytes_; }
    const std::array<std::uint8_t, kFooterSize>& Bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, kFooterSize> bytes_;
};

// Field offsets.
namespace footer {
constexpr std::size_t TextOffset = 6, TextSize = 10, LogoSize = 14, FullArchiveOffset = 18,
                      DemoArchiveOffset = 22, FullArchiveSize = 26, DemoArchiveSize = 30, FullListSize = 34,
                      DemoListSize = 38, FullItemCount = 42, DemoItemCount = 46, FullArchiveLength = 50,
                      RequiredSpace = 70,
                      PaymentMethods = 82, InstallOptions = 84, OrderMethods = 346, CompanyName = 604,
                      Phone = 634, Fax = 698, OrderEmail = 720, ContactEmail = 784, MailAddress = 848,
                      SmtpServer = 912, ProductName = 976, Price = 1008, QuestionsHeader = 1016,
                      Question1 = 1144, Question2 = 1272, Question3 = 1400, Question4 = 1528, WebUrl = 1656,
                      Key = 1720;
} // namespace footer

} // namespace qv
