// AppConfig: the compiled-in configuration the shell starts from. Nothing of
// it is read from a file or the environment, and nothing changes at run time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window_settings.h"
#include "common/result.h"

namespace tabulane::app {

struct UrlRecord {
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;
  std::string path;  // "/" at least
};

// Parses an absolute "scheme://host[:port][/path]" URL (no user info).
Result<UrlRecord> parse_url(std::string_view text);

struct AppConfig {
  // identity
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  // build settings
  std::optional<UrlRecord> dev_url;
  std::optional<std::string> frontend_dist;
  // app settings
  std::vector<WindowSettings> windows;
  bool with_global_script_interface = false;
  // bundle settings
  std::vector<std::string> bundle_icons;
  // plugin settings: plugin name -> its JSON settings (keys sorted)
  std::map<std::string, nlohmann::json> plugins;

  // The settings of one plugin, or nullptr.
  const nlohmann::json* plugin_settings(const std::string& name) const;
};

// The build settings of the updater (set at configure time; see CMake cache
// variables TABULANE_UPDATE_ENDPOINT and TABULANE_UPDATE_PUBKEY).
std::string update_endpoint();
std::string update_pubkey();
// The one extra certificate authority file a test build trusts beside the
// system's (TABULANE_UPDATE_EXTRA_CA); empty in a user's build.
std::string update_extra_ca();

AppConfig build_app_config();

}  // namespace tabulane::app
