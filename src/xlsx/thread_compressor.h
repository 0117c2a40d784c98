// A libdeflate compressor kept by the calling thread, one per level, made on
// first use and freed when the thread ends. A compressor's tables are large
// enough that making one for every part or chunk would cost more than a
// small part takes to compress.
#pragma once

struct libdeflate_compressor;

namespace xlsx {

// This thread's compressor at `level` (0 to 12); null when none can be made.
libdeflate_compressor* thread_compressor(int level);

}  // namespace xlsx
