#pragma once
// Base64 on libsodium, strict in both directions.
//
// Standard: alphabet with "+" and "/", "=" padding. Decoding requires the
// padding and canonical bits ("QQ==" decodes, "QQ=", "QR==" and "QQ" do not)
// and consumes the whole input; whitespace is not skipped.
// URL-safe: alphabet with "-" and "_", no padding (RFC 4648 §5).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::encoding {

// Encodes `bytes` in standard padded Base64.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes standard padded Base64; the error is "invalid Base64 input".
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// Encodes `bytes` in URL-safe Base64 without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Decodes URL-safe unpadded Base64; the error is "invalid Base64 input".
std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text);

}  // namespace orvane::encoding
