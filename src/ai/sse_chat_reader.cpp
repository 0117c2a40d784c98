#include "ai/sse_chat_reader.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/ai_report.h"
#include "common/trim.h"
#include "common/utf8.h"

namespace tabulane::ai {
namespace {

std::optional<std::string> text_of(const nlohmann::json& first, const char* key) {
  auto part = first.find(key);
  if (part == first.end() || !part->is_object()) return std::nullopt;
  auto content = part->find("content");
  if (content == part->end() || !content->is_string()) return std::nullopt;
  const std::string& text = content->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> chat_fragment_of_line(std::string_view raw) {
  const std::string decoded = common::to_valid_utf8(raw);
  std::string_view line = trim_view(decoded);
  if (line.substr(0, 5) != "data:") return std::nullopt;
  std::string_view payload = trim_view(line.substr(5));
  if (payload.empty() || payload == "[DONE]") return std::nullopt;
  const nlohmann::json chunk = nlohmann::json::parse(payload, nullptr, false);
  if (chunk.is_discarded() || !chunk.is_object()) return std::nullopt;
  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const nlohmann::json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  if (auto t = text_of(first, "delta")) return t;
  return text_of(first, "message");
}

bool SseChatReader::feed(std::string_view bytes) {
  if (!overflow_.empty()) return false;
  // What was pending holds no line feed: look only at the new bytes.
  size_t scan = pending_.size();
  pending_.append(bytes);
  size_t start = 0;
  for (;;) {
    size_t lf = pending_.find('\n', std::max(start, scan));
    if (lf == std::string::npos) break;
    if (lf - start > kMaxAnswerBytes) {
      overflow_ = kLineTooLongReason;
      break;
    }
    if (auto fragment = chat_fragment_of_line(std::string_view(pending_).substr(start, lf - start))) {
      if (answer_.size() + fragment->size() > kMaxAnswerBytes) {
        overflow_ = kAnswerTooLongReason;
        break;
      }
      answer_ += *fragment;
      ++count_;
      on_fragment_(*fragment, count_, answer_.size());
    }
    start = lf + 1;
  }
  if (!overflow_.empty()) {
    pending_.clear();
    return false;
  }
  pending_.erase(0, start);
  if (pending_.size() > kMaxAnswerBytes) {
    overflow_ = kLineTooLongReason;
    pending_.clear();
    return false;
  }
  return true;
}

}  // namespace tabulane::ai
