/*
 * Converts the OPAQUE protocol messages to and from fixed-length byte strings. Each serialize
 * concatenates the fields in a set order through Writer. Each deserialize first requires exactly
 * kSize bytes, then reads the fields back in the same order through Reader. Group-element fields
 * are validated with decode_element, while nonces, keys and MACs are copied as they are. Reader
 * does no bounds checking of its own and relies on that earlier length check.
 */
#include "orvane/opaque/messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "orvane/opaque/primitives.h"

namespace orvane::opaque {

namespace {

// Reads fixed-size fields in order from a buffer whose length was checked.
class Reader {
 public:
  explicit Reader(ByteView bytes) : rest_(bytes) {}

  // Copies the next N bytes and advances. The caller's exact-length check is the only thing
  // keeping this inside the buffer.
  template <std::size_t N>
  void copy(std::array<std::uint8_t, N>& out) {
    std::copy_n(rest_.begin(), N, out.begin());
    rest_ = rest_.subspan(N);
  }

  // Copies an element after checking it; `what` names it in the error.
  Result<void> element(Element& out, std::string_view message, std::string_view what) {
    // Advances past the element even when decoding fails; every caller returns as soon as that
    // error comes back.
    auto element = decode_element(rest_.first(kElementSize));
    rest_ = rest_.subspan(kElementSize);
    if (!element) {
      // Keeps the decoder's error code and prefixes its message, so a zero client key share in KE1
      // reads "invalid KE1 client key share: group element is the identity".
      return std::unexpected(
          Error(element.error().code(),
                fmt::format("invalid {} {}: {}", message, what, element.error().message())));
    }
    out = *element;
    return {};
  }

 private:
  ByteView rest_;
};

// Rejects long input as well as short, so trailing bytes are an error rather than being ignored.
Result<void> check_length(std::string_view message, ByteView bytes, std::size_t expected) {
  if (bytes.size() != expected) {
    return std::unexpected(
        Error(ErrorCode::kInvalidLength, fmt::format("invalid {} length: expected {} bytes, got {}",
                                                     message, expected, bytes.size())));
  }
  return {};
}

// Collects fields into a vector reserved to the message size. put returns the Writer itself, so
// fields chain in wire order.
class Writer {
 public:
  explicit Writer(std::size_t size) { bytes_.reserve(size); }
  template <std::size_t N>
  Writer& put(const std::array<std::uint8_t, N>& field) {
    bytes_.insert(bytes_.end(), field.begin(), field.end());
    return *this;
  }
  // Moves the buffer out, leaving the Writer empty; each Writer here is a temporary used only
  // once.
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

}  // namespace

Bytes RegistrationRequest::serialize() const { return Writer(kSize).put(blinded_message).take(); }

Result<RegistrationRequest> RegistrationRequest::deserialize(ByteView bytes) {
  constexpr std::string_view kName = "registration request";
  if (auto ok = check_length(kName, bytes, kSize); !ok) return std::unexpected(ok.error());
  RegistrationRequest request;
  Reader reader(bytes);
  if (auto ok = reader.element(request.blinded_message, kName, "blinded element"); !ok) {
    return std::unexpected(ok.error());
  }
  return request;
}

Bytes RegistrationResponse::serialize() const {
  return Writer(kSize).put(evaluated_message).put(server_public_key).take();
}

Result<RegistrationResponse> RegistrationResponse::deserialize(ByteView bytes) {
  constexpr std::string_view kName = "registration response";
  if (auto ok = check_length(kName, bytes, kSize); !ok) return std::unexpected(ok.error());
  RegistrationResponse response;
  Reader reader(bytes);
  if (auto ok = reader.element(response.evaluated_message, kName, "evaluated element"); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok = reader.element(response.server_public_key, kName, "server public key"); !ok) {
    return std::unexpected(ok.error());
  }
  return response;
}

// Fields are written in the order deserialize reads them. Only client_public_key is validated on
// read, because the masking key, nonce and tag are arbitrary bytes.
Bytes RegistrationRecord::serialize() const {
  return Writer(kSize)
      .put(client_public_key)
      .put(masking_key)
      .put(envelope.nonce)
      .put(envelope.auth_tag)
      .take();
}

Result<RegistrationRecord> RegistrationRecord::deserialize(ByteView bytes) {
  constexpr std::string_view kName = "registration record";
  if (auto ok = check_length(kName, bytes, kSize); !ok) return std::unexpected(ok.error());
  RegistrationRecord record;
  Reader reader(bytes);
  if (auto ok = reader.element(record.client_public_key, kName, "client public key"); !ok) {
    return std::unexpected(ok.error());
  }
  reader.copy(record.masking_key);
  reader.copy(record.envelope.nonce);
  reader.copy(record.envelope.auth_tag);
  return record;
}

Bytes KE1::serialize() const {
  return Writer(kSize).put(blinded_message).put(client_nonce).put(client_public_keyshare).take();
}

// The client nonce sits between the two elements, and both elements are validated.
Result<KE1> KE1::deserialize(ByteView bytes) {
  constexpr std::string_view kName = "KE1";
  if (auto ok = check_length(kName, bytes, kSize); !ok) return std::unexpected(ok.error());
  KE1 ke1;
  Reader reader(bytes);
  if (auto ok = reader.element(ke1.blinded_message, kName, "blinded element"); !ok) {
    return std::unexpected(ok.error());
  }
  reader.copy(ke1.client_nonce);
  if (auto ok = reader.element(ke1.client_public_keyshare, kName, "client key share"); !ok) {
    return std::unexpected(ok.error());
  }
  return ke1;
}

// Order on the wire: evaluated element, masking nonce, masked response, server nonce, server key
// share, server MAC.
Bytes KE2::serialize() const {
  return Writer(kSize)
      .put(evaluated_message)
      .put(masking_nonce)
      .put(masked_response)
      .put(server_nonce)
      .put(server_public_keyshare)
      .put(server_mac)
      .take();
}

Result<KE2> KE2::deserialize(ByteView bytes) {
  constexpr std::string_view kName = "KE2";
  if (auto ok = check_length(kName, bytes, kSize); !ok) return std::unexpected(ok.error());
  KE2 ke2;
  Reader reader(bytes);
  if (auto ok = reader.element(ke2.evaluated_message, kName, "evaluated element"); !ok) {
    return std::unexpected(ok.error());
  }
  reader.copy(ke2.masking_nonce);
  reader.copy(ke2.masked_response);
  reader.copy(ke2.server_nonce);
  if (auto ok = reader.element(ke2.server_public_keyshare, kName, "server key share"); !ok) {
    return std::unexpected(ok.error());
  }
  reader.copy(ke2.server_mac);
  return ke2;
}

// Concatenates the evaluated element, masking nonce and masked response, the part of KE2 that the
// transcript preamble takes whole. The server nonce and key share are appended there separately,
// and the MAC is left out.
std::array<std::uint8_t, KE2::kCredentialResponseSize> KE2::credential_response() const {
  std::array<std::uint8_t, kCredentialResponseSize> out{};
  auto it = std::copy(evaluated_message.begin(), evaluated_message.end(), out.begin());
  it = std::copy(masking_nonce.begin(), masking_nonce.end(), it);
  std::copy(masked_response.begin(), masked_response.end(), it);
  return out;
}

Bytes KE3::serialize() const { return Writer(kSize).put(client_mac).take(); }

// KE3 holds only a MAC, so after the length check there is nothing to validate.
Result<KE3> KE3::deserialize(ByteView bytes) {
  if (auto ok = check_length("KE3", bytes, kSize); !ok) return std::unexpected(ok.error());
  KE3 ke3;
  Reader(bytes).copy(ke3.client_mac);
  return ke3;
}

}  // namespace orvane::opaque
