#include "app/app_config.h"

#include <charconv>
#include <stdexcept>

#include "common/ascii.h"

#ifndef TABULANE_UPDATE_ENDPOINT
#error "TABULANE_UPDATE_ENDPOINT is a build setting (src/app/build_settings.cmake)"
#endif

namespace tabulane::app {

Result<UrlRecord> parse_url(std::string_view text) {
  UrlRecord u;
  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail("relative URL without a base");
  u.scheme = std::string(text.substr(0, sep));
  for (char& c : u.scheme) {
    c = common::ascii_lower(c);
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return fail("invalid scheme");
  }
  std::string_view rest = text.substr(sep + 3);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return fail("user info is not supported");
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    uint16_t p = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size())
      return fail("invalid port number");
    u.port = p;
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return fail("empty host");
  u.host = std::string(authority);
  return u;
}

const nlohmann::json* AppConfig::plugin_settings(const std::string& name) const {
  auto it = plugins.find(name);
  return it == plugins.end() ? nullptr : &it->second;
}

std::string update_endpoint() { return TABULANE_UPDATE_ENDPOINT; }
std::string update_pubkey() { return TABULANE_UPDATE_PUBKEY; }
std::string update_extra_ca() { return TABULANE_UPDATE_EXTRA_CA; }

AppConfig build_app_config() {
  AppConfig c;
  c.product_name = "Tabulane";
  c.version = "0.1.25";
  c.identifier = "com.quillvane.app";
  c.windows.push_back(main_window_settings());
  auto dev = parse_url("http://127.0.0.1:1421/");
  if (!dev.ok()) throw std::runtime_error("development URL: " + dev.error());
  c.dev_url = std::move(dev).value();
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/icon.ico"};
  c.plugins["updater"] = nlohmann::json{
      {"endpoints", nlohmann::json::array({update_endpoint()})},
      {"pubkey", update_pubkey()},
      {"windows", {{"installMode", "passive"}}},
  };
  return c;
}

}  // namespace tabulane::app
