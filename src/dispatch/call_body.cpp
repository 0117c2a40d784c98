#include "dispatch/call_body.h"

#include <cstring>

#include "common/text_format.h"
#include "common/utf8.h"
#include "dispatch/byte_array_text.h"
#include "dispatch/reply_text.h"

namespace tabulane::dispatch {

namespace {

std::string decode_key(const std::string& token) {
  Json key = Json::parse(token, nullptr, false);
  if (key.is_string()) return key.get<std::string>();
  return token;
}

void put_u32(std::vector<uint8_t>& out, size_t at, size_t value) {
  for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(value >> (8 * k));
}

uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Room for a count written once it is known.
size_t open_count(std::vector<uint8_t>& out) {
  const size_t at = out.size();
  out.resize(at + 4);
  return at;
}

}  // namespace

std::vector<std::vector<std::string>> decode_text_rows(const std::vector<uint8_t>& encoded) {
  std::vector<std::vector<std::string>> rows;
  const uint8_t* p = encoded.data();
  const uint8_t* const end = p + encoded.size();
  while (end - p >= 4) {
    const uint32_t cells = get_u32(p);
    p += 4;
    std::vector<std::string>& row = rows.emplace_back();
    row.reserve(cells);
    for (uint32_t c = 0; c < cells && end - p >= 4; ++c) {
      const uint32_t length = std::min<uint32_t>(get_u32(p), uint32_t(end - p - 4));
      row.emplace_back(reinterpret_cast<const char*>(p + 4), length);
      p += 4 + length;
    }
  }
  return rows;
}

CallBodyReader::CallBodyReader(std::string_view byte_array_key, size_t limit, std::string_view text_rows_key)
    : byte_key_(byte_array_key), limit_(limit), rows_key_(text_rows_key) {}

void CallBodyReader::expect_length(size_t length) {
  // Every number but the last takes a comma: at most one byte per two characters.
  reserve_ = length / 2 + 1;
  // A table of text rows is kept as text and as cells, each at most a third
  // longer than the body ("" as a cell of 4 bytes): room made once, of which
  // only what is written is ever touched.
  if (!rows_key_.empty()) {
    rows_reserve_ = length + length / 3 + 16;
    rest_.reserve(length);
  }
}

void CallBodyReader::note_newline(size_t at) {
  ++line_;
  line_start_ = at + 1;
}

void CallBodyReader::record_too_deep(size_t at) {
  NestedTooDeep deep;
  if (top_is_object_ && have_key_) deep.key = decode_key(key_text_);
  deep.where = format_template("recursion limit exceeded at line {} column {}",
                               {std::to_string(line_), std::to_string(at - line_start_ + 1)});
  deep_ = std::move(deep);
  rest_.clear();
  rest_.shrink_to_fit();
  bytes_ = {};
  decoded_.reset();
  in_rows_ = false;
  rows_ = {};
  decoded_rows_.reset();
}

void CallBodyReader::feed(std::string_view chunk) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  chunk_begin_ = p;
  chunk_base_ = offset_;
  // JSON text never holds a raw NUL, and the parser would take one for the
  // end of the input and ignore what follows: such a body is not JSON.
  if (std::memchr(p, '\0', chunk.size()) != nullptr) has_nul_ = true;
  while (p < end && !deep_) p = in_bytes_ ? feed_bytes(p, end) : in_rows_ ? feed_rows(p, end) : feed_text(p, end);
  offset_ += chunk.size();
}

// Scans ordinary text from p, keeping it for the parse; returns where it
// stopped: the end, or just after the '[' of a byte array.
const char* CallBodyReader::feed_text(const char* p, const char* end) {
  const char* seg = p;
  while (p < end) {
    if (in_string_) {
      if (escape_) {
        escape_ = false;
        if (in_key_) key_text_ += *p;
        if (*p == '\n') note_newline(at(p));
        ++p;
        continue;
      }
      const char* q = p;
      while (q < end && *q != '"' && *q != '\\' && *q != '\n') ++q;
      if (in_key_) key_text_.append(p, q);
      p = q;
      if (p == end) break;
      if (*p == '\\') {
        escape_ = true;
        if (in_key_) key_text_ += '\\';
      } else if (*p == '\n') {
        if (in_key_) key_text_ += '\n';
        note_newline(at(p));
      } else {
        in_string_ = false;
        if (in_key_) {
          in_key_ = false;
          key_text_ += '"';
          pending_ = Pending::after_key;
          if (byte_key_.empty() && rows_key_.empty()) {
            key_is_bytes_ = key_is_rows_ = false;
          } else {
            const std::string key = decode_key(key_text_);
            key_is_bytes_ = !byte_key_.empty() && key == byte_key_;
            key_is_rows_ = !rows_key_.empty() && key == rows_key_;
          }
        }
      }
      ++p;
      continue;
    }
    const char c = *p;
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (pending_ == Pending::after_colon && !blank) {
      pending_ = Pending::none;
      if (key_is_bytes_) {
        decoded_.reset();  // a later value under the key replaces an earlier one
        if (c == '[' && depth_ + 1 < limit_) {
          rest_.append(seg, p);
          ++depth_;
          in_bytes_ = true;
          byte_state_ = ByteState::expect_first;
          bytes_.clear();
          if (reserve_ > 0) bytes_.reserve(reserve_);
          return p + 1;
        }
      }
      if (key_is_rows_) {
        decoded_rows_.reset();  // a later value under the key replaces an earlier one
        if (c == '[' && depth_ + 2 < limit_) {
          rest_.append(seg, p);
          rows_start_ = rest_.size();
          rest_ += '[';
          ++depth_;
          in_rows_ = true;
          row_state_ = RowState::expect_first_row;
          rows_.clear();
          if (rows_reserve_ > 0) rows_.reserve(rows_reserve_);
          return p + 1;
        }
      }
    }
    switch (c) {
      case '"':
        in_string_ = true;
        if (depth_ == 1 && top_is_object_ && expect_key_) {
          in_key_ = true;
          key_text_ = "\"";
          expect_key_ = false;
          have_key_ = true;
        }
        break;
      case '[':
      case '{':
        ++depth_;
        if (depth_ == 1) {
          top_is_object_ = c == '{';
          expect_key_ = top_is_object_;
          have_key_ = false;
        }
        if (depth_ >= limit_) {
          record_too_deep(at(p));
          return end;
        }
        break;
      case ']':
      case '}':
        if (depth_ > 0) --depth_;
        break;
      case ',':
        if (depth_ == 1 && top_is_object_) expect_key_ = true;
        break;
      case ':':
        if (depth_ == 1 && pending_ == Pending::after_key) pending_ = Pending::after_colon;
        break;
      case '\n':
        note_newline(at(p));
        break;
      default:
        break;
    }
    ++p;
  }
  rest_.append(seg, p);
  return p;
}

// Reads numbers of a byte array from p; returns where it stopped: the end of
// the chunk, after the closing bracket, or at a character that is not part
// of a plain byte array (after falling back to ordinary text).
const char* CallBodyReader::feed_bytes(const char* p, const char* end) {
  while (p < end) {
    // The page's arrays are numbers and commas without spaces: read those a
    // number at a time; everything else (spaces, the closing bracket, a
    // number cut by the chunk's end, anything unexpected) goes one
    // character at a time through the steps below.
    if (byte_state_ == ByteState::expect_first || byte_state_ == ByteState::expect_value) {
      while (end - p >= 4) {
        const unsigned d0 = unsigned(p[0]) - unsigned('0');
        if (d0 > 9) break;
        unsigned value = d0;
        const char* q = p + 1;
        unsigned d = unsigned(*q) - unsigned('0');
        if (d <= 9) {
          if (value == 0) break;  // a leading zero: not a plain number
          value = value * 10 + d;
          d = unsigned(*++q) - unsigned('0');
          if (d <= 9) {
            value = value * 10 + d;
            ++q;
          }
        }
        if (value > 255 || *q != ',') break;
        bytes_.push_back(uint8_t(value));
        byte_state_ = ByteState::expect_value;
        p = q + 1;
      }
      if (p == end) break;
    }
    const char c = *p;
    const unsigned digit = unsigned(c) - unsigned('0');
    if (digit < 10) {
      switch (byte_state_) {
        case ByteState::expect_first:
        case ByteState::expect_value:
          number_ = digit;
          number_digits_ = 1;
          byte_state_ = ByteState::in_number;
          break;
        case ByteState::in_number: {
          const unsigned next = number_ * 10 + digit;
          if ((number_digits_ == 1 && number_ == 0) || next > 255) {
            fall_back();
            return p;
          }
          number_ = next;
          ++number_digits_;
          break;
        }
        case ByteState::after_value:
          fall_back();
          return p;
      }
      ++p;
      continue;
    }
    switch (c) {
      case '\n':
        note_newline(at(p));
        [[fallthrough]];
      case ' ':
      case '\t':
      case '\r':
        if (byte_state_ == ByteState::in_number) {
          bytes_.push_back(uint8_t(number_));
          byte_state_ = ByteState::after_value;
        }
        break;
      case ',':
        if (byte_state_ == ByteState::in_number) {
          bytes_.push_back(uint8_t(number_));
        } else if (byte_state_ != ByteState::after_value) {
          fall_back();
          return p;
        }
        byte_state_ = ByteState::expect_value;
        break;
      case ']':
        if (byte_state_ == ByteState::expect_value) {
          fall_back();
          return p;
        }
        if (byte_state_ == ByteState::in_number) bytes_.push_back(uint8_t(number_));
        in_bytes_ = false;
        --depth_;
        rest_ += "null";
        decoded_ = std::move(bytes_);
        bytes_ = {};
        return p + 1;
      default:
        fall_back();
        return p;
    }
    ++p;
  }
  return p;
}

// The array turned out not to be plain bytes: what was read so far goes back
// into the text as numbers (which parse to the same values), and the scan
// goes on as ordinary text inside the array.
void CallBodyReader::fall_back() {
  in_bytes_ = false;
  rest_ += '[';
  const size_t at = rest_.size();
  rest_.resize(at + kMaxByteTextChars * bytes_.size());
  rest_.resize(at + write_byte_numbers(bytes_.data(), bytes_.size(), 0, rest_.data() + at));
  if (byte_state_ == ByteState::expect_value) {
    rest_ += ',';
  } else if (byte_state_ == ByteState::after_value) {
    rest_ += ' ';  // the blank that ended the last number still parts it from what follows
  } else if (byte_state_ == ByteState::in_number) {
    if (!bytes_.empty()) rest_ += ',';
    rest_ += std::to_string(number_);
  }
  bytes_ = {};
}

// Reads a table of text rows from p, its text kept in rest_ as it goes;
// returns where it stopped: the end of the chunk, after the table's closing
// bracket, or at a character that is not part of a table of plain strings
// (after falling back to ordinary text, which goes on from there).
const char* CallBodyReader::feed_rows(const char* p, const char* end) {
  const char* seg = p;
  while (p < end) {
    if (row_state_ == RowState::in_cell) {
      const char* q = p;
      while (q < end) {
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++q;
      }
      rows_.insert(rows_.end(), p, q);
      p = q;
      if (p == end) break;
      const size_t length = rows_.size() - cell_at_ - 4;
      if (*p != '"' || length > UINT32_MAX ||
          !common::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(rows_.data() + cell_at_ + 4), length))) {
        rest_.append(seg, p);
        fall_back_rows();
        return p;
      }
      put_u32(rows_, cell_at_, length);
      ++row_cells_;
      row_state_ = RowState::after_cell;
      ++p;
      continue;
    }
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (c == '\n') note_newline(at(p));
      ++p;
      continue;
    }
    bool plain = true, row_ends = false, table_ends = false;
    switch (row_state_) {
      case RowState::expect_first_row:
      case RowState::expect_row:
        if (c == '[') {
          ++depth_;
          row_at_ = open_count(rows_);
          row_cells_ = 0;
          row_state_ = RowState::expect_first_cell;
        } else {
          plain = c == ']' && row_state_ == RowState::expect_first_row;
          table_ends = plain;
        }
        break;
      case RowState::expect_first_cell:
      case RowState::expect_cell:
        if (c == '"') {
          cell_at_ = open_count(rows_);
          row_state_ = RowState::in_cell;
        } else {
          plain = c == ']' && row_state_ == RowState::expect_first_cell;
          row_ends = plain;
        }
        break;
      case RowState::after_cell:
        if (c == ',') row_state_ = RowState::expect_cell;
        else plain = row_ends = c == ']';
        break;
      case RowState::after_row:
        if (c == ',') row_state_ = RowState::expect_row;
        else plain = table_ends = c == ']';
        break;
      case RowState::in_cell:
        break;
    }
    if (!plain) {
      rest_.append(seg, p);
      fall_back_rows();
      return p;
    }
    if (row_ends) {
      put_u32(rows_, row_at_, row_cells_);
      --depth_;
      row_state_ = RowState::after_row;
    }
    if (table_ends) {
      --depth_;
      in_rows_ = false;
      rest_.resize(rows_start_);
      rest_ += "null";
      decoded_rows_ = std::move(rows_);
      rows_ = {};
      return p + 1;
    }
    ++p;
  }
  rest_.append(seg, p);
  return p;
}

// The table turned out not to be plain text rows: its text so far is in
// rest_ already, so the scan goes on as ordinary text where it stopped
// (inside a string when it stopped in a cell).
void CallBodyReader::fall_back_rows() {
  in_rows_ = false;
  in_string_ = row_state_ == RowState::in_cell;
  escape_ = false;
  rows_ = {};
}

Result<CallBody> CallBodyReader::finish() {
  if (deep_) return CallBody(std::move(*deep_));
  if (offset_ == 0) return CallBody(Json());
  if (has_nul_) return fail(kBodyNotJsonText);
  if (in_bytes_) fall_back();
  if (in_rows_) fall_back_rows();
  Json body = Json::parse(rest_.begin(), rest_.end(), nullptr, false);
  rest_.clear();
  rest_.shrink_to_fit();
  if (body.is_discarded()) return fail(kBodyNotJsonText);
  if (decoded_ && body.is_object()) body[byte_key_] = Json::binary(std::move(*decoded_));
  decoded_.reset();
  if (decoded_rows_ && body.is_object()) body[rows_key_] = Json::binary(std::move(*decoded_rows_), kTextRowsSubtype);
  decoded_rows_.reset();
  return CallBody(std::move(body));
}

std::optional<NestedTooDeep> find_too_deep(std::string_view text, size_t limit) {
  CallBodyReader reader({}, limit);
  reader.feed(text);
  return reader.too_deep();
}

Result<CallBody> read_json_body(std::string_view text, std::string_view byte_array_key,
                                std::string_view text_rows_key) {
  CallBodyReader reader(byte_array_key, kMaxNesting, text_rows_key);
  reader.expect_length(text.size());
  reader.feed(text);
  return reader.finish();
}

namespace {

// Takes from the front of a framed body, never past its end.
struct FrameCursor {
  std::string_view rest;
  bool take_count(size_t& n) {
    if (rest.size() < 4) return false;
    n = 0;
    for (int i = 0; i < 4; ++i) n |= size_t(static_cast<uint8_t>(rest[i])) << (8 * i);
    rest.remove_prefix(4);
    return true;
  }
  bool take(size_t n, std::string_view& out) {
    if (rest.size() < n) return false;
    out = rest.substr(0, n);
    rest.remove_prefix(n);
    return true;
  }
};

}  // namespace

Result<CallBody> read_framed_body(std::string_view body, std::string_view byte_array_key,
                                  std::string_view text_rows_key) {
  FrameCursor c{body};
  std::string_view magic, json, path, bytes;
  size_t json_size = 0, count = 0;
  if (!c.take(kFramesMagic.size(), magic) || magic != kFramesMagic) return fail(kBadFramesText);
  if (!c.take_count(json_size) || !c.take(json_size, json)) return fail(kBadFramesText);
  auto parsed = read_json_body(json, byte_array_key, text_rows_key);
  if (!parsed.ok()) return parsed;
  CallBody value = std::move(parsed).value();
  if (!c.take_count(count)) return fail(kBadFramesText);
  for (size_t i = 0; i < count; ++i) {
    size_t path_size = 0, bytes_size = 0;
    if (!c.take_count(path_size) || !c.take(path_size, path)) return fail(kBadFramesText);
    if (!c.take_count(bytes_size) || !c.take(bytes_size, bytes)) return fail(kBadFramesText);
    // A body that nests too deep keeps that refusal; its bytes go nowhere.
    Json* object = std::get_if<Json>(&value);
    if (object == nullptr) {
      if (std::holds_alternative<NestedTooDeep>(value)) continue;
      return fail(kBadFramesText);
    }
    // A path is one flat list: anything nested in it is refused unparsed.
    if (find_too_deep(path, 2)) return fail(kBadFramesText);
    const Json where = Json::parse(path, nullptr, false);
    if (!object->is_object() || !where.is_array() || where.size() != 1 || !where[0].is_string())
      return fail(kBadFramesText);
    auto it = object->find(where[0].get<std::string>());
    if (it == object->end() || !it->is_null()) return fail(kBadFramesText);
    *it = Json::binary(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  if (!c.rest.empty()) return fail(kBadFramesText);
  return value;
}

}  // namespace tabulane::dispatch
