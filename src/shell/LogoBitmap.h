// Whether a Windows bitmap file holds every pixel its header promises. The toolkit's
// reader shows a bitmap cut short as far as it goes and leaves the rest of the picture
// as the memory it was given held, so a damaged logo would show the program's heap.
#pragma once

#include <string_view>

namespace qv {

// False for a bitmap ("BM") whose pixel data ends early: uncompressed rows short of the
// last one's pixels (its padding may be missing), or run-length codes that stop before
// the end-of-bitmap code and the last row. True for anything else, which the picture
// reader judges itself.
bool BitmapDataComplete(std::string_view file);

} // namespace qv
