// The AI session files: one "{id}.json" per session in the folder
// `ai-sessions` of the per-user data folder. The page owns their content;
// the backend checks ids, stores and returns the text unchanged, removes
// files, and lists them by a small head of each (`SessionHead`).
//
// Ids: the empty text is refused with "会话 id 为空", any character but
// A-Z, a-z, 0-9, "-" and "_" with "会话 id 含非法字符"; the folder is found
// (and created) before the id is checked.
//
// Listing: files whose name ends in ".json" exactly (not "index.json" in any
// case), readable, UTF-8, with a readable head; newest `updatedAt` first,
// ties in the folder's order. Before it lists, when the folder holds no
// file ending in ".json" in any letter case, the older single-session file
// "ai-session.json" of the data folder is copied in once as
// "s-{ms}-legacy" (its label emptied, its `updatedAt` the present time,
// indented by two spaces with sorted keys), provided it is an object whose
// `magic` is "quillvane-ai-session". The older file is only read, never
// changed; the marker kLegacyMarker in the sessions folder records that the
// copy was made, so deleting every session later does not bring it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tabulane::ai {

inline constexpr const char* kSessionsFolder = "ai-sessions";
inline constexpr const char* kLegacySessionFile = "ai-session.json";
inline constexpr const char* kLegacyMarker = ".legacy-session-migrated";
inline constexpr const char* kSessionMagic = "quillvane-ai-session";

struct AiSessionSummary {
  std::string id;
  std::string label;
  std::string hint;
  uint64_t updated_at = 0;
};
void to_json(nlohmann::ordered_json& j, const AiSessionSummary& s);

Status save_ai_session(std::string_view id, std::string_view content);
// The file's text, or none when there is no file.
Result<std::optional<std::string>> load_ai_session(std::string_view id);
Status delete_ai_session(std::string_view id);
Result<std::vector<AiSessionSummary>> list_ai_sessions();

}  // namespace tabulane::ai
