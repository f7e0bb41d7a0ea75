// Methods still to come.
#include "archive/LZHIO.h"

namespace qv::lzh {

// Every call throws. A caller asking to decode LH1 or LH5 gets an unrecognized compression method,
// and one asking to encode gets "Could not compress data". Nothing is read from the input or
// written to the output.
void DecodeLH1(TLZHInput&, TLZHOutput&, std::int64_t) {
    throw ECompLHAUnrecognizedCompressionMethod("Unrecognized compression method");
}
void DecodeLH5(TLZHInput&, TLZHOutput&, std::int64_t) {
    throw ECompLHAUnrecognizedCompressionMethod("Unrecognized compression method");
}
void EncodeLH1(TLZHInput&, TLZHOutput&) {
    throw EUnableToCompress("Could not compress data");
}
void EncodeLH5(TLZHInput&, TLZHOutput&) {
    throw EUnableToCompress("Could not compress data");
}

} // namespace qv::lzh
