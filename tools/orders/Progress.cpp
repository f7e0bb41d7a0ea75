/*
 * Shows how far the reading of one mailbox has got, on standard error, once it holds more than the
 * threshold of messages. On a terminal it redraws one line, at most every 200 ms. Elsewhere it
 * prints a new line each time the percentage enters a new tenth, starting with the first call
 * because lastTenth_ starts at -1. The destructor ends a redrawn line.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace qv {

namespace {

// Mailboxes smaller than this are read without a word.
constexpr std::uint64_t kProgressFrom = 2000;

} // namespace

TProgress::TProgress(std::string label) : label_(std::move(label)), tty_(::isatty(2) == 1) {}

TProgress::~TProgress() {
    if (shown_ && tty_) std::fputc('\n', stderr);
}

void TProgress::operator()(std::uint64_t messages, std::uint64_t done, std::uint64_t total) {
    if (messages <= kProgressFrom) return;
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    const auto now = std::chrono::steady_clock::now();
    if (tty_) {
        // A call with done reaching total always draws, so the final percentage shows however soon
        // it follows the last.
        if (shown_ && now - last_ < std::chrono::milliseconds(200) && done < total) return;
        std::fprintf(stderr, "\rquorvel-orders: %s: %d%% (%llu messages)", label_.c_str(), percent,
                     static_cast<unsigned long long>(messages));
    } else {
        if (percent / 10 == lastTenth_) return;
        lastTenth_ = percent / 10;
        std::fprintf(stderr, "quorvel-orders: %s: %d%% (%llu messages)\n", label_.c_str(), percent,
                     static_cast<unsigned long long>(messages));
    }
    std::fflush(stderr);
    shown_ = true;
    last_ = now;
}

} // namespace qv
