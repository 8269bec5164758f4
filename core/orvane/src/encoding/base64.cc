#include "orvane/encoding/base64.h"

#include <sodium.h>

#include "orvane/platform/sodium.h"

namespace orvane::encoding {

namespace {

std::string encode(std::span<const std::uint8_t> bytes, int variant) {
  platform::ensure_sodium();
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(text.size() - 1);  // the encoded length counts the terminating NUL
  return text;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text, int variant) {
  platform::ensure_sodium();
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No ignore set and no end pointer: any character that is not part of a
  // complete, canonical encoding makes the call fail.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, variant) != 0) {
    return std::unexpected(std::string("invalid Base64 input"));
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_ORIGINAL);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}  // namespace orvane::encoding
