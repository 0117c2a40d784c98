#include "mapping/source_match.h"

#include "common/ascii.h"
#include "common/trim.h"
#include "common/utf8.h"

namespace tabulane::mapping {

namespace {

constexpr std::string_view kMiddleDot = "\xC2\xB7";  // ·
constexpr std::string_view kSheetWord = "工作表";

bool all_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> out;
  size_t from = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > from) out.push_back(path.substr(from, i - from));
      from = i + 1;
    }
  }
  return out;
}

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// The names of one source sheet, folded once per scoring.
struct SheetNames {
  std::string s, f, t;
  bool d = false;
  std::string_view path;
  mutable std::optional<std::string> p;  // made only when a pattern needs it
  const std::string& parent() const {
    if (!p) {
      std::vector<std::string_view> pieces = path_pieces(path);
      p = pieces.size() < 2 ? std::string() : common::ascii_lowercase(pieces[pieces.size() - 2]);
    }
    return *p;
  }
};

}  // namespace

std::optional<std::string> path_file_name(std::string_view path) {
  std::vector<std::string_view> pieces;
  for (std::string_view piece : path_pieces(path))
    if (piece != ".") pieces.push_back(piece);
  if (pieces.empty()) return std::nullopt;
  std::string_view last = pieces.back();
  if (last == "..") return std::nullopt;
  // A bare drive ("D:") names no file.
  if (pieces.size() == 1 && last.size() == 2 && last[1] == ':') return std::nullopt;
  return std::string(last);
}

std::string path_file_stem(std::string_view path) {
  std::optional<std::string> name = path_file_name(path);
  if (!name) return "未知";
  size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0) return *name;
  return name->substr(0, dot);
}

bool is_default_sheet_name(std::string_view sheet_name) {
  std::string_view name = trim_view(sheet_name);
  if (name.empty()) return true;
  if (name.size() >= 5 && common::ascii_iequals(name.substr(0, 5), "sheet")) return all_ascii_digits(name.substr(5));
  if (name.substr(0, kSheetWord.size()) == kSheetWord) {
    while (name.substr(0, kSheetWord.size()) == kSheetWord) name.remove_prefix(kSheetWord.size());
    return all_ascii_digits(name);
  }
  return false;
}

std::optional<uint32_t> score_source_patterns(std::string_view sheet_name, std::string_view path,
                                              const std::vector<std::string>& patterns) {
  std::vector<std::string> folded;
  for (const std::string& p : patterns)
    if (std::string_view t = trim_view(p); !t.empty()) folded.push_back(common::ascii_lowercase(t));
  if (folded.empty()) return std::nullopt;

  SheetNames n;
  n.path = path;
  n.s = common::ascii_lowercase(trim_view(sheet_name));
  std::optional<std::string> file = path_file_name(path);
  n.f = common::ascii_lowercase(file ? *file : std::string(path));
  n.t = common::ascii_lowercase(path_file_stem(path));
  n.d = is_default_sheet_name(sheet_name);

  std::optional<uint32_t> best;
  auto offer = [&](uint32_t base, std::string_view pattern) {
    const uint32_t score = base + static_cast<uint32_t>(common::utf8_length(pattern));
    if (!best || score > *best) best = score;
  };
  for (const std::string& p : folded)
    if (p == n.s) offer(10000, p);
  for (const std::string& p : folded) {
    size_t dot = p.find(kMiddleDot);
    if (dot == std::string::npos) continue;
    std::string_view a = trim_view(std::string_view(p).substr(0, dot));
    std::string_view b = trim_view(std::string_view(p).substr(dot + kMiddleDot.size()));
    if (a.empty() || b.empty() || b != n.s) continue;
    if (a == n.t || a == n.f || (!n.parent().empty() && a == n.parent() + "/" + n.t)) offer(9000, p);
  }
  for (const std::string& p : folded) {
    if (contains(p, kMiddleDot)) continue;
    const bool can_contain = !is_default_sheet_name(p) && common::utf8_length(p) >= 2;
    if (n.d) {
      if (p == n.f || p == n.t) offer(8000, p);
      if (can_contain && (contains(n.f, p) || contains(n.t, p))) offer(7000, p);
    } else if (can_contain && contains(n.s, p)) {
      offer(6000, p);
    }
  }
  return best;
}

const MappingGroup* choose_mapping_group(const std::vector<MappingGroup>& groups, std::string_view sheet_name,
                                         std::string_view path) {
  const MappingGroup* kept = nullptr;
  uint32_t kept_score = 0;
  for (const MappingGroup& g : groups) {
    std::optional<uint32_t> score = score_source_patterns(sheet_name, path, g.patterns);
    if (score && (!kept || *score > kept_score)) {
      kept = &g;
      kept_score = *score;
    }
  }
  return kept;
}

ResolvedSource resolve_column_source(const ColumnMapping& mapping, std::string_view sheet_name,
                                     std::string_view path) {
  const SourceColumnOverride* kept = nullptr;
  uint32_t kept_score = 0;
  for (const SourceColumnOverride& o : mapping.overrides) {
    std::optional<uint32_t> score = score_source_patterns(sheet_name, path, o.patterns);
    if (score && (!kept || *score > kept_score)) {
      kept = &o;
      kept_score = *score;
    }
  }
  if (kept) return ResolvedSource{kept->source_column, kept->combine ? &*kept->combine : nullptr};
  return ResolvedSource{mapping.source_column, mapping.combine ? &*mapping.combine : nullptr};
}

}  // namespace tabulane::mapping
