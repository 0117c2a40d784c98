#include "ai/ai_trace.h"

#include <chrono>
#include <mutex>

#include "ai/ai_key_scrub.h"
#include "ai/ai_report.h"
#include "common/text_format.h"
#include "common/utf8.h"
#include "platform/file_append.h"
#include "platform/file_write.h"
#include "storage/data_dir.h"

namespace tabulane::ai {
namespace {

// Lines of several threads (chat tasks, the page's calls) and the step
// aside of a full file happen one at a time.
std::mutex trace_mu;

bool append_line(std::string_view text) {
  std::string line = std::to_string(now_millis()) + " " + scrub_api_keys(std::string(text));
  // A line longer than a whole file would only push the file aside and stand
  // alone past the bound: it is cut (after its keys were masked, so no part
  // of a key is left behind) where a character ends, its line feed included.
  if (line.size() >= kTraceFileBound) {
    size_t keep = kTraceFileBound - 1;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    line.resize(keep);
  }
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  auto dir = storage::data_dir();
  if (!dir.ok()) return false;
  std::lock_guard lock(trace_mu);
  bool any = false;
  const std::filesystem::path logs = *dir / "logs";
  if (storage::create_folders(logs).ok())
    any |= platform::append_to_bounded_file((logs / "ai-debug.log").string(), line, kTraceFileBound).ok();
  any |= platform::append_to_bounded_file((*dir / "ai-debug.log").string(), line, kTraceFileBound).ok();
  return any;
}

}  // namespace

uint64_t now_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : uint64_t(ms);
}

void write_ai_debug_log(std::string_view text) { (void)append_line("[backend] " + std::string(text)); }

bool append_page_trace_line(std::string_view line) { return append_line(line); }

Result<std::string> save_ai_debug(std::string_view content) {
  RESULT_ASSIGN_OR_RETURN(std::filesystem::path dir, storage::data_dir());
  const std::string path = (dir / "ai-debug.json").string();
  auto written = platform::replace_file(path, scrub_api_keys_in_document(std::string(content)), platform::AtLink::replace_link);
  if (!written.ok()) return fail(format_template(kDebugWriteFailedTemplate, {written.error()}));
  return common::to_valid_utf8(path);
}

}  // namespace tabulane::ai
