// Deflating one long part in chunks compressed side by side on a shared pool
// of threads, the way parallel gzip tools do.
//
// Each chunk is compressed on its own in one go (libdeflate, at level 1 or
// 3, whichever a probe of the chunk's start finds about as small at the
// least CPU) and, but for the last, reopened to end on a byte boundary as a
// sync flush does (deflate_sync.h), so the compressed chunks, concatenated
// in order, form one valid raw deflate stream; the last chunk closes it. Matches do not reach
// back into the chunk before: at a megabyte a chunk, that costs a fraction of
// a percent of the size. The CRC-32 of the whole is combined from
// the chunks' own. The bytes produced depend only on the data and on where
// the caller cut it into chunks, never on the number of threads or their
// timing.
//
// Memory stays bounded: at most a fixed number of chunks are in flight, each
// holding its input and its output, and add() waits for the oldest one when
// that many are; buffers are handed back to the caller and reused. The pool's
// threads are started once, on first use, and serve every deflater in the
// process.
//
// A finished chunk is appended to the part by the thread that finished it
// (in order: whichever thread finds the oldest chunks done appends them), so
// the caller's thread spends its time on the data, not on the output.
//
// A chunk that cannot be compressed (out of memory) fails the whole part:
// finish() reports it and no partial bytes are given back.
//
// Given a sink, the deflater hands it each compressed chunk in order instead
// of collecting them, so the part's output need not be held either (a file
// it is set aside in); a sink that refuses a chunk fails the part.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "xlsx/zip_entry.h"

namespace xlsx {

class ParallelDeflater {
 public:
  // Called by whichever thread collects, one chunk at a time; false fails
  // the part.
  using ChunkSink = std::function<bool(std::string_view compressed)>;
  explicit ParallelDeflater(ChunkSink sink = nullptr);
  // Waits for the chunks still in flight and drops them.
  ~ParallelDeflater();
  ParallelDeflater(const ParallelDeflater&) = delete;
  ParallelDeflater& operator=(const ParallelDeflater&) = delete;

  // Takes the bytes of `chunk` as the next chunk of the part. `chunk` comes
  // back empty, holding a spare buffer (with capacity) to fill again.
  void add(std::string& chunk);
  // Takes as the next chunk the bytes `make` will put into the string it is
  // given (empty, with room from earlier use), made on a pool thread just
  // before they are compressed: a caller hands over what the chunk is made
  // of (rows of cells) and the pool turns it into bytes side by side with
  // other chunks. `make` runs on another thread, at most once, and may only
  // use what it holds; if it throws the part fails.
  using ChunkMaker = std::function<void(std::string& chunk)>;
  void add_made(ChunkMaker make);
  // Takes `last` (possibly empty) as the final chunk, waits for every chunk
  // and gives the whole part, deflated (method 8); with a sink its bytes are
  // the sink's and the entry's are left empty. `last` comes back empty.
  // The deflater is spent afterwards.
  common::Result<CompressedEntry> finish(std::string& last);

 private:
  struct Chunk;
  struct State;
  static bool compress(Chunk& c);
  void submit(std::string* chunk, ChunkMaker make, bool last);
  std::shared_ptr<State> state_;
};

}  // namespace xlsx
