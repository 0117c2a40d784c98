#include "updater/updater.h"

#include <algorithm>

#include "common/text_format.h"
#include "platform/file_write.h"
#include "updater/minisign.h"

namespace tabulane::updater {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The current version in a URL: control characters and "+" percent-encoded.
std::string encode_version(const std::string& v) {
  std::string out;
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7F || c == '+') {
      static const char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

ordered_json event(const char* name) { return ordered_json{{"event", name}}; }

}  // namespace

std::string invalid_rid_text(uint32_t rid) {
  return format_template("resource id {} is invalid", {std::to_string(rid)});
}

std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv)
  return "riscv64";
#else
  return "unknown";
#endif
}

Result<UpdaterSettings> read_updater_settings(const nlohmann::json* section) {
  UpdaterSettings s;
  if (!section || section->is_null()) return s;
  if (!section->is_object()) return fail("the updater settings must be an object");
  if (auto it = section->find("endpoints"); it != section->end() && !it->is_null()) {
    if (!it->is_array()) return fail("the updater endpoints must be a list of URLs");
    for (const auto& e : *it) {
      if (!e.is_string()) return fail("the updater endpoints must be a list of URLs");
      const std::string& url = e.get_ref<const std::string&>();
      // Compared exactly: "HTTPS://" is not admitted either.
      if (url.rfind("https://", 0) != 0) return fail(kInsecureEndpointText);
      s.endpoints.push_back(url);
    }
  }
  if (auto it = section->find("pubkey"); it != section->end() && it->is_string()) s.pubkey = it->get<std::string>();
  return s;
}

Updater::Updater(UpdaterSetup setup) : setup_(std::move(setup)) {
  if (setup_.arch.empty()) setup_.arch = build_arch();
}

std::string Updater::user_agent() const { return "tabulane-updater/" + app::to_string(setup_.current_version); }

Result<ordered_json> Updater::check(const CheckOptions& options) {
  if (setup_.settings.endpoints.empty()) return fail(kNoEndpointsText);
  HeaderList headers = options.headers;
  if (!net::has_header(headers, "Accept")) headers.emplace_back("Accept", "application/json");

  std::optional<std::string> remembered;
  std::optional<UpdateManifest> manifest;
  for (std::string url : setup_.settings.endpoints) {
    const std::string version = encode_version(app::to_string(setup_.current_version));
    const std::string os = options.target.value_or(setup_.os);
    for (auto [plain, encoded, value] :
         {std::tuple<std::string_view, std::string_view, std::string_view>{"{{current_version}}", "%7B%7Bcurrent_version%7D%7D", version},
          {"{{target}}", "%7B%7Btarget%7D%7D", os},
          {"{{arch}}", "%7B%7Barch%7D%7D", setup_.arch},
          {"{{bundle_type}}", "%7B%7Bbundle_type%7D%7D",
           setup_.installer_kind.empty() ? std::string_view("none") : std::string_view(setup_.installer_kind)}}) {
      replace_all(url, plain, value);
      replace_all(url, encoded, value);
    }
    net::HttpsRequest request;
    request.url = url;
    request.headers = headers;
    request.timeout_ms = options.timeout_ms;
    request.proxy = options.proxy;
    request.user_agent = user_agent();
    request.extra_ca_file = setup_.extra_ca_file;
    std::string body;
    bool too_large = false;
    net::HttpsReceiver receiver;
    receiver.on_head = [&](long status, std::optional<uint64_t> length) {
      if (!is_success(status) || status == 204) return false;
      too_large = length && *length > kMaxManifestBytes;
      return !too_large;
    };
    receiver.on_piece = [&](std::string_view piece) {
      too_large = body.size() + piece.size() > kMaxManifestBytes;
      if (!too_large) body.append(piece);
      return !too_large;
    };
    auto status = net::https_request(request, receiver);
    if (!status.ok()) {
      remembered = status.error();
      continue;
    }
    if (*status == 204) return ordered_json(nullptr);
    if (!is_success(*status)) continue;
    if (too_large) {
      remembered = kManifestTooLargeText;
      continue;
    }
    auto read = read_manifest(body);
    if (!read.ok()) {
      remembered = read.error();
      continue;
    }
    remembered.reset();
    manifest = std::move(read).value();
    break;
  }
  if (!manifest) return fail(remembered.value_or(kNoReleaseText));

  auto package = choose_package(*manifest, candidate_keys(setup_.os, setup_.arch, setup_.installer_kind),
                                options.target);
  if (!package.ok()) return fail(package.error());

  const int order = app::compare_semver(manifest->version, setup_.current_version);
  const bool offered = options.allow_downgrades ? order != 0 : order > 0;
  if (!offered) return ordered_json(nullptr);

  ordered_json info;
  std::lock_guard lock(mu_);
  const uint32_t rid = next_rid_++;
  info["rid"] = rid;
  info["currentVersion"] = app::to_string(setup_.current_version);
  info["version"] = app::to_string(manifest->version);
  info["date"] = manifest->pub_date ? ordered_json(*manifest->pub_date) : ordered_json(nullptr);
  info["body"] = manifest->notes ? ordered_json(*manifest->notes) : ordered_json(nullptr);
  info["rawJson"] = ordered_json::parse(manifest->raw.dump());
  updates_.emplace(rid, Found{std::move(*manifest), std::move(package).value(), options});
  return info;
}

Result<Updater::Found> Updater::found(uint32_t rid) {
  std::lock_guard lock(mu_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) return fail(invalid_rid_text(rid));
  return it->second;
}

Result<std::shared_ptr<PackageFile>> Updater::fetch_verified(const Found& update, const DownloadOptions& options,
                                                             const DownloadEventSink& sink) {
  HeaderList headers = options.headers.value_or(update.check.headers);
  if (!net::has_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");
  net::HttpsRequest request;
  request.url = update.package.url;
  request.headers = headers;
  request.timeout_ms = options.timeout_ms ? options.timeout_ms : update.check.timeout_ms;
  request.proxy = update.check.proxy;
  request.user_agent = user_agent();
  request.extra_ca_file = setup_.extra_ca_file;
  const uint64_t limit = std::min(kMaxPackageBytes, update.package.size.value_or(kMaxPackageBytes));
  RESULT_ASSIGN_OR_RETURN(std::shared_ptr<PackageFile> file, PackageFile::create());
  bool started = false;
  bool too_large = false;
  Status stored;
  net::HttpsReceiver receiver;
  receiver.on_head = [&](long status, std::optional<uint64_t> length) {
    if (!is_success(status)) return false;
    // A package announced longer than allowed is not begun.
    if (length && *length > limit) {
      too_large = true;
      return false;
    }
    ordered_json e = event("Started");
    e["data"] = {{"contentLength", length ? ordered_json(*length) : ordered_json(nullptr)}};
    started = true;
    sink(e);
    return true;
  };
  receiver.on_piece = [&](std::string_view piece) {
    if (piece.size() > limit - file->size()) {
      too_large = true;
      return false;
    }
    stored = file->append(piece);
    if (!stored.ok()) return false;
    ordered_json e = event("Progress");
    e["data"] = {{"chunkLength", piece.size()}};
    sink(e);
    return true;
  };
  auto status = net::https_request(request, receiver);
  if (!status.ok()) return fail(status.error());
  if (!is_success(*status))
    return fail("`" + format_template("Download request failed with status: {}", {net::status_text(*status)}) + "`");
  if (too_large) return fail(format_template(kPackageTooLargeTemplate, {std::to_string(limit)}));
  if (!stored.ok()) return fail(stored.error());
  if (!started) return fail(kNoReleaseText);  // cannot happen: a 2xx answer has a head
  sink(event("Finished"));
  RESULT_ASSIGN_OR_RETURN(std::string_view bytes, file->bytes());
  auto verified = verify_minisign(bytes, setup_.settings.pubkey, update.package.signature);
  if (!verified.ok()) return fail(verified.error());
  return file;
}

Result<uint32_t> Updater::download(uint32_t rid, const DownloadOptions& options, const DownloadEventSink& sink) {
  RESULT_ASSIGN_OR_RETURN(Found update, found(rid));
  RESULT_ASSIGN_OR_RETURN(std::shared_ptr<PackageFile> file, fetch_verified(update, options, sink));
  std::lock_guard lock(mu_);
  const uint32_t bytes_rid = next_rid_++;
  bytes_.emplace(bytes_rid, std::move(file));
  return bytes_rid;
}

Status Updater::install_bytes(std::string_view bytes) {
  if (bytes.size() < 4 || bytes.compare(0, 4, "\x7f" "ELF") != 0) return fail(kBadBinaryText);
  if (setup_.install_target.empty()) return fail("the installed program file is not known");
  platform::FileStatus written = platform::replace_file(setup_.install_target, bytes);
  if (!written.ok()) return fail(setup_.install_target + ": " + written.error());
  return {};
}

Status Updater::install(uint32_t update_rid, uint32_t bytes_rid) {
  RESULT_TRY(found(update_rid));
  std::shared_ptr<PackageFile> file;
  {
    std::lock_guard lock(mu_);
    auto it = bytes_.find(bytes_rid);
    if (it == bytes_.end()) return fail(invalid_rid_text(bytes_rid));
    file = it->second;
  }
  RESULT_ASSIGN_OR_RETURN(std::string_view bytes, file->bytes());
  return install_bytes(bytes);
}

Status Updater::download_and_install(uint32_t rid, const DownloadOptions& options, const DownloadEventSink& sink) {
  RESULT_ASSIGN_OR_RETURN(Found update, found(rid));
  RESULT_ASSIGN_OR_RETURN(std::shared_ptr<PackageFile> file, fetch_verified(update, options, sink));
  RESULT_ASSIGN_OR_RETURN(std::string_view bytes, file->bytes());
  return install_bytes(bytes);
}

}  // namespace tabulane::updater
