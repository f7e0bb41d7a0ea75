// Decoding and encoding a 10 MiB multipart message in memory: a text body, a
// base64 binary attachment and a quoted-printable text attachment.
#include "mail/msmsg.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The attachments are 6 MiB of fixed-seed random bytes and about 1.5 MiB of one repeated text
// line; with the body they come to the roughly 10 MiB the benchmarks are named for.
std::unique_ptr<qv::TmsMessage> BigMessage() {
    auto m = std::make_unique<qv::TmsMessage>();
    m->Sender() = qv::TmsMailAddress("a@example.com", "Sender");
    m->Recipients().AddAddress("b@example.com", "Receiver");
    m->SetSubject("Ten mebibytes");
    for (int i = 0; i < 100; ++i) m->Body().Add("Body line number " + std::to_string(i));
    std::mt19937 rng(1);
    std::string binary(6 << 20, '\0');
    for (char& c : binary) c = static_cast<char>(rng());
    std::string text;
    // Appends until the text reaches 1572864 bytes, so the last copy may run past that.
    while (text.size() < (1 << 20) + (1 << 19))
        text += "A line of readable text with an = sign and caf\xE9.\r\n";
    // The pairs hold pointers, so the large strings are not copied into the list.
    for (const auto& [name, bytes] : {std::pair{"data.bin", &binary}, std::pair{"notes.txt", &text}}) {
        auto item = std::make_unique<qv::TmsAttItem>();
        item->SetFileName(name);
        item->Data().WriteString(*bytes);
        m->Attachments().Add(std::move(item));
    }
    return m;
}

const std::string& BigMessageText() {
    // Encoded once in the Text form and reused by every iteration, so building and encoding stay
    // outside the decode timing.
    static const std::string text = [] {
        qv::TMemoryStream out;
        BigMessage()->EncodeToStream(out, qv::TEncodeForm::Text);
        return out.AsString();
    }();
    return text;
}

void BM_DecodeMultipart10MiB(benchmark::State& state) {
    const std::string& text = BigMessageText();
    for (auto _ : state) {
        // A new stream and a new message each iteration, so decoding always starts from the
        // beginning into an empty message.
        qv::TMemoryStream in(text);
        qv::TmsMessage m;
        m.DecodeFromStream(in);
        // Reading the attachment count keeps the decoded message in use.
        benchmark::DoNotOptimize(m.Attachments().Count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    // Reports the size of the encoded message being decoded, in MiB.
    state.counters["message_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_DecodeMultipart10MiB)->Unit(benchmark::kMillisecond);

void BM_EncodeMultipart10MiB(benchmark::State& state) {
    auto m = BigMessage();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        qv::TMemoryStream out;
        // Uses EncodeToStream's default form, not the Text form of BigMessageText. Bytes are
        // summed over the iterations, so throughput counts the actual output.
        m->EncodeToStream(out);
        bytes += out.Size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EncodeMultipart10MiB)->Unit(benchmark::kMillisecond);

} // namespace
