/*
 * Checks the footer's field table, the byte order of its numbers and how short strings fit their
 * slots. It also checks that scrambling hides the plain mark and that unscrambling restores the
 * text at several file offsets.
 */
#include "shell/PayloadFooter.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The text slots sit back to back from CompanyName to the end of the footer.
TEST(PayloadFooter, TextSlotsTileTheEndOfTheFooter) {
    std::size_t next = footer::CompanyName;
    for (const auto& f : FooterFields()) {
        if (f.kind != FooterFieldKind::ShortString) continue;
        EXPECT_EQ(f.offset, next) << f.name;
        // Each text slot takes its capacity plus one byte; Price, with capacity 7, spans 8 bytes.
        next = f.offset + f.capacity + 1;
    }
    EXPECT_EQ(next, kFooterSize);
    EXPECT_EQ(FindFooterField("Price")->capacity, 7u);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(FindFooterField("price"), nullptr);
}

TEST(PayloadFooter, NumbersAreLittleEndianAndTextsKeepTheirSlot) {
    TPayloadFooter f;
    f.SetInt32(footer::TextOffset, -2);
    f.SetWord(footer::OrderMethods, 0x1234);
    // -2 is stored little-endian as FE FF FF FF.
    EXPECT_EQ(f.Bytes()[footer::TextOffset], 0xFE);
    EXPECT_EQ(f.Bytes()[footer::TextOffset + 3], 0xFF);
    EXPECT_EQ(f.Int32(footer::TextOffset), -2);
    EXPECT_EQ(f.Bytes()[footer::OrderMethods], 0x34);
    EXPECT_EQ(f.Word(footer::OrderMethods), 0x1234);

    f.SetShortString(footer::Price, 7, "1234567890");
    // A longer text is cut to the capacity, and the first byte of the next slot, QuestionsHeader,
    // stays zero.
    EXPECT_EQ(f.ShortString(footer::Price, 7), "1234567");
    EXPECT_EQ(f.Bytes()[footer::QuestionsHeader], 0) << "the next slot is untouched";
    f.SetShortString(footer::Price, 7, "9");
    // Only the stored length counts, so the leftover bytes of the longer text are not read back.
    EXPECT_EQ(f.ShortString(footer::Price, 7), "9");
}

TEST(PayloadFooter, ScramblingLeavesNoPlainMarkAtAnyOffset) {
    for (std::uint64_t offset : {0x0ull, 0x1234ull, 0x550000ull, 0x12345678ull}) {
        TPayloadFooter f;
        f.SetShortString(footer::ProductName, 31, "Tidewatch 2");
        auto bytes = f.Bytes();
        ScrambleFooter(bytes.data(), offset);
        EXPECT_NE(bytes[1], kPlainFooterMark) << offset;
        // Unscrambling with the offset used for scrambling restores the text.
        UnscrambleFooter(bytes.data(), offset);
        TPayloadFooter back;
        back.Bytes() = bytes;
        EXPECT_EQ(back.ShortString(footer::ProductName, 31), "Tidewatch 2") << offset;
    }
}

} // namespace
} // namespace qv
