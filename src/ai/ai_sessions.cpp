/*
 * Stores, loads, deletes and lists AI sessions as one JSON file each. Every public call first gets
 * the folder from sessions_dir; those that take an id then build the file path through
 * session_file_path, which is where ids are checked. Listing may first copy in the older
 * single-session file, then reads each candidate and skips those it cannot use instead of failing.
 * No state is held between calls apart from the constant head reader, so the folder's content
 * alone decides the result.
 */
#include "ai/ai_sessions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "ai/ai_report.h"
#include "ai/ai_trace.h"
#include "common/ascii.h"
#include "common/os_error.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "dispatch/record.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "storage/data_dir.h"
#include "storage/indented_json.h"

namespace tabulane::ai {
namespace {

namespace fs = std::filesystem;

// A session file is written after every change and never large; a bigger
// file at a session's name is no session.
constexpr uint64_t kMaxSessionBytes = uint64_t{512} << 20;

struct SessionHead {
  std::string label, title, currentPath;
  uint64_t updatedAt = 0;
};

// Built on first use and shared by later calls. The field order matters as well as the names,
// since the reader is set to accept an array form.
const dispatch::RecordReader<SessionHead>& head_reader() {
  static const dispatch::RecordReader<SessionHead> reader(
      "struct SessionHead", dispatch::ArrayForm::prefix,
      {dispatch::optional_field("label", &SessionHead::label, dispatch::json_to_string),
       dispatch::optional_field("title", &SessionHead::title, dispatch::json_to_string),
       dispatch::optional_field("currentPath", &SessionHead::currentPath, dispatch::json_to_string),
       dispatch::optional_field("updatedAt", &SessionHead::updatedAt, dispatch::json_to_u64)});
  return reader;
}

// Creates the folder on every call, so even a load or delete in a fresh data folder leaves an
// empty sessions folder behind.
Result<fs::path> sessions_dir() {
  RESULT_ASSIGN_OR_RETURN(fs::path dir, storage::data_dir());
  fs::path folder = dir / kSessionsFolder;
  auto made = storage::create_folders(folder);
  if (!made.ok()) return fail(format_template(kSessionsDirFailedTemplate, {made.error()}));
  return folder;
}

// The allowed characters hold neither "/" nor ".", so an id cannot lead out of the folder: "../x"
// is refused at its first character. Widening the set would need another guard against that.
Result<fs::path> session_file_path(const fs::path& folder, std::string_view id) {
  if (id.empty()) return fail(kSessionIdEmptyText);
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return fail(kSessionIdInvalidText);
  }
  return folder / (std::string(id) + ".json");
}

// The part after the last ".", where a name whose only "." is its first
// character, and "..", have none.
std::optional<std::string> extension_of(const std::string& name) {
  if (name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Only the last extension goes: "a.b.json" gives "a.b", while ".json" stays whole because its only
// dot comes first. Serves both session ids and the hints made from file paths.
std::string stem_of(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// When reading the folder breaks off midway, the names found so far are returned with ec set, so a
// caller must look at both.
std::vector<std::string> entry_names(const fs::path& folder, std::error_code& ec) {
  std::vector<std::string> names;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  return names;
}

// Looser than the listing itself: "A.JSON" or "index.json" is never listed, yet either one counts
// here and holds back the legacy copy.
bool holds_any_session(const fs::path& folder) {
  std::error_code ec;
  for (const std::string& name : entry_names(folder, ec)) {
    auto ext = extension_of(name);
    if (ext && common::ascii_iequals(*ext, "json")) return true;
  }
  return false;
}

// Each failure returns silently and without the marker, so a later listing tries again. The marker
// is written last, after the copy is in place; written earlier, a failed copy would never be
// repeated.
void migrate_legacy_session(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder / kLegacyMarker, ec)) return;
  auto dir = storage::data_dir();
  if (!dir.ok()) return;
  auto text = platform::read_regular_file((*dir / kLegacySessionFile).string(), kMaxSessionBytes);
  if (!text.ok() || !common::is_valid_utf8(*text)) return;
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
  // tests.
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return;
  auto magic = value.find("magic");
  if (magic == value.end() || !magic->is_string() || magic->get_ref<const std::string&>() != kSessionMagic) return;
  // Such as "s-1700000000000-legacy": only characters session_file_path accepts, so the copy can
  // be loaded and deleted like other sessions.
  const std::string id = "s-" + std::to_string(now_millis()) + "-legacy";
  value["id"] = id;
  value["label"] = "";
  value["updatedAt"] = now_millis();
  // nlohmann::json holds its keys sorted; the indented layout keeps them so.
  const nlohmann::ordered_json sorted = nlohmann::ordered_json::parse(
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false);
  const std::string out = sorted.is_discarded() ? *text : storage::indented_json_text(sorted);
  if (!platform::replace_file((folder / (id + ".json")).string(), out, platform::AtLink::replace_link).ok()) return;
  (void)platform::replace_file((folder / kLegacyMarker).string(), "", platform::AtLink::replace_link);
}

// The title is returned untrimmed unless it is blank. Otherwise the file name is taken from
// currentPath, with "/" and "\" both ending a folder: "C:\data\report.v2.xlsx" gives "report.v2".
// With neither title nor path the hint is empty.
std::string hint_of(const SessionHead& head) {
  if (!trim_view(head.title).empty()) return head.title;
  std::string_view path = head.currentPath;
  size_t sep = path.find_last_of("/\\");
  std::string name(sep == std::string_view::npos ? path : path.substr(sep + 1));
  return stem_of(name);
}

}  // namespace

// An ordered_json keeps the keys in the order written here, where nlohmann::json would sort them.
void to_json(nlohmann::ordered_json& j, const AiSessionSummary& s) {
  j = nlohmann::ordered_json{{"id", s.id}, {"label", s.label}, {"hint", s.hint}, {"updated_at", s.updated_at}};
}

Status save_ai_session(std::string_view id, std::string_view content) {
  RESULT_ASSIGN_OR_RETURN(fs::path folder, sessions_dir());
  RESULT_ASSIGN_OR_RETURN(fs::path file, session_file_path(folder, id));
  auto written = platform::replace_file(file.string(), content, platform::AtLink::replace_link);
  if (!written.ok()) return fail(format_template(kSessionWriteFailedTemplate, {written.error()}));
  return {};
}

Result<std::optional<std::string>> load_ai_session(std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(fs::path folder, sessions_dir());
  RESULT_ASSIGN_OR_RETURN(fs::path file, session_file_path(folder, id));
  auto text = platform::read_regular_file(file.string(), kMaxSessionBytes);
  if (!text.ok()) {
    // Only a file that does not exist gives the empty optional; other read failures are reported,
    // so they are not mistaken for a session never saved.
    if (text.file_error().failure == platform::FileFailure::system && text.error_number() == ENOENT)
      return std::optional<std::string>();
    return fail(format_template(kSessionReadFailedTemplate, {text.error()}));
  }
  if (!common::is_valid_utf8(*text)) return fail(format_template(kSessionReadFailedTemplate, {kNotUtf8Text}));
  return std::optional<std::string>(std::move(text).value());
}

Status delete_ai_session(std::string_view id) {
  RESULT_ASSIGN_OR_RETURN(fs::path folder, sessions_dir());
  RESULT_ASSIGN_OR_RETURN(fs::path file, session_file_path(folder, id));
  // A file already gone counts as deleted, so repeating a delete succeeds.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    return fail(format_template(kSessionDeleteFailedTemplate, {os_error_text(errno)}));
  return {};
}

Result<std::vector<AiSessionSummary>> list_ai_sessions() {
  RESULT_ASSIGN_OR_RETURN(fs::path folder, sessions_dir());
  // Has to come before the names are read, so that a session copied in now appears in this same
  // listing.
  if (!holds_any_session(folder)) migrate_legacy_session(folder);
  std::error_code ec;
  std::vector<std::string> names = entry_names(folder, ec);
  // An error after some names were read is tolerated, and the sessions found are still listed.
  if (ec && names.empty()) return fail(format_template(kSessionsListFailedTemplate, {os_error_text(ec)}));
  std::vector<AiSessionSummary> out;
  for (const std::string& name : names) {
    if (extension_of(name) != std::optional<std::string>("json")) continue;
    if (common::ascii_iequals(name, "index.json")) continue;
    auto text = platform::read_regular_file((folder / name).string(), kMaxSessionBytes);
    // A text that is no JSON (a number past any range included) is no
    // session; the record reader is handed only one that is.
    if (!text.ok() || !common::is_valid_utf8(*text) || !nlohmann::json::accept(*text)) continue;
    Result<SessionHead> head = head_reader().read_text(*text, {}, dispatch::Duplicates::own_fields);
    if (!head.ok()) continue;
    std::string stem = stem_of(name);
    // The stem becomes the id, a JSON string for the page, and file names on Linux may hold bytes
    // that are not UTF-8.
    if (!common::is_valid_utf8(stem)) continue;
    // The id comes from the file name, not from any "id" inside the text, because load and delete
    // find the file by that name.
    out.push_back({std::move(stem), head->label, hint_of(*head), head->updatedAt});
  }
  // Times 10, 30, 20 come out as 30, 20, 10. The comparison must stay strict: with >=, equal times
  // would break the ordering that sorting requires.
  std::stable_sort(out.begin(), out.end(),
                   [](const AiSessionSummary& a, const AiSessionSummary& b) { return a.updated_at > b.updated_at; });
  return out;
}

}  // namespace tabulane::ai
