#include "orvane/config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace orvane::config {
namespace {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  // No $HOME: fall back to the password database, as shells do.
  if (const passwd* entry = getpwuid(getuid());
      entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path base_dir() {
#if defined(__APPLE__)
  if (auto home = home_dir()) return *home / "Library" / "Application Support";
#else
  // XDG asks for an absolute path; a relative value is to be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (auto home = home_dir()) return *home / ".local" / "share";
#endif
  return std::filesystem::path(".");
}

}  // namespace

std::filesystem::path data_dir(std::string_view app) { return base_dir() / app; }

std::filesystem::path config_dir(std::string_view app) { return data_dir(app); }

}  // namespace orvane::config
