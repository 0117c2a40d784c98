// The scheme store shared by every kind of saved scheme (replace,
// template-fill, mapping): one file "{id}.json" per scheme in the kind's
// folder (scheme_folders.h), written in the indented layout of
// indented_json.h. Each kind brings its own record, its reader and its
// checks; the store only finds, lists, reads, writes and removes the files.
//
// A file is written with platform::replace_file, so a failed or interrupted
// save leaves either the previous scheme or the new one, never a torn file.
// Files are read with platform::read_regular_file: a device or pipe with a
// scheme's name is refused, never waited on.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "storage/scheme_folders.h"

namespace tabulane::storage {

// One entry of a scheme listing, taken from the file's content.
struct SchemeSummary {
  std::string id;
  std::string name;
  std::string updated_at;
};

// Its JSON form in a listing's reply: {"id", "name", "updatedAt"}, in this
// order (found by `ReplyJson(list)` in the record's namespace).
void to_json(nlohmann::ordered_json& j, const SchemeSummary& s);

// Reads the text of a scheme file as a record of its kind: the record's
// summary, or a refusal (a file that is refused is left out of listings).
using SchemeFileReader = std::function<Result<SchemeSummary>(std::string_view text)>;

// The reader of the fields every scheme carries: a JSON object with the texts
// `id` and `name` and the optional text `updatedAt` (default empty), or an
// array of the values in that order; other keys are not looked at; one of
// these keys given twice refuses the record.
Result<SchemeSummary> read_scheme_summary(std::string_view text);

// The summaries of the kind's readable, accepted files whose name ends in
// ".json" (exactly; a name that is only ".json" does not count), newest
// `updatedAt` first (byte order, stable, empty last). An entry that cannot
// be read, or whose file cannot, is skipped and the rest are listed. Fails
// with the folder's texts or the system's error text when the folder cannot
// be opened for listing.
Result<std::vector<SchemeSummary>> list_schemes(const SchemeKind& kind,
                                                const SchemeFileReader& read);

// The whole text of the scheme file of `id`. Fails with "方案 ID 无效。" or the
// folder's texts, "方案不存在。" when nothing is at the path, the system's
// error text when it cannot be read or is not UTF-8.
Result<std::string> read_scheme_file(const SchemeKind& kind, std::string_view id);

// Writes `record` as the scheme file of `id`, replacing any file of that id.
// Fails with "方案 ID 无效。" or the folder's texts, or "保存方案失败：{}".
Status write_scheme_file(const SchemeKind& kind, std::string_view id,
                         const nlohmann::ordered_json& record);

// Removes the scheme file of `id`; a missing file is no failure. Fails with
// "方案 ID 无效。" or the folder's texts, or "删除失败：{}".
Status delete_scheme_file(const SchemeKind& kind, std::string_view id);

// A new id: the kind's prefix and the wall clock in nanoseconds since 1970
// (0 before 1970).
std::string new_scheme_id(const SchemeKind& kind);

// The wall clock in whole seconds since 1970 as decimal text (0 before 1970).
std::string scheme_time_now();

}  // namespace tabulane::storage
