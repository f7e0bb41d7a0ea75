// Progress of one mailbox on standard error, for mailboxes of more than a
// couple of thousand messages: a line that rewrites itself on a terminal, a
// line every tenth otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qv {

class TProgress {
public:
    explicit TProgress(std::string label);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void operator()(std::uint64_t messages, std::uint64_t done, std::uint64_t total);

private:
    std::string label_;
    bool tty_;
    bool shown_ = false;
    int lastTenth_ = -1;
    std::chrono::steady_clock::time_point last_;
};

} // namespace qv
