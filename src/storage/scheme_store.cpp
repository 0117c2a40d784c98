#include "storage/scheme_store.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "common/os_error.h"
#include "common/text_format.h"
#include "common/utf8.h"
#include "dispatch/record.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "storage/indented_json.h"

namespace tabulane::storage {
namespace fs = std::filesystem;
namespace {

Result<std::string> read_text_file(const fs::path& path) { return platform::read_regular_file(path.string()); }

// True when the file name's extension (the text after its last dot, the dot
// not being the name's first character) is exactly "json".
bool has_json_extension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// Reads of the folder that may fail one after another before the listing
// ends with what it has.
constexpr int kListingRetries = 16;

uint64_t since_epoch(std::chrono::nanoseconds ns) {
  return ns.count() < 0 ? 0 : static_cast<uint64_t>(ns.count());
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const SchemeSummary& s) {
  j = nlohmann::ordered_json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["updatedAt"] = s.updated_at;
}

Result<SchemeSummary> read_scheme_summary(std::string_view text) {
  using namespace dispatch;
  static const RecordReader<SchemeSummary> reader{"a scheme",
                                                  ArrayForm::leading,
                                                  {
                                                      field("id", &SchemeSummary::id, json_to_string),
                                                      field("name", &SchemeSummary::name, json_to_string),
                                                      optional_field("updatedAt", &SchemeSummary::updated_at,
                                                                     json_to_string),
                                                  }};
  // Only the summary's own keys are judged here; the kind's own reader, if
  // it has one, judges the rest. A text that cannot be read at all (a number
  // past the range of a double included) is refused like any other.
  try {
    return reader.read_text(text, "invalid JSON", Duplicates::own_fields);
  } catch (const nlohmann::json::exception&) {
    return fail("invalid JSON");
  }
}

Result<std::vector<SchemeSummary>> list_schemes(const SchemeKind& kind,
                                                const SchemeFileReader& read) {
  RESULT_ASSIGN_OR_RETURN(fs::path folder, scheme_dir(kind));
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(os_error_text(errno));
  std::vector<SchemeSummary> list;
  // An entry the listing cannot give is skipped like a file that cannot be
  // read, and the listing goes on; only a folder that fails every further
  // read as well ends it there.
  for (int failed_in_a_row = 0; failed_in_a_row < kListingRetries;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno == 0) break;  // the end
      ++failed_in_a_row;
      continue;
    }
    failed_in_a_row = 0;
    const std::string name = entry->d_name;
    if (!has_json_extension(name)) continue;
    auto text = read_text_file(folder / name);
    if (!text.ok() || !common::is_valid_utf8(*text)) continue;
    auto summary = read(*text);
    if (summary.ok()) list.push_back(std::move(summary).value());
  }
  ::closedir(dir);
  std::stable_sort(list.begin(), list.end(), [](const SchemeSummary& a, const SchemeSummary& b) {
    return a.updated_at > b.updated_at;
  });
  return list;
}

Result<std::string> read_scheme_file(const SchemeKind& kind, std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(fs::path path, scheme_path(kind, id));
  if (!platform::path_exists(path.string())) return fail("方案不存在。");
  RESULT_ASSIGN_OR_RETURN(std::string text, read_text_file(path));
  if (!common::is_valid_utf8(text)) return fail("文件内容不是有效的 UTF-8 文本");
  return text;
}

Status write_scheme_file(const SchemeKind& kind, std::string_view id,
                         const nlohmann::ordered_json& record) {
  RESULT_ASSIGN_OR_RETURN(fs::path path, scheme_path(kind, id));
  Status written = platform::replace_file(path.string(), indented_json_text(record));
  if (!written.ok()) return fail(format_template("保存方案失败：{}", {written.error()}));
  return {};
}

Status delete_scheme_file(const SchemeKind& kind, std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(fs::path path, scheme_path(kind, id));
  if (!platform::path_exists(path.string())) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail(format_template("删除失败：{}", {os_error_text(errno)}));
  return {};
}

std::string new_scheme_id(const SchemeKind& kind) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::string(kind.id_prefix) + std::to_string(since_epoch(now));
}

std::string scheme_time_now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(since_epoch(now) / 1000000000ULL);
}

}  // namespace tabulane::storage
