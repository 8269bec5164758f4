#pragma once
// Random (version 4) UUIDs from libsodium's secure random source.

#include <string>

namespace orvane::platform {

// A new random UUID in canonical lower-case form, e.g.
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string new_uuid_v4();

}  // namespace orvane::platform
