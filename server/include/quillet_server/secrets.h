#pragma once
// The server's long-term secrets: the OPAQUE setup (OPRF seed and the
// server's key pair) and the HS256 key that signs access tokens.
//
// They live in one owner-only (0600) file, "server.key", in the data folder,
// generated on first start. Losing the file invalidates every account (the
// OPAQUE records depend on it) and every issued token; keep it with the
// database when backing up.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "orvane/opaque/server.h"
#include "orvane/opaque/types.h"

namespace quillet::server {

inline constexpr std::size_t kJwtKeySize = 32;
using JwtKey = orvane::opaque::SecretBytes<kJwtKeySize>;

struct ServerSecrets {
  orvane::opaque::ServerSetup opaque;
  JwtKey jwt_key;
};

// The name of the secrets file inside the data folder.
inline constexpr const char* kSecretsFileName = "server.key";

// Reads "server.key" from `data_dir`, or creates it with fresh random secrets
// when it does not exist. Refuses a file that other users may read, a file of
// the wrong size or format, and a file that cannot be read or written. The
// error text never contains key material.
std::expected<ServerSecrets, std::string> load_or_create_secrets(
    const std::filesystem::path& data_dir);

}  // namespace quillet::server
