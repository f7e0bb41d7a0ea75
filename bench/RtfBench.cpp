// How fast descriptions are read: a real sheet, a long formatted text and a picture-heavy one.
#include "controls/RtfReader.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Run(benchmark::State& state, const std::string& rtf) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::rtf::ReadRtf(rtf));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}

void LibreOfficeSheet(benchmark::State& state) {
    static const std::string rtf = ReadFile(QV_SOURCE_DIR "/tests/controls/data/libreoffice-sheet.rtf");
    Run(state, rtf);
}

// About 2 MB of paragraphs with formats, escapes in two code pages, Unicode and links.
void LongText(benchmark::State& state) {
    static const std::string rtf = [] {
        std::string s =
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fcharset204 Arial "
            "CYR;}}{\\colortbl;\\red192\\green0\\blue0;}\n";
        while (s.size() < 2'000'000)
            s += "\\pard\\sa120\\li360 The {\\b fastest} way to keep your {\\i notes} in order \\endash  "
                 "caf\\'e9 "
                 "\\u8364? {\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2} {\\cf1 red} {\\field{\\*\\fldinst HYPERLINK "
                 "\"http://example.com\"}{\\fldrslt site}}.\\par\n";
        return s + "}";
    }();
    Run(state, rtf);
}

// One megabyte of picture data in hex.
void Pictures(benchmark::State& state) {
    static const std::string rtf = [] {
        std::string s = "{\\rtf1 {\\pict\\pngblip\\picwgoal1000\\pichgoal1000 ";
        for (int i = 0; i < 1'000'000; ++i) {
            s += "0123456789abcdef"[i % 16];
            s += "fedcba9876543210"[i % 16];
            if (i % 64 == 63) s += '\n';
        }
        return s + "}}";
    }();
    Run(state, rtf);
}

} // namespace

BENCHMARK(LibreOfficeSheet);
BENCHMARK(LongText);
BENCHMARK(Pictures);
