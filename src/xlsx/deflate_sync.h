// Turning a complete raw deflate stream into the front of a longer one.
//
// A one-shot compressor (libdeflate) closes every stream it makes: its last
// block carries the final flag, and the stream is padded to a byte. To let
// such streams follow one another as one stream, the last block's header is
// found by walking the blocks (decoding their codes without producing the
// data), its final flag is cleared, and the stream is ended after that
// block's end code with an empty stored block: the same four bytes a zlib
// sync flush ends with, leaving the stream on a byte boundary where the next
// one may begin.
//
// A stream of one dynamic block, as a one-shot compressor makes of an input
// shorter than its longest block, is not walked: its end is found from the
// block's header and the stream's last set bit (the compressor pads with
// zero bits), and is checked to hold the block's end code; its other codes
// are taken as the compressor wrote them.
//
// The walk checks every code and length against the input's bounds; a stream
// it cannot follow (corrupt, truncated, or with bytes after its final block)
// is refused and left as it was.
#pragma once

#include <cstddef>
#include <string>

namespace xlsx {

// The most bytes the rewriting adds to a stream.
constexpr size_t kSyncFlushRoom = 5;

// Rewrites `stream` (a whole raw deflate stream) as described above; false,
// leaving it unchanged, when it is not one whole valid stream.
bool end_on_sync_flush(std::string& stream);
// The same in place: `bytes` holds `size` bytes of the stream and room for
// kSyncFlushRoom more. Gives the rewritten stream's size, or 0, leaving the
// bytes unchanged, when they are not one whole valid stream.
size_t end_on_sync_flush(char* bytes, size_t size);

}  // namespace xlsx
