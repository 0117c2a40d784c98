// Where scheme files lie: one folder per kind under the per-user data folder,
// one "{id}.json" per scheme. An id is valid when, trimmed, it is not empty
// nor ".", and holds none of "/", "\", ":", ".." and no control character
// (NUL to U+001F, DEL); an invalid id fails with
// "方案 ID 无效。" before anything touches the file system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::storage {

// One kind of scheme: its folder under the data folder and the prefix of the
// ids that a save gives to a new scheme.
struct SchemeKind {
  std::string_view folder;
  std::string_view id_prefix;
};

inline constexpr SchemeKind kReplaceSchemes{"replace-schemes", "replace-scheme-"};
inline constexpr SchemeKind kTemplateFillSchemes{"template-fill-schemes", "tfill-scheme-"};
inline constexpr SchemeKind kMappingSchemes{"mapping-schemes", "scheme-"};

inline constexpr const char* kInvalidSchemeIdText = "方案 ID 无效。";

// The trimmed id, or "方案 ID 无效。".
Result<std::string> checked_scheme_id(std::string_view id);

// The kind's folder, created with its parents on every call. Fails with
// "无法定位本地数据目录" or "无法创建方案目录：{}" (the system's error text).
Result<std::filesystem::path> scheme_dir(const SchemeKind& kind);

// The file of `id` in the kind's folder (the folder created): the id checked
// first, then the folder's failures.
Result<std::filesystem::path> scheme_path(const SchemeKind& kind, std::string_view id);

inline Result<std::filesystem::path> replace_schemes_dir() { return scheme_dir(kReplaceSchemes); }
inline Result<std::filesystem::path> template_fill_schemes_dir() {
  return scheme_dir(kTemplateFillSchemes);
}
inline Result<std::filesystem::path> mapping_schemes_dir() { return scheme_dir(kMappingSchemes); }
inline Result<std::filesystem::path> replace_scheme_path(std::string_view id) {
  return scheme_path(kReplaceSchemes, id);
}
inline Result<std::filesystem::path> template_fill_scheme_path(std::string_view id) {
  return scheme_path(kTemplateFillSchemes, id);
}
inline Result<std::filesystem::path> mapping_scheme_path(std::string_view id) {
  return scheme_path(kMappingSchemes, id);
}

}  // namespace tabulane::storage
