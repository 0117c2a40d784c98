// The AI service key never leaves the backend in the clear except in the
// "Authorization" header: every failure text, trace line and diagnostics
// file is scrubbed first, each occurrence of a key replaced by its mask.
//
// The keys scrubbed are those this process has seen: the key of every chat
// request and the key read from or saved to the credential store. They are
// held in memory only, trimmed, for as long as the program runs.
//
// Where a key stands: an occurrence counts only as a whole token, neither
// neighbour an ASCII letter, digit or "_" (any other character, a CJK one
// included, ends a token), so a key that happens to sit inside a longer word
// or name leaves that word whole. And only a key of at least
// kMinScrubbedKeyChars characters is scrubbed: shorter ones ("true", "none",
// "ollama", a number) are the placeholders a local service takes, no secret,
// and masking them would mangle the ordinary words, literals and names that
// they equal. The page's diagnostics follow the same rule (the table
// tests/fixtures/ai/api_key_scrubs.json holds it for both).
#pragma once

#include <string>
#include <string_view>

namespace tabulane::ai {

inline constexpr size_t kMinScrubbedKeyChars = 8;

// The key's mask: the empty text for an empty key; "***" for a key of at
// most 16 characters (a shorter key would show most of itself); otherwise
// its first 6 characters, "…" and its last 4.
std::string mask_api_key(std::string_view key);

// Adds the trimmed key to those scrubbed; an empty one is ignored.
void remember_api_key(std::string_view key);

// `text` with every whole-token occurrence of every remembered key, and of
// `also` (trimmed, when not empty), replaced by its mask; longer keys first.
std::string scrub_api_keys(std::string text, std::string_view also = {});

// The same for a text that may be a JSON document: when it is one, only the
// texts inside it (its strings, decoded, scrubbed and written again when a
// key was masked) are scrubbed, so it stays the same valid JSON; any other
// text is scrubbed as a whole.
std::string scrub_api_keys_in_document(std::string text);

}  // namespace tabulane::ai
