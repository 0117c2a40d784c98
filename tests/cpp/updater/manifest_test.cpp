// The update answer, the version rule and the choice of package.
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace tabulane::updater {
namespace {

const char* kEntry = R"({"url": "https://u.example/p", "signature": "c2ln"})";

std::string static_answer(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version + R"(", "platforms": {)" + platforms + "}}";
}

TEST(Manifest, VersionRuleAgainstTheCurrentVersion) {
  const auto current = *app::parse_semver("0.1.25");
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.1.26", true},        {"v0.1.26", true},   {"vv0.1.26", true},      {"0.1.25", false},
               {"0.1.24", false},       {"0.1.26-beta", true}, {"0.1.25-rc.1", false}, {"0.2.0", true},
               {"0.1.25+build.7", true}, {"1.0.0-alpha.10", true}};
  for (const auto& c : cases) {
    auto m = read_manifest(static_answer(c.version, std::string(R"("linux-x86_64": )") + kEntry));
    ASSERT_TRUE(m.ok()) << c.version << ": " << m.error();
    EXPECT_EQ(app::compare_semver(m->version, current) > 0, c.offered) << c.version;
  }
  auto v = read_manifest(static_answer("v0.1.26", std::string(R"("linux-x86_64": )") + kEntry));
  EXPECT_EQ(app::to_string(v->version), "0.1.26");
}

TEST(Manifest, PreReleaseOrderFollowsSemanticVersioning) {
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+b"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(app::compare_semver(*app::parse_semver(ordered[i]), *app::parse_semver(ordered[i + 1])), 0)
        << ordered[i] << " < " << ordered[i + 1];
}

TEST(Manifest, BothFormsAndTheirFaults) {
  auto named = read_manifest(R"({"name": "0.1.26", "url": "https://u/p", "signature": "s", "notes": "n",
                                 "pub_date": "2026-01-02T03:04:05+00:00", "extra": 1})");
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(app::to_string(named->version), "0.1.26");
  EXPECT_EQ(named->package->url, "https://u/p");
  EXPECT_EQ(*named->pub_date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(*named->notes, "n");

  struct Case {
    const char* name;
    std::string body;
    std::string error;  // the whole text, or its start when it ends in "*"
  } cases[] = {
      {"dynamic without url", R"({"version": "1.0.0", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {"dynamic without signature", R"({"version": "1.0.0", "url": "https://u/p"})",
       "the `signature` field was not set on the updater response"},
      {"entry of another platform without signature",
       static_answer("1.0.0", std::string(R"("linux-x86_64": )") + kEntry + R"(, "windows-x86_64": {"url": "https://u"})"),
       "missing field `signature` in entry `windows-x86_64` of `platforms`"},
      {"no version", R"({"url": "https://u/p", "signature": "s"})", "missing field `version`"},
      {"not semver", R"({"version": "1.0", "url": "https://u/p", "signature": "s"})", "invalid version `1.0`: *"},
      {"bad date", R"({"version": "1.0.0", "url": "u", "signature": "s", "pub_date": "2026-13-01T00:00:00Z"})",
       "invalid value for `pub_date`: *"},
      {"pre-release with a leading zero", R"({"version": "0.1.26-01", "url": "https://u/p", "signature": "s"})",
       "invalid version `0.1.26-01`: *"},
      {"size not a whole number", R"({"version": "1.0.0", "url": "https://u/p", "signature": "s", "size": -1})",
       "invalid type for field `size`: *"},
      {"entry size a text",
       static_answer("1.0.0", R"("linux-x86_64": {"url": "https://u", "signature": "s", "size": "9"})"),
       "invalid type for field `size` in entry `linux-x86_64` of `platforms`: *"},
      {"not JSON", "<html>", "*"},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(c.body);
    ASSERT_FALSE(r.ok()) << c.name;
    if (c.error.back() == '*')
      EXPECT_EQ(r.error().substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << c.name << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Manifest, PackageByPlatformKey) {
  const auto keys = candidate_keys("linux", "x86_64", "appimage");
  ASSERT_EQ(keys, (std::vector<std::string>{"linux-x86_64-appimage", "linux-x86_64"}));
  auto entry = [](const char* key, const char* url) {
    return std::string("\"") + key + R"(": {"url": ")" + url + R"(", "signature": "s"})";
  };
  auto both = read_manifest(static_answer("1.0.0", entry("linux-x86_64", "plain") + "," + entry("linux-x86_64-appimage", "kind")));
  EXPECT_EQ(choose_package(*both, keys, std::nullopt)->url, "kind");
  auto plain = read_manifest(static_answer("1.0.0", entry("linux-x86_64", "plain")));
  EXPECT_EQ(choose_package(*plain, keys, std::nullopt)->url, "plain");
  EXPECT_EQ(choose_package(*plain, candidate_keys("linux", "x86_64", ""), std::nullopt)->url, "plain");

  auto other = read_manifest(static_answer("0.1.25", entry("windows-x86_64", "win")));
  auto none = choose_package(*other, keys, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(),
            "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
            "response `platforms` object");
  auto targeted = choose_package(*plain, keys, std::string("darwin-aarch64"));
  ASSERT_FALSE(targeted.ok());
  EXPECT_EQ(targeted.error(), "the platform `darwin-aarch64` was not found in the response `platforms` object");
}

TEST(Manifest, Rfc3339DatesAreCheckedAndRenderedBack) {
  EXPECT_EQ(*normalise_rfc3339("2026-02-28t23:59:60.5+08:00"), "2026-02-28T23:59:60.5+08:00");
  EXPECT_EQ(*normalise_rfc3339("2024-02-29T00:00:00-00:00"), "2024-02-29T00:00:00Z");
  for (const char* bad : {"2026-02-29T00:00:00Z", "2026-01-01T00:00:00", "2026-01-01", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:00+0800", "2026-01-01T00:00:00Zjunk"})
    EXPECT_FALSE(normalise_rfc3339(bad).ok()) << bad;
}

}  // namespace
}  // namespace tabulane::updater
