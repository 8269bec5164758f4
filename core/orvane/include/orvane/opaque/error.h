#pragma once
// Errors of the OPAQUE code. Every failure is a value; nothing here throws on
// bad input. The message is short, lower-case and meant to follow a prefix
// such as "OPAQUE finish: ", e.g. "server MAC does not verify".

#include <expected>
#include <string>
#include <utility>

namespace orvane::opaque {

enum class ErrorCode {
  kInvalidLength,         // a message or key of the wrong size
  kInvalidElement,        // not a canonical ristretto255 encoding, or the identity
  kInvalidScalar,         // not a canonical scalar, or zero
  kInvalidInput,          // input that no step can use (e.g. an identity over 65535 bytes)
  kEnvelopeRecovery,      // wrong password, or a tampered credential response
  kServerAuthentication,  // the server's MAC in KE2 does not verify
  kClientAuthentication,  // the client's MAC in KE3 does not verify
  kDeriveKeyPair,         // DeriveKeyPair found no non-zero scalar (RFC 9497 §3.2.1)
};

class Error {
 public:
  Error(ErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}

  ErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::string& to_string() const { return message_; }

 private:
  ErrorCode code_;
  std::string message_;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace orvane::opaque
