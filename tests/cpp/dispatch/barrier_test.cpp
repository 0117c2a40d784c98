// The command boundary: a command that throws answers its call with the
// failure text of the exception, exactly once, on the main path and as a
// task, and the program (and the task pool) keeps serving calls.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

#include "dispatch/barrier.h"
#include "dispatch/dispatch.h"

namespace tabulane::dispatch {
namespace {

// Every reply a call got, and a future for the first. Shared with the
// responder: a pool thread may still be inside it (or about to be) when the
// test has its first reply, so the record outlives the test's own handle.
struct Recorder : std::enable_shared_from_this<Recorder> {
  std::mutex mu;
  std::vector<Reply> replies;
  std::promise<Reply> first;
  Responder responder() {
    return [self = shared_from_this()](Reply r) {
      bool is_first = false;
      {
        std::lock_guard lock(self->mu);
        self->replies.push_back(r);
        is_first = self->replies.size() == 1;
      }
      if (is_first) self->first.set_value(std::move(r));
    };
  }
};

void throws_bad_alloc(const PageCall&, const Responder&) { throw std::bad_alloc(); }
void throws_runtime(const PageCall&, const Responder&) { throw std::runtime_error("表 \xFF 坏了"); }
void throws_int(const PageCall&, const Responder&) { throw 7; }
void answers_then_throws(const PageCall&, const Responder& respond) {
  respond(Reply::success("done"));
  throw std::logic_error("after");
}
void answers_twice(const PageCall&, const Responder& respond) {
  respond(Reply::success(1));
  respond(Reply::success(2));
}
void answers(const PageCall& call, const Responder& respond) { respond(Reply::success(call.name)); }

TEST(Barrier, AnExceptionBecomesTheCallsOneFailureReply) {
  struct Case {
    CommandWrapper wrapper;
    bool ok;
    std::string text;  // failure text, or the reply JSON
  } cases[] = {
      {throws_bad_alloc, false, "内存不足，操作未能完成。"},
      {throws_runtime, false, "内部错误：表 \xEF\xBF\xBD 坏了"},
      {throws_int, false, "内部错误：未知异常"},
      {answers_then_throws, true, "\"done\""},
      {answers_twice, true, "1"},
  };
  for (bool as_task : {false, true}) {
    for (const Case& c : cases) {
      auto rec = std::make_shared<Recorder>();
      ::testing::internal::CaptureStderr();
      run_command(c.wrapper, as_task, PageCall{"x", Json::object()}, rec->responder());
      Reply r = rec->first.get_future().get();
      // The pool keeps serving calls after a task threw.
      auto after = std::make_shared<Recorder>();
      run_command(answers, as_task, PageCall{"after", Json::object()}, after->responder());
      EXPECT_EQ(after->first.get_future().get().json, "\"after\"");
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(r.ok, c.ok) << c.text;
      EXPECT_EQ(c.ok ? r.json : r.failure_text(), c.text) << (as_task ? "task" : "main");
      std::lock_guard lock(rec->mu);
      EXPECT_EQ(rec->replies.size(), 1u) << c.text;
    }
  }
}

TEST(Barrier, GuardAnswersOnlyWhenTheBodyDidNot) {
  int answered = 0;
  std::string last;
  Responder respond = [&](Reply r) {
    ++answered;
    last = r.failure_text();
  };
  ::testing::internal::CaptureStderr();
  guard_call(respond, "test", [](const Responder&) { throw std::out_of_range("索引"); });
  guard_call(respond, "test", [](const Responder& r) {
    r(Reply::failure("自己的失败"));
    throw std::bad_alloc();
  });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(last, "自己的失败");
  EXPECT_NE(err.find("tabulane: test: 内部错误：索引"), std::string::npos) << err;
  EXPECT_NE(err.find("内存不足"), std::string::npos) << err;
}

}  // namespace
}  // namespace tabulane::dispatch
