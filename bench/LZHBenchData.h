// Deterministic sample data for the coder benchmarks: text and binary records
// in alternating slices, with a little noise.
#pragma once

#include <cstddef>
#include <string>

namespace qv::bench {

std::string MixedData(std::size_t size);

} // namespace qv::bench
