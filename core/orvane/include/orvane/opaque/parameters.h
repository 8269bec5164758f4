#pragma once
// Settings that client and server must share for a login to succeed.

#include <optional>

#include "orvane/opaque/types.h"

namespace orvane::opaque {

struct Parameters {
  // Bound into the 3DH transcript. Quillet uses the empty context; the RFC
  // 9807 test vectors use "OPAQUE-POC".
  Bytes context;
  // When unset, each identity is that party's public key (RFC 9807 §4).
  std::optional<Bytes> client_identity;
  std::optional<Bytes> server_identity;
};

}  // namespace orvane::opaque
