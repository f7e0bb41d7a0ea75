// The encoders: what they write decodes with our decoder and with lhasa to the
// same bytes, for empty, random, repetitive and text data and data past the window.
#include "LZHPeer.h"

#include "base/Streams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts the large allocations made while asked to; every plain form is replaced, so that
// each pairs with its own. Inlined, the replacements look to GCC like new paired with free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gLargeAllocations{0};

void* Allocate(std::size_t size) noexcept {
    if (gCounting && size >= 64 * 1024) ++gLargeAllocations;
    return std::malloc(size != 0 ? size : 1);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace qv {
namespace {

using namespace test;

struct TSample {
    const char* name;
    std::string data;
};

std::vector<TSample> Samples() {
    std::string mixed;
    for (unsigned i = 0; i < 6; ++i) mixed += TextBytes(30000, i) + RandomBytes(5000, i);
    std::string periodic;
    for (unsigned i = 0; periodic.size() < 100000; ++i) periodic += "row " + std::to_string(i % 7) + "|";
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"two bytes", "xy"},
        {"random", RandomBytes(50000, 7)},
        {"zeros", std::string(300000, '\0')},
        {"many zeros", std::string(2600000, '\0')}, // later blocks hold a single code
        {"periodic", periodic},
        {"text", TextBytes(200000, 8)},
        {"mixed", mixed},
    };
}

const char* MethodId(TLZHMethod m) {
    return m == TLZHMethod::lh1 ? "-lh1-" : "-lh5-";
}

class Encoder : public ::testing::TestWithParam<TLZHMethod> {};

TEST_P(Encoder, RoundTripsAndLhasaAgrees) {
    const TLZHMethod method = GetParam();
    TScratch scratch;
    for (const auto& s : Samples()) {
        SCOPED_TRACE(s.name);
        const TCoded e = EncodeUnlimited(method, s.data);
        EXPECT_EQ(e.result.crc, Crc16(0, s.data.data(), s.data.size()));
        EXPECT_EQ(e.result.written, static_cast<std::int64_t>(e.bytes.size()));
        const TCoded d = Decode(method, e.bytes, static_cast<std::int64_t>(s.data.size()));
        EXPECT_TRUE(d.bytes == s.data);
        EXPECT_EQ(d.result.crc, e.result.crc);

        const std::string name = std::string(s.name[0] == 'o' ? "one" : s.name) + ".bin";
        const std::string archive = scratch.Path() + "a.lzh";
        WriteFileBytes(archive, Level0Archive(MethodId(method), name, e.bytes,
                                              static_cast<std::uint32_t>(s.data.size()), e.result.crc));
        const std::string folder = scratch.Path() + s.name + "/";
        ASSERT_TRUE(LhasaExtract(archive, folder));
        EXPECT_TRUE(ReadFileBytes(folder + name) == s.data);
    }
}

TEST_P(Encoder, ShrinksWhatRepeats) {
    const std::string text = TextBytes(100000, 9);
    EXPECT_LT(Encode(GetParam(), text).bytes.size(), text.size() / 2);
    EXPECT_LT(Encode(GetParam(), std::string(100000, 'a')).bytes.size(), 4000u);
}

TEST_P(Encoder, RefusesToGrowTheData) {
    try {
        Encode(GetParam(), RandomBytes(20000, 10));
        FAIL() << "grew without complaint";
    } catch (const EUnableToCompress& e) {
        EXPECT_EQ(e.Message(), "Could not compress data");
    }
}

TEST_P(Encoder, ScramblesItsOutputUnderAKey) {
    const std::string text = TextBytes(30000, 11);
    const std::uint32_t key = ScrambleKey("secret");
    const TCoded plain = Encode(GetParam(), text);
    const TCoded scrambled = Encode(GetParam(), text, key);
    ASSERT_EQ(plain.bytes.size(), scrambled.bytes.size());
    EXPECT_NE(plain.bytes, scrambled.bytes);
    EXPECT_EQ(Decode(GetParam(), scrambled.bytes, 30000, key, true).bytes, text);
}

TEST_P(Encoder, KeepsItsTablesFromOneFileToTheNext) {
    // Many small files in a row, as an add of a source tree codes them: tables of a few
    // hundred KiB made for each went back to the system and were faulted in again every
    // time, which cost several times the coding itself.
    const std::string text = TextBytes(3000, 12);
    const TCoded first = Encode(GetParam(), text);
    gLargeAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Encode(GetParam(), text).bytes == first.bytes);
    gCounting = false;
    EXPECT_EQ(gLargeAllocations, 0);

    // A coding started from another's progress event gets tables of its own.
    const std::string outer = TextBytes(40000, 13);
    TMemoryStream in(outer), out;
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    run.method = GetParam();
    run.inputLimit = static_cast<std::int64_t>(outer.size());
    TCoded inner;
    run.onProgress = [&](int&) {
        if (inner.bytes.empty()) inner = Encode(GetParam(), text);
    };
    LZHEncode(run);
    EXPECT_TRUE(inner.bytes == first.bytes);
    EXPECT_TRUE(out.AsString() == Encode(GetParam(), outer).bytes);
}

INSTANTIATE_TEST_SUITE_P(Methods, Encoder, ::testing::Values(TLZHMethod::lh1, TLZHMethod::lh5),
                         [](const auto& info) { return info.param == TLZHMethod::lh1 ? "lh1" : "lh5"; });

} // namespace
} // namespace qv
