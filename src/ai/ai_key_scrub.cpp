#include "ai/ai_key_scrub.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/trim.h"
#include "common/utf8.h"

namespace tabulane::ai {
namespace {

std::mutex seen_keys_mu;
std::set<std::string>& keys() {
  static std::set<std::string> known;
  return known;
}

// The byte offset after the first `n` characters of `s` (or its end).
size_t after_chars(std::string_view s, size_t n) {
  size_t i = 0;
  while (i < s.size() && n > 0) {
    uint32_t cp = 0;
    size_t len = common::utf8_sequence(s, i, cp);
    i += len == 0 ? 1 : len;
    --n;
  }
  return i;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Neighbours are judged in the text as it was, never by a mask put in
// beside them.
void mask_whole_tokens(std::string& text, const std::string& key) {
  const std::string mask = mask_api_key(key);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at < from) continue;
    const size_t end = at + key.size();
    if ((at > 0 && is_token_char(text[at - 1])) || (end < text.size() && is_token_char(text[end]))) continue;
    out.append(text, from, at - from);
    out += mask;
    from = end;
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

// The keys to scrub, longest first, so a key that holds another is masked
// whole.
std::vector<std::string> keys_to_scrub(std::string_view also) {
  std::vector<std::string> all;
  {
    std::lock_guard lock(seen_keys_mu);
    all.assign(keys().begin(), keys().end());
  }
  std::string_view extra = trim_view(also);
  if (!extra.empty()) all.emplace_back(extra);
  std::erase_if(all, [](const std::string& k) { return common::utf8_length(k) < kMinScrubbedKeyChars; });
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return all;
}

std::string scrubbed_with(std::string text, const std::vector<std::string>& all) {
  for (const std::string& k : all) mask_whole_tokens(text, k);
  return text;
}

// The end of the JSON string that opens at `open` (its closing quote's
// offset) in a text known to be valid JSON.
size_t string_end(std::string_view text, size_t open) {
  size_t i = open + 1;
  while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return i;
}

}  // namespace

std::string mask_api_key(std::string_view key) {
  if (key.empty()) return {};
  const size_t chars = common::utf8_length(key);
  if (chars <= 16) return "***";
  const size_t head = after_chars(key, 6);
  const size_t tail = after_chars(key, chars - 4);
  return std::string(key.substr(0, head)) + "…" + std::string(key.substr(tail));
}

void remember_api_key(std::string_view key) {
  std::string_view k = trim_view(key);
  if (k.empty()) return;
  std::lock_guard lock(seen_keys_mu);
  keys().emplace(k);
}

std::string scrub_api_keys(std::string text, std::string_view also) {
  return scrubbed_with(std::move(text), keys_to_scrub(also));
}

std::string scrub_api_keys_in_document(std::string text) {
  const std::vector<std::string> all = keys_to_scrub({});
  if (all.empty()) return text;
  if (!nlohmann::json::accept(text)) return scrubbed_with(std::move(text), all);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const size_t close = string_end(text, i);
    const std::string_view literal = std::string_view(text).substr(i, close + 1 - i);
    // A valid document's string parses; its decoded text is what a key
    // would stand in, escapes and all.
    const nlohmann::json decoded = nlohmann::json::parse(literal, nullptr, false);
    if (decoded.is_string()) {
      const std::string& value = decoded.get_ref<const std::string&>();
      std::string scrubbed = scrubbed_with(value, all);
      if (scrubbed != value) {
        out.append(text, copied, i - copied);
        out += nlohmann::json(scrubbed).dump();
        copied = close + 1;
      }
    }
    i = close;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace tabulane::ai
