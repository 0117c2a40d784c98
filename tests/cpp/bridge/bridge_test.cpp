#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <set>
#include <thread>

#include "app/app_context.h"
#include "bridge/bridge.h"
#include "bridge/events.h"
#include "bridge/fs_module.h"
#include "bridge/invoke_key.h"
#include "dispatch/call_body.h"

namespace tabulane::bridge {
namespace {

using dispatch::Json;
using dispatch::Reply;

// A transport that implements only opener|open_url, with the shared scope
// rule, and the shared file module.
struct FakeOps : ShellOperations {
  std::vector<std::string> opened;
  OpStatus run(ShellCall call, dispatch::Responder respond) override {
    if (call.module == "fs") return run_fs_operation(call, respond) ? OpStatus::handled : OpStatus::no_operation;
    if (call.module == "opener" && call.operation == "open_url") {
      std::string url = call.args.value("url", "");
      Status ok = check_opener_url(call, url);
      if (!ok.ok()) {
        respond(Reply::failure(ok.error()));
      } else {
        opened.push_back(url);
        respond(Reply::success(nullptr));
      }
      return OpStatus::handled;
    }
    return OpStatus::no_operation;
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  app::AppContext ctx = app::build_app_context(nullptr);
  FakeOps ops;
  std::string key = generate_invoke_key();
  Bridge bridge{key, ctx, ops};

  // The reply, or nullopt when the call was dropped.
  std::optional<Reply> call(const std::string& name, Json body = Json::object(), bool remote = false,
                            std::string window = "main", std::optional<std::string> with_key = {}) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    IncomingCall c{name, with_key.value_or(key), std::move(body), {remote, remote ? "https://evil.example/" : ""},
                   window, window};
    bool admitted = bridge.handle(std::move(c), [promise](Reply r) { promise->set_value(std::move(r)); });
    if (!admitted) return std::nullopt;
    return future.get();
  }
};

TEST(InvokeKey, FreshAlphanumericTwentyCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string k = generate_invoke_key();
    ASSERT_EQ(k.size(), 20u);
    for (char c : k) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << k;
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_TRUE(invoke_key_matches("abc", "abc"));
  for (const char* other : {"", "ab", "abd", "abcd", "ABC"}) EXPECT_FALSE(invoke_key_matches("abc", other)) << other;
}

TEST_F(BridgeTest, WrongKeyIsDroppedWithOneLineNamingNoKey) {
  const std::string wrong = "WRONGKEYWRONGKEYWRON";
  for (const std::string& name : {std::string("plugin:app|version"), std::string("is_debug_build")}) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(call(name, Json::object(), false, "main", wrong).has_value());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find(wrong), std::string::npos);
    EXPECT_EQ(err.find(key), std::string::npos);
  }
  EXPECT_FALSE(call("plugin:app|version", Json::object(), false, "main", "").has_value());
}

struct Expect {
  const char* name;
  bool remote;
  const char* window;
  bool ok;
  const char* json;  // reply JSON (success) or the failure text
};

TEST_F(BridgeTest, GateAndRouting) {
  const Expect cases[] = {
      {"plugin:app|version", false, "main", true, "\"0.1.25\""},
      {"plugin:app|name", false, "main", true, "\"Tabulane\""},
      {"plugin:window|maximize", false, "main", false, "Command plugin:window|maximize not allowed by ACL"},
      {"plugin:app|version", false, "other", false, "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", true, "main", false, "Command plugin:app|version not allowed by ACL"},
      {"plugin:dialog|confirm", false, "main", false, "Command plugin:dialog|confirm not allowed by ACL"},
      {"plugin:nosuch|x", false, "main", false, "Command plugin:nosuch|x not allowed by ACL"},
      {"plugin:fs|scope-app-index", false, "main", false, "Command scope-app-index not found"},
      {"plugin:window|minimize", false, "main", false, "Command minimize not found"},
      {"is_debug_build", false, "main", true, "false"},
      {"is_debug_build", false, "other", true, "false"},  // own commands need no grant
      {"is_debug_build", true, "main", false, "Command is_debug_build not allowed by ACL"},
      {"Merge_excel", false, "main", false, "Command Merge_excel not found"},
      {"merge_excel ", false, "main", false, "Command merge_excel  not found"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, Json::object(), c.remote, c.window);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->ok, c.ok) << c.name << " " << r->json;
    EXPECT_EQ(c.ok ? r->json : r->failure_text(), c.json) << c.name;
  }
}

TEST_F(BridgeTest, OpenerScope) {
  struct U {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.org/a", true}, {"http://example.org", true}, {"mailto:a@b.c", true},
      {"tel:+861234", true},           {"file:///etc/passwd", false}, {"ftp://x", false},
      {"javascript:alert(1)", false},  {"HTTPS://example.org", false}, {"", false},
  };
  for (const auto& c : cases) {
    auto r = call("plugin:opener|open_url", Json{{"url", c.url}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ok, c.ok) << c.url;
    if (!c.ok) {
      EXPECT_EQ(r->failure_text(), std::string("Not allowed to open url ") + c.url);
    }
  }
  EXPECT_EQ(ops.opened, (std::vector<std::string>{"https://example.org/a", "http://example.org", "mailto:a@b.c",
                                                  "tel:+861234"}));
}

TEST_F(BridgeTest, MalformedShellCallsFailClearly) {
  auto r = call("plugin:event|listen", Json::array({1}));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  r = call("plugin:event|listen", Json::object());
  EXPECT_EQ(r->failure_text(), "command listen missing required key event");
  r = call("plugin:event|listen", Json{{"event", 5}});
  EXPECT_FALSE(r->ok);
  auto raw = std::make_shared<std::promise<Reply>>();
  bridge.handle(IncomingCall{"plugin:app|version", key, dispatch::RawBytes{{1, 2}}, {}, "main", "main"},
                [raw](Reply x) { raw->set_value(x); });
  EXPECT_FALSE(raw->get_future().get().ok);
}

TEST_F(BridgeTest, CommandsRunInArrivalOrderOnOneOtherThread) {
  std::mutex mu;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::promise<void> all;
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    bridge.handle(IncomingCall{"is_debug_build", key, Json::object(), {}, "main", "main"},
                  [&, i](Reply r) {
                    std::lock_guard lock(mu);
                    order.push_back(i);
                    threads.insert(std::this_thread::get_id());
                    if (int(order.size()) == n) all.set_value();
                  });
  }
  all.get_future().get();
  // The last reply sets the promise while it holds the lock: taking the lock
  // here waits until that call has left set_value and the lock, before the
  // promise and the mutex go out of scope.
  std::lock_guard done(mu);
  std::vector<int> want(n);
  for (int i = 0; i < n; ++i) want[i] = i;
  EXPECT_EQ(order, want);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(BridgeTest, EventsReachOnlyListenedNamesInOrder) {
  std::vector<std::pair<std::string, std::string>> got;
  event_hub().reset();
  event_hub().set_sink([&](const std::string& e, const std::string& p) { got.emplace_back(e, p); });
  emit_event("ai-stream", "early");  // nobody listens yet
  auto id = call("plugin:event|listen", Json{{"event", "ai-stream"}});
  ASSERT_TRUE(id && id->ok);
  std::thread worker([] {
    for (int i = 0; i < 100; ++i) emit_event("ai-stream", i);
  });
  worker.join();
  emit_event("other", 1);
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], (std::pair<std::string, std::string>{"ai-stream", std::to_string(i)}));
  auto un = call("plugin:event|unlisten", Json{{"event", "ai-stream"}, {"eventId", Json::parse(id->json)}});
  ASSERT_TRUE(un && un->ok);
  emit_event("ai-stream", "late");
  EXPECT_EQ(got.size(), 100u);
  event_hub().set_sink(nullptr);
}

// The page's own emits reach its listeners of that name, like the
// backend's; emit_to reaches them when its target is the window `main`.
TEST_F(BridgeTest, ThePageEmitsToItsOwnListeners) {
  std::vector<std::pair<std::string, std::string>> got;
  event_hub().reset();
  event_hub().set_sink([&](const std::string& e, const std::string& p) { got.emplace_back(e, p); });
  ASSERT_TRUE(call("plugin:event|listen", Json{{"event", "page-note"}})->ok);
  struct Case {
    const char* name;
    Json args;
    const char* failure;  // nullptr: answered null
  } cases[] = {
      {"plugin:event|emit", Json{{"event", "page-note"}, {"payload", {{"a", 1}}}}, nullptr},
      {"plugin:event|emit", Json{{"event", "page-note"}}, nullptr},
      {"plugin:event|emit", Json{{"event", "unheard"}, {"payload", 1}}, nullptr},
      {"plugin:event|emit_to", Json{{"target", "main"}, {"event", "page-note"}, {"payload", 2}}, nullptr},
      {"plugin:event|emit_to", Json{{"target", {{"kind", "Any"}}}, {"event", "page-note"}, {"payload", 3}}, nullptr},
      {"plugin:event|emit_to",
       Json{{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "page-note"}, {"payload", 4}}, nullptr},
      {"plugin:event|emit_to", Json{{"target", "other"}, {"event", "page-note"}, {"payload", 5}}, nullptr},
      {"plugin:event|emit_to", Json{{"target", {{"kind", "App"}}}, {"event", "page-note"}, {"payload", 6}}, nullptr},
      {"plugin:event|emit", Json{{"payload", 7}}, "command emit missing required key event"},
      {"plugin:event|emit_to", Json{{"event", "page-note"}}, "command emit_to missing required key target"},
      {"plugin:event|emit_to", Json{{"target", {{"kind", "Sideways"}}}, {"event", "page-note"}},
       "invalid args `target` for command `emit_to`: unknown target kind Sideways"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    ASSERT_TRUE(r) << c.args.dump();
    if (c.failure) EXPECT_EQ(r->failure_text(), c.failure) << c.args.dump();
    else EXPECT_EQ(r->json, "null") << c.args.dump();
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"page-note", R"({"a":1})"}, {"page-note", "null"}, {"page-note", "2"}, {"page-note", "3"},
                     {"page-note", "4"}}));
  event_hub().set_sink(nullptr);
  event_hub().reset();
}

// The file module refuses every path before it looks at the file system.
TEST_F(BridgeTest, TheFileModuleRefusesEveryPath) {
  for (const char* op : {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}) {
    auto r = call(std::string("plugin:fs|") + op, Json{{"path", "/etc/hostname"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->failure_text(), "forbidden path: /etc/hostname") << op;
  }
  EXPECT_EQ(call("plugin:fs|read_file", Json::object())->failure_text(), "command read_file missing required key path");
  EXPECT_EQ(call("plugin:fs|read_text_file_lines_next", Json{{"rid", 3}})->failure_text(), "resource id 3 is invalid");
  EXPECT_EQ(call("plugin:fs|scope-app-recursive")->failure_text(), "Command scope-app-recursive not found");
  EXPECT_EQ(call("plugin:fs|write_file", Json{{"path", "/tmp/x"}})->failure_text(),
            "Command plugin:fs|write_file not allowed by ACL");
}

// A command handler of the test's own: "throw_*" names throw, "block" waits
// for release(), any other name answers its own name.
struct TestCommands {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  bool blocking = false;
  std::vector<std::string> ran;

  bool operator()(dispatch::PageCall call, dispatch::Responder respond) {
    {
      std::lock_guard lock(mu);
      ran.push_back(call.name);
    }
    if (call.name == "throw_bad_alloc") throw std::bad_alloc();
    if (call.name == "throw_runtime") throw std::runtime_error("坏了");
    if (call.name == "block") {
      std::unique_lock lock(mu);
      blocking = true;
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    }
    respond(Reply::success(call.name));
    return true;
  }
  void wait_blocking() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return blocking; });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

class OwnCommandsTest : public ::testing::Test {
 protected:
  app::AppContext ctx = app::build_app_context(nullptr);
  FakeOps ops;
  std::string key = generate_invoke_key();
  std::shared_ptr<TestCommands> commands = std::make_shared<TestCommands>();
  Bridge bridge{key, ctx, ops, [c = commands](dispatch::PageCall call, dispatch::Responder r) {
                  return (*c)(std::move(call), std::move(r));
                }};

  void TearDown() override { commands->release(); }

  std::future<Reply> send(const std::string& name) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    bridge.handle(IncomingCall{name, key, Json::object(), {}, "main", "main"},
                  [promise](Reply r) { promise->set_value(std::move(r)); });
    return future;
  }
};

TEST_F(OwnCommandsTest, AThrowingCommandAnswersItsCallAndTheThreadRunsOn) {
  ::testing::internal::CaptureStderr();
  Reply oom = send("throw_bad_alloc").get();
  Reply error = send("throw_runtime").get();
  Reply next = send("next").get();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(oom.failure_text(), "内存不足，操作未能完成。");
  EXPECT_EQ(error.failure_text(), "内部错误：坏了");
  EXPECT_EQ(next.json, "\"next\"");
}

TEST_F(OwnCommandsTest, ShutDownLetsTheRunningCommandFinishAndDropsTheQueue) {
  auto running = send("block");
  commands->wait_blocking();
  auto queued1 = send("queued1");
  auto queued2 = send("queued2");
  EXPECT_EQ(bridge.pending_commands(), 2u);
  std::thread stopper([&] { bridge.shut_down(); });
  // The queued calls are answered at once; the running one is still running.
  EXPECT_EQ(queued1.get().failure_text(), kClosingText);
  EXPECT_EQ(queued2.get().failure_text(), kClosingText);
  EXPECT_EQ(running.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  commands->release();
  stopper.join();  // returns only once the running command has answered
  EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(running.get().json, "\"block\"");
  EXPECT_EQ(send("late").get().failure_text(), kClosingText);
  std::lock_guard lock(commands->mu);
  EXPECT_EQ(commands->ran, (std::vector<std::string>{"block"}));
}

TEST_F(BridgeTest, ADeepBodyIsAnArgumentFailureOfTheShellOperation) {
  auto deep = dispatch::read_json_body("{\"event\":" + std::string(200, '[') + std::string(200, ']') + "}");
  ASSERT_TRUE(deep.ok());
  auto promise = std::make_shared<std::promise<Reply>>();
  bridge.handle(IncomingCall{"plugin:event|listen", key, std::move(deep).value(), {}, "main", "main"},
                [promise](Reply r) { promise->set_value(std::move(r)); });
  EXPECT_EQ(promise->get_future().get().failure_text(),
            "invalid args `event` for command `listen`: recursion limit exceeded at line 1 column 136");
}

}  // namespace
}  // namespace tabulane::bridge
