// The updater against a local https server with a certificate authority and
// a minisign key made for the test: the check's outcomes, the download's
// events, the signature gate and the install over a program file.
#include "updater/updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <gtest/gtest.h>

#include "updater/minisign.h"
#include "updater/update_test_support.h"

namespace tabulane::updater {
namespace {

using nlohmann::ordered_json;
using testing::MinisignKey;
using testing::TestCertificates;
using testing::TestHttpsServer;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program file: what the installer accepts.
std::string program_bytes(const std::string& tag, size_t size = 64 * 1024) {
  std::string b = "\x7f" "ELF" + tag;
  b.reserve(size);
  for (size_t i = b.size(); i < size; ++i) b.push_back(char(i * 131 % 251));
  return b;
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!certs.ok) GTEST_SKIP() << "openssl could not make the test certificates";
    // One handler per path, serving what the test last set: a handler added
    // later for the same path would never be reached.
    server.http().Get("/updates/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      seen_accept = req.get_header_value("Accept");
      seen_agent = req.get_header_value("User-Agent");
      res.status = manifest_status;
      if (manifest_status != 204) res.set_content(manifest_body, "application/json");
    });
    server.http().Get("/pkg", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      seen_pkg_accept = req.get_header_value("Accept");
      res.status = pkg_status;
      res.set_content(pkg_body, "application/octet-stream");
    });
    port = server.start();
    target = dir.file("tabulane");
    std::ofstream(target, std::ios::binary) << installed;
    ::chmod(target.c_str(), 0755);
  }

  Updater updater(std::vector<std::string> endpoints = {}, std::string kind = "") {
    UpdaterSetup s;
    s.settings.endpoints = endpoints.empty() ? std::vector<std::string>{url("/updates/latest.json")} : endpoints;
    s.settings.pubkey = key.pubkey_base64();
    s.current_version = *app::parse_semver("0.1.25");
    s.arch = "x86_64";
    s.installer_kind = kind;
    s.install_target = target;
    s.extra_ca_file = certs.ca_file;
    return Updater(std::move(s));
  }

  std::string url(const std::string& path) const { return server.url("localhost", path); }

  void serve_manifest(const std::string& body, int status = 200) {
    std::lock_guard lock(mu);
    manifest_body = body;
    manifest_status = status;
  }
  void serve_package(const std::string& body, int status = 200) {
    std::lock_guard lock(mu);
    pkg_body = body;
    pkg_status = status;
  }

  std::string static_manifest(const std::string& version, const std::string& signature,
                              const std::string& key_name = "linux-x86_64") {
    return ordered_json{{"version", version},
                        {"notes", "新功能"},
                        {"pub_date", "2026-12-01T08:00:00+08:00"},
                        {"platforms", {{key_name, {{"url", url("/pkg")}, {"signature", signature}}}}}}
        .dump();
  }

  TempDir dir;
  TestCertificates certs{dir, "DNS:localhost"};
  TestHttpsServer server{certs};
  MinisignKey key;
  int port = 0;
  std::string target;
  const std::string installed = program_bytes("installed 0.1.25");
  std::mutex mu;
  std::string manifest_body, pkg_body, seen_accept, seen_agent, seen_pkg_accept;
  int manifest_status = 204, pkg_status = 200;
};

TEST_F(UpdaterTest, CheckOffersANewerVersionOnly) {
  serve_manifest(static_manifest("0.1.26", "c2ln"));
  Updater up = updater();
  auto info = up.check({});
  ASSERT_TRUE(info.ok()) << info.error();
  ASSERT_TRUE(info->is_object());
  EXPECT_EQ((*info)["version"], "0.1.26");
  EXPECT_EQ((*info)["currentVersion"], "0.1.25");
  EXPECT_EQ((*info)["body"], "新功能");
  EXPECT_EQ((*info)["date"], "2026-12-01T08:00:00+08:00");
  EXPECT_EQ((*info)["rawJson"]["version"], "0.1.26");
  EXPECT_EQ(seen_accept, "application/json");
  EXPECT_EQ(seen_agent, "tabulane-updater/0.1.25");
  for (const char* v : {"0.1.25", "0.1.24", "0.1.25-rc.1"}) {
    serve_manifest(static_manifest(v, "c2ln"));
    auto none = up.check({});
    ASSERT_TRUE(none.ok()) << v << ": " << none.error();
    EXPECT_TRUE(none->is_null()) << v;
  }
}

TEST_F(UpdaterTest, CheckFailuresAndNoUpdate) {
  int asked = 0;
  server.http().Get("/204", [&](const httplib::Request&, httplib::Response& res) { ++asked, res.status = 204; });
  server.http().Get("/500", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.http().Get("/bad", [](const httplib::Request&, httplib::Response& res) { res.set_content("{", "application/json"); });
  server.http().Get("/win", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(static_manifest("0.1.25", "c2ln", "windows-x86_64"), "application/json");
  });
  server.http().Get("/good", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(static_manifest("0.1.30", "c2ln"), "application/json");
  });

  auto no_update = updater({url("/204"), url("/good")}).check({});
  ASSERT_TRUE(no_update.ok()) << no_update.error();
  EXPECT_TRUE(no_update->is_null());
  EXPECT_EQ(asked, 1);

  auto failed = updater({url("/500")}).check({});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), kNoReleaseText);

  auto no_platform = updater({url("/win")}, "appimage").check({});
  ASSERT_FALSE(no_platform.ok());
  EXPECT_EQ(no_platform.error(),
            "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
            "response `platforms` object");

  // An unreadable answer is remembered, a later good one makes it forgotten.
  auto recovered = updater({url("/bad"), url("/500"), url("/good")}).check({});
  ASSERT_TRUE(recovered.ok()) << recovered.error();
  EXPECT_EQ((*recovered)["version"], "0.1.30");
  auto remembered = updater({url("/bad"), url("/500")}).check({});
  ASSERT_FALSE(remembered.ok());
  EXPECT_EQ(remembered.error(), "the update answer is not valid JSON");

  UpdaterSetup empty;
  auto nothing = Updater(empty).check({});
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), kNoEndpointsText);
}

TEST_F(UpdaterTest, CertificatesAndHostNamesAreAlwaysVerified) {
  serve_manifest(static_manifest("0.2.0", "c2ln"));
  // The test authority is trusted only by a build told so.
  UpdaterSetup s;
  s.settings.endpoints = {url("/updates/latest.json")};
  s.current_version = *app::parse_semver("0.1.25");
  auto untrusted = Updater(s).check({});
  EXPECT_FALSE(untrusted.ok());
  // The certificate names localhost only: the same server by its address is refused.
  auto wrong_name = updater({"https://127.0.0.1:" + std::to_string(port) + "/updates/latest.json"}).check({});
  EXPECT_FALSE(wrong_name.ok());
  // Plain http is not spoken, neither configured nor on a redirect.
  server.http().Get("/to-http", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:1/updates/latest.json");
  });
  auto redirected = updater({url("/to-http")}).check({});
  EXPECT_FALSE(redirected.ok());
  auto trusted = updater().check({});
  ASSERT_TRUE(trusted.ok()) << trusted.error();
}

TEST(UpdaterSettings, OnlyHttpsEndpointsAreAccepted) {
  for (const char* bad : {"http://updates.example/updates/latest.json", "HTTPS://updates.example/x", "ftp://x/y"}) {
    nlohmann::json section{{"endpoints", {bad}}, {"pubkey", "k"}};
    auto r = read_updater_settings(&section);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), kInsecureEndpointText);
  }
  nlohmann::json good{{"endpoints", {"https://updates.example/updates/latest.json"}}, {"pubkey", "k"}};
  ASSERT_TRUE(read_updater_settings(&good).ok());
}

struct Recorded {
  std::vector<ordered_json> events;
  DownloadEventSink sink() {
    return [this](const ordered_json& e) { events.push_back(e); };
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : events) n.push_back(e["event"]);
    return n;
  }
};

TEST_F(UpdaterTest, DownloadEventsInOrderWithAndWithoutLength) {
  const std::string package = program_bytes("new 0.2.0", 300 * 1024);
  serve_package(package);
  server.http().Get("/pkg-chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      size_t n = std::min<size_t>(32 * 1024, package.size() - offset);
      sink.write(package.data() + offset, n);
      if (offset + n == package.size()) sink.done();
      return true;
    });
  });
  for (const std::string path : {"/pkg", "/pkg-chunked"}) {
    serve_manifest(ordered_json{{"version", "0.2.0"}, {"url", url(path)}, {"signature", key.sign_base64(package)}}.dump());
    Updater up = updater();
    auto info = up.check({});
    ASSERT_TRUE(info.ok() && info->is_object()) << path;
    Recorded rec;
    auto bytes = up.download((*info)["rid"], {}, rec.sink());
    ASSERT_TRUE(bytes.ok()) << path << ": " << bytes.error();
    if (path == "/pkg") {
      EXPECT_EQ(seen_pkg_accept, "application/octet-stream");
    }
    auto names = rec.names();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "Started");
    EXPECT_EQ(names.back(), "Finished");
    EXPECT_FALSE(rec.events.back().contains("data"));
    size_t total = 0;
    for (size_t i = 1; i + 1 < names.size(); ++i) {
      EXPECT_EQ(names[i], "Progress") << path;
      total += rec.events[i]["data"]["chunkLength"].get<size_t>();
    }
    EXPECT_EQ(total, package.size()) << path;
    const auto& length = rec.events.front()["data"]["contentLength"];
    if (path == "/pkg") {
      EXPECT_EQ(length, package.size());
    } else {
      EXPECT_TRUE(length.is_null()) << length;
    }
    // Downloading writes nothing.
    EXPECT_EQ(read_file(target), installed);
  }
}

TEST_F(UpdaterTest, VerifiedPackageReplacesTheProgramFile) {
  const std::string package = program_bytes("new 0.2.0");
  serve_package(package);
  for (const char* alg : {"ED", "Ed"}) {
    std::ofstream(target, std::ios::binary | std::ios::trunc) << installed;
    serve_manifest(static_manifest("0.2.0", key.sign_base64(package, alg)));
    Updater up = updater();
    auto info = up.check({});
    ASSERT_TRUE(info.ok() && info->is_object()) << alg;
    Recorded rec;
    Status s = up.download_and_install((*info)["rid"], {}, rec.sink());
    ASSERT_TRUE(s.ok()) << alg << ": " << s.error();
    EXPECT_EQ(read_file(target), package) << alg;
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "the program file stays executable";
  }
  // The two-step form: download, then install.
  std::ofstream(target, std::ios::binary | std::ios::trunc) << installed;
  Updater up = updater();
  auto info = up.check({});
  Recorded rec;
  auto bytes = up.download((*info)["rid"], {}, rec.sink());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(read_file(target), installed);
  ASSERT_TRUE(up.install((*info)["rid"], *bytes).ok());
  EXPECT_EQ(read_file(target), package);
}

TEST_F(UpdaterTest, RefusedPackagesLeaveTheProgramFileAsItWas) {
  const std::string package = program_bytes("new 0.2.0");
  std::string flipped = package;
  flipped[1000] ^= 0x01;
  MinisignKey other;
  struct Case {
    const char* name;
    std::string served, signature;
    int status;
    std::string error;
  } cases[] = {
      {"flipped byte", flipped, key.sign_base64(package), 200, kVerificationFailedText},
      {"flipped byte, legacy", flipped, key.sign_base64(package, "Ed"), 200, kVerificationFailedText},
      {"other key", package, other.sign_base64(package), 200, kOtherKeyText},
      {"not a program", "MZ not for this system", key.sign_base64("MZ not for this system"), 200, kBadBinaryText},
      {"not found", package, key.sign_base64(package), 404, "`Download request failed with status: 404 Not Found`"},
  };
  for (const auto& c : cases) {
    serve_package(c.served, c.status);
    serve_manifest(static_manifest("0.2.0", c.signature));
    Updater up = updater();
    auto info = up.check({});
    ASSERT_TRUE(info.ok() && info->is_object()) << c.name;
    Recorded rec;
    Status s = up.download_and_install((*info)["rid"], {}, rec.sink());
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_EQ(read_file(target), installed) << c.name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().rfind(".tabulane-", 0), std::string::npos) << entry.path();
}

TEST_F(UpdaterTest, AFolderThatCannotBeWrittenChangesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder";
  const std::string package = program_bytes("new 0.2.0");
  serve_package(package);
  serve_manifest(static_manifest("0.2.0", key.sign_base64(package)));
  std::filesystem::create_directory(dir.file("locked"));
  target = dir.file("locked/tabulane");
  std::ofstream(target, std::ios::binary) << installed;
  ::chmod(dir.file("locked").c_str(), 0555);
  Updater up = updater();
  auto info = up.check({});
  ASSERT_TRUE(info.ok() && info->is_object());
  Recorded rec;
  Status s = up.download_and_install((*info)["rid"], {}, rec.sink());
  ::chmod(dir.file("locked").c_str(), 0755);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind(target + ": ", 0), 0u) << s.error();
  EXPECT_NE(s.error().find("os error 13"), std::string::npos) << s.error();
  EXPECT_EQ(read_file(target), installed);
}

TEST_F(UpdaterTest, UnknownResourceIds) {
  Updater up = updater();
  Recorded rec;
  auto r = up.download(41, {}, rec.sink());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "resource id 41 is invalid");
  EXPECT_TRUE(rec.events.empty());
}

}  // namespace
}  // namespace tabulane::updater

namespace tabulane::updater {
namespace {

// A figure of /proc/self/status in KiB: "VmHWM" (the most the process has
// held since reset_peak) or "VmRSS" (what it holds now).
uint64_t status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr uint64_t kThreeGiB = uint64_t{3} << 30;

// A body of `total` bytes made as it is sent, in 256 KiB pieces; the
// provider stops when the client goes away, so nothing like 3 GiB is ever
// made unless it is read.
bool stream_piece(size_t offset, httplib::DataSink& sink, uint64_t total, bool chunked) {
  static const std::string piece(256 * 1024, 'x');
  if (offset >= total) {
    if (chunked) sink.done();
    return true;
  }
  const size_t n = size_t(std::min<uint64_t>(piece.size(), total - offset));
  return sink.write(piece.data(), n);
}

class UpdateBoundsTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    if (IsSkipped()) return;
    // Streamed without a length, or announced with one; 3 GiB either way.
    server.http().Get("/huge-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        return stream_piece(offset, sink, kThreeGiB, true);
      });
    });
    server.http().Get("/huge-announced", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(size_t(kThreeGiB), "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 return stream_piece(offset, sink, kThreeGiB, false);
                               });
    });
  }
};

TEST_F(UpdateBoundsTest, AnUpdateAnswerOverOneMiBIsUnreadable) {
  for (const char* path : {"/huge-chunked", "/huge-announced"}) {
    auto r = updater({url(path)}).check({});
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), kManifestTooLargeText) << path;
    // A later endpoint with a good answer is still asked.
    serve_manifest(static_manifest("0.2.0", "c2ln"));
    auto next = updater({url(path), url("/updates/latest.json")}).check({});
    ASSERT_TRUE(next.ok()) << path << ": " << next.error();
    EXPECT_EQ((*next)["version"], "0.2.0");
  }
}

TEST_F(UpdateBoundsTest, APackageIsTakenUpToItsBoundIntoAFileNotMemory) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<uint64_t> stated;
    uint64_t bound;
    bool started;  // an announced length over the bound is not begun
  } cases[] = {
      {"streamed, no stated size", "/huge-chunked", std::nullopt, kMaxPackageBytes, true},
      {"streamed, stated 1 MiB", "/huge-chunked", uint64_t{1} << 20, uint64_t{1} << 20, true},
      {"announced 3 GiB", "/huge-announced", std::nullopt, kMaxPackageBytes, false},
      {"announced 3 GiB, stated 4 GiB", "/huge-announced", uint64_t{4} << 30, kMaxPackageBytes, false},
  };
  for (const auto& c : cases) {
    ordered_json entry{{"url", url(c.path)}, {"signature", key.sign_base64("x")}};
    if (c.stated) entry["size"] = *c.stated;
    serve_manifest(ordered_json{{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", entry}}}}.dump());
    Updater up = updater();
    auto info = up.check({});
    ASSERT_TRUE(info.ok() && info->is_object()) << c.name;
    uint64_t received = 0;
    std::vector<std::string> names;
    const uint64_t before = status_kib("VmRSS");
    reset_peak();
    Status s = up.download_and_install((*info)["rid"], {}, [&](const ordered_json& e) {
      names.push_back(e["event"]);
      if (e["event"] == "Progress") received += e["data"]["chunkLength"].get<uint64_t>();
    });
    const uint64_t peak = status_kib("VmHWM");
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), "the update package is larger than " + std::to_string(c.bound) + " bytes") << c.name;
    EXPECT_LE(received, c.bound) << c.name;
    EXPECT_EQ(!names.empty() && names.front() == "Started", c.started) << c.name;
    EXPECT_TRUE(std::find(names.begin(), names.end(), "Finished") == names.end()) << c.name;
    // The bytes went to a file: the process grew by far less than it received.
    // (Not under AddressSanitizer, whose quarantine keeps freed chunks resident.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak, before + 128 * 1024) << c.name << ": peak " << peak << " KiB, before " << before << " KiB";
#else
    (void)peak;
    (void)before;
#endif
    EXPECT_EQ(read_file(target), installed) << c.name;
  }
}

}  // namespace
}  // namespace tabulane::updater
