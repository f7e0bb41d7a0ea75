// Methods still to come.
#include "archive/LZHIO.h"

namespace qv::lzh {

void EncodeLH1(TLZHInput&, TLZHOutput&) {
    throw EUnableToCompress("Could not compress data");
}
void EncodeLH5(TLZHInput&, TLZHOutput&) {
    throw EUnableToCompress("Could not compress data");
}

} // namespace qv::lzh
