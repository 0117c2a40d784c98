// The AI service key never leaves the backend in the clear except in the
// "Authorization" header: every failure text, trace line and diagnostics
// file is scrubbed first, each occurrence of a key replaced by its mask.
//
// The keys scrubbed are those this process has seen: the key of every chat
// request and the key read from or saved to the credential store. They are
// held in memory only, trimmed, for as long as the program runs.
#pragma once

#include <string>
#include <string_view>

namespace tabulane::ai {

// The key's mask: the empty text for an empty key; "***" for a key of at
// most 16 characters (a shorter key would show most of itself); otherwise
// its first 6 characters, "…" and its last 4.
std::string mask_api_key(std::string_view key);

// Adds the trimmed key to those scrubbed; an empty one is ignored.
void remember_api_key(std::string_view key);

// `text` with every remembered key, and `also` (trimmed, when not empty),
// replaced by its mask.
std::string scrub_api_keys(std::string text, std::string_view also = {});

}  // namespace tabulane::ai
