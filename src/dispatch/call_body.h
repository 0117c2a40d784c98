// Reading a call's JSON body, as every transport does (the desktop shell, the
// development server, tabulane-call), from the whole text or a chunk at a
// time as it arrives.
//
// Arrays and objects nested kMaxNesting levels deep (the body's own object or
// array counting as the first level) are refused before anything is parsed:
// a linear scan of the brackets outside strings finds them, so no hostile
// body can reach code that recurses once per level. Such a body becomes
// NestedTooDeep, and the first argument a command reads from it fails with
// "invalid args `{}` for command `{}`: recursion limit exceeded at line {}
// column {}", naming the top-level key whose value nests too deep.
//
// Byte arrays: the command's byte-array argument (registry.h) is read
// straight into bytes while the text is scanned: an array of plain numbers
// 0..255 under that top-level key becomes a binary value of the body (which
// take_bytes_arg reads without a copy), never one JSON value per byte. Any
// other value under the key, or an array with anything but such numbers
// (256, -1, 1.5, "1", a trailing comma ...), is read as ordinary JSON, so
// its refusal is exactly that of the argument readers.
//
// Text rows: likewise the command's rows argument (registry.h), an array of
// arrays of strings under that top-level key, is read straight into one
// binary value of subtype kTextRowsSubtype (decode_text_rows gives the rows
// back; take_rows_arg reads it), never one JSON value per cell. Only plain
// strings take this path: valid UTF-8 with no escape and no control
// character; any other value under the key, or a table with anything else
// in it, is read as ordinary JSON, with exactly its refusals. Every other
// argument is read as ordinary JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {

inline constexpr size_t kMaxNesting = 128;

inline constexpr const char* kBodyNotJsonText = "the call's body is not valid JSON";

// The subtype of the binary value that holds text rows read as such: each
// row its cell count, then each cell its byte length and bytes, the counts
// as 4-byte little-endian numbers.
inline constexpr uint64_t kTextRowsSubtype = 0x54524f57;  // "TROW"
std::vector<std::vector<std::string>> decode_text_rows(const std::vector<uint8_t>& encoded);

class CallBodyReader {
 public:
  // `byte_array_key`: the top-level key read as bytes, `text_rows_key` the
  // one read as text rows (none when empty).
  explicit CallBodyReader(std::string_view byte_array_key = {}, size_t limit = kMaxNesting,
                          std::string_view text_rows_key = {});

  // The body's announced length, when the transport knows it: lets the
  // bytes be held in one allocation of their final size.
  void expect_length(size_t length);
  void feed(std::string_view chunk);
  // After the last chunk: empty text is null; nesting past the limit gives
  // NestedTooDeep; otherwise the parsed value, or kBodyNotJsonText when the
  // text is not JSON.
  Result<CallBody> finish();

  // Where the nesting first reached the limit, once it has.
  const std::optional<NestedTooDeep>& too_deep() const { return deep_; }

 private:
  enum class ByteState { expect_first, expect_value, in_number, after_value };
  enum class RowState { expect_first_row, expect_row, expect_first_cell, expect_cell, in_cell, after_cell, after_row };
  enum class Pending { none, after_key, after_colon };

  const char* feed_text(const char* p, const char* end);
  const char* feed_bytes(const char* p, const char* end);
  const char* feed_rows(const char* p, const char* end);
  void fall_back();
  void fall_back_rows();
  void note_newline(size_t at);
  void record_too_deep(size_t at);

  std::string byte_key_;
  size_t limit_;
  std::optional<NestedTooDeep> deep_;

  // The text to parse: the body with each byte array read as bytes left out
  // (its value written as null).
  std::string rest_;
  size_t offset_ = 0;  // of the next chunk's first character in the body
  const char* chunk_begin_ = nullptr;
  size_t chunk_base_ = 0;
  size_t at(const char* q) const { return chunk_base_ + size_t(q - chunk_begin_); }
  size_t line_ = 1, line_start_ = 0;

  size_t depth_ = 0;
  bool in_string_ = false, escape_ = false;
  bool top_is_object_ = false, expect_key_ = false, have_key_ = false, in_key_ = false;
  std::string key_text_;  // the latest top-level key as written, quotes included
  bool key_is_bytes_ = false;
  Pending pending_ = Pending::none;

  bool in_bytes_ = false;

  bool has_nul_ = false;
  ByteState byte_state_ = ByteState::expect_first;
  unsigned number_ = 0, number_digits_ = 0;
  std::vector<uint8_t> bytes_;
  size_t reserve_ = 0;
  // The last value under the byte-array key, when it was read as bytes.
  std::optional<std::vector<uint8_t>> decoded_;

  // Text rows: while one is read, its text is kept in rest_ from
  // rows_start_ on (for a fall back, which then has nothing to undo) and
  // its cells encoded into rows_; the count of the open row, and the length
  // of the open cell, are written at row_at_ and cell_at_ when they end.
  std::string rows_key_;
  bool key_is_rows_ = false;
  bool in_rows_ = false;
  RowState row_state_ = RowState::expect_first_row;
  size_t rows_start_ = 0;
  std::vector<uint8_t> rows_;
  size_t row_at_ = 0, cell_at_ = 0;
  uint32_t row_cells_ = 0;
  size_t rows_reserve_ = 0;
  std::optional<std::vector<uint8_t>> decoded_rows_;
};

// Where the nesting of `text` first reaches `limit` levels; none when it never
// does. Line and column are 1-based and count bytes, the column at the opening
// bracket of the level that reached the limit.
std::optional<NestedTooDeep> find_too_deep(std::string_view text, size_t limit = kMaxNesting);

// The body of a call from its whole JSON text (CallBodyReader in one chunk).
Result<CallBody> read_json_body(std::string_view text, std::string_view byte_array_key = {},
                                std::string_view text_rows_key = {});

inline constexpr const char* kBadFramesText = "the call's framed body is malformed";

// A call's body sent as byte frames (reply_text.h): its JSON text read as every JSON body is
// (call_body.h: nesting limit, the command's byte-array and text-rows keys),
// then each byte array put in place as a binary value of the body. A frame
// may put bytes only under a top-level key of the body's object, where the
// JSON text holds null. Anything else is refused with kBadFramesText.
Result<CallBody> read_framed_body(std::string_view body, std::string_view byte_array_key = {},
                                  std::string_view text_rows_key = {});

}  // namespace tabulane::dispatch
