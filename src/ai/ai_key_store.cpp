/*
 * Keeps one API key across two places: the credential store and, when that fails, session_key in
 * memory. Loading asks session_key first, so a key the store refused still wins over an older
 * stored one. key_store_mu guards session_key alone and is not held during calls to the credential
 * store.
 */
#include "ai/ai_key_store.h"

#include <mutex>
#include <optional>

#include "ai/ai_key_scrub.h"
#include "ai/ai_report.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "platform/credential_store.h"

namespace tabulane::ai {
namespace {

std::mutex key_store_mu;
// A key the store could not take, for this run only.
std::optional<std::string> session_key;

std::string failure_text(const platform::CredentialError& e) {
  if (e.failure == platform::CredentialFailure::unavailable) return kNoKeyringText;
  // The store's own sentence, without its closing stop: the text goes on.
  std::string_view reason = trim_view(e.text);
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.remove_suffix(1);
  // The full stop "。" is three bytes in UTF-8, so the loop above, which compares single bytes,
  // cannot remove it. kKeyringRefusedTemplate puts its own after the reason.
  if (reason.size() >= 3 && reason.substr(reason.size() - 3) == "。") reason.remove_suffix(3);
  return format_template(kKeyringRefusedTemplate, {reason});
}

}  // namespace

std::string load_ai_api_key() {
  {
    std::lock_guard lock(key_store_mu);
    // No remember_api_key here: saving registered this key before session_key was set.
    if (session_key) return *session_key;
  }
  auto stored = platform::read_credential(kApiKeyEntry);
  if (!stored.ok() || !stored.value->has_value()) return {};
  remember_api_key(**stored.value);
  return **stored.value;
}

Status save_ai_api_key(std::string_view key) {
  const std::string trimmed = trim_text(key);
  if (trimmed.empty()) return delete_ai_api_key();
  remember_api_key(trimmed);
  auto stored = platform::store_credential(kApiKeyEntry, kApiKeyLabel, trimmed);
  std::lock_guard lock(key_store_mu);
  if (!stored.ok()) {
    session_key = trimmed;
    return fail(scrub_api_keys(failure_text(stored.error)));
  }
  // A key left from an earlier failed save would otherwise hide the newly stored one from
  // load_ai_api_key.
  session_key.reset();
  return {};
}

Status delete_ai_api_key() {
  {
    std::lock_guard lock(key_store_mu);
    session_key.reset();
  }
  auto removed = platform::remove_credential(kApiKeyEntry);
  // Without a store there is nothing to remove.
  if (!removed.ok() && removed.error.failure == platform::CredentialFailure::refused)
    return fail(format_template(kKeyringFailedTemplate, {removed.error.text}));
  return {};
}

}  // namespace tabulane::ai
