// The updater: checks the maker's update server, downloads and verifies the
// package for this computer, and installs it over the installed program file.
//
// Settings: the `updater` section of the configuration record ({endpoints,
// pubkey, ...}); every endpoint must be https, or the settings are refused
// with kInsecureEndpointText when the shell starts.
//
// check: the endpoints in order, each a GET with Accept "application/json"
// unless the caller gave an Accept header; a transport failure or an
// unreadable answer is remembered and the next endpoint tried; 204 ends the
// check with no update; another 2xx answer that reads as a manifest ends the
// search; any other status moves on. Then the package for this computer is
// chosen ("{os}-{arch}-{kind}", then "{os}-{arch}") and offered when its
// version is greater than the current one (with allowDowngrades: different).
// Offered updates are kept under a resource id until the program ends.
//
// An answer is read up to kMaxManifestBytes; a longer one (by its
// Content-Length or by what arrives) is an unreadable answer.
//
// download: a GET of the package (Accept "application/octet-stream" unless
// given) sending Started {contentLength}, Progress {chunkLength} per piece
// and Finished, in this order; then the bytes are checked against the
// minisign signature and kept only when they pass. The bytes go to an
// unnamed temporary file as they arrive (package_file.h), never whole into
// memory, and no more than kMaxPackageBytes (or the entry's stated size
// when less) are taken: a longer package, announced or arriving, fails the
// download. Nothing is written where the program is installed.
//
// install (Linux): the program ships as one self-contained program file.
// The verified bytes must be a program (ELF) file; they are written beside
// the installed program file, flushed, and renamed over it in one step
// (platform/file_write.h), keeping its permission bits. Success is reported
// only when the rename has happened; on any failure the installed file is
// unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/semver.h"
#include "common/result.h"
#include "net/https_client.h"
#include "updater/manifest.h"
#include "updater/package_file.h"

namespace tabulane::updater {

using net::HeaderList;

inline constexpr const char* kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr const char* kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr const char* kNoReleaseText = "Could not fetch a valid release JSON from the remote";
inline constexpr const char* kBadBinaryText = "invalid updater binary format";
inline constexpr const char* kManifestTooLargeText = "the update answer is larger than 1 MiB";
// "{}": the number of bytes allowed.
inline constexpr const char* kPackageTooLargeTemplate = "the update package is larger than {} bytes";

// An update answer is read up to this length; a longer one is unreadable.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 20;
// A package is received up to this length, or up to the length its entry
// in the answer states when that is less.
inline constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};

// Reads the `updater` section; null or absent reads as no endpoints.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json* section);

struct UpdaterSetup {
  UpdaterSettings settings;
  app::SemVer current_version;
  std::string os = "linux";
  std::string arch;            // the processor name; this build's when empty
  std::string installer_kind;  // empty: none
  std::string install_target;  // the installed program file
  std::string extra_ca_file;   // a test build's own authority; empty for users
};

struct CheckOptions {
  net::HeaderList headers;
  std::optional<uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

struct DownloadOptions {
  std::optional<net::HeaderList> headers;  // in place of the check's
  std::optional<uint64_t> timeout_ms;
};

// One UpdateDownloadEvent: {"event": "Started", "data": {"contentLength": n|null}},
// {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
using DownloadEventSink = std::function<void(const nlohmann::ordered_json&)>;

// This build's processor name ("x86_64", "aarch64", ...).
std::string build_arch();

class Updater {
 public:
  explicit Updater(UpdaterSetup setup);

  // UpdateInfo {rid, currentVersion, version, date, body, rawJson}, or null.
  Result<nlohmann::ordered_json> check(const CheckOptions& options);
  // The resource id of the verified bytes.
  Result<uint32_t> download(uint32_t rid, const DownloadOptions& options, const DownloadEventSink& sink);
  Status install(uint32_t update_rid, uint32_t bytes_rid);
  Status download_and_install(uint32_t rid, const DownloadOptions& options, const DownloadEventSink& sink);

  const UpdaterSetup& setup() const { return setup_; }

 private:
  struct Found {
    UpdateManifest manifest;
    PackageRef package;
    CheckOptions check;
  };
  Result<Found> found(uint32_t rid);
  Result<std::shared_ptr<PackageFile>> fetch_verified(const Found& update, const DownloadOptions& options,
                                                      const DownloadEventSink& sink);
  Status install_bytes(std::string_view bytes);
  std::string user_agent() const;

  UpdaterSetup setup_;
  std::mutex mu_;
  uint32_t next_rid_ = 1;
  std::map<uint32_t, Found> updates_;
  std::map<uint32_t, std::shared_ptr<PackageFile>> bytes_;
};

// "resource id {} is invalid"
std::string invalid_rid_text(uint32_t rid);

}  // namespace tabulane::updater
