#pragma once
// Loading the RFC test-vector files and hex helpers for the OPAQUE tests.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "orvane/opaque/types.h"

namespace orvane::opaque::testing {

// Parses tests/data/vectors/<file_name>; fails the calling test when it is missing.
nlohmann::json load_vectors(std::string_view file_name);

Bytes from_hex(std::string_view hex);
std::string to_hex(ByteView bytes);

// A fixed-size value from hex; the length must match.
template <typename T>
T fixed_from_hex(std::string_view hex) {
  T out{};
  const Bytes bytes = from_hex(hex);
  if (bytes.size() == out.size()) std::copy(bytes.begin(), bytes.end(), out.data());
  return out;
}

}  // namespace orvane::opaque::testing
