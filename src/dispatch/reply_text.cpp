#include "dispatch/reply_text.h"

#include <algorithm>
#include <cstring>

#include "dispatch/byte_array_text.h"

namespace tabulane::dispatch {

namespace {

bool holds_binary(const ReplyJson& v) {
  if (v.is_binary()) return true;
  if (v.is_array() || v.is_object())
    for (const auto& e : v) if (holds_binary(e)) return true;
  return false;
}

// Builds the reply's text parts: a value without binaries is dumped whole; a
// container that holds one is written element by element, each binary taken
// out (moved, not copied) as a piece.
class PieceWriter {
 public:
  explicit PieceWriter(Reply& reply) : reply_(reply) {}

  void write(ReplyJson& v) {
    if (v.is_binary()) {
      auto owned = std::make_shared<std::vector<uint8_t>>(std::move(static_cast<std::vector<uint8_t>&>(v.get_binary())));
      reply_.pieces.push_back(ReplyPiece{ReplyBytes{owned, owned->data(), owned->size()}, {}});
    } else if (!holds_binary(v)) {
      text() += to_json_text(v);
    } else if (v.is_array()) {
      text() += '[';
      bool first = true;
      for (auto& e : v) {
        if (!first) text() += ',';
        first = false;
        write(e);
      }
      text() += ']';
    } else {
      text() += '{';
      bool first = true;
      for (auto& [key, value] : v.items()) {
        if (!first) text() += ',';
        first = false;
        text() += to_json_text(ReplyJson(key));
        text() += ':';
        write(value);
      }
      text() += '}';
    }
  }

 private:
  std::string& text() { return reply_.pieces.empty() ? reply_.json : reply_.pieces.back().text_after; }
  Reply& reply_;
};

}  // namespace

Reply Reply::success(ReplyJson value) {
  Reply r;
  if (!holds_binary(value)) {
    r.json = to_json_text(value);
    return r;
  }
  PieceWriter(r).write(value);
  return r;
}

Reply Reply::bytes(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  Reply r;
  r.pieces.push_back(ReplyPiece{
      ReplyBytes{owned, reinterpret_cast<const uint8_t*>(owned->data()), owned->size()}, {}});
  return r;
}

size_t Reply::text_size() const {
  size_t n = json.size();
  for (const auto& p : pieces) n += byte_array_text_size(p.bytes.data, p.bytes.size) + p.text_after.size();
  return n;
}

std::string Reply::text() const {
  std::string out = json;
  for (const auto& p : pieces) {
    append_byte_array_text(out, p.bytes.data, p.bytes.size);
    out += p.text_after;
  }
  return out;
}

std::string Reply::failure_text() const {
  auto j = Json::parse(json, nullptr, false);
  return j.is_string() ? j.get<std::string>() : json;
}

ReplyTextReader::ReplyTextReader(Reply reply) : reply_(std::move(reply)), size_(reply_.text_size()) {}

const std::string& ReplyTextReader::stage_text() const {
  return stage_ == 0 ? reply_.json : reply_.pieces[stage_ - 1].text_after;
}

size_t ReplyTextReader::read(char* out, size_t capacity) {
  size_t written = 0;
  while (written < capacity && !done()) {
    const size_t room = capacity - written;
    if (part_ == Part::text) {
      const std::string& t = stage_text();
      const size_t n = std::min(room, t.size() - offset_);
      std::memcpy(out + written, t.data() + offset_, n);
      written += n;
      offset_ += n;
      if (offset_ < t.size()) break;
      ++stage_;
      part_ = Part::open;
      offset_ = 0;
      continue;
    }
    const ReplyBytes& bytes = reply_.pieces[stage_ - 1].bytes;
    if (part_ == Part::open) {
      out[written++] = '[';
      part_ = Part::numbers;
    } else if (part_ == Part::numbers) {
      const size_t count = std::min(bytes.size - offset_, room / kMaxByteTextChars);
      if (count == 0 && offset_ < bytes.size) break;  // no room for one more number
      written += write_byte_numbers(bytes.data + offset_, count, offset_, out + written);
      offset_ += count;
      if (offset_ == bytes.size) part_ = Part::close;
    } else {
      out[written++] = ']';
      part_ = Part::text;
      offset_ = 0;
    }
  }
  return written;
}

}  // namespace tabulane::dispatch
