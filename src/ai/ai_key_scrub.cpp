#include "ai/ai_key_scrub.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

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

void replace_all(std::string& text, const std::string& key) {
  if (key.empty()) return;
  const std::string mask = mask_api_key(key);
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    text.replace(at, key.size(), mask);
    at += mask.size();
  }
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
  std::vector<std::string> all;
  {
    std::lock_guard lock(seen_keys_mu);
    all.assign(keys().begin(), keys().end());
  }
  std::string_view extra = trim_view(also);
  if (!extra.empty()) all.emplace_back(extra);
  // Longer keys first, so a key that holds another is masked whole.
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& k : all) replace_all(text, k);
  return text;
}

}  // namespace tabulane::ai
