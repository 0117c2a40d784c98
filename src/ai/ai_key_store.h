// The AI service key in the desktop's credential store
// (platform/credential_store.h, entry kApiKeyEntry). The page's settings
// record never holds it.
//
// Without a usable store (no Secret Service on the session bus, or one that
// refuses), a saved key is kept in this process's memory for the running
// session only, and the save answers a text saying so; the key is never
// written anywhere in the clear instead.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::ai {

inline constexpr const char* kApiKeyEntry = "ai-api-key";
inline constexpr const char* kApiKeyLabel = "Tabulane AI 服务 API Key";

// The key: the one kept for this session when the store could not take it,
// else the store's; the empty text when there is none or no store.
std::string load_ai_api_key();

// Stores the trimmed key; an empty one removes the entry. Fails with
// kNoKeyringText when there is no store, or kKeyringRefusedTemplate with the
// store's reason when it refused, when the store could not take it: the key
// is then kept for this session.
Status save_ai_api_key(std::string_view key);

// Removes the entry and the session's key.
Status delete_ai_api_key();

}  // namespace tabulane::ai
