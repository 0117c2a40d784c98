#include "dispatch/reply_text.h"

#include <algorithm>
#include <cstring>
#include <limits>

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
      reply_.pieces.push_back(ReplyPiece{ReplyBytes{owned, owned->data(), owned->size()}, {}, to_json_text(path_)});
    } else if (!holds_binary(v)) {
      text() += to_json_text(v);
    } else if (v.is_array()) {
      text() += '[';
      bool first = true;
      size_t index = 0;
      for (auto& e : v) {
        if (!first) text() += ',';
        first = false;
        path_.push_back(index++);
        write(e);
        path_.erase(path_.end() - 1);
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
        path_.push_back(key);
        write(value);
        path_.erase(path_.end() - 1);
      }
      text() += '}';
    }
  }

 private:
  std::string& text() { return reply_.pieces.empty() ? reply_.json : reply_.pieces.back().text_after; }
  Reply& reply_;
  ReplyJson path_ = ReplyJson::array();  // of the value being written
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

namespace {

constexpr size_t kMaxFrameCount = std::numeric_limits<uint32_t>::max();

void put_frame_count(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
}

std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

}  // namespace

bool frames_accepted(std::string_view header) {
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    if (trim_blanks(item.substr(0, item.find(';'))) == kFramesType) return true;
  }
  return false;
}

bool frames_apply(const Reply& reply) {
  if (!reply.ok || reply.binary_body || reply.pieces.empty()) return false;
  size_t json = reply.json.size();
  for (const auto& p : reply.pieces) {
    if (p.bytes.size > kMaxFrameCount || p.path.size() > kMaxFrameCount) return false;
    json += 4 + p.text_after.size();
  }
  return json <= kMaxFrameCount;
}

FramesReader::FramesReader(Reply reply) : reply_(std::move(reply)) {
  // Each text is followed by one byte array, the last by none.
  std::string head(kFramesMagic);
  size_t json = reply_.json.size();
  for (const auto& p : reply_.pieces) json += 4 + p.text_after.size();
  put_frame_count(head, json);
  head += reply_.json;
  for (const auto& p : reply_.pieces) {
    head += "null";
    head += p.text_after;
  }
  put_frame_count(head, reply_.pieces.size());
  texts_.reserve(reply_.pieces.size() + 1);  // `text` stays valid
  std::string* text = &texts_.emplace_back(std::move(head));
  for (const auto& p : reply_.pieces) {
    put_frame_count(*text, p.path.size());
    *text += p.path;
    put_frame_count(*text, p.bytes.size);
    text = &texts_.emplace_back();
  }
  for (size_t i = 0; i < texts_.size(); ++i) {
    segments_.push_back({reinterpret_cast<const uint8_t*>(texts_[i].data()), texts_[i].size()});
    if (i < reply_.pieces.size()) segments_.push_back({reply_.pieces[i].bytes.data, reply_.pieces[i].bytes.size});
  }
  for (const auto& s : segments_) size_ += s.size;
}

size_t FramesReader::read(char* out, size_t capacity) {
  size_t written = 0;
  // Spent (and empty) segments are passed first, so that done() holds as
  // soon as the last byte has been read.
  while (!done()) {
    const Segment& s = segments_[segment_];
    if (offset_ == s.size) {
      ++segment_;
      offset_ = 0;
      continue;
    }
    if (written == capacity) break;
    const size_t n = std::min(capacity - written, s.size - offset_);
    std::memcpy(out + written, s.data + offset_, n);
    written += n;
    offset_ += n;
  }
  return written;
}

std::string frames_text(Reply reply) {
  FramesReader reader(std::move(reply));
  std::string out(reader.size(), '\0');
  size_t at = 0;
  while (size_t n = reader.read(out.data() + at, out.size() - at)) at += n;
  out.resize(at);
  return out;
}

}  // namespace tabulane::dispatch
