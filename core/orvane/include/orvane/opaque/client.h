#pragma once
// The client role of OPAQUE-3DH (RFC 9807) with ristretto255 and SHA-512.
//
// Registration:
//   auto reg = ClientRegistration::start(password);          // send reg->request()
//   auto done = reg->finish(password, response);             // upload done->record
// Login:
//   auto login = ClientLogin::start(password);               // send login->ke1()
//   auto done = login->finish(password, ke2);                // send done->ke3
//
// The state objects hold the OPRF blind and the ephemeral key share, wiped
// when they are destroyed; keep them only between the two steps. The password
// is not stored: pass the same one to start and finish.

#include <string_view>

#include "orvane/opaque/error.h"
#include "orvane/opaque/messages.h"
#include "orvane/opaque/parameters.h"
#include "orvane/opaque/randomness.h"
#include "orvane/opaque/types.h"

namespace orvane::opaque {

struct ClientRegistrationResult {
  RegistrationRecord record;          // upload to the server
  SecretBytes<kHashSize> export_key;  // application key known only to the client
};

class ClientRegistration {
 public:
  // CreateRegistrationRequest with a fresh random blind.
  static Result<ClientRegistration> start(std::string_view password);
  static Result<ClientRegistration> start(std::string_view password,
                                          const RegistrationRandomness& randomness);

  const RegistrationRequest& request() const { return request_; }

  // FinalizeRegistrationRequest: seals the envelope with a fresh nonce. Fails
  // only on malformed input (e.g. an evaluated element that cannot be unblinded).
  Result<ClientRegistrationResult> finish(std::string_view password,
                                          const RegistrationResponse& response,
                                          const Parameters& parameters = {}) const;
  Result<ClientRegistrationResult> finish(std::string_view password,
                                          const RegistrationResponse& response,
                                          const Parameters& parameters,
                                          const EnvelopeRandomness& randomness) const;

 private:
  ClientRegistration(Scalar blind, RegistrationRequest request)
      : blind_(std::move(blind)), request_(request) {}

  Scalar blind_;
  RegistrationRequest request_;
};

struct ClientLoginResult {
  KE3 ke3;                             // send to the server
  SecretBytes<kHashSize> session_key;  // equals the server's on success
  SecretBytes<kHashSize> export_key;   // equals the one from registration
};

class ClientLogin {
 public:
  // GenerateKE1 with a fresh blind, nonce and key share.
  static Result<ClientLogin> start(std::string_view password);
  static Result<ClientLogin> start(std::string_view password,
                                   const ClientLoginRandomness& randomness);

  const KE1& ke1() const { return ke1_; }

  // GenerateKE3: opens the envelope and checks the server's MAC. A wrong
  // password gives ErrorCode::kEnvelopeRecovery ("envelope could not be
  // opened"); a forged KE2 gives that or kServerAuthentication ("server MAC
  // does not verify"). No KE3 is produced on failure.
  Result<ClientLoginResult> finish(std::string_view password, const KE2& ke2,
                                   const Parameters& parameters = {}) const;

 private:
  ClientLogin(Scalar blind, Scalar keyshare_secret, KE1 ke1)
      : blind_(std::move(blind)), keyshare_secret_(std::move(keyshare_secret)), ke1_(ke1) {}

  Scalar blind_;
  Scalar keyshare_secret_;
  KE1 ke1_;
};

}  // namespace orvane::opaque
