// ai_chat_stream against the loopback chat service: over every stream
// scenario the "ai-stream" events, in order, are what an independent
// event-stream reader takes from the same bytes, and the reply is their
// concatenation; trace lines; a broken stream; and the other commands
// answering while a stream is open.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ai/ai_service_fixture.h"
#include "bridge/events.h"
#include "dispatch/dispatch.h"
#include "storage/temp_home.h"

namespace tabulane::ai {
namespace {

using dispatch::Json;
using testing::AiTestService;

Json stream_request(const std::string& base) {
  return Json{{"baseUrl", base},
              {"apiKey", "sk-stream-test-key-0001"},
              {"model", "m"},
              {"messages", Json::array({Json{{"role", "user"}, {"content", "hi"}}})}};
}

// Collects the "ai-stream" events the page would receive.
class StreamEvents {
 public:
  StreamEvents() {
    bridge::event_hub().set_sink([this](const std::string& event, const std::string& payload) {
      std::lock_guard lock(mu_);
      if (event == "ai-stream") fragments_.push_back(Json::parse(payload).get<std::string>());
      cv_.notify_all();
    });
    id_ = bridge::event_hub().listen("ai-stream");
  }
  ~StreamEvents() {
    bridge::event_hub().unlisten("ai-stream", id_);
    bridge::event_hub().set_sink(nullptr);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(fragments_, {});
  }
  void wait_for(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return fragments_.size() >= n; });
  }
  size_t size() {
    std::lock_guard lock(mu_);
    return fragments_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> fragments_;
  uint32_t id_ = 0;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ChatStreamTest : public ::testing::Test {
 protected:
  tabulane::testing::TempHome home;
  AiTestService service;
  StreamEvents events;
};

TEST_F(ChatStreamTest, FragmentsAreWhatAnIndependentReaderTakes) {
  for (const char* scenario : {"stream-basic", "stream-split", "stream-crlf", "stream-comments", "stream-done",
                               "stream-tail", "stream-120", "stream-empty"}) {
    dispatch::Reply r = dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base(scenario))}});
    ASSERT_TRUE(r.ok) << scenario << " " << r.failure_text();
    std::vector<std::string> got = events.take();
    Json expected = service.expected_fragments(scenario);
    EXPECT_EQ(Json(got), expected) << scenario;
    std::string joined;
    for (const auto& f : got) joined += f;
    EXPECT_EQ(Json::parse(r.json).get<std::string>(), joined) << scenario;
  }
  // The scenarios' own points, independently of the reader above.
  dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("stream-split"))}});
  EXPECT_EQ(events.take(), (std::vector<std::string>{"前半", "汉字在中间", "end"}));
  dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("stream-done"))}});
  EXPECT_EQ(events.take(), (std::vector<std::string>{"before", "after"}));
  dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("stream-tail"))}});
  EXPECT_EQ(events.take(), (std::vector<std::string>{"kept"}));

  const std::string log = read_file(home.data_folder() / "ai-debug.log");
  EXPECT_NE(log.find("[backend] ai_stream emit 50 len="), std::string::npos);
  EXPECT_NE(log.find("[backend] ai_stream emit 100 len="), std::string::npos);
  EXPECT_EQ(log.find("[backend] ai_stream emit 150 "), std::string::npos);
  EXPECT_NE(log.find("[backend] ai_stream done emit_cnt=120 total_len="), std::string::npos);
  EXPECT_NE(log.find("[backend] ai_stream done emit_cnt=0 total_len=0"), std::string::npos);
  EXPECT_NE(log.find("[backend] ai_chat_stream start model=m msgs=1"), std::string::npos);
  EXPECT_EQ(read_file(home.data_folder() / "logs" / "ai-debug.log"), log);
}

TEST_F(ChatStreamTest, ABrokenStreamFailsAfterItsFragmentsWereSent) {
  dispatch::Reply r = dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("stream-broken"))}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure_text().rfind("读取响应流失败：", 0), 0u) << r.failure_text();
  EXPECT_EQ(events.take(), (std::vector<std::string>{"half"}));
  const std::string log = read_file(home.data_folder() / "ai-debug.log");
  EXPECT_NE(log.find("[backend] ai_chat_stream done ok len=0"), std::string::npos) << log;
  // An error status sends no event.
  r = dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("error-json"))}});
  EXPECT_EQ(r.failure_text(), "无效的令牌");
  EXPECT_TRUE(events.take().empty());
  // Nor does a redirect that is not followed: it is no empty answer.
  for (const char* scenario : {"redirect-307", "redirect-308"}) {
    r = dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base(scenario))}});
    EXPECT_FALSE(r.ok) << scenario << " " << r.json;
    EXPECT_EQ(r.failure_text(), "服务返回 HTTP " + std::string(scenario + 9) +
                                    "，把请求重定向到了别的地址，没有给出回复；请检查 API 基地址是否正确。");
    EXPECT_TRUE(events.take().empty()) << scenario;
  }
}

TEST_F(ChatStreamTest, AStreamPastTheAnswersBoundEndsWithASayingFailure) {
  struct Case {
    const char* scenario;
    const char* text;
  } cases[] = {
      {"stream-endless-line", "读取响应流失败：数据流中的一行超过 10 MiB"},
      {"stream-endless-answer", "读取响应流失败：回复超过 10 MiB"},
  };
  for (const Case& c : cases) {
    dispatch::Reply r = dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base(c.scenario))}});
    EXPECT_FALSE(r.ok) << c.scenario;
    EXPECT_EQ(r.failure_text(), c.text) << c.scenario;
    size_t sent = 0;
    for (const std::string& f : events.take()) sent += f.size();
    EXPECT_LE(sent, size_t{10} << 20) << c.scenario;
    // The process goes on answering.
    r = dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("stream-basic"))}});
    EXPECT_TRUE(r.ok) << c.scenario << " " << r.failure_text();
    events.take();
  }
  const std::string log = read_file(home.data_folder() / "ai-debug.log");
  EXPECT_NE(log.find("[backend] ai_chat_stream done ok len=0"), std::string::npos) << log;
}

TEST_F(ChatStreamTest, OtherCommandsAnswerWhileAStreamIsOpen) {
  // The service holds the stream open after its first fragment until the
  // test lets it go: the commands below would wait for ever if they had
  // to wait for the stream.
  auto stream = std::async(std::launch::async, [&] {
    return dispatch::call_command("ai_chat_stream", Json{{"request", stream_request(service.base("stream-hold"))}});
  });
  events.wait_for(1);
  EXPECT_TRUE(dispatch::call_command("append_ai_log", Json{{"line", "while streaming"}}).ok);
  EXPECT_TRUE(dispatch::call_command("list_ai_sessions", Json::object()).ok);
  EXPECT_TRUE(dispatch::call_command("save_ai_session", Json{{"id", "s-1"}, {"content", "{}"}}).ok);
  EXPECT_TRUE(dispatch::call_command("ai_chat_completion", Json{{"request", stream_request(service.base("plain"))}}).ok);
  httplib::Client("127.0.0.1", service.port()).Post("/__release");
  dispatch::Reply r = stream.get();
  ASSERT_TRUE(r.ok) << r.failure_text();
  EXPECT_EQ(r.json, "\"heldreleased\"");
}

}  // namespace
}  // namespace tabulane::ai
