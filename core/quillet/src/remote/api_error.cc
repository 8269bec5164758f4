/*
 * Renders an ApiError as one line by visiting its variant, giving each kind its own label. Api
 * errors also show the status in parentheses.
 */
#include "quillet/remote/api_error.h"

#include <fmt/format.h>

namespace quillet::remote {

std::string ApiError::to_string() const {
  struct Display {
    std::string operator()(const Http& e) const { return fmt::format("HTTP error: {}", e.message); }
    std::string operator()(const Api& e) const {
      return fmt::format("API error ({}): {}", e.status, e.message);
    }
    std::string operator()(const Json& e) const {
      return fmt::format("JSON parse error: {}", e.message);
    }
  };
  return std::visit(Display{}, kind);
}

}  // namespace quillet::remote
