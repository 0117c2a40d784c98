#include "platform/path_names.h"

#include <filesystem>

#include "common/utf8.h"

namespace tabulane::platform {

std::optional<std::string_view> last_component(std::string_view p) {
  for (;;) {
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    size_t slash = p.rfind('/');
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos) {
      p = p.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
  }
}

std::string shown_file_name(std::string_view path) {
  auto last = last_component(path);
  return common::to_valid_utf8(last ? *last : path);
}

std::string job_file_name(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || !common::is_valid_utf8(name)) return path;
  return name;
}

std::string parent_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string_view cut_at_character(std::string_view text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    uint32_t cp = 0;
    size_t n = common::utf8_sequence(text, end, cp);
    if (n == 0) n = 1;
    if (end + n > max_bytes) break;
    end += n;
  }
  return text.substr(0, end);
}

std::string fit_file_name(std::string_view base, std::string_view suffix) {
  const size_t room = suffix.size() < kMaxFileNameBytes ? kMaxFileNameBytes - suffix.size() : 0;
  std::string out(cut_at_character(base, room));
  out.append(suffix);
  return out;
}

Status check_path_text(std::string_view path) {
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F) return fail(std::string(kControlCharacterPathText));
  return {};
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace tabulane::platform
