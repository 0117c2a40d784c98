// The HTTPS client against a local https server with an authority made for
// the test: POST with a whole and a streamed body, an answer received piece
// by piece and ended early, time-outs, and the environment's proxy ignored.
#include "net/https_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "updater/update_test_support.h"

namespace tabulane::net {
namespace {

using updater::testing::TestCertificates;
using updater::testing::TestHttpsServer;

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!certs.ok) GTEST_SKIP() << "openssl could not make the test certificates";
    server.http().Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      seen_body = req.body;
      seen_type = req.get_header_value("Content-Type");
      seen_chunked = req.get_header_value("Transfer-Encoding") == "chunked";
      res.set_content("got " + std::to_string(req.body.size()), "text/plain");
    });
    // A server-sent event stream: three events, each its own chunk, and
    // then it stays open until the client leaves.
    server.http().Get("/events", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 3 * 12) return sink.write(": keep\n\n", 8);
        std::string e = "data: ev" + std::to_string(offset / 12) + "\n\n";
        e.resize(12, ' ');
        return sink.write(e.data(), e.size());
      });
    });
    server.http().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("a", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.is_writable();  // nothing more, until the client leaves
      });
    });
    server.http().Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo-get"); });
    server.http().Get("/echo-get", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
    port = server.start();
  }

  HttpsRequest request(const std::string& path) const {
    HttpsRequest r;
    r.url = server.url("localhost", path);
    r.user_agent = "tabulane-test";
    r.extra_ca_file = certs.ca_file;
    return r;
  }

  TempDir dir;
  TestCertificates certs{dir, "DNS:localhost"};
  TestHttpsServer server{certs};
  int port = 0;
  std::mutex mu;
  std::string seen_body, seen_type;
  bool seen_chunked = false;
};

std::string collect(const HttpsRequest& r, long& status) {
  std::string body;
  HttpsReceiver rec;
  rec.on_piece = [&](std::string_view p) {
    body.append(p);
    return true;
  };
  auto s = https_request(r, rec);
  status = s.ok() ? *s : -1;
  return s.ok() ? body : s.error();
}

TEST_F(HttpsClientTest, PostSendsAWholeOrAStreamedBody) {
  const std::string payload = std::string(3000, 'p') + "end";
  HttpsRequest whole = request("/echo");
  whole.method = HttpsMethod::post;
  whole.headers = {{"Content-Type", "application/json"}};
  whole.body = payload;
  long status = 0;
  EXPECT_EQ(collect(whole, status), "got " + std::to_string(payload.size()));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(seen_body, payload);
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_FALSE(seen_chunked);

  for (bool with_length : {false, true}) {
    HttpsRequest streamed = request("/echo");
    streamed.method = HttpsMethod::post;
    size_t at = 0;
    streamed.body_source = [&](char* buffer, size_t capacity) -> std::optional<size_t> {
      const size_t n = std::min<size_t>({capacity, 1000, payload.size() - at});
      std::memcpy(buffer, payload.data() + at, n);
      at += n;
      return n;
    };
    if (with_length) streamed.body_length = payload.size();
    EXPECT_EQ(collect(streamed, status), "got " + std::to_string(payload.size())) << with_length << " " << status;
    EXPECT_EQ(seen_body, payload) << with_length;
    EXPECT_EQ(seen_chunked, !with_length);
  }

  // A body source that gives up fails the request.
  HttpsRequest abandoned = request("/echo");
  abandoned.method = HttpsMethod::post;
  abandoned.body_source = [](char*, size_t) -> std::optional<size_t> { return std::nullopt; };
  auto r = https_request(abandoned, {});
  EXPECT_FALSE(r.ok());
}

TEST_F(HttpsClientTest, AStreamIsReceivedPieceByPieceAndCanBeEnded) {
  std::string got;
  int heads = 0;
  HttpsReceiver rec;
  rec.on_head = [&](long status, std::optional<uint64_t> length) {
    ++heads;
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(length.has_value());
    return true;
  };
  rec.on_piece = [&](std::string_view p) {
    got.append(p);
    return got.find("ev2") == std::string::npos;  // enough: leave the stream
  };
  auto s = https_request(request("/events"), rec);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, 200);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(got.rfind("data: ev0\n\n", 0), 0u) << got;
  EXPECT_NE(got.find("data: ev2"), std::string::npos);
}

TEST_F(HttpsClientTest, TimeOutsEndAStalledTransfer) {
  HttpsRequest idle = request("/stall");
  idle.idle_timeout_ms = 1000;
  long status = 0;
  std::string text = collect(idle, status);
  EXPECT_EQ(status, -1) << text;
  HttpsRequest whole = request("/stall");
  whole.timeout_ms = 500;
  text = collect(whole, status);
  EXPECT_EQ(status, -1) << text;
}

TEST_F(HttpsClientTest, RedirectsAreFollowedAndTheEnvironmentsProxyIsNot) {
  // A proxy in the environment that would refuse every connection.
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
  ::setenv("all_proxy", "http://127.0.0.1:9", 1);
  long status = 0;
  std::string body = collect(request("/redirect"), status);
  ::unsetenv("https_proxy");
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("all_proxy");
  EXPECT_EQ(status, 200) << body;
  EXPECT_EQ(body, "here");
  // A proxy the request names is used.
  HttpsRequest proxied = request("/echo-get");
  proxied.proxy = "http://127.0.0.1:9";
  collect(proxied, status);
  EXPECT_EQ(status, -1);
}

TEST_F(HttpsClientTest, CertificatesAreVerified) {
  HttpsRequest untrusted = request("/echo-get");
  untrusted.extra_ca_file.clear();
  long status = 0;
  collect(untrusted, status);
  EXPECT_EQ(status, -1);
  HttpsRequest by_address = request("/echo-get");
  by_address.url = "https://127.0.0.1:" + std::to_string(port) + "/echo-get";
  collect(by_address, status);
  EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace tabulane::net
