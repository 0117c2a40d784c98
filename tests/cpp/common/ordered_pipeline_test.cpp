// Work built side by side and taken in order: every item consumed once, in
// index order; never more than the window built ahead of the consumer; the
// first failure in index order is the pipeline's and nothing after it is
// consumed; an exception from either step comes back to the caller. Units
// planned side by side, admitted in order, their items built and consumed
// likewise. Items made ahead on a thread of their own: taken in order, the
// window never overrun, a failure or an exception of either side ending both;
// the same through further steps over one ring, whichever stage ends it.
// Items handed through a mailbox: the sender never held up, the taker freed
// by cancel.
#include "common/ordered_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

// A flag one thread waits on until another raises it.
class Latch {
 public:
  void raise() {
    std::lock_guard lock(mu_);
    up_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return up_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool up_ = false;
};

TEST(OrderedPipeline, ConsumesEveryItemOnceInOrderWithinTheWindow) {
  struct Case {
    size_t n, threads, window;
  };
  for (const Case k : {Case{0, 4, 4}, Case{1, 4, 2}, Case{300, 4, 3}, Case{300, 8, 16}, Case{50, 1, 1}, Case{40, 3, 0}}) {
    SCOPED_TRACE(testing::Message() << k.n << " items, " << k.threads << " threads, window " << k.window);
    const size_t window = k.window == 0 ? 1 : k.window;
    std::vector<size_t> slots(window, SIZE_MAX);
    std::vector<size_t> consumed;
    std::atomic<size_t> taken{0};
    std::atomic<bool> beyond_window{false}, foreign_worker{false};
    const Status s = run_ordered_pipeline(
        k.n, k.threads, k.window,
        [&](size_t i, size_t worker) {
          if (i + 1 > taken.load() + window) beyond_window = true;
          if (worker >= k.threads) foreign_worker = true;
          slots[i % window] = i;
          return Status{};
        },
        [&](size_t i) {
          consumed.push_back(slots[i % window]);  // the slot still holds this item
          taken = i + 1;
          return Status{};
        });
    EXPECT_TRUE(s.ok());
    EXPECT_FALSE(beyond_window);
    EXPECT_FALSE(foreign_worker);
    std::vector<size_t> expected(k.n);
    for (size_t i = 0; i < k.n; ++i) expected[i] = i;
    EXPECT_EQ(consumed, expected);
  }
}

// The consumer held at the first item while the other threads fill the
// window: none may begin the item past it.
TEST(OrderedPipeline, BuildsNoFurtherAheadThanTheWindowWhileTheConsumerWaits) {
  constexpr size_t kWindow = 5;
  std::atomic<size_t> built{0}, taken{0};
  std::atomic<bool> beyond_window{false};
  Latch window_full;
  const Status s = run_ordered_pipeline(
      40, 4, kWindow,
      [&](size_t i, size_t) {
        if (i + 1 > taken.load() + kWindow) beyond_window = true;
        if (++built == kWindow) window_full.raise();
        return Status{};
      },
      [&](size_t i) {
        if (i == 0) window_full.wait();
        taken = i + 1;
        return Status{};
      });
  EXPECT_TRUE(s.ok());
  EXPECT_FALSE(beyond_window);
  EXPECT_EQ(built.load(), 40u);
}

TEST(OrderedPipeline, TheFirstFailureInIndexOrderStopsIt) {
  // Item 7 fails first in time; item 2, failing later, is the one reported,
  // after items 0 and 1 are consumed.
  {
    Latch seven_failed;
    std::vector<size_t> consumed;
    const Status s = run_ordered_pipeline(
        30, 4, 16,
        [&](size_t i, size_t) -> Status {
          if (i == 7) {
            seven_failed.raise();
            return fail("seven");
          }
          if (i == 2) {
            seven_failed.wait();
            return fail("two");
          }
          return {};
        },
        [&](size_t i) {
          consumed.push_back(i);
          return Status{};
        });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "two");
    EXPECT_EQ(consumed, (std::vector<size_t>{0, 1}));
  }
  // A consume that fails: nothing after it is consumed.
  {
    std::vector<size_t> consumed;
    const Status s = run_ordered_pipeline(
        30, 4, 4, [](size_t, size_t) { return Status{}; },
        [&](size_t i) -> Status {
          consumed.push_back(i);
          if (i == 3) return fail("three");
          return {};
        });
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "three");
    EXPECT_EQ(consumed, (std::vector<size_t>{0, 1, 2, 3}));
  }
}

TEST(OrderedPipeline, AnExceptionOfEitherStepComesBack) {
  for (const bool in_build : {true, false}) {
    SCOPED_TRACE(in_build ? "build" : "consume");
    std::atomic<size_t> consumed_after{0};
    EXPECT_THROW(
        {
          (void)run_ordered_pipeline(
              200, 4, 8,
              [&](size_t i, size_t) -> Status {
                if (in_build && i == 5) throw std::runtime_error("build");
                return {};
              },
              [&](size_t i) -> Status {
                if (i > 5) ++consumed_after;
                if (!in_build && i == 5) throw std::runtime_error("consume");
                return {};
              });
        },
        std::runtime_error);
    EXPECT_EQ(consumed_after.load(), 0u);
  }
}

// Units of `adds[u]` items each, planned, admitted and their items built and
// consumed by run_planned_pipeline, each step checking what the pipeline
// promises it: a unit is admitted once planned, in unit order; an item is
// built only after its unit's admit, into a slot no item still unconsumed
// holds, and never more than the window ahead of the consumer; items are
// consumed in order, each naming its unit and place. A step may fail or
// throw at one unit or item; a unit whose admit fails may first wait, in its
// plan, until every item before it is consumed, so that those are known to
// be consumed before the failure.
TEST(PlannedPipeline, AdmitsAndConsumesInOrderWithinTheWindowUntilAStepFails) {
  constexpr size_t kNone = SIZE_MAX;
  enum Step { kNoStep, kPlan, kAdmit, kBuild, kConsume };
  struct Case {
    const char* what;
    std::vector<size_t> adds;
    size_t threads, window;
    Step fails = kNoStep, throws = kNoStep;
    size_t at = kNone;  // the unit (plan, admit) or item (build, consume) failing or throwing
  };
  const std::vector<size_t> many(60, 7);
  const std::vector<size_t> uneven{3, 0, 1, 0, 0, 12, 5, 0, 2, 9, 1, 0, 4, 6, 0, 8, 2, 2, 0, 3};
  const Case cases[] = {
      {"no unit", {}, 4, 4},
      {"units adding no item", {0, 0, 0}, 3, 2},
      {"uneven units", uneven, 4, 3},
      {"many units, wide window", many, 8, 16},
      {"window of one", uneven, 3, 1},
      {"window of zero is one", uneven, 2, 0},
      {"one thread", many, 1, 2},
      {"no thread of its own", uneven, 0, 3},
      {"an admit fails", uneven, 4, 4, kAdmit, kNoStep, 9},
      {"the first admit fails", uneven, 3, 2, kAdmit, kNoStep, 0},
      {"an admit fails, alone", uneven, 0, 2, kAdmit, kNoStep, 6},
      {"a build fails", many, 4, 8, kBuild, kNoStep, 100},
      {"the first build fails", uneven, 4, 2, kBuild, kNoStep, 0},
      {"a build fails, alone", uneven, 0, 3, kBuild, kNoStep, 20},
      {"a consume fails", many, 4, 5, kConsume, kNoStep, 77},
      {"a consume fails, alone", uneven, 0, 2, kConsume, kNoStep, 30},
      {"a plan throws", many, 4, 4, kNoStep, kPlan, 20},
      {"an admit throws", many, 4, 4, kNoStep, kAdmit, 15},
      {"a build throws", many, 4, 4, kNoStep, kBuild, 60},
      {"a consume throws", many, 4, 4, kNoStep, kConsume, 60},
      {"a build throws, alone", uneven, 0, 4, kNoStep, kBuild, 11},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t n = k.adds.size(), window = std::max<size_t>(k.window, 1);
    std::vector<size_t> first_item(n + 1, 0);  // of each unit, then the item count
    for (size_t u = 0; u < n; ++u) first_item[u + 1] = first_item[u] + k.adds[u];
    const size_t items = first_item[n];

    std::mutex mu;
    std::condition_variable consumed_more;
    std::atomic<size_t> consumed{0};  // raised before the pipeline learns of it, so never behind
    std::vector<std::atomic<bool>> planned(n), admitted(n);
    std::vector<size_t> admits, consumes, slots(window, kNone);
    std::atomic<bool> wrong{false}, beyond_window{false};
    const auto check_item = [&](const PlannedItem& it) {
      if (it.unit >= n || it.of_unit >= k.adds[it.unit] || it.index != first_item[it.unit] + it.of_unit ||
          it.slot != it.index % window || !admitted[it.unit])
        wrong = true;
    };
    bool threw = false;
    Status s;
    try {
      s = run_planned_pipeline(
          n, k.threads, k.window,
          [&](size_t u) {
            if (k.throws == kPlan && u == k.at) throw std::runtime_error("plan");
            if (k.fails == kAdmit && u == k.at && k.threads > 0) {
              std::unique_lock lock(mu);
              consumed_more.wait(lock, [&] { return consumed.load() == first_item[u]; });
            }
            planned[u] = true;
          },
          [&](size_t u) -> Result<size_t> {
            if (!planned[u]) wrong = true;
            admits.push_back(u);
            if (k.throws == kAdmit && u == k.at) throw std::runtime_error("admit");
            if (k.fails == kAdmit && u == k.at) return fail("admit " + std::to_string(u));
            admitted[u] = true;
            return k.adds[u];
          },
          [&](const PlannedItem& it) -> Status {
            check_item(it);
            if (it.index >= consumed.load() + window) beyond_window = true;
            if (k.throws == kBuild && it.index == k.at) throw std::runtime_error("build");
            if (k.fails == kBuild && it.index == k.at) return fail("build " + std::to_string(it.index));
            slots[it.slot] = it.index;
            return {};
          },
          [&](const PlannedItem& it) -> Status {
            check_item(it);
            if (slots[it.slot] != it.index) wrong = true;  // the slot still holds this item
            consumes.push_back(it.index);
            {
              std::lock_guard lock(mu);
              consumed = it.index + 1;
              consumed_more.notify_all();
            }
            if (k.throws == kConsume && it.index == k.at) throw std::runtime_error("consume");
            if (k.fails == kConsume && it.index == k.at) return fail("consume " + std::to_string(it.index));
            return {};
          });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_FALSE(wrong);
    EXPECT_FALSE(beyond_window);
    // Admits in unit order, none after a failing or throwing one.
    for (size_t i = 0; i < admits.size(); ++i) EXPECT_EQ(admits[i], i);
    // Consumes in item order: every item without a failure; the items
    // before a failing admit's unit or a failing build, up to a failing
    // consume; no more than those where a step throws.
    for (size_t i = 0; i < consumes.size(); ++i) EXPECT_EQ(consumes[i], i);
    const Step step = k.fails != kNoStep ? k.fails : k.throws;
    const bool unit_step = step == kPlan || step == kAdmit;
    const size_t upto = step == kNoStep ? items : unit_step ? first_item[k.at] : k.at + (step == kConsume ? 1 : 0);
    if (k.throws == kNoStep) {
      EXPECT_EQ(consumes.size(), upto);
    } else {
      EXPECT_LE(consumes.size(), upto);
    }
    if (step == kAdmit) {
      EXPECT_LE(admits.size(), k.at + 1);
    }
    EXPECT_EQ(threw, k.throws != kNoStep);
    if (k.fails == kNoStep) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      ASSERT_FALSE(s.ok());
      const char* name = k.fails == kAdmit ? "admit " : k.fails == kBuild ? "build " : "consume ";
      EXPECT_EQ(s.error(), name + std::to_string(k.at));
    }
  }
}

// The consumer held at the first item while the threads fill the window
// (the first unit's items alone fill it, as no unit is admitted while the
// consumer is held): none may begin an item past it.
TEST(PlannedPipeline, BuildsNoFurtherAheadThanTheWindowWhileTheConsumerWaits) {
  constexpr size_t kWindow = 5, kUnits = 10, kAdds = 8;
  std::atomic<size_t> built{0}, taken{0}, admitted{0};
  std::atomic<bool> beyond_window{false};
  Latch window_full;
  const Status s = run_planned_pipeline(
      kUnits, 4, kWindow, [](size_t) {},
      [&](size_t) -> Result<size_t> {
        ++admitted;
        return kAdds;
      },
      [&](const PlannedItem& it) {
        if (it.index + 1 > taken.load() + kWindow) beyond_window = true;
        if (++built == kWindow) window_full.raise();
        return Status{};
      },
      [&](const PlannedItem& it) {
        if (it.index == 0) {
          window_full.wait();
          EXPECT_EQ(built.load(), kWindow);
        }
        taken = it.index + 1;
        return Status{};
      });
  EXPECT_TRUE(s.ok());
  EXPECT_FALSE(beyond_window);
  EXPECT_EQ(admitted.load(), kUnits);
  EXPECT_EQ(built.load(), kUnits * kAdds);
}

TEST(BackgroundConsumer, TakesItemsInOrderWithBoundedWaiting) {
  constexpr size_t kWaiting = 3;
  std::vector<int> seen;
  std::atomic<size_t> begun{0};
  BackgroundConsumer<int> consumer(kWaiting, [&](int& v) {
    ++begun;
    seen.push_back(v);
    return Status{};
  });
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(consumer.push(i));
    // What is handed over and not yet begun: at most what may wait, and
    // the one the consumer has taken and is about to begin.
    EXPECT_LE(size_t(i + 1) - begun.load(), kWaiting + 1);
  }
  EXPECT_TRUE(consumer.finish().ok());
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
}

TEST(BackgroundConsumer, AFailureOrAnExceptionEndsItsTaking) {
  {
    Latch failed;
    std::vector<int> seen;
    BackgroundConsumer<int> consumer(2, [&](int& v) -> Status {
      seen.push_back(v);
      if (v == 4) {
        failed.raise();
        return fail("four");
      }
      return {};
    });
    for (int i = 0; i <= 4; ++i) EXPECT_TRUE(consumer.push(i));
    failed.wait();
    bool refused = false;
    for (int i = 5; i < 100 && !refused; ++i) refused = !consumer.push(i);
    EXPECT_TRUE(refused);
    const Status s = consumer.finish();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "four");
    EXPECT_EQ(seen.back(), 4);
  }
  {
    BackgroundConsumer<int> consumer(2, [](int& v) -> Status {
      if (v == 1) throw std::runtime_error("one");
      return {};
    });
    for (int i = 0; i < 3; ++i) (void)consumer.push(i);
    EXPECT_THROW((void)consumer.finish(), std::runtime_error);
  }
  {
    // Left without finish: its thread ends with it.
    BackgroundConsumer<int> consumer(2, [](int&) { return Status{}; });
    for (int i = 0; i < 10; ++i) (void)consumer.push(i);
  }
}

// The producer makes up to `items` items, each holding its index, and fails
// or throws in place of item `fails_at` / `throws_at`; the taker keeps the
// last item taken while it takes the next (as a reader of a cut item does),
// checks it still holds what it held, and stops or throws when it has taken
// `stops_at` / `breaks_at` items.
TEST(BackgroundProducer, TakenInOrderWithinTheWindowUntilEitherSideEnds) {
  constexpr size_t kNone = SIZE_MAX;
  struct Case {
    const char* what;
    size_t items, window, batch;
    size_t fails_at = kNone, throws_at = kNone, stops_at = kNone, breaks_at = kNone;
  };
  const Case cases[] = {
      {"every item, one slot free", 500, 2, 1},
      {"every item, batches", 1000, 16, 7},
      {"no item", 0, 4, 1},
      {"window of one, given back whole", 50, 1, 1},
      {"the producer fails", 300, 4, 3, 120},
      {"the producer fails first", 300, 4, 1, 0},
      {"the producer throws", 300, 8, 5, kNone, 77},
      {"the taker stops", 100000, 4, 1, kNone, kNone, 10},
      {"the taker throws", 100000, 8, 3, kNone, kNone, kNone, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t window = std::max<size_t>(k.window, 1), keep = window > 1 ? 1 : 0;
    std::atomic<size_t> returned{0};  // raised before the taker gives back, so never behind
    std::atomic<bool> overran{false};
    std::atomic<size_t> made{0};
    std::vector<size_t> taken;
    std::string failure;
    bool thrown = false, broke = false;
    try {
      BackgroundProducer<size_t> ahead(k.window, k.batch, [&](BackgroundProducer<size_t>::Out& out) -> Status {
        for (size_t i = 0; i < k.items; ++i) {
          if (i == k.fails_at) return fail("made " + std::to_string(i));
          if (i == k.throws_at) throw std::runtime_error("thrown");
          size_t* slot = out.slot();
          if (!slot) return {};
          if (i >= returned.load() + window) overran = true;
          *slot = i;
          ++made;
          out.put();
        }
        return {};
      });
      const size_t* held = nullptr;
      size_t held_value = 0;
      for (;;) {
        if (taken.size() == k.stops_at) {
          ahead.stop();
          break;
        }
        if (taken.size() == k.breaks_at) throw std::logic_error("taker");
        auto got = ahead.take();
        if (!got.ok()) {
          failure = got.error();
          break;
        }
        if (!*got) break;
        if (keep && held && *held != held_value) overran = true;  // the kept slot was made again
        held = *got;
        held_value = **got;
        taken.push_back(**got);
        returned = taken.size() - keep;
        ahead.give_back(keep);
      }
    } catch (const std::runtime_error&) {
      thrown = true;
    } catch (const std::logic_error&) {
      broke = true;  // the producer was stopped and waited for on the way out
    }
    const size_t ends = std::min({k.items, k.fails_at, k.throws_at, k.stops_at, k.breaks_at});
    std::vector<size_t> expected(ends);
    for (size_t i = 0; i < ends; ++i) expected[i] = i;
    EXPECT_EQ(taken, expected);
    EXPECT_FALSE(overran);
    EXPECT_EQ(failure, k.fails_at == ends ? "made " + std::to_string(ends) : "");
    EXPECT_EQ(thrown, k.throws_at == ends);
    EXPECT_EQ(broke, k.breaks_at == ends);
    // A taker that stopped early left the producer no further than its window.
    if (k.stops_at == ends || k.breaks_at == ends) {
      EXPECT_LE(made.load(), ends + window);
    }
  }
}

// A producer waiting for a free slot while the taker holds the rest is
// let go by stop().
TEST(BackgroundProducer, StopReleasesAProducerWaitingForRoom) {
  Latch waiting;
  std::atomic<bool> released{false};
  BackgroundProducer<int> ahead(2, 1, [&](BackgroundProducer<int>::Out& out) -> Status {
    for (int i = 0;; ++i) {
      if (i == 2) waiting.raise();
      int* slot = out.slot();
      if (!slot) {
        released = true;
        return {};
      }
      *slot = i;
      out.put();
    }
  });
  auto first = ahead.take();
  ASSERT_TRUE(first.ok() && *first);
  waiting.wait();
  ahead.stop();
  EXPECT_TRUE(released);
}

// Items through a filler and its steps over one ring: each item seen by
// every step in turn and taken in order, the ring never overrun; the first
// stage to fail or throw ends the chain after what it made, whichever stage
// it is and at whichever item; a taker that stops or throws stops them all.
TEST(RingStages, EveryItemThroughEveryStepInOrderUntilAStageOrTheTakerEnds) {
  constexpr size_t kNone = SIZE_MAX;
  struct Item {
    size_t index = 0;
    size_t stage = 0;  // the last stage that worked on it
  };
  struct Case {
    const char* what;
    size_t items, ring, batch, steps;
    size_t fail_stage = kNone, fails_at = kNone;  // stage 0 is the filler
    size_t throw_stage = kNone, throws_at = kNone;
    size_t stops_at = kNone, breaks_at = kNone;
  };
  const Case cases[] = {
      {"two steps, batches", 3000, 16, 5, 2},
      {"one step, ring of one", 200, 1, 1, 1},
      {"no step", 500, 4, 3, 0},
      {"no item", 0, 8, 2, 2},
      {"batch above the ring", 400, 4, 64, 2},
      {"the filler fails", 300, 8, 3, 2, 0, 120},
      {"the filler fails first", 300, 8, 3, 2, 0, 0},
      {"the first step fails", 300, 8, 3, 2, 1, 50},
      {"the last step fails first", 300, 8, 3, 2, 2, 0},
      {"the first step throws", 300, 8, 3, 2, kNone, kNone, 1, 77},
      {"the filler throws", 300, 8, 3, 1, kNone, kNone, 0, 40},
      {"the taker stops", 100000, 8, 2, 2, kNone, kNone, kNone, kNone, 10},
      {"the taker throws", 100000, 8, 3, 2, kNone, kNone, kNone, kNone, kNone, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t ring = std::max<size_t>(k.ring, 1), keep = ring > 1 ? 1 : 0;
    std::atomic<size_t> returned{0};  // raised before the taker gives back, so never behind
    std::atomic<size_t> made{0};
    std::atomic<bool> overran{false}, out_of_turn{false};
    std::vector<size_t> taken;
    std::string failure;
    bool thrown = false, broke = false, all_taken = false;
    auto step = [&](size_t stage) {
      return [&, stage, next = size_t{0}](Item& item) mutable -> Status {
        if (item.index != next++ || item.stage != stage - 1) out_of_turn = true;
        if (stage == k.fail_stage && item.index == k.fails_at) return fail("stage " + std::to_string(stage));
        if (stage == k.throw_stage && item.index == k.throws_at) throw std::runtime_error("thrown");
        item.stage = stage;
        return {};
      };
    };
    std::vector<RingStages<Item>::Step> steps;
    for (size_t s = 1; s <= k.steps; ++s) steps.push_back(step(s));
    try {
      RingStages<Item> chain(
          k.ring, k.batch,
          [&](RingStages<Item>::Out& out) -> Status {
            for (size_t i = 0; i < k.items; ++i) {
              if (k.fail_stage == 0 && i == k.fails_at) return fail("stage 0");
              if (k.throw_stage == 0 && i == k.throws_at) throw std::runtime_error("thrown");
              Item* slot = out.slot();
              if (!slot) return {};
              if (i >= returned.load() + ring) overran = true;
              *slot = Item{i, 0};
              ++made;
              out.put();
            }
            return {};
          },
          std::move(steps));
      for (;;) {
        if (taken.size() == k.stops_at) {
          chain.stop();
          break;
        }
        if (taken.size() == k.breaks_at) throw std::logic_error("taker");
        auto got = chain.take();
        if (!got.ok()) {
          failure = got.error();
          break;
        }
        if (!*got) break;
        if ((*got)->stage != k.steps) out_of_turn = true;
        taken.push_back((*got)->index);
        returned = taken.size() - keep;
        chain.give_back(keep);
      }
      chain.stop();
      all_taken = chain.all_taken();
    } catch (const std::runtime_error&) {
      thrown = true;
    } catch (const std::logic_error&) {
      broke = true;  // the stages were stopped and waited for on the way out
    }
    const size_t ends = std::min({k.items, k.fails_at, k.throws_at, k.stops_at, k.breaks_at});
    std::vector<size_t> expected(ends);
    for (size_t i = 0; i < ends; ++i) expected[i] = i;
    EXPECT_EQ(taken, expected);
    EXPECT_FALSE(overran);
    EXPECT_FALSE(out_of_turn);
    EXPECT_EQ(failure, k.fails_at == ends ? "stage " + std::to_string(k.fail_stage) : "");
    EXPECT_EQ(thrown, k.throws_at == ends);
    EXPECT_EQ(broke, k.breaks_at == ends);
    // Every item made was taken where the chain ran to its end, or where the
    // taker stopped just as the filler had made no more.
    EXPECT_EQ(all_taken, ends == k.items || (k.stops_at == ends && made.load() == ends));
    if (k.stops_at == ends || k.breaks_at == ends) {
      EXPECT_LE(made.load(), ends + ring);  // a taker that stopped early left the filler no further than the ring
    }
  }
}

// stop() frees a filler waiting for room and steps waiting for input while
// the taker holds every slot.
TEST(RingStages, StopReleasesStagesWaitingForRoomOrInput) {
  constexpr size_t kRing = 4;
  Latch through;
  std::atomic<bool> released{false};
  auto step = [&](size_t stage) {
    return [&, stage](size_t& item) -> Status {
      if (stage == 2 && item == kRing - 1) through.raise();
      return {};
    };
  };
  RingStages<size_t> chain(
      kRing, 1,
      [&](RingStages<size_t>::Out& out) -> Status {
        for (size_t i = 0;; ++i) {
          size_t* slot = out.slot();
          if (!slot) {
            released = true;
            return {};
          }
          *slot = i;
          out.put();
        }
      },
      {step(1), step(2)});
  through.wait();  // every slot made and through both steps; none taken
  chain.stop();
  EXPECT_TRUE(released);
  EXPECT_FALSE(chain.all_taken());
}

// A mailbox's sender never waits for its taker: items pushed while nobody
// takes are all kept, taken in order in batches; closing ends the taking
// after them; cancelling frees a taker that waits; a box left, closed or
// cancelled drops what is pushed.
TEST(Mailbox, PushesNeverWaitAndAreTakenInOrderUntilClosedOrCancelled) {
  {
    Mailbox<int> box;
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(box.push(i));  // no taker yet: nothing waits
    std::vector<int> got;
    size_t batches = 0;
    std::thread taker([&] {
      std::deque<int> batch;
      bool closed = false;
      while (!closed && box.take(batch, closed)) {
        ++batches;
        got.insert(got.end(), batch.begin(), batch.end());
      }
    });
    for (int i = 10000; i < 20000; ++i) ASSERT_TRUE(box.push(i, i == 19999));
    taker.join();
    EXPECT_FALSE(box.open());
    EXPECT_FALSE(box.push(1));
    ASSERT_EQ(got.size(), 20000u);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(got[i], i);
    EXPECT_LE(batches, 10001u);
  }
  {
    Mailbox<int> box;
    Latch waiting;
    bool answered = true;
    std::thread taker([&] {
      std::deque<int> batch;
      bool closed = false;
      ASSERT_TRUE(box.take(batch, closed));
      EXPECT_EQ(batch, std::deque<int>{7});
      waiting.raise();
      answered = box.take(batch, closed);  // waits until cancelled
    });
    box.push(7);
    waiting.wait();
    box.cancel();
    taker.join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(box.push(8));
  }
  {
    Mailbox<int> box;
    box.push(1);
    box.cancel();  // what waits is still taken
    std::deque<int> batch;
    bool closed = true;
    EXPECT_TRUE(box.take(batch, closed));
    EXPECT_EQ(batch, std::deque<int>{1});
    EXPECT_FALSE(closed);
    EXPECT_FALSE(box.take(batch, closed));
  }
  {
    Mailbox<int> box;
    box.close();
    std::deque<int> batch{5};
    bool closed = false;
    EXPECT_TRUE(box.take(batch, closed));
    EXPECT_TRUE(batch.empty() && closed);
    Mailbox<int> left;
    left.leave();
    EXPECT_FALSE(left.open());
    EXPECT_FALSE(left.push(1));
  }
}

TEST(OrderedSlots, CollectsInTheOrderBegunWhateverOrderTheyEndIn) {
  std::vector<size_t> collected;
  std::vector<int> of_slot(3);
  OrderedSlots slots(3, [&](size_t slot) {
    collected.push_back(of_slot[slot]);
    return of_slot[slot] != 5;  // the collect of item 5 fails
  });
  bool failed = true;
  std::vector<size_t> begun;
  // Items begun three at a time and ended last first.
  for (int item = 0; item < 9; item += 3) {
    for (int k = 0; k < 3; ++k) {
      begun.push_back(slots.begin(failed));
      EXPECT_EQ(failed, item > 5);
      of_slot[begun.back()] = item + k;
    }
    for (int k = 2; k >= 0; --k) slots.done(begun[item + k], true);
  }
  EXPECT_FALSE(slots.wait_idle());
  EXPECT_EQ(collected, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));

  // A slot whose work failed: nothing from it on is collected.
  collected.clear();
  OrderedSlots other(2, [&](size_t) {
    collected.push_back(0);
    return true;
  });
  const size_t a = other.begin(failed), b = other.begin(failed);
  other.done(b, true);
  other.done(a, false);
  EXPECT_FALSE(other.wait_idle());
  EXPECT_TRUE(collected.empty());
}

}  // namespace
}  // namespace common
