#pragma once
// Where an application keeps its per-user files.
//
// Both functions return the same folder: the platform's per-user
// application-data directory joined with the application name. On macOS that is
// "~/Library/Application Support/<app>"; elsewhere "$XDG_DATA_HOME/<app>" or
// "~/.local/share/<app>". When no home directory can be found the base is ".".
// Neither function creates anything or fails.

#include <filesystem>
#include <string_view>

namespace orvane::config {

// The configuration directory of `app`; the same folder as `data_dir(app)`.
std::filesystem::path config_dir(std::string_view app);

// The data directory of `app`.
std::filesystem::path data_dir(std::string_view app);

}  // namespace orvane::config
