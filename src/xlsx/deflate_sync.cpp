#include "xlsx/deflate_sync.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace xlsx {

namespace {

// Reads a deflate stream's bits, least significant first. Reading past the
// end gives zero bits and marks the reader overrun; callers check it where a
// wrong turn could loop or index.
class SyncBitReader {
 public:
  SyncBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next `count` bits (at most 32), not consumed.
  uint32_t peek(unsigned count) const {
    const size_t byte = pos_ >> 3;
    uint64_t word = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&word, data_ + byte, 8);  // little-endian host, as every target of this project
    } else {
      for (size_t i = 0; byte + i < size_ && i < 8; ++i) word |= uint64_t(data_[byte + i]) << (8 * i);
    }
    return static_cast<uint32_t>((word >> (pos_ & 7)) & ((uint64_t(1) << count) - 1));
  }
  void skip(unsigned count) { pos_ += count; }
  uint32_t take(unsigned count) {
    const uint32_t v = peek(count);
    pos_ += count;
    return v;
  }
  void align() { pos_ = (pos_ + 7) & ~size_t(7); }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  void seek(size_t bit) { pos_ = bit; }
  bool overrun() const { return pos_ > size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr uint8_t kSyncLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kSyncLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kSyncDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint32_t kSyncDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
// First-level table sizes: 4 KiB and 1 KiB of entries.
constexpr unsigned kSyncLiteralBits = 10, kSyncDistanceBits = 8;
// No distance reaches further back than this: past it in a stream, every
// match is known to stay within the data.
constexpr uint64_t kSyncWindow = 32768;

// What a symbol is, as its table entry says.
enum SyncKind : uint32_t { kSyncLiteral = 0, kSyncMatch = 1, kSyncEnd = 2, kSyncPointer = 3, kSyncBad = 4 };
// Which alphabet a code is of, for what its entries carry.
enum class SyncAlphabet { lengths, literals, distances };

// A canonical Huffman code as a lookup table indexed by the next `bits`
// bits of input, with a second level for the few codes longer than that,
// so the table a block is walked with stays small enough to be read from
// the nearest cache. An entry holds the code's whole length (low four bits;
// zero for a bit pattern the code leaves unused), the count of extra bits
// that follow it (a match length's or a distance's; for a pointer, the bits
// its second-level table is indexed by), the symbol's kind and, in the high
// half, the symbol (a pointer: where its second-level table starts).
struct SyncCode {
  std::vector<uint32_t> table;
  unsigned bits = 1;
};

constexpr uint32_t sync_entry(uint32_t value, uint32_t kind, uint32_t extra, uint32_t len) {
  return value << 16 | kind << 8 | extra << 4 | len;
}
constexpr unsigned sync_len(uint32_t e) { return e & 15; }
constexpr unsigned sync_extra(uint32_t e) { return (e >> 4) & 15; }
constexpr unsigned sync_kind(uint32_t e) { return (e >> 8) & 7; }
constexpr unsigned sync_value(uint32_t e) { return e >> 16; }

uint32_t sync_symbol_entry(SyncAlphabet alphabet, unsigned s, unsigned len) {
  switch (alphabet) {
    case SyncAlphabet::lengths: return sync_entry(s, kSyncLiteral, 0, len);
    case SyncAlphabet::literals:
      if (s < 256) return sync_entry(s, kSyncLiteral, 0, len);
      if (s == 256) return sync_entry(s, kSyncEnd, 0, len);
      if (s > 285) return sync_entry(s, kSyncBad, 0, len);
      return sync_entry(s, kSyncMatch, kSyncLengthExtra[s - 257], len);
    case SyncAlphabet::distances:
      if (s > 29) return sync_entry(s, kSyncBad, 0, len);
      return sync_entry(s, kSyncMatch, kSyncDistanceExtra[s], len);
  }
  return 0;
}

bool build_sync_code(const uint8_t* lengths, unsigned count, SyncAlphabet alphabet, unsigned max_first_bits,
                     SyncCode& code) {
  unsigned per_length[16] = {};
  unsigned longest = 0;
  for (unsigned s = 0; s < count; ++s) {
    ++per_length[lengths[s]];
    if (lengths[s] > longest) longest = lengths[s];
  }
  int left = 1;  // codes of each length still free; below zero is over-subscribed
  for (unsigned len = 1; len <= 15; ++len) {
    left = left * 2 - static_cast<int>(per_length[len]);
    if (left < 0) return false;
  }
  const unsigned first = std::max(1u, std::min(longest, max_first_bits));
  code.bits = first;
  const size_t first_size = size_t(1) << first, first_mask = first_size - 1;
  unsigned next[16] = {};
  unsigned c = 0;
  per_length[0] = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    c = (c + per_length[len - 1]) << 1;
    next[len] = c;
  }
  // Each code, its bits reversed into the order they are read in.
  uint16_t reversed[288];
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const unsigned value = next[len]++;
    unsigned r = 0;
    for (unsigned b = 0; b < len; ++b) r |= ((value >> b) & 1u) << (len - 1 - b);
    reversed[s] = static_cast<uint16_t>(r);
  }
  // The longest code under each first-level pattern sizes its second level.
  code.table.assign(first_size, 0);
  if (longest > first) {
    std::vector<uint8_t> deepest(first_size, 0);
    for (unsigned s = 0; s < count; ++s)
      if (lengths[s] > first) {
        uint8_t& d = deepest[reversed[s] & first_mask];
        d = std::max(d, lengths[s]);
      }
    for (size_t p = 0; p < first_size; ++p) {
      if (deepest[p] == 0) continue;
      const unsigned sub = deepest[p] - first;
      code.table[p] = sync_entry(static_cast<uint32_t>(code.table.size()), kSyncPointer, sub, 0);
      code.table.resize(code.table.size() + (size_t(1) << sub), 0);
    }
  }
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const uint32_t entry = sync_symbol_entry(alphabet, s, len);
    const unsigned r = reversed[s];
    if (len <= first) {
      for (size_t i = r; i < first_size; i += size_t(1) << len) code.table[i] = entry;
    } else {
      const uint32_t pointer = code.table[r & first_mask];
      const size_t start = sync_value(pointer), size = size_t(1) << sync_extra(pointer);
      for (size_t i = r >> first; i < size; i += size_t(1) << (len - first)) code.table[start + i] = entry;
    }
  }
  return true;
}

// The entry for the code at the start of `w` (the next bits of input).
inline uint32_t sync_lookup(const SyncCode& code, uint64_t w) {
  const uint32_t e = code.table[w & ((uint64_t(1) << code.bits) - 1)];
  if (sync_kind(e) != kSyncPointer) return e;
  return code.table[sync_value(e) + ((w >> code.bits) & ((uint64_t(1) << sync_extra(e)) - 1))];
}

// The next symbol's entry of `code`, consumed, or 0 for a bit pattern the
// code does not use.
uint32_t decode_sync_entry(SyncBitReader& in, const SyncCode& code) {
  const uint32_t e = sync_lookup(code, in.peek(15));
  in.skip(sync_len(e));
  return e;
}

int decode_sync_symbol(SyncBitReader& in, const SyncCode& code) {
  const uint32_t e = decode_sync_entry(in, code);
  return sync_len(e) == 0 ? -1 : static_cast<int>(sync_value(e));
}

// One code of a block (a literal, a length with its distance, or the end
// code): 1 for the end code, 0 for another, -1 for a code the stream
// cannot hold. `produced` counts the data so far, so that no match may
// reach before the stream.
int walk_sync_code(SyncBitReader& in, const SyncCode& lit, const SyncCode& dist, uint64_t& produced) {
  if (in.overrun()) return -1;
  const uint32_t e = decode_sync_entry(in, lit);
  if (sync_len(e) == 0) return -1;
  switch (sync_kind(e)) {
    case kSyncLiteral: ++produced; return 0;
    case kSyncEnd: return in.overrun() ? -1 : 1;
    case kSyncMatch: break;
    default: return -1;
  }
  const unsigned l = sync_value(e) - 257;
  const uint32_t length = kSyncLengthBase[l] + in.take(kSyncLengthExtra[l]);
  const uint32_t de = decode_sync_entry(in, dist);
  if (sync_len(de) == 0 || sync_kind(de) != kSyncMatch) return -1;
  const unsigned d = sync_value(de);
  const uint32_t distance = kSyncDistanceBase[d] + in.take(kSyncDistanceExtra[d]);
  if (distance > produced) return -1;
  produced += length;
  return 0;
}

// Walks one block's codes up to and including its end code. Away from the
// end of the stream one load of eight bytes holds a whole code with its
// distance (at most 48 bits), so codes are read from it without checks per
// bit. Only the first window of the stream needs each match's length and
// distance (to see that none reaches before the data); past it a match is
// skipped by the bit counts its entries carry. A bit pattern no code uses,
// and the last bytes, go through walk_sync_code.
bool walk_sync_block(SyncBitReader& in, const SyncCode& lit, const SyncCode& dist, uint64_t& produced) {
  const uint8_t* data = in.data();
  const size_t fast_end = in.size() > 16 ? (in.size() - 16) * 8 : 0;  // bit positions with 8 bytes ahead
  size_t pos = in.pos();
  uint64_t made = produced;
  for (;;) {
    while (pos < fast_end && made < kSyncWindow) {
      uint64_t w;
      std::memcpy(&w, data + (pos >> 3), 8);  // little-endian host, as every target of this project
      w >>= pos & 7;
      const uint32_t e = sync_lookup(lit, w);
      const unsigned len = sync_len(e), kind = sync_kind(e);
      if (len == 0 || kind > kSyncEnd) break;
      if (kind == kSyncLiteral) {
        pos += len;
        ++made;
        continue;
      }
      if (kind == kSyncEnd) {
        in.seek(pos + len);
        produced = made;
        return true;
      }
      w >>= len;
      const unsigned l = sync_value(e) - 257, lx = sync_extra(e);
      const uint32_t length = kSyncLengthBase[l] + static_cast<uint32_t>(w & ((1u << lx) - 1));
      w >>= lx;
      const uint32_t de = sync_lookup(dist, w);
      const unsigned dlen = sync_len(de), dx = sync_extra(de);
      if (dlen == 0 || sync_kind(de) != kSyncMatch) break;
      w >>= dlen;
      const uint32_t distance = kSyncDistanceBase[sync_value(de)] + static_cast<uint32_t>(w & ((uint64_t(1) << dx) - 1));
      if (distance > made) return false;
      made += length;
      pos += len + lx + dlen + dx;
    }
    if (made >= kSyncWindow && pos < fast_end) {
      // The bits are kept in a register, topped up to at least 56 before each
      // code (a whole match takes at most 48), so the next code's table
      // lookup waits only on the shift past the last one. A top-up reads a
      // byte it may not count yet; reading it again later sets the same bits.
      const uint8_t* next = data + (pos >> 3);
      const uint8_t* const next_end = data + (fast_end >> 3);
      uint64_t bits;
      std::memcpy(&bits, next, 8);  // little-endian host, as every target of this project
      next += 7;
      bits >>= pos & 7;
      unsigned left = 56 - static_cast<unsigned>(pos & 7);
      while (next < next_end) {
        uint64_t w;
        std::memcpy(&w, next, 8);
        bits |= w << left;
        next += (63 - left) >> 3;
        left |= 56;
        const uint32_t e = sync_lookup(lit, bits);
        const unsigned len = sync_len(e), kind = sync_kind(e);
        if (kind == kSyncLiteral && len != 0) {
          bits >>= len;
          left -= len;
          continue;
        }
        if (len == 0 || kind > kSyncEnd) break;
        if (kind == kSyncEnd) {
          bits >>= len;
          left -= len;
          in.seek(static_cast<size_t>(next - data) * 8 - left);
          produced = made;
          return true;
        }
        const unsigned skip = len + sync_extra(e);
        const uint32_t de = sync_lookup(dist, bits >> skip);
        if (sync_len(de) == 0 || sync_kind(de) != kSyncMatch) break;
        const unsigned total = skip + sync_len(de) + sync_extra(de);
        bits >>= total;
        left -= total;
      }
      pos = static_cast<size_t>(next - data) * 8 - left;
    }
    // A code the fast loops leave, or the stream's last bytes.
    in.seek(pos);
    const int r = walk_sync_code(in, lit, dist, made);
    if (r < 0) return false;
    produced = made;
    if (r > 0) return true;
    pos = in.pos();
  }
}

// Reads a dynamic block's code lengths (literal and length codes first,
// then distance codes) into `lengths`, with how many of each there are.
bool read_dynamic_sync_lengths(SyncBitReader& in, uint8_t (&lengths)[286 + 30], unsigned& nlit, unsigned& ndist) {
  static constexpr uint8_t kSyncLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  nlit = in.take(5) + 257;
  ndist = in.take(5) + 1;
  const unsigned nclen = in.take(4) + 4;
  if (nlit > 286 || ndist > 30) return false;
  uint8_t clen[19] = {};
  for (unsigned i = 0; i < nclen; ++i) clen[kSyncLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
  SyncCode lengths_code;
  if (!build_sync_code(clen, 19, SyncAlphabet::lengths, 7, lengths_code)) return false;
  std::memset(lengths, 0, sizeof lengths);
  const unsigned total = nlit + ndist;
  for (unsigned i = 0; i < total;) {
    if (in.overrun()) return false;
    const int sym = decode_sync_symbol(in, lengths_code);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat;
    if (sym == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (sym == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (i + repeat > total) return false;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  return !in.overrun() && lengths[256] != 0;  // a block must be able to end
}

bool read_dynamic_sync_codes(SyncBitReader& in, SyncCode& lit, SyncCode& dist) {
  uint8_t lengths[286 + 30];
  unsigned nlit = 0, ndist = 0;
  return read_dynamic_sync_lengths(in, lengths, nlit, ndist) &&
         build_sync_code(lengths, nlit, SyncAlphabet::literals, kSyncLiteralBits, lit) &&
         build_sync_code(lengths + nlit, ndist, SyncAlphabet::distances, kSyncDistanceBits, dist);
}

// Where a stream of one dynamic block ends, found without walking its codes:
// the compressor pads the last byte with zero bits, so the last set bit of
// the stream lies in the block's end code, as many bits before the end as
// that code has zero bits after its last set one. The end code is read off
// the block's header. False (walk the block instead) for any other stream,
// an end code without a set bit, or an end that does not check out: the end
// code's bits just before it and at most seven zero bits after.
bool single_block_end(const uint8_t* data, size_t size, size_t& end) {
  if (size == 0 || (data[0] & 7) != (1 | 2 << 1)) return false;  // final, dynamic
  SyncBitReader in(data, size);
  in.skip(3);
  uint8_t lengths[286 + 30];
  unsigned nlit = 0, ndist = 0;
  if (!read_dynamic_sync_lengths(in, lengths, nlit, ndist)) return false;
  // The end code's canonical value: the first code of its length, counted
  // on by the symbols before it of that length.
  const unsigned len = lengths[256];
  unsigned per_length[16] = {};
  for (unsigned s = 0; s < nlit; ++s) ++per_length[lengths[s]];
  per_length[0] = 0;
  uint32_t first = 0;
  for (unsigned l = 1; l <= len; ++l) first = (first + per_length[l - 1]) << 1;
  uint32_t code = first;
  for (unsigned s = 0; s < 256; ++s) code += lengths[s] == len;
  if (code == 0 || code >= (uint32_t(1) << len)) return false;
  size_t last = size;
  while (last > 0 && data[last - 1] == 0) --last;
  if (last == 0) return false;
  const size_t last_set = (last - 1) * 8 + (31 - static_cast<unsigned>(__builtin_clz(data[last - 1])));
  const size_t at = last_set + 1 + static_cast<unsigned>(__builtin_ctz(code));
  if (at > size * 8 || (at + 7) / 8 != size || at < in.pos() + len) return false;
  // The code as the stream holds it: its first bit lowest.
  uint32_t reversed = 0;
  for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
  in.seek(at - len);
  if (in.peek(len) != reversed) return false;
  end = at;
  return true;
}

const std::array<SyncCode, 2>& fixed_sync_codes() {
  static const std::array<SyncCode, 2> codes = [] {
    std::array<SyncCode, 2> c;
    uint8_t lit[288], dist[30];
    for (unsigned s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::memset(dist, 5, sizeof dist);
    build_sync_code(lit, 288, SyncAlphabet::literals, kSyncLiteralBits, c[0]);
    build_sync_code(dist, 30, SyncAlphabet::distances, kSyncDistanceBits, c[1]);
    return c;
  }();
  return codes;
}

}  // namespace

size_t end_on_sync_flush(char* bytes, size_t size) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes);
  size_t final_header = 0, end = 0;
  if (!single_block_end(data, size, end)) {
    SyncBitReader in(data, size);
    SyncCode lit, dist;
    uint64_t produced = 0;
    for (;;) {
      const size_t header = in.pos();
      const bool final = in.take(1) != 0;
      const unsigned type = in.take(2);
      if (type == 0) {
        in.align();
        if (in.pos() / 8 + 4 > size) return 0;
        const uint32_t len = in.take(16), nlen = in.take(16);
        if ((len ^ 0xFFFFu) != nlen) return 0;
        in.seek(in.pos() + size_t(len) * 8);
        if (in.overrun()) return 0;
        produced += len;
      } else if (type == 1) {
        const auto& fixed = fixed_sync_codes();
        if (!walk_sync_block(in, fixed[0], fixed[1], produced)) return 0;
      } else if (type == 2) {
        if (!read_dynamic_sync_codes(in, lit, dist) || !walk_sync_block(in, lit, dist, produced)) return 0;
      } else {
        return 0;
      }
      if (final) {
        final_header = header;
        break;
      }
    }
    end = in.pos();
    if ((end + 7) / 8 != size) return 0;  // bytes after the final block
  }
  bytes[final_header >> 3] = static_cast<char>(data[final_header >> 3] & ~(1u << (final_header & 7)));
  if (end & 7) bytes[end >> 3] = static_cast<char>(data[end >> 3] & ((1u << (end & 7)) - 1));
  // An empty stored block: three zero header bits, zeros to the byte, then
  // its length 0 and that length's complement.
  const size_t at = (end + 3 + 7) / 8;
  if (at > size) bytes[size] = '\0';
  std::memcpy(bytes + at, "\x00\x00\xff\xff", 4);
  return at + 4;
}

bool end_on_sync_flush(std::string& stream) {
  const size_t size = stream.size();
  stream.resize(size + kSyncFlushRoom);
  const size_t n = end_on_sync_flush(stream.data(), size);
  stream.resize(n ? n : size);
  return n != 0;
}

}  // namespace xlsx
