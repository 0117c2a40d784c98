// Work made on several threads and taken in order: the one place that starts
// threads and waits on them for a stream of items, so that no caller keeps
// threads or condition variables of its own.
//
// run_ordered_pipeline: items 0..n-1 built side by side, handed to one
// consumer in index order, a bounded number ahead of it (the parts of a
// split).
// run_planned_pipeline: units planned side by side and admitted in order,
// each admit telling how many items the unit adds; the items built side by
// side and consumed in order, a bounded number ahead (the blocks of a merged
// sheet, each walked, then given its indexes, then serialized in chunks).
// BackgroundConsumer: items handed from the calling thread to one thread of
// its own, which takes them in order, a bounded number waiting (a workbook
// written while its rows are still being read).
// RingStages: items made one after another on a thread of their own into a
// ring, worked on by further steps in turn, a thread each, and taken by the
// calling thread in order, a bounded number ahead of it (the rows of a part
// read and decided ahead of its patcher); BackgroundProducer is one without
// steps (a part inflated ahead of its reader).
// Mailbox: items handed to another thread by a sender that never waits for
// it (the bytes of a part handed on by the thread that inflates them).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/result.h"

namespace common {

// Builds item i by build(i, worker) for i in [0, n) on up to `threads`
// threads (the calling one included; `worker` in [0, threads) names the
// thread, for state a thread keeps of its own), and hands each built item to
// consume(i) in index order, one at a time, on whichever of those threads
// finds it next. Item i is begun only once item i - window has been consumed,
// so a caller may build item i into slot i % window. Both steps return a
// Status:
// - a build's failure is the pipeline's when the items before it have been
//   consumed (the items consumed and the failure are those of a run one item
//   after another); no item after it is begun;
// - a consume's failure stops the pipeline at once;
// - the first exception of either stops every thread from beginning
//   another item and is thrown here once the running ones have ended.
// A thread that cannot be started leaves its share to the others.
template <class Build, class Consume>
Status run_ordered_pipeline(size_t n, size_t threads, size_t window, Build&& build, Consume&& consume) {
  if (threads == 0) threads = 1;
  if (window == 0) window = 1;
  std::mutex mu;
  std::condition_variable room;
  // Under mu: the next item to begin, the next to consume, which are built,
  // whether a thread is consuming, the first build failure's item.
  size_t next_build = 0, next_consume = 0;
  std::vector<std::optional<Status>> built(window);
  bool consuming = false, stop = false;
  size_t failed_at = n;
  Status failure;
  std::exception_ptr thrown;

  auto work = [&](size_t worker) {
    std::unique_lock lock(mu);
    for (;;) {
      room.wait(lock, [&] { return stop || next_build >= n || next_build > failed_at || next_build < next_consume + window; });
      if (stop || next_build >= n || next_build > failed_at) return;
      const size_t i = next_build++;
      lock.unlock();
      std::optional<Status> status;
      try {
        status.emplace(build(i, worker));
      } catch (...) {
        lock.lock();
        if (!thrown) thrown = std::current_exception();
        stop = true;
        room.notify_all();
        return;
      }
      lock.lock();
      if (!status->ok() && i < failed_at) failed_at = i;
      built[i % window] = std::move(status);
      if (consuming) continue;  // the consuming thread comes to it in turn
      consuming = true;
      while (!stop && next_consume < n && built[next_consume % window]) {
        const size_t c = next_consume;
        Status ready = std::move(*built[c % window]);
        built[c % window].reset();
        if (!ready.ok()) {
          failure = std::move(ready);
          stop = true;
          break;
        }
        lock.unlock();
        std::optional<Status> done;
        try {
          done.emplace(consume(c));
        } catch (...) {
          lock.lock();
          if (!thrown) thrown = std::current_exception();
          stop = true;
          break;
        }
        lock.lock();
        ++next_consume;
        if (!done->ok()) {
          failure = std::move(*done);
          stop = true;
        }
        room.notify_all();
      }
      consuming = false;
      room.notify_all();
    }
  };

  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads && t < n; ++t) {
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (auto& t : pool) t.join();
  if (thrown) std::rethrow_exception(thrown);
  return failure;
}

// An item of run_planned_pipeline: the unit that added it, its place among
// that unit's items, its place in the whole stream, and the slot it is
// built into (index % window).
struct PlannedItem {
  size_t unit, of_unit, index, slot;
};

// Units 0..n-1 planned side by side by plan(unit) on `threads` threads of
// the pipeline's own; the calling thread admits each planned unit by
// admit(unit), in unit order, as soon as it and the units before it are
// planned, and admit answers how many items the unit adds to the stream
// (its items follow those of the units before it). Those same threads build
// the admitted items by build(item), side by side, and the calling thread
// hands each built item to consume(item) in stream order. An item is begun
// only once the item `window` before it has been consumed, so a caller may
// build it into its slot. A free thread builds an item when one may be
// begun and plans a unit otherwise; the calling thread admits before it
// consumes, so that items are known as early as their units are planned.
// plan answers nothing (what a unit's plan refuses is its admit's to say),
// admit a Result<size_t>, build and consume a Status:
// - an admit's or a consume's failure stops the pipeline at once: no unit or
//   item is begun from then on, and the failure is the pipeline's;
// - a build's failure is the pipeline's once the items before it have been
//   consumed, unless an admit's or a consume's failure stops it first; no
//   unit is begun or admitted and no item after it is begun from then on;
// - the first exception of any step stops every thread from beginning
//   another and is thrown here once the running ones have ended.
// A thread that cannot be started leaves its share to the others; without
// one, the calling thread plans and builds as well.
template <class Plan, class Admit, class Build, class Consume>
Status run_planned_pipeline(size_t n, size_t threads, size_t window, Plan&& plan, Admit&& admit, Build&& build,
                            Consume&& consume) {
  if (window == 0) window = 1;
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::mutex mu;
  std::condition_variable changed;
  // Under mu: the next unit to plan and which are planned; the units
  // admitted, the items they add in all, the unit and place of the next item
  // to begin; the items begun and consumed, which of those in the window are
  // built; the failed build's item, the failure, the first exception.
  size_t next_plan = 0, admitted = 0, items = 0;
  std::vector<char> planned(n, 0);
  std::vector<size_t> unit_items(n, 0);
  size_t build_unit = 0, build_of_unit = 0, next_build = 0, consumed = 0;
  std::vector<std::optional<Status>> built(window);
  size_t failed_at = kNone;
  bool stop = false;
  Status failure;
  std::exception_ptr thrown;

  const auto can_build = [&] { return failed_at == kNone && next_build < items && next_build < consumed + window; };
  const auto can_plan = [&] { return failed_at == kNone && next_plan < n; };
  const auto all_built = [&] { return failed_at != kNone || (admitted == n && next_build >= items); };
  const auto caught = [&](std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) lock.lock();
    if (!thrown) thrown = std::current_exception();
    stop = true;
  };
  // One build or plan, with mu held on entry and on return; false when
  // there was neither to begin.
  const auto step = [&](std::unique_lock<std::mutex>& lock) {
    try {
      if (can_build()) {
        while (build_of_unit >= unit_items[build_unit]) ++build_unit, build_of_unit = 0;
        const PlannedItem item{build_unit, build_of_unit++, next_build, next_build % window};
        ++next_build;
        lock.unlock();
        std::optional<Status> status;
        status.emplace(build(item));
        lock.lock();
        if (!status->ok()) failed_at = std::min(failed_at, item.index);
        built[item.slot] = std::move(status);
      } else if (can_plan()) {
        const size_t u = next_plan++;
        lock.unlock();
        plan(u);
        lock.lock();
        planned[u] = 1;
      } else {
        return false;
      }
    } catch (...) {
      caught(lock);
    }
    changed.notify_all();
    return true;
  };

  auto work = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [&] { return stop || can_build() || can_plan() || all_built(); });
      if (stop || !step(lock)) return;
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  const bool alone = pool.empty();

  // The calling thread: admits, consumes, and, alone, plans and builds.
  size_t consume_unit = 0, consume_of_unit = 0;
  std::unique_lock lock(mu);
  for (;;) {
    const auto admissible = [&] { return failed_at == kNone && admitted < n && planned[admitted]; };
    const auto consumable = [&] { return consumed < next_build && built[consumed % window].has_value(); };
    changed.wait(lock, [&] {
      return stop || admissible() || consumable() || (admitted == n && consumed >= items) ||
             (alone && (can_build() || can_plan()));
    });
    if (stop) break;
    if (admissible()) {
      const size_t u = admitted;
      lock.unlock();
      std::optional<Result<size_t>> added;
      try {
        added.emplace(admit(u));
      } catch (...) {
        caught(lock);
        break;
      }
      lock.lock();
      if (!added->ok()) {
        failure = fail(added->error());
        break;
      }
      unit_items[u] = **added;
      items += unit_items[u];
      ++admitted;
      changed.notify_all();
      continue;
    }
    if (consumable()) {
      std::optional<Status>& slot = built[consumed % window];
      Status ready = std::move(*slot);
      slot.reset();
      if (!ready.ok()) {
        failure = std::move(ready);
        break;
      }
      while (consume_of_unit >= unit_items[consume_unit]) ++consume_unit, consume_of_unit = 0;
      const PlannedItem item{consume_unit, consume_of_unit++, consumed, consumed % window};
      lock.unlock();
      std::optional<Status> done;
      try {
        done.emplace(consume(item));
      } catch (...) {
        caught(lock);
        break;
      }
      lock.lock();
      ++consumed;
      if (!done->ok()) {
        failure = std::move(*done);
        break;
      }
      changed.notify_all();
      continue;
    }
    if (admitted == n && consumed >= items) break;  // every unit admitted and every item consumed
    step(lock);
  }
  stop = true;
  changed.notify_all();
  lock.unlock();
  for (auto& t : pool) t.join();
  if (thrown) std::rethrow_exception(thrown);
  return failure;
}

// Items handed by the calling thread to consume(item) on a thread of the
// consumer's own, taken in the order handed, at most `max_waiting` waiting.
// The consumer's first failure ends its taking: push answers false from
// then on and finish gives that failure. An exception it throws likewise
// ends it and is thrown again by finish. Without a thread to be had the
// items are consumed on the calling thread as they are handed over.
// Destroyed before finish, it drops what waits and ends its thread.
template <class T>
class BackgroundConsumer {
 public:
  template <class Consume>
  BackgroundConsumer(size_t max_waiting, Consume consume) : max_waiting_(max_waiting == 0 ? 1 : max_waiting) {
    consume_ = [c = std::move(consume)](T& item) mutable { return c(item); };
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  ~BackgroundConsumer() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mu_);
        done_ = abandoned_ = true;
      }
      ready_.notify_one();
      thread_.join();
    }
  }
  BackgroundConsumer(const BackgroundConsumer&) = delete;
  BackgroundConsumer& operator=(const BackgroundConsumer&) = delete;

  // Hands an item over, waiting while `max_waiting` wait; false once the
  // consumer has failed.
  bool push(T item) {
    if (inline_) {
      if (failed_) return false;
      try {
        status_ = consume_(item);
      } catch (...) {
        thrown_ = std::current_exception();
        status_ = fail("");
      }
      failed_ = !status_.ok();
      return !failed_;
    }
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return waiting_.size() < max_waiting_ || failed_; });
    if (failed_) return false;
    waiting_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  // No more items: waits until every item handed over is consumed; the
  // consumer's first failure, if any.
  Status finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mu_);
        done_ = true;
      }
      ready_.notify_one();
      thread_.join();
    }
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    return std::move(status_);
  }

 private:
  void run() {
    for (;;) {
      T item;
      {
        std::unique_lock lock(mu_);
        ready_.wait(lock, [&] { return !waiting_.empty() || done_; });
        if (abandoned_ || waiting_.empty()) return;
        item = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
      }
      Status s;
      try {
        s = consume_(item);
      } catch (...) {
        thrown_ = std::current_exception();
        s = fail("");
      }
      std::lock_guard lock(mu_);
      if (!s.ok()) {
        status_ = std::move(s);
        failed_ = true;
        waiting_.clear();
        room_.notify_one();
        return;
      }
    }
  }

  const size_t max_waiting_;
  std::function<Status(T&)> consume_;
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<T> waiting_;
  bool done_ = false, abandoned_ = false, failed_ = false, inline_ = false;
  Status status_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

// Items made one after another by fill(out) on a thread of their own into a
// ring of `ring` slots, then passed through each step of `steps` in turn, a
// thread of its own a step, and taken by the calling thread in the order
// made. Step k takes the items in the slots step k - 1 made, in order, and
// works on them where they lie (steps(item)), so each item is in one slot
// from its making until the taker gives it back. At most `ring` items are
// made and not given back, so item i is made into slot i % ring once item
// i - ring is given back; the taker must give back what it is done with
// before it takes again, keeping fewer than `ring`.
// Every stage hands the items it made on in batches of `batch`, and every
// item made whenever it would wait or ends; the filling stage, where it
// waits on anything else of its own, first calls flush(). The taker gives
// items back in batches too, and every one whenever it would wait.
// - a stage's failure, or an exception it throws, ends the chain after the
//   items that stage made: the stages before it stop (as below), those
//   after it work on what it made, and the taker takes the failure (or the
//   exception, thrown there) in the place of the item after them;
// - the taker stops every stage by stop() or by destroying this, also while
//   a failure or an exception of its own unwinds: the filler's next slot()
//   answers nullptr (the item it is making is still made), a step ends
//   before its next item, and they are waited for.
// Throws std::system_error where a thread cannot be started (those started
// are stopped first).
template <class T>
class RingStages {
 public:
  // The filling stage's side, handed to fill.
  class Out {
   public:
    // The slot of the next item, once one is free; nullptr once the chain
    // has stopped, and then the filler is to return.
    T* slot() {
      if (c_.halt_below_.load(std::memory_order_relaxed) > 0) return nullptr;
      if (made_ >= room_until_) {
        flush();
        std::unique_lock lock(c_.mu_);
        c_.room_.wait(lock, [&] { return c_.halt_below_ > 0 || c_.given_back_ + c_.slots_.size() > made_; });
        if (c_.halt_below_ > 0) return nullptr;
        room_until_ = c_.given_back_ + c_.slots_.size();
      }
      return &c_.slots_[made_ % c_.slots_.size()];
    }
    // The item in the slot last given is made; it goes on in turn.
    void put() {
      if (++made_ - handed_ >= c_.batch_) flush();
    }
    // Hands on every item made so far.
    void flush() {
      if (made_ == handed_) return;
      handed_ = made_;
      c_.hand_on(0, made_);
    }
    // Whether the chain has stopped (for a filler's own waits).
    bool stopped() const { return c_.halt_below_.load(std::memory_order_relaxed) > 0; }

   private:
    friend class RingStages;
    explicit Out(RingStages& c) : c_(c), room_until_(c.slots_.size()) {}
    RingStages& c_;
    size_t made_ = 0, handed_ = 0, room_until_;  // items made, handed on, that the free slots allow
  };
  using Step = std::function<Status(T& item)>;

  template <class Fill>
  RingStages(size_t ring, size_t batch, Fill fill, std::vector<Step> steps = {})
      : slots_(ring == 0 ? 1 : ring), batch_(batch == 0 ? 1 : batch), steps_(std::move(steps)), stages_(steps_.size() + 1) {
    try {
      for (size_t k = steps_.size(); k > 0; --k) stages_[k].thread = std::thread([this, k] { run_step(k); });
      stages_[0].thread = std::thread([this, f = std::move(fill)]() mutable { run_fill(f); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~RingStages() { stop(); }
  RingStages(const RingStages&) = delete;
  RingStages& operator=(const RingStages&) = delete;

  // Waits for the next item through every step: its slot, the taker's until
  // it is given back; nullptr after the last item; the failure of the chain
  // (or its exception, thrown) once every item before it is taken.
  Result<T*> take() {
    if (taken_ == seen_) {
      Stage& last = stages_.back();
      std::unique_lock lock(mu_);
      publish_given_back();
      last.filled.wait(lock, [&] { return last.made > taken_ || last.ended; });
      seen_ = last.made;
      if (taken_ == seen_) {
        if (last.thrown) std::rethrow_exception(last.thrown);
        if (!last.failure.ok()) return fail(last.failure.error());
        return static_cast<T*>(nullptr);
      }
    }
    return &slots_[taken_++ % slots_.size()];
  }

  // Gives back the slots of the items taken but the last `keep`.
  void give_back(size_t keep = 0) {
    const size_t to = taken_ - std::min(keep, taken_);
    if (to <= given_back_seen_) return;
    given_back_seen_ = to;
    if (to - given_back_handed_ < batch_) return;  // with the batch, or when the taker waits
    std::lock_guard lock(mu_);
    publish_given_back();
  }

  // Takes no more: every stage stops (see above) and is waited for.
  void stop() {
    {
      std::lock_guard lock(mu_);
      halt_below_ = kEveryStage;
      room_.notify_one();
      for (Stage& s : stages_) s.filled.notify_all();
    }
    for (Stage& s : stages_)
      if (s.thread.joinable()) s.thread.join();
  }

  // Once stopped: whether no stage failed or threw, every step worked on
  // every item the filler made, and the taker took each.
  bool all_taken() const {
    for (const Stage& s : stages_)
      if (!s.ended || !s.failure.ok() || s.thrown || s.made != stages_.front().made) return false;
    return taken_ == stages_.back().made;
  }

 private:
  static constexpr size_t kEveryStage = SIZE_MAX;
  struct Stage {
    // Under mu_: the items it handed on; whether it has ended, and how.
    size_t made = 0;
    bool ended = false;
    Status failure;
    std::exception_ptr thrown;
    std::condition_variable filled;  // the next stage's (the last's: the taker's) wait
    std::thread thread;
  };

  // Under mu_.
  void publish_given_back() {
    if (given_back_seen_ == given_back_handed_) return;
    given_back_handed_ = given_back_ = given_back_seen_;
    room_.notify_one();
  }

  void hand_on(size_t k, size_t made) {
    std::lock_guard lock(mu_);
    stages_[k].made = made;
    stages_[k].filled.notify_one();
  }

  void end(size_t k, size_t made, Status failure, std::exception_ptr thrown) {
    std::lock_guard lock(mu_);
    Stage& s = stages_[k];
    s.made = made;
    s.ended = true;
    if (!failure.ok() || thrown) {
      // The stages before this one make nothing more that could be taken.
      if (halt_below_ < k) halt_below_ = k;
      room_.notify_one();
      for (size_t j = 0; j + 1 < k; ++j) stages_[j].filled.notify_all();
    }
    s.failure = std::move(failure);
    s.thrown = thrown;
    s.filled.notify_one();
  }

  template <class Fill>
  void run_fill(Fill& fill) {
    Out out(*this);
    Status status;
    std::exception_ptr thrown;
    try {
      status = fill(out);
    } catch (...) {
      thrown = std::current_exception();
    }
    end(0, out.made_, std::move(status), thrown);
  }

  void run_step(size_t k) {
    const Step& step = steps_[k - 1];
    Stage& in = stages_[k - 1];
    size_t done = 0, handed = 0;
    Status status;
    std::exception_ptr thrown;
    for (bool going = true; going;) {
      size_t ready;
      {
        std::unique_lock lock(mu_);
        in.filled.wait(lock, [&] { return in.made > done || in.ended || halt_below_ > k; });
        if (halt_below_ > k) break;
        ready = in.made;
        if (ready == done) {  // the stage before has ended: so does this one, as it did
          status = in.failure;
          thrown = in.thrown;
          break;
        }
      }
      while (done < ready) {
        if (halt_below_.load(std::memory_order_relaxed) > k) {
          going = false;
          break;
        }
        Status s;
        try {
          s = step(slots_[done % slots_.size()]);
        } catch (...) {
          thrown = std::current_exception();
        }
        if (thrown || !s.ok()) {
          status = std::move(s);
          going = false;
          break;
        }
        if (++done - handed >= batch_) {
          handed = done;
          hand_on(k, done);
        }
      }
      if (done > handed) {  // every item made, before waiting for more
        handed = done;
        hand_on(k, done);
      }
    }
    end(k, done, std::move(status), thrown);
  }

  std::vector<T> slots_;
  const size_t batch_;
  const std::vector<Step> steps_;
  std::mutex mu_;
  std::condition_variable room_;  // the filler's wait
  std::vector<Stage> stages_;     // the filler, then one a step
  size_t given_back_ = 0;         // under mu_
  // The stages below this one stop (every one once the taker stops); set under mu_.
  std::atomic<size_t> halt_below_{0};
  // The taker's own: items taken, known made, given back, given back and handed on.
  size_t taken_ = 0, seen_ = 0, given_back_seen_ = 0, given_back_handed_ = 0;
};

// Items made one after another by produce(out) on a thread of the
// producer's own, into `window` slots, and taken by the calling thread in the
// order made: RingStages without steps (a part inflated ahead of its reader).
template <class T>
class BackgroundProducer : public RingStages<T> {
 public:
  template <class Produce>
  BackgroundProducer(size_t window, size_t batch, Produce produce)
      : RingStages<T>(window, batch, std::move(produce)) {}
};

// Items handed from one thread to another without the sender ever waiting
// for the taker (only for the lock while an item is appended), for a sender
// that must go on whatever the taker does; the taker takes whatever waits
// at once. A box stays open until the sender closes it, the taker leaves it
// or either side cancels it.
template <class T>
class Mailbox {
 public:
  // The sender's. Appends `item` (closing the box with it when `last`);
  // false, the item dropped, where the box is not open.
  bool push(T item, bool last = false) {
    std::lock_guard lock(mu_);
    if (closed_ || cancelled_ || left_) return false;
    items_.push_back(std::move(item));
    closed_ = last;
    ready_.notify_one();
    return true;
  }
  // No more items: what waits is still taken.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_one();
  }
  // Whether an item pushed now would be taken (a sender may spare making one).
  bool open() const {
    std::lock_guard lock(mu_);
    return !closed_ && !cancelled_ && !left_;
  }

  // The taker's. Waits until an item waits or the box is closed or
  // cancelled, and moves every waiting item into `into` (emptied first),
  // with `closed` telling whether the sender has closed the box after them.
  // False where nothing more comes: cancelled with nothing waiting and not
  // closed. Once closed, every take answers no item, closed.
  bool take(std::deque<T>& into, bool& closed) {
    into.clear();
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_ || cancelled_; });
    if (items_.empty() && !closed_) return false;
    into.swap(items_);
    closed = closed_;
    return true;
  }
  // The taker takes no more: what is pushed from now on is dropped.
  void leave() {
    std::lock_guard lock(mu_);
    left_ = true;
    items_.clear();
  }
  // Either side: a take waiting returns, the items waiting are still taken,
  // and nothing more is pushed.
  void cancel() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    ready_.notify_one();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false, cancelled_ = false, left_ = false;
};

// Slots of work begun one after another by one thread, done on any threads
// and collected in the order begun: whichever thread finds the oldest slot
// done collects it and every slot done after it (collect(slot) on that
// thread, one at a time), so the thread beginning work never waits on the
// collecting unless every slot is taken. A slot whose work failed, a collect
// that answers false, or abandon() fails the rest: no later slot is
// collected, though each is still marked done and given back.
class OrderedSlots {
 public:
  template <class Collect>
  OrderedSlots(size_t slots, Collect collect)
      : ended_(slots == 0 ? 1 : slots, kRunning), collect_([c = std::move(collect)](size_t slot) mutable { return c(slot); }) {}
  OrderedSlots(const OrderedSlots&) = delete;
  OrderedSlots& operator=(const OrderedSlots&) = delete;

  // Waits until a slot is free and gives it, the work's until done() of it;
  // `failed` tells whether the slots have failed already (the work may be
  // spared).
  size_t begin(bool& failed) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return in_flight_ < ended_.size(); });
    const size_t slot = (head_ + in_flight_) % ended_.size();
    ended_[slot] = kRunning;
    ++in_flight_;
    failed = failed_;
    return slot;
  }

  // The slot's work has ended (ok: it succeeded); collects what is due.
  void done(size_t slot, bool ok) {
    std::unique_lock lock(mu_);
    ended_[slot] = ok ? kSucceeded : kFailed;
    if (collecting_) return;  // the thread collecting comes to this slot
    collecting_ = true;
    while (in_flight_ > 0 && ended_[head_] != kRunning) {
      const size_t c = head_;
      if (ended_[c] == kFailed) failed_ = true;
      const bool keep = !failed_ && !abandoned_;
      lock.unlock();
      const bool kept = !keep || collect_(c);
      lock.lock();
      if (!kept) failed_ = true;
      head_ = (head_ + 1) % ended_.size();
      --in_flight_;
      changed_.notify_all();
    }
    collecting_ = false;
    changed_.notify_all();
  }

  // No slot is collected from now on.
  void abandon() {
    std::lock_guard lock(mu_);
    abandoned_ = true;
  }

  // Waits until every slot begun is collected or given back; false if the
  // slots have failed.
  bool wait_idle() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return in_flight_ == 0 && !collecting_; });
    return !failed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  enum : unsigned char { kRunning, kSucceeded, kFailed };
  std::vector<unsigned char> ended_;  // by slot, under mu_
  size_t head_ = 0, in_flight_ = 0;  // the oldest slot not collected; slots begun and not collected
  bool collecting_ = false, failed_ = false, abandoned_ = false;
  std::function<bool(size_t)> collect_;
};

}  // namespace common
