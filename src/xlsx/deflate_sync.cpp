#include "xlsx/deflate_sync.h"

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

// A canonical Huffman code as one lookup table indexed by the next `bits`
// bits of input: each entry holds the symbol (high bits) and its code length
// (low four bits); a zero entry is a bit pattern the code leaves unused.
struct SyncCode {
  std::vector<uint16_t> table;
  unsigned bits = 1;
};

bool build_sync_code(const uint8_t* lengths, unsigned count, SyncCode& code) {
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
  code.bits = longest ? longest : 1;
  code.table.assign(size_t(1) << code.bits, 0);
  unsigned next[16] = {};
  unsigned c = 0;
  per_length[0] = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    c = (c + per_length[len - 1]) << 1;
    next[len] = c;
  }
  const size_t size = code.table.size();
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const unsigned value = next[len]++;
    unsigned reversed = 0;
    for (unsigned b = 0; b < len; ++b) reversed |= ((value >> b) & 1u) << (len - 1 - b);
    const uint16_t entry = static_cast<uint16_t>((s << 4) | len);
    for (size_t i = reversed; i < size; i += size_t(1) << len) code.table[i] = entry;
  }
  return true;
}

// The next symbol of `code`, or -1 for a bit pattern the code does not use.
int decode_sync_symbol(SyncBitReader& in, const SyncCode& code) {
  const uint16_t entry = code.table[in.peek(code.bits)];
  if ((entry & 15) == 0) return -1;
  in.skip(entry & 15);
  return entry >> 4;
}

constexpr uint8_t kSyncLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kSyncLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kSyncDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint32_t kSyncDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

// One code of a block (a literal, a length with its distance, or the end
// code): 1 for the end code, 0 for another, -1 for a code the stream
// cannot hold. `produced` counts the data so far, so that no match may
// reach before the stream.
int walk_sync_code(SyncBitReader& in, const SyncCode& lit, const SyncCode& dist, uint64_t& produced) {
  if (in.overrun()) return -1;
  const int sym = decode_sync_symbol(in, lit);
  if (sym < 0) return -1;
  if (sym < 256) {
    ++produced;
    return 0;
  }
  if (sym == 256) return in.overrun() ? -1 : 1;
  if (sym > 285) return -1;
  const unsigned l = static_cast<unsigned>(sym - 257);
  const uint32_t length = kSyncLengthBase[l] + in.take(kSyncLengthExtra[l]);
  const int d = decode_sync_symbol(in, dist);
  if (d < 0 || d > 29) return -1;
  const uint32_t distance = kSyncDistanceBase[d] + in.take(kSyncDistanceExtra[d]);
  if (distance > produced) return -1;
  produced += length;
  return 0;
}

// Walks one block's codes up to and including its end code. Away from the
// end of the stream one load of eight bytes holds a whole code with its
// distance (at most 48 bits), so the common codes are read from it without
// checks per bit; a bit pattern no code uses, and the last bytes, go
// through walk_sync_code.
bool walk_sync_block(SyncBitReader& in, const SyncCode& lit, const SyncCode& dist, uint64_t& produced) {
  const uint8_t* data = in.data();
  const size_t fast_end = in.size() > 16 ? (in.size() - 16) * 8 : 0;  // bit positions with 8 bytes ahead
  const uint64_t lit_mask = (uint64_t(1) << lit.bits) - 1, dist_mask = (uint64_t(1) << dist.bits) - 1;
  size_t pos = in.pos();
  uint64_t made = produced;
  for (;;) {
    while (pos < fast_end) {
      uint64_t w;
      std::memcpy(&w, data + (pos >> 3), 8);  // little-endian host, as every target of this project
      w >>= pos & 7;
      const uint16_t e = lit.table[w & lit_mask];
      if ((e & 15) == 0) break;
      const unsigned len = e & 15, sym = e >> 4u;
      if (sym < 256) {
        pos += len;
        ++made;
        continue;
      }
      if (sym == 256) {
        in.seek(pos + len);
        produced = made;
        return true;
      }
      if (sym > 285) return false;
      w >>= len;
      const unsigned l = sym - 257, lx = kSyncLengthExtra[l];
      const uint32_t length = kSyncLengthBase[l] + static_cast<uint32_t>(w & ((1u << lx) - 1));
      w >>= lx;
      const uint16_t de = dist.table[w & dist_mask];
      if ((de & 15) == 0) break;
      const unsigned dlen = de & 15, d = de >> 4u;
      if (d > 29) return false;
      w >>= dlen;
      const unsigned dx = kSyncDistanceExtra[d];
      const uint32_t distance = kSyncDistanceBase[d] + static_cast<uint32_t>(w & ((uint64_t(1) << dx) - 1));
      if (distance > made) return false;
      made += length;
      pos += len + lx + dlen + dx;
    }
    // A code the fast loop leaves, or the stream's last bytes.
    in.seek(pos);
    const int r = walk_sync_code(in, lit, dist, made);
    if (r < 0) return false;
    produced = made;
    if (r > 0) return true;
    pos = in.pos();
  }
}

bool read_dynamic_sync_codes(SyncBitReader& in, SyncCode& lit, SyncCode& dist) {
  static constexpr uint8_t kSyncLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const unsigned nlit = in.take(5) + 257, ndist = in.take(5) + 1, nclen = in.take(4) + 4;
  if (nlit > 286 || ndist > 30) return false;
  uint8_t clen[19] = {};
  for (unsigned i = 0; i < nclen; ++i) clen[kSyncLengthOrder[i]] = static_cast<uint8_t>(in.take(3));
  SyncCode lengths_code;
  if (!build_sync_code(clen, 19, lengths_code)) return false;
  uint8_t lengths[286 + 30] = {};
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
  if (lengths[256] == 0) return false;  // a block must be able to end
  return build_sync_code(lengths, nlit, lit) && build_sync_code(lengths + nlit, ndist, dist);
}

const std::array<SyncCode, 2>& fixed_sync_codes() {
  static const std::array<SyncCode, 2> codes = [] {
    std::array<SyncCode, 2> c;
    uint8_t lit[288], dist[30];
    for (unsigned s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::memset(dist, 5, sizeof dist);
    build_sync_code(lit, 288, c[0]);
    build_sync_code(dist, 30, c[1]);
    return c;
  }();
  return codes;
}

}  // namespace

bool end_on_sync_flush(std::string& stream) {
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  SyncBitReader in(data, stream.size());
  SyncCode lit, dist;
  uint64_t produced = 0;
  size_t final_header = 0;
  for (;;) {
    const size_t header = in.pos();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.align();
      if (in.pos() / 8 + 4 > stream.size()) return false;
      const uint32_t len = in.take(16), nlen = in.take(16);
      if ((len ^ 0xFFFFu) != nlen) return false;
      in.seek(in.pos() + size_t(len) * 8);
      if (in.overrun()) return false;
      produced += len;
    } else if (type == 1) {
      const auto& fixed = fixed_sync_codes();
      if (!walk_sync_block(in, fixed[0], fixed[1], produced)) return false;
    } else if (type == 2) {
      if (!read_dynamic_sync_codes(in, lit, dist) || !walk_sync_block(in, lit, dist, produced)) return false;
    } else {
      return false;
    }
    if (final) {
      final_header = header;
      break;
    }
  }
  const size_t end = in.pos();
  if ((end + 7) / 8 != stream.size()) return false;  // bytes after the final block
  stream[final_header >> 3] = static_cast<char>(data[final_header >> 3] & ~(1u << (final_header & 7)));
  if (end & 7) stream[end >> 3] = static_cast<char>(data[end >> 3] & ((1u << (end & 7)) - 1));
  // An empty stored block: three zero header bits, zeros to the byte, then
  // its length 0 and that length's complement.
  stream.resize((end + 3 + 7) / 8, '\0');
  stream.append("\x00\x00\xff\xff", 4);
  return true;
}

}  // namespace xlsx
