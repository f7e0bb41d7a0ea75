// Deciphering speed of the full archive: DecryptBlock in CBC, and DecipherBuffer
// as the payload reader calls it, over 8 KiB chunks.
#include "shell/Blowfish.h"
#include "shell/Infile.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Fixed seed, so every run and both cipher benchmarks see the same 8192 bytes, a whole number of
// 8-byte blocks.
std::vector<std::uint8_t> Chunk() {
    std::vector<std::uint8_t> data(8192);
    std::mt19937 gen(1);
    for (auto& b : data) b = static_cast<std::uint8_t>(gen());
    return data;
}

void BM_DecryptBlockCbc8K(benchmark::State& state) {
    qv::TBlowfish bf;
    qv::SetupCipher(bf, "Kestrune-Tidewatch-2026");
    auto data = Chunk();
    for (auto _ : state) {
        // Each block is deciphered in place, so every iteration after the first works on the
        // previous iteration's output rather than on the original chunk.
        for (std::size_t i = 0; i < data.size(); i += 8) bf.DecryptBlock(&data[i], &data[i]);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192);
}
BENCHMARK(BM_DecryptBlockCbc8K);

void BM_DecipherBuffer8K(benchmark::State& state) {
    qv::TBlowfish bf;
    qv::SetupCipher(bf, "Kestrune-Tidewatch-2026");
    // DecipherBuffer needs a TInfile with a cipher attached through SetBlowfish; here the path is
    // /dev/null and the chunk is passed straight from memory.
    qv::TInfile in{qv::TPath("/dev/null")};
    in.SetBlowfish(&bf);
    auto data = Chunk();
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.DecipherBuffer(data.data(), data.size(), false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8192);
}
BENCHMARK(BM_DecipherBuffer8K);

void BM_InitKey(benchmark::State& state) {
    qv::TBlowfish bf;
    // Times key setup alone; no bytes are counted, so only the time per call is reported.
    for (auto _ : state) benchmark::DoNotOptimize(bf.InitKey("Kestrune-Tidewatch-2026"));
}
BENCHMARK(BM_InitKey);

} // namespace
