/*
 * Loads the Blowfish tables and mixes a key into them, or wipes the whole schedule.
 */
#include "shell/BlowfishCore.h"

#include <cstring>
#include <string.h>

namespace qv::detail {

namespace {
#include "shell/BlowfishTables.inc"
} // namespace

void BlowfishKeySchedule::Expand(std::string_view key) {
    std::memcpy(P, kInitialP, sizeof P);
    std::memcpy(S, kInitialS, sizeof S);
    std::size_t k = 0;
    for (auto& p : P) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | static_cast<std::uint8_t>(key[k]);
            // The key is read cyclically: a 3-byte key "abc" gives P[0] the word a,b,c,a and P[1]
            // the word b,c,a,b.
            k = (k + 1) % key.size();
        }
        p ^= word;
    }
    // l and r carry on from one encipherment to the next, so each new entry depends on all the
    // entries filled before it.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encipher(l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (auto& box : S)
        for (int i = 0; i < 256; i += 2) {
            Encipher(l, r);
            box[i] = l;
            box[i + 1] = r;
        }
}

void BlowfishKeySchedule::Wipe() {
    explicit_bzero(this, sizeof *this);
}

} // namespace qv::detail
