// Writing a reply's JSON text in chunks, as the transports send it: the text
// parts as they are, each byte array through the one byte-array writer
// (byte_array_text.h), a chunk at a time, so that the whole text never
// exists at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::dispatch {

// Reads one reply's text from start to end. Not for two threads at once;
// one thread after another is fine.
class ReplyTextReader {
 public:
  explicit ReplyTextReader(Reply reply);

  // The length of the whole text (computed once, at construction).
  size_t size() const { return size_; }
  // Copies the next part of the text into `out` (at most `capacity`
  // characters, and at least one unless the text is done; `capacity` must
  // be at least kMinChunk). Returns the characters written; 0 at the end.
  size_t read(char* out, size_t capacity);
  bool done() const { return stage_ > reply_.pieces.size(); }

  static constexpr size_t kMinChunk = 16;

 private:
  // Stage 0 is `json`; stage i (1-based) is piece i-1: its open bracket,
  // numbers and close bracket, then its text.
  enum class Part { text, open, numbers, close };
  const std::string& stage_text() const;

  Reply reply_;
  size_t size_ = 0;
  size_t stage_ = 0;
  Part part_ = Part::text;
  size_t offset_ = 0;  // in the current text, or the next byte of the array
};

// Byte frames: a reply (or call) whose JSON value holds byte arrays, sent as
// the JSON text with each byte array written as null, followed by the byte
// arrays as they are. The page asks for it (a reply that would otherwise
// carry a workbook as a JSON array of numbers, about 3.6 characters per
// byte, which the page would also have to parse) by sending kFramesType in
// its Accept header, and sends its own byte arrays the same way under that
// Content-Type. Callers that speak JSON (tabulane-call, tests) never see it.
//
// The layout, every count a 4-byte little-endian number:
//   "TBF1"
//   J, then J bytes: the value's JSON text (UTF-8), each byte array as null
//   K: the number of byte arrays, then for each
//     P, then P bytes: the JSON text of its path in the value, a list of
//        object keys (texts) and array positions (numbers), [] for the value
//     L, then L bytes: the array's bytes
// and nothing after the last array. Every length is checked against what is
// left before it is used, so no body can make a reader go past its end.
inline constexpr const char* kFramesType = "application/x-tabulane-frames";
inline constexpr std::string_view kFramesMagic = "TBF1";

// Whether an Accept header asks for frames: one of its listed types is
// kFramesType.
bool frames_accepted(std::string_view accept_header);

// Whether `reply` goes out as frames when the caller accepts them: a success
// with byte arrays, each shorter than 4 GiB. Any other reply (a failure, a
// binary body, plain JSON) is sent as it always is.
bool frames_apply(const Reply& reply);

// Reads one reply's frames from start to end, a chunk at a time: the byte
// arrays are copied from the reply's own memory as they are read, never
// gathered first. Not for two threads at once.
class FramesReader {
 public:
  // `reply` must satisfy frames_apply.
  explicit FramesReader(Reply reply);

  size_t size() const { return size_; }
  // Copies the next part into `out` (at most `capacity` bytes, at least one
  // unless done). Returns the bytes written; 0 at the end.
  size_t read(char* out, size_t capacity);
  bool done() const { return segment_ >= segments_.size(); }

 private:
  Reply reply_;
  // The frames in order: texts of the layout (owned here) and the reply's
  // byte arrays, alternately.
  std::vector<std::string> texts_;
  struct Segment {
    const uint8_t* data;
    size_t size;
  };
  std::vector<Segment> segments_;
  size_t size_ = 0;
  size_t segment_ = 0, offset_ = 0;
};

// The whole frames of a reply (for tests and the benchmark).
std::string frames_text(Reply reply);

}  // namespace tabulane::dispatch
