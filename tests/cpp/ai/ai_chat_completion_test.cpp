// ai_chat_completion against the loopback chat service: the exact request
// on the wire, every answer and error form, redirects, the refusals before
// anything is sent, no proxy, and the key masked in every failure text.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/ai_exchange.h"
#include "ai/ai_key_scrub.h"
#include "common/utf8.h"
#include "ai/ai_service_fixture.h"
#include "dispatch/dispatch.h"
#include "storage/temp_home.h"
#include "updater/update_test_support.h"

namespace tabulane::ai {
namespace {

using dispatch::Json;
using testing::AiTestService;
using testing::header_of;

constexpr const char* kKey = "sk-test-0123456789abc";  // 21 characters

Json request(const std::string& base, const std::string& key = kKey) {
  return Json{{"baseUrl", base},
              {"apiKey", key},
              {"model", "gpt-test"},
              {"messages", Json::array({Json{{"role", "user"}, {"content", "ping"}}})}};
}

dispatch::Reply chat(const Json& req, const char* command = "ai_chat_completion") {
  return dispatch::call_command(command, Json{{"request", req}});
}

class ChatCompletionTest : public ::testing::Test {
 protected:
  tabulane::testing::TempHome home;
  AiTestService service;
};

TEST_F(ChatCompletionTest, SendsTheExactBodyHeadersAndAddress) {
  Json req = request("  " + service.base("plain") + "//  ", "  " + std::string(kKey) + " ");
  req["model"] = " gpt-test ";
  req["temperature"] = 0;
  req["maxTokens"] = 0;
  req["messages"] = Json::array({Json{{"role", "system"}, {"content", "规则"}}, Json::array({"user", "ping"})});
  dispatch::Reply r = chat(req);
  ASSERT_TRUE(r.ok) << r.failure_text();
  EXPECT_EQ(r.json, "\"pong:ping\"");
  Json seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/plain/v1/chat/completions");
  EXPECT_EQ(seen[0]["body"],
            R"({"max_tokens":0,"messages":[{"content":"规则","role":"system"},{"content":"ping","role":"user"}],)"
            R"("model":" gpt-test ","stream":false,"temperature":0.0})");
  EXPECT_EQ(header_of(seen[0], "Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(header_of(seen[0], "Content-Type"), "application/json");

  // No temperature, no limit, a blank key: none of them is sent.
  service.forget();
  Json bare = request(service.base("plain") + "/chat/completions/", "   ");
  ASSERT_TRUE(chat(bare).ok);
  seen = service.requests();
  EXPECT_EQ(seen[0]["path"], "/plain/v1/chat/completions");
  EXPECT_EQ(seen[0]["body"], R"({"messages":[{"content":"ping","role":"user"}],"model":"gpt-test","stream":false})");
  EXPECT_FALSE(testing::has_header(seen[0], "Authorization"));

  // The suffix in other letter case is not the endpoint's: it is appended once more.
  service.forget();
  chat(request(service.base("plain") + "/CHAT/COMPLETIONS"));
  EXPECT_EQ(service.requests()[0]["path"], "/plain/v1/CHAT/COMPLETIONS/chat/completions");
}

TEST_F(ChatCompletionTest, AnswersAndFailuresOfEveryScenario) {
  const std::string html_head = std::string("<html><head><title>500</title></head><body>");
  struct Case {
    const char* scenario;
    bool ok;
    std::string text;
  } cases[] = {
      {"plain", true, "pong:ping"},
      {"empty-content", true, ""},
      {"parts", true, "甲乙"},
      {"empty-parts", false, ""},   // the body's first 300 characters (checked below)
      {"null-content", false, ""},
      {"not-json", false, "this is not json"},
      {"no-choices", false, R"({"choices": []})"},
      {"error-json", false, "无效的令牌"},
      {"error-string", false, R"({"error": "not found here"})"},
      {"error-empty", false, "服务返回 HTTP 502，没有说明原因。"},
      {"error-blank-message", false, "服务返回 HTTP 400，没有说明原因。"},
      {"redirect-303", true, "pong:"},  // followed with a GET: no body, no message
      {"redirect-302", true, "pong:"},
      // Not followed for a POST, and its body is no answer.
      {"redirect-307", false, "服务返回 HTTP 307，把请求重定向到了别的地址，没有给出回复；请检查 API 基地址是否正确。"},
      {"redirect-308", false, "服务返回 HTTP 308，把请求重定向到了别的地址，没有给出回复；请检查 API 基地址是否正确。"},
      {"redirect-loop", false, "请求失败：Maximum (5) redirects followed"},
      {"unknown-scenario", false, "unknown scenario unknown-scenario"},
  };
  for (const Case& c : cases) {
    dispatch::Reply r = chat(request(service.base(c.scenario)));
    EXPECT_EQ(r.ok, c.ok) << c.scenario << " " << r.json;
    std::string got = r.ok ? Json::parse(r.json).get<std::string>() : r.failure_text();
    if (std::string(c.scenario) == "empty-parts" || std::string(c.scenario) == "null-content")
      EXPECT_NE(got.find("\"choices\""), std::string::npos) << c.scenario << " " << got;
    else
      EXPECT_EQ(got, c.text) << c.scenario;
  }
  // A long HTML page and a long Chinese text: their first 300 characters.
  dispatch::Reply html = chat(request(service.base("error-html")));
  EXPECT_EQ(common::utf8_length(html.failure_text()), 300u);
  EXPECT_EQ(html.failure_text().rfind(html_head, 0), 0u);
  dispatch::Reply cn = chat(request(service.base("error-chinese")));
  std::string three_hundred;
  for (int i = 0; i < 300; ++i) three_hundred += "错";
  EXPECT_EQ(cn.failure_text(), three_hundred);
}

TEST_F(ChatCompletionTest, ARedirectNeverCarriesTheKey) {
  for (const char* scenario : {"redirect-303", "redirect-away"}) {
    service.forget();
    ASSERT_TRUE(chat(request(service.base(scenario))).ok) << scenario;
    Json seen = service.requests();
    ASSERT_EQ(seen.size(), 2u) << scenario;
    EXPECT_EQ(header_of(seen[0], "Authorization"), "Bearer " + std::string(kKey));
    EXPECT_EQ(seen[1]["method"], "GET");
    EXPECT_FALSE(testing::has_header(seen[1], "Authorization")) << scenario;
    EXPECT_EQ(seen[1]["body"], "");
  }
}

TEST_F(ChatCompletionTest, RefusalsBeforeAnythingIsSent) {
  struct Case {
    Json req;
    std::string text;
  } cases[] = {
      {[&] { Json r = request(service.base("plain")); r["model"] = "  "; r["messages"] = Json::array(); return r; }(),
       "请填写模型名称。"},
      {[&] { Json r = request(service.base("plain")); r["messages"] = Json::array(); return r; }(), "消息为空。"},
      {request("http://example.invalid/v1"),
       "API Key 不能通过未加密的 http 发送到其他电脑，请使用以 https:// 开头的 API 基地址（本机服务 127.0.0.1、::1 可以使用 http）。"},
      {request("example.invalid:8080/v1"),
       "API Key 不能通过未加密的 http 发送到其他电脑，请使用以 https:// 开头的 API 基地址（本机服务 127.0.0.1、::1 可以使用 http）。"},
      {[&] { Json r = request(service.base("plain")); r["maxTokens"] = 1.5; return r; }(),
       "invalid args `request` for command `ai_chat_completion`: invalid type: floating point `1.5`, expected u32"},
      {[&] { Json r = request(service.base("plain")); r["maxTokens"] = -1; return r; }(),
       "invalid args `request` for command `ai_chat_completion`: invalid value: integer `-1`, expected u32"},
      {[&] { Json r = request(service.base("plain")); r["maxTokens"] = 4294967296ull; return r; }(),
       "invalid args `request` for command `ai_chat_completion`: invalid value: integer `4294967296`, expected u32"},
      // A wrong kind is met before a missing key, in ascending key order.
      {Json{{"model", 5}, {"apiKey", ""}}, "invalid args `request` for command `ai_chat_completion`: invalid type: integer `5`, expected a string"},
      {Json{{"apiKey", ""}, {"model", "m"}, {"messages", Json::array()}},
       "invalid args `request` for command `ai_chat_completion`: missing field `baseUrl`"},
      {Json::array({"a", "", "m", Json::array()}),
       "invalid args `request` for command `ai_chat_completion`: invalid length 4, expected struct AiChatRequest with 6 elements"},
      {[&] { Json r = request(service.base("plain")); r["messages"] = Json::array({Json::array({"user"})}); return r; }(),
       "invalid args `request` for command `ai_chat_completion`: invalid length 1, expected struct AiMessage with 2 elements"},
      {"text", "invalid args `request` for command `ai_chat_completion`: invalid type: string \"text\", expected struct AiChatRequest"},
  };
  for (const Case& c : cases) {
    dispatch::Reply r = chat(c.req);
    EXPECT_FALSE(r.ok) << c.req.dump();
    EXPECT_EQ(r.failure_text(), c.text) << c.req.dump();
  }
  EXPECT_TRUE(service.requests().empty());
  // Without a key plain http goes anywhere; an unusable address fails at the client.
  dispatch::Reply r = chat(request("http://example.invalid/v1", ""));
  EXPECT_EQ(r.failure_text().rfind("请求失败：", 0), 0u) << r.failure_text();
  r = chat(request("   ", ""));
  EXPECT_EQ(r.failure_text().rfind("请求失败：", 0), 0u) << r.failure_text();
  // Loopback in every spelling takes the key over http.
  for (const std::string host : {"localhost", "127.0.0.1", "[::1]"}) {
    EXPECT_TRUE(key_may_travel_to("http://" + host + ":1/v1")) << host;
    EXPECT_TRUE(key_may_travel_to("HTTP://user@" + host + "/v1")) << host;
  }
  EXPECT_FALSE(key_may_travel_to("http://127.0.0.1.example.com/v1"));
  EXPECT_FALSE(key_may_travel_to("http://localhost@evil.example/v1"));
  EXPECT_TRUE(key_may_travel_to("https://api.example.com/v1"));
}

TEST_F(ChatCompletionTest, NoProxyIsEverUsed) {
  AiTestService proxy(true);
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    setenv(var, proxy_url.c_str(), 1);
  dispatch::Reply r = chat(request(service.base("plain")));
  dispatch::Reply s = chat(request(service.base("stream-basic")), "ai_chat_stream");
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(var);
  EXPECT_TRUE(r.ok) << r.failure_text();
  EXPECT_TRUE(s.ok) << s.failure_text();
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().dump();
}

TEST_F(ChatCompletionTest, AnUntrustedCertificateIsRefused) {
  TempDir dir;
  updater::testing::TestCertificates certs(dir, "DNS:localhost,IP:127.0.0.1");
  if (!certs.ok) GTEST_SKIP() << "openssl could not make the test certificates";
  updater::testing::TestHttpsServer https(certs);
  https.http().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"choices":[{"message":{"content":"secret"}}]})", "application/json");
  });
  https.start();
  dispatch::Reply r = chat(request(https.url("127.0.0.1", "/v1")));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure_text().rfind("请求失败：", 0), 0u) << r.failure_text();
}

TEST_F(ChatCompletionTest, TheKeyNeverLeavesInAnyText) {
  remember_api_key(kKey);
  for (const char* scenario : {"error-echo-key", "error-echo-text"}) {
    dispatch::Reply r = chat(request(service.base(scenario)));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.failure_text().find(kKey), std::string::npos) << r.failure_text();
    EXPECT_NE(r.failure_text().find("sk-tes…9abc"), std::string::npos) << r.failure_text();
  }
  // Every scenario, a page trace line and a diagnostics export holding the
  // key: no file under the home folder holds it afterwards.
  for (const char* scenario : {"plain", "parts", "not-json", "error-json", "error-html", "error-empty", "redirect-303",
                               "redirect-away", "redirect-loop", "error-echo-key", "error-echo-text"})
    chat(request(service.base(scenario)));
  for (const char* scenario : {"stream-basic", "stream-120", "stream-broken", "error-echo-key"})
    chat(request(service.base(scenario)), "ai_chat_stream");
  EXPECT_TRUE(dispatch::call_command("append_ai_log", Json{{"line", std::string("runChat error ") + kKey}}).ok);
  EXPECT_TRUE(dispatch::call_command("save_ai_debug", Json{{"content", std::string("{\"apiKey\":\"") + kKey + "\"}"}}).ok);
  size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home.root())) {
    if (!e.is_regular_file()) continue;
    ++files;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find(kKey), std::string::npos) << e.path();
  }
  EXPECT_GE(files, 3u);  // both trace files and the diagnostics
}

// The mask's one rule, from the table the page's diagnostics run too.
TEST(AiKeyMask, SharedMaskTable) {
  std::ifstream in(std::string(TABULANE_FIXTURES) + "/ai/api_key_masks.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json table = nlohmann::json::parse(text.str());
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"])
    EXPECT_EQ(mask_api_key(c["key"].get<std::string>()), c["mask"].get<std::string>()) << c.dump();
}

// Where a key is masked inside a text, from the table the page's
// diagnostics run too.
TEST(AiKeyMask, SharedScrubTable) {
  std::ifstream in(std::string(TABULANE_FIXTURES) + "/ai/api_key_scrubs.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json table = nlohmann::json::parse(text.str());
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"])
    EXPECT_EQ(scrub_api_keys(c["text"].get<std::string>(), c["key"].get<std::string>()), c["scrubbed"].get<std::string>())
        << c.dump();
}

}  // namespace
}  // namespace tabulane::ai
