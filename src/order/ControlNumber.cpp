/*
 * Makes and checks order control numbers. NewControlNumber takes eleven characters from
 * RandomCharacters, which draws bytes through RandomBytes. It refuses any number already given out
 * in this process, keeping them in a set under a mutex. IsControlNumber checks only the shape and
 * the alphabet, not whether the number was ever issued.
 */
#include "order/ControlNumber.h"

#include "base/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/random.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Fills all count bytes or throws. getrandom(2) goes first and is retried on EINTR; whatever it
// could not supply is read from /dev/urandom into the same buffer, from offset got.
void RandomBytes(unsigned char* buf, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(buf + got, count - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Zero or an error other than EINTR ends the first source; the device then continues
            // from got.
            break;
        }
    }
    if (got == count) return;
    // Kernels without getrandom(2) still have the device.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (got < count) {
            const ssize_t n = ::read(fd, buf + got, count - got);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (!(n < 0 && errno == EINTR))
                break;
        }
        ::close(fd);
    }
    if (got != count) throw Exception("No random source for the order's control number");
}

// Eleven characters spread evenly over the alphabet: bytes past the last whole
// multiple of 36 are drawn again.
std::string RandomCharacters(std::size_t count) {
    std::string out;
    unsigned char buf[32];
    while (out.size() < count) {
        RandomBytes(buf, sizeof buf);
        for (const unsigned char b : buf) {
            // 252 is 7 × 36, so each of the 36 characters has exactly seven byte values. Using b %
            // 36 over all 256 values would give the first four characters eight each.
            if (b >= 252) continue;
            out += kAlphabet[b % 36];
            if (out.size() == count) break;
        }
    }
    return out;
}

} // namespace

std::string NewControlNumber() {
    static std::mutex m;
    // The set grows by one entry for every number issued, for the life of the process. The lock
    // covers both drawing and inserting, so two threads cannot return the same number.
    static std::set<std::string> given;
    std::lock_guard lock(m);
    for (;;) {
        const std::string c = RandomCharacters(11);
        // Eleven characters split 3-3-5 with dashes make thirteen, with the dashes at 3 and 7, the
        // shape IsControlNumber accepts.
        std::string number = c.substr(0, 3) + "-" + c.substr(3, 3) + "-" + c.substr(6, 5);
        if (given.insert(number).second) return number;
    }
}

bool IsControlNumber(std::string_view text) {
    if (text.size() != 13) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 3 || i == 7) {
            if (text[i] != '-') return false;
        } else if (kAlphabet.find(text[i]) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace qv
