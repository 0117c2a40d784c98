#include <gtest/gtest.h>

#include "app/app_context.h"

namespace tabulane::app {
namespace {

std::string base64_decode(const std::string& in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    if (c == '=') break;
    size_t pos = chars.find(c);
    if (pos == std::string::npos) return "";
    val = (val << 6) + int(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(char((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

TEST(AppContext, IdentityWindowAndPackage) {
  AppContext ctx = build_app_context(nullptr);
  const AppConfig& c = ctx.config;
  EXPECT_EQ(c.product_name, "Tabulane");
  EXPECT_EQ(c.version, "0.1.25");
  EXPECT_EQ(c.identifier, "com.quillvane.app");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowSettings& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tabulane");
  EXPECT_EQ(w.width, 980);
  EXPECT_EQ(w.height, 820);
  EXPECT_TRUE(w.create && w.visible && w.resizable && w.decorations && w.drag_drop_enabled && w.focus);
  EXPECT_FALSE(w.maximized || w.fullscreen || w.always_on_top || w.zoom_hotkeys_enabled);
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);

  EXPECT_EQ(ctx.package.name, "Tabulane");
  EXPECT_EQ(ctx.package.version.major, 0u);
  EXPECT_EQ(ctx.package.version.minor, 1u);
  EXPECT_EQ(ctx.package.version.patch, 25u);
  EXPECT_TRUE(ctx.package.version.pre.empty());
  EXPECT_TRUE(ctx.package.version.build.empty());
  EXPECT_EQ(ctx.package.description, "Excel batch merge");
  EXPECT_EQ(ctx.package.package_name, "quillvane");
  // Three independent copies of the product name.
  EXPECT_NE(static_cast<const void*>(c.product_name->data()), static_cast<const void*>(w.title.data()));
  EXPECT_NE(static_cast<const void*>(w.title.data()), static_cast<const void*>(ctx.package.name.data()));

  ASSERT_NE(ctx.default_icon.rgba, nullptr);
  EXPECT_EQ(ctx.default_icon.size(), 4096u);

  ASSERT_TRUE(c.dev_url);
  EXPECT_EQ(c.dev_url->scheme, "http");
  EXPECT_EQ(c.dev_url->host, "127.0.0.1");
  EXPECT_EQ(c.dev_url->port, 1421);
  EXPECT_EQ(c.dev_url->path, "/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons, std::vector<std::string>{"icons/icon.ico"});
}

TEST(AppContext, UpdaterIsTheOnlyPluginSetting) {
  AppConfig c = build_app_config();
  ASSERT_EQ(c.plugins.size(), 1u);
  EXPECT_EQ(c.plugin_settings("dialog"), nullptr);
  const nlohmann::json* u = c.plugin_settings("updater");
  ASSERT_NE(u, nullptr);
  std::vector<std::string> keys;
  for (auto it = u->begin(); it != u->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  EXPECT_EQ((*u)["windows"], (nlohmann::json{{"installMode", "passive"}}));

  ASSERT_EQ((*u)["endpoints"].size(), 1u);
  auto url = parse_url((*u)["endpoints"][0].get<std::string>());
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->path, "/updates/latest.json");
  EXPECT_EQ((*u)["endpoints"][0].get<std::string>().find("{{"), std::string::npos);

  // The key is a minisign public-key file, base64: comment line, key line of
  // "Ed" + 8-byte key id + 32-byte Ed25519 key.
  std::string pubkey = (*u)["pubkey"];
  ASSERT_EQ(pubkey.size(), 152u);
  std::string file = base64_decode(pubkey);
  ASSERT_EQ(file.rfind("untrusted comment: ", 0), 0u);
  size_t nl = file.find('\n');
  std::string key_line = file.substr(nl + 1, file.find('\n', nl + 1) - nl - 1);
  std::string key = base64_decode(key_line);
  EXPECT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(SemVer, ParsesAndRefuses) {
  auto v = parse_semver("1.20.3-rc.1+b7");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "b7");
  EXPECT_EQ(to_string(*v), "1.20.3-rc.1+b7");
  for (const char* bad : {"", "1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+", "1..3", "1.2.3-a..b", "v1.2.3",
                          "0.1.26-01", "0.1.26-rc.01", "0.1.26-00"})
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
  // A leading zero is allowed where the identifier is not numeric, and in
  // build metadata.
  for (const char* good : {"0.1.26-0", "0.1.26-0a", "0.1.26-rc.0", "0.1.26-01a", "0.1.26+01", "0.1.26-1+001"})
    EXPECT_TRUE(parse_semver(good).ok()) << good;
}

TEST(ParseUrl, Forms) {
  auto u = parse_url("HTTPS://h.example:8443/a/b?q");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "h.example");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b?q");
  for (const char* bad : {"no-scheme", "://x", "http://", "http://h:99999/", "http://u@h/", "http://h:/"})
    EXPECT_FALSE(parse_url(bad).ok()) << bad;
}

}  // namespace
}  // namespace tabulane::app
