// Throughput of the member coder on 36 MiB of mixed text and binary data.
#include "LZHBenchData.h"

#include "archive/LZH.h"
#include "base/Streams.h"

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

// 37748736 bytes. This is both the encoder's input limit and the original size the decoder must
// reproduce.
constexpr std::size_t kSize = 36u << 20;

// Counts what is written and keeps nothing.
class TNullStream : public TStream {
public:
    // Read returns nothing and Seek always reports 0, so this stream works only as an output.
    // Write reports every byte as taken, so the coder never sees a short write.
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override { return count; }
    std::int64_t Seek(std::int64_t, SeekOrigin) override { return 0; }
    void SetSize(std::int64_t) override {}
};

const std::string& Data() {
    // Generated on the first call and then shared by all four benchmarks.
    static const std::string data = bench::MixedData(kSize);
    return data;
}

// Packs the data into memory once, before timing starts, so Decode measures decoding only. The
// method given here must match the one the decoder uses.
std::string EncodeOnce(TLZHMethod method) {
    TMemoryStream in(Data()), out;
    TLZHRun run;
    run.input = &in;
    run.output = &out;
    run.method = method;
    run.inputLimit = static_cast<std::int64_t>(kSize);
    LZHEncode(run);
    return out.AsString();
}

void Decode(benchmark::State& state, TLZHMethod method) {
    const std::string packed = EncodeOnce(method);
    for (auto _ : state) {
        // A new input stream each iteration starts reading from the beginning of the packed data.
        TMemoryStream in(packed);
        TNullStream out;
        TLZHRun run;
        run.input = &in;
        run.output = &out;
        run.method = method;
        // originalSize is how much the decoder must produce; inputLimit is how much packed input
        // it may read.
        run.originalSize = static_cast<std::int64_t>(kSize);
        run.inputLimit = static_cast<std::int64_t>(packed.size());
        benchmark::DoNotOptimize(LZHDecode(run));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    // Packed size over original size; for example, 9 MiB packed from 36 MiB gives 0.25.
    state.counters["ratio"] = static_cast<double>(packed.size()) / kSize;
}

void Encode(benchmark::State& state, TLZHMethod method) {
    std::int64_t packed = 0;
    for (auto _ : state) {
        TMemoryStream in(Data());
        TNullStream out;
        TLZHRun run;
        run.input = &in;
        run.output = &out;
        run.method = method;
        run.inputLimit = static_cast<std::int64_t>(kSize);
        // Only the last iteration's written count is kept for the ratio.
        packed = LZHEncode(run).written;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["ratio"] = static_cast<double>(packed) / kSize;
}

void BM_LH5Decode(benchmark::State& state) {
    Decode(state, TLZHMethod::lh5);
}
void BM_LH1Decode(benchmark::State& state) {
    Decode(state, TLZHMethod::lh1);
}
void BM_LH5Encode(benchmark::State& state) {
    Encode(state, TLZHMethod::lh5);
}
void BM_LH1Encode(benchmark::State& state) {
    Encode(state, TLZHMethod::lh1);
}

// Decoding repeats for at least 2 seconds. Encoding runs a fixed count: two passes for lh5 and one
// for lh1.
BENCHMARK(BM_LH5Decode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LH1Decode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LH5Encode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LH1Encode)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
