#pragma once
// The server role of OPAQUE-3DH (RFC 9807) with ristretto255 and SHA-512.
//
//   ServerSetup setup = ServerSetup::generate();                 // once; keep secret
//   auto response = server_registration_response(setup, request, email);
//   ... store the client's RegistrationRecord under `email` ...
//   auto start = server_start_login(setup, record_or_null, email, ke1);
//   ... send start->ke2, keep start->state until KE3 arrives ...
//   auto session_key = server_finish_login(start->state, ke3);
//
// The credential identifier is any stable per-account byte string (Quillet
// uses the e-mail address). For an unknown identifier the server answers
// with a KE2 from a fake record, indistinguishable from a real one to anyone
// who does not know the password (RFC 9807 §10.9).

#include <string_view>

#include "orvane/opaque/error.h"
#include "orvane/opaque/messages.h"
#include "orvane/opaque/parameters.h"
#include "orvane/opaque/randomness.h"
#include "orvane/opaque/types.h"

namespace orvane::opaque {

// The server's long-term secrets. Changing either one invalidates every
// stored record.
struct ServerSetup {
  SecretBytes<kOprfSeedSize> oprf_seed;
  Scalar private_key;
  Element public_key{};

  // A fresh random seed and key pair.
  static ServerSetup generate();
  // Restores a setup from its stored secrets; derives the public key. Fails
  // for a wrong length, a non-canonical or a zero private key.
  static Result<ServerSetup> from_secrets(ByteView oprf_seed, ByteView private_key);
};

// CreateRegistrationResponse (RFC 9807 §5.2.2).
Result<RegistrationResponse> server_registration_response(const ServerSetup& setup,
                                                          const RegistrationRequest& request,
                                                          std::string_view credential_identifier);

// What the server keeps between KE2 and KE3; hold it in memory keyed by a
// login id, or store its serialization. Both members are secrets.
struct ServerLoginState {
  static constexpr std::size_t kSize = 2 * kHashSize;  // 128
  SecretBytes<kHashSize> expected_client_mac;
  SecretBytes<kHashSize> session_key;

  SecretBytes<kSize> serialize() const;
  static Result<ServerLoginState> deserialize(ByteView bytes);
};

struct ServerLoginStart {
  KE2 ke2;
  ServerLoginState state;
};

// GenerateKE2. `record` is the account's stored record, or nullptr when no
// account has this identifier: the answer then comes from
// `fake_registration_record` and the login can never finish.
Result<ServerLoginStart> server_start_login(const ServerSetup& setup,
                                            const RegistrationRecord* record,
                                            std::string_view credential_identifier, const KE1& ke1,
                                            const Parameters& parameters = {});
Result<ServerLoginStart> server_start_login(const ServerSetup& setup,
                                            const RegistrationRecord& record,
                                            std::string_view credential_identifier, const KE1& ke1,
                                            const Parameters& parameters,
                                            const ServerLoginRandomness& randomness);

// A stand-in record for an unknown identifier: a client public key and a
// masking key derived from the OPRF seed and the identifier, and a zero
// envelope. It is the same for repeated requests, as a real record would be.
RegistrationRecord fake_registration_record(const ServerSetup& setup,
                                            std::string_view credential_identifier);

// ServerFinish: the session key when the client's MAC verifies, else
// ErrorCode::kClientAuthentication ("client MAC does not verify").
Result<SecretBytes<kHashSize>> server_finish_login(const ServerLoginState& state, const KE3& ke3);

}  // namespace orvane::opaque
