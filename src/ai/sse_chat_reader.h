// The reader of a streamed chat answer: server-sent event bytes in, the
// answer's text fragments out, each as soon as the line that carries it is
// complete.
//
// Lines end at a line feed; each is decoded as UTF-8 (invalid sequences
// replaced), trimmed (trailing carriage returns included), and taken only
// when it begins with "data:" (exactly so). Its payload, trimmed, is parsed
// as one JSON chunk; the fragment is choices[0].delta.content when that is a
// non-empty text, else choices[0].message.content when that is. Empty
// payloads, "[DONE]" (which does not end the reading), payloads that are not
// JSON and chunks without such a text give nothing. A last line without a
// line feed is never taken: the stream's end discards it.
//
// Bounds, as a plain answer's body is bounded: a line that grows past
// kMaxAnswerBytes without its line feed, or an answer that would grow past
// it, ends the reading (`feed` answers false, `overflow` says which; the
// fragments given before stay given).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_exchange.h"

namespace tabulane::ai {

// The fragment of one complete line (without its line feed), if any.
std::optional<std::string> chat_fragment_of_line(std::string_view line);

class SseChatReader {
 public:
  // `on_fragment` gets each fragment with the number of fragments and the
  // answer's length in bytes so far, this fragment included.
  using FragmentSink = std::function<void(const std::string& fragment, uint64_t count, size_t answer_bytes)>;
  explicit SseChatReader(FragmentSink on_fragment) : on_fragment_(std::move(on_fragment)) {}

  // False once a bound was passed; nothing more is read then.
  bool feed(std::string_view bytes);

  const std::string& answer() const { return answer_; }
  uint64_t count() const { return count_; }
  // What passed its bound, as the failure's reason; empty while none did.
  const std::string& overflow() const { return overflow_; }

 private:
  FragmentSink on_fragment_;
  std::string pending_;
  std::string answer_;
  std::string overflow_;
  uint64_t count_ = 0;
};

}  // namespace tabulane::ai
