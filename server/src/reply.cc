/*
 * Builds HTTP replies as a status plus JSON text, with errors sent as the single-key object
 * {"error": message}.
 */
#include "quillet_server/reply.h"

namespace quillet::server {

Reply error_reply(int status, std::string_view message) {
  return Reply{status, nlohmann::json{{"error", message}}.dump()};
}

Reply json_reply(int status, const nlohmann::ordered_json& body) {
  return Reply{status, body.dump()};
}

Reply internal_error() { return error_reply(500, "Internal server error"); }

}  // namespace quillet::server
