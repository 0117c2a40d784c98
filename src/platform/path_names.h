// File and path names as texts: the one place that knows how this system
// writes a path ("/" between components) and what the program shows of one.
// Pure functions; nothing here looks at the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::platform {

// The longest file name (one component) the file systems take, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;

// The last component, ignoring trailing separators and "." components
// ("a/b/" and "a/b/." give "b"); none for an empty path, ".", "..", or the
// root.
std::optional<std::string_view> last_component(std::string_view path);

// What a message shows of a path: its last component, or the whole path
// when it has none. Invalid UTF-8 shows as U+FFFD.
std::string shown_file_name(std::string_view path);

// The name a batch job's failure text gives its source: the path's file
// name as it stands ("a/b/." gives ".", "a/b/" has none), or the whole path
// when it has none or the name is not valid UTF-8.
std::string job_file_name(const std::string& path);

// The parent folder of a path ("" when it has none, "/" for a name in the
// root) and the path joined with a name.
std::string parent_folder(std::string_view path);
std::string join_path(std::string_view folder, std::string_view name);

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8
// sequence (an ill-formed byte counts as a character of its own).
std::string_view cut_at_character(std::string_view text, size_t max_bytes);

// A made file name that fits kMaxFileNameBytes: `base` followed by
// `suffix` (the part that must stay, such as "_2.xlsx"), the base cut at a
// character boundary when the whole would be longer. The suffix itself is
// kept whole.
std::string fit_file_name(std::string_view base, std::string_view suffix);

// The text of a refused path (see check_path_text).
inline constexpr std::string_view kControlCharacterPathText =
    "路径中含有控制字符（如 NUL、换行符），无法使用，请换一个名称或位置。";

// A path holding NUL or another control character (U+0000..U+001F, U+007F)
// is refused with kControlCharacterPathText: the system would cut it at a
// NUL and name another file, and the others are no part of a name anyone
// can see or type.
Status check_path_text(std::string_view path);

// True when the path holds NUL (it cannot name any file as it stands).
bool has_nul(std::string_view path);

}  // namespace tabulane::platform
