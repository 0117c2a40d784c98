#include "xlsx/parallel_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/large_pages.h"
#include "common/ordered_pipeline.h"
#include "common/parallel_tasks.h"
#include "common/worker_pool.h"
#include "xlsx/deflate_sync.h"
#include "xlsx/thread_compressor.h"

namespace xlsx {

namespace {

// libdeflate's level 3 gives sheet XML of many numbers within a few percent
// of the size of zlib's level 4 (the lazy matcher) at about half its CPU,
// where its level 1 comes out some 12% larger. Yet on XML of texts (shared
// strings, the rows of a table of names and codes) level 1 is as small or
// smaller, at half level 3's CPU. Each chunk therefore tries both on a
// short stretch of its start and takes level 1 where that comes out at most
// a little larger. The choice rests on the chunk's own bytes alone, so the
// output still depends only on the data and its cuts.
constexpr int kFastLevel = 1, kDenseLevel = 3;
constexpr size_t kProbeBytes = size_t{8} << 10;
// Level 1 is taken when its probe is at most this many hundredths larger.
constexpr size_t kFastSlackPercent = 2;
// A chunk is compressed in pieces of at most this much, each a stream of its
// own: shorter than the compressor's longest block, so that each comes out
// as one block whose end is found from its header instead of by walking its
// codes (deflate_sync.h). Matches do not reach back across a piece either,
// which costs under one percent of the size.
constexpr size_t kPieceBytes = size_t{256} << 10;
// Level 1 ends a block every 64 KiB (or sooner, after 8,192 matches), so
// its pieces are that long: a piece of several blocks would be walked to
// find its last, which costs a quarter of what compressing it does, where
// the shorter pieces cost one to three percent of the size.
constexpr size_t kFastPieceBytes = size_t{64} << 10;
// The collected output is given room ahead in large steps. Reserved room is
// address space only, its pages touched as bytes arrive; growing it in small
// steps would copy, and fault in afresh, everything written so far each time.
constexpr size_t kFirstOutputRoom = 256u << 20;
constexpr size_t kMaxThreads = 8;

// The threads of the pool: one a core, at most kMaxThreads.
unsigned core_threads() { return static_cast<unsigned>(common::parallel_thread_count(kMaxThreads, kMaxThreads)); }

// The pool shared by every deflater; none on a single core, where the caller
// compresses its chunks itself.
common::WorkerPool* pool() {
  static const std::unique_ptr<common::WorkerPool> p = []() -> std::unique_ptr<common::WorkerPool> {
    const unsigned n = core_threads();
    if (n <= 1) return nullptr;
    try {
      return std::make_unique<common::WorkerPool>(n);
    } catch (...) {  // no threads to be had: compress on the caller's thread
      return nullptr;
    }
  }();
  return p.get();
}

unsigned pool_threads() { return pool() ? core_threads() : 1; }

}  // namespace

struct ParallelDeflater::Chunk {
  std::string in;
  // The compressed chunk; its room is kept from chunk to chunk and never
  // zero-filled.
  std::unique_ptr<char[]> out;
  size_t out_room = 0, out_size = 0;
  uint32_t crc = 0;
  bool last = false;
};

struct ParallelDeflater::State {
  // The chunks of deflaters that are done, for the next ones: their input
  // and output rooms (a few MiB a deflater) are memory touched already,
  // where fresh room costs a page fault at every page. As many are kept as
  // one deflater uses, and only rooms of a usual chunk's size.
  struct Stash {
    std::mutex mu;
    std::vector<std::unique_ptr<Chunk>> kept;
  };
  static constexpr size_t kMostKeptRoom = size_t{4} << 20;
  // Never destroyed: a deflater's last job may end on a pool thread while
  // the program exits.
  static Stash& stash() {
    static Stash* const s = new Stash;
    return *s;
  }
  static std::unique_ptr<Chunk> take_kept() {
    Stash& st = stash();
    std::lock_guard lock(st.mu);
    if (st.kept.empty()) return std::make_unique<Chunk>();
    std::unique_ptr<Chunk> c = std::move(st.kept.back());
    st.kept.pop_back();
    return c;
  }
  static void keep(std::vector<std::unique_ptr<Chunk>>& ring) {
    Stash& st = stash();
    std::lock_guard lock(st.mu);
    for (auto& c : ring) {
      if (st.kept.size() >= ring.size()) break;
      if (!c || c->in.capacity() > kMostKeptRoom || c->out_room > kMostKeptRoom) continue;
      c->in.clear();
      st.kept.push_back(std::move(c));
    }
  }

  std::vector<std::unique_ptr<Chunk>> ring;  // by slot
  // Touched by one collector at a time, and by finish() once every slot is
  // collected:
  std::string bytes;  // compressed chunks collected so far, in order
  uint32_t crc = 0;
  uint64_t size = 0;  // the data's bytes in the chunks collected
  // Set once, before the first chunk: where collected chunks go instead.
  ParallelDeflater::ChunkSink sink;
  // Whichever thread finishes a chunk collects, so the caller never waits
  // on the copying (and the page faults) of the output.
  common::OrderedSlots slots;
  // The caller's alone:
  bool spent = false;

  State(size_t n, ChunkSink s) : sink(std::move(s)), slots(n, [this](size_t slot) { return collect(*ring[slot]); }) {
    for (size_t i = 0; i < n; ++i) ring.push_back(take_kept());
  }
  ~State() { keep(ring); }

  bool collect(const Chunk& c) {
    if (sink) {
      if (!sink(std::string_view(c.out.get(), c.out_size))) return false;
    } else {
      if (bytes.capacity() - bytes.size() < c.out_size) {
        bytes.reserve(std::max(bytes.size() + c.out_size, std::max(kFirstOutputRoom, 4 * bytes.capacity())));
        common::advise_large_pages(bytes.data(), bytes.capacity());
      }
      bytes.append(c.out.get(), c.out_size);
    }
    crc = static_cast<uint32_t>(crc32_combine(crc, c.crc, static_cast<z_off_t>(c.in.size())));
    size += c.in.size();
    return true;
  }
};

namespace {

// The level a chunk is compressed at (see kFastLevel): level 1 where a probe
// of its start comes out at most a little larger than at level 3.
libdeflate_compressor* chunk_compressor(const std::string& in, libdeflate_compressor* fast,
                                        libdeflate_compressor* dense) {
  if (in.empty()) return dense;
  const size_t probe = std::min(in.size(), kProbeBytes);
  thread_local std::vector<char> out;
  out.resize(libdeflate_deflate_compress_bound(dense, probe));
  const size_t small = libdeflate_deflate_compress(fast, in.data(), probe, out.data(), out.size());
  const size_t dense_size = libdeflate_deflate_compress(dense, in.data(), probe, out.data(), out.size());
  return small != 0 && small * 100 <= dense_size * (100 + kFastSlackPercent) ? fast : dense;
}

}  // namespace

bool ParallelDeflater::compress(Chunk& c) {
  libdeflate_compressor* const fast = thread_compressor(kFastLevel);
  libdeflate_compressor* const dense = thread_compressor(kDenseLevel);
  if (!fast || !dense) return false;
  libdeflate_compressor* const compressor = chunk_compressor(c.in, fast, dense);
  const size_t piece_bytes = compressor == fast ? kFastPieceBytes : kPieceBytes;
  c.crc = static_cast<uint32_t>(libdeflate_crc32(0, c.in.data(), c.in.size()));
  const size_t n = c.in.size();
  const size_t pieces = std::max<size_t>(1, (n + piece_bytes - 1) / piece_bytes);
  // Room for each piece's stream and the bytes that end it on a sync flush.
  size_t room = 0;
  for (size_t p = 0; p < pieces; ++p)
    room +=
        libdeflate_deflate_compress_bound(compressor, std::min(piece_bytes, n - std::min(n, p * piece_bytes))) +
        kSyncFlushRoom;
  if (c.out_room < room) {
    c.out.reset();
    c.out.reset(new char[room]);
    c.out_room = room;
  }
  size_t at = 0;
  for (size_t p = 0; p < pieces; ++p) {
    const size_t from = p * piece_bytes, len = std::min(piece_bytes, n - std::min(n, from));
    const size_t bound = libdeflate_deflate_compress_bound(compressor, len);
    size_t made = libdeflate_deflate_compress(compressor, c.in.data() + from, len, c.out.get() + at, bound);
    if (made == 0) return false;
    // Each piece is a whole stream of its own; all but the part's last are
    // reopened so the next one continues the part's stream.
    if (!(c.last && p + 1 == pieces) && (made = end_on_sync_flush(c.out.get() + at, made)) == 0) return false;
    at += made;
  }
  c.out_size = at;
  return true;
}

ParallelDeflater::ParallelDeflater(ChunkSink sink)
    // Enough chunks in flight to keep every thread busy while the oldest is
    // collected, and no more: each holds about two chunk sizes of memory.
    : state_(std::make_shared<State>(pool_threads() + 2, std::move(sink))) {}

ParallelDeflater::~ParallelDeflater() {
  state_->slots.abandon();
  state_->slots.wait_idle();
}

void ParallelDeflater::submit(std::string* chunk, ChunkMaker make, bool last) {
  State& s = *state_;
  bool skip = false;  // the part is lost already: spare the work
  const size_t slot = s.slots.begin(skip);
  Chunk& c = *s.ring[slot];

  if (chunk) {
    c.in.swap(*chunk);
    chunk->clear();
  } else {
    c.in.clear();
  }
  c.last = last;
  auto job = [state = state_, cp = &c, slot, skip, make = std::move(make)] {
    Chunk& c = *cp;
    bool ok = false;
    if (!skip) {
      try {
        if (make) make(c.in);
        ok = compress(c);
      } catch (...) {  // out of memory for the chunk or its output
        ok = false;
      }
    }
    state->slots.done(slot, ok);
  };
  if (skip) job();
  else if (common::WorkerPool* p = pool()) p->post(std::move(job));
  else job();
}

void ParallelDeflater::add(std::string& chunk) {
  if (state_->spent) {
    chunk.clear();
    return;
  }
  submit(&chunk, nullptr, false);
}

void ParallelDeflater::add_made(ChunkMaker make) {
  if (state_->spent) return;
  submit(nullptr, std::move(make), false);
}

common::Result<CompressedEntry> ParallelDeflater::finish(std::string& last) {
  State& s = *state_;
  if (s.spent) return common::fail("压缩失败");
  s.spent = true;
  submit(&last, nullptr, true);
  if (!s.slots.wait_idle()) {
    std::string().swap(s.bytes);
    return common::fail("压缩失败");
  }
  CompressedEntry e;
  e.method = 8;
  e.crc32 = s.crc;
  e.uncompressed_size = s.size;
  e.bytes = std::move(s.bytes);
  return e;
}

}  // namespace xlsx
