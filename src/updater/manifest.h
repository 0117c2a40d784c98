// The update server's answer: an object with "version" (or "name"), optional
// "notes" and "pub_date", and either "platforms" (the static form: platform
// key -> {url, signature}) or a top-level "url" and "signature" (the dynamic
// form). A package may state its length under "size" (a whole number of
// bytes). Unknown fields are ignored. One or more leading "v" characters of
// the version are dropped; the rest must be a semantic version.
//
// Reading fails with a text of its own for JSON that is not such an object
// (a missing or ill-typed field, an entry of "platforms" without its url or
// signature, a version that is not a semantic version), and with the
// server-contract texts:
//   "the `url` field was not set on the updater response"
//   "the `signature` field was not set on the updater response"
//   "invalid value for `pub_date`: {}"
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/semver.h"
#include "common/result.h"

namespace tabulane::updater {

struct PackageRef {
  std::string url;
  std::string signature;  // base64 of the signature file
  // The package's length in bytes, when the answer states it ("size",
  // beside "url" and "signature"): the download takes no more than that.
  std::optional<uint64_t> size;
};

struct UpdateManifest {
  app::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // rendered back as RFC 3339
  std::optional<std::map<std::string, PackageRef>> platforms;  // static form
  std::optional<PackageRef> package;                           // dynamic form
  nlohmann::json raw;
};

Result<UpdateManifest> read_manifest(std::string_view body);

// An RFC 3339 date-time with offset ("2026-01-02T03:04:05Z", "...+08:00",
// fractional seconds allowed), rendered back in its canonical form (upper
// case "T", "Z" for a zero offset); fails with a short reason.
Result<std::string> normalise_rfc3339(std::string_view text);

// The package for this computer. With `target`, only that key; otherwise the
// candidates in order (see candidate_keys).
//   "the platform `{}` was not found in the response `platforms` object"
//   "None of the fallback platforms `{}` were found in the response `platforms` object"
Result<PackageRef> choose_package(const UpdateManifest& manifest, const std::vector<std::string>& candidates,
                                  const std::optional<std::string>& target);

// "{os}-{arch}-{kind}" (only with an installer kind) then "{os}-{arch}".
std::vector<std::string> candidate_keys(std::string_view os, std::string_view arch, std::string_view kind);

}  // namespace tabulane::updater
