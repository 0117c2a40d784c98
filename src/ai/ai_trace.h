// The AI trace files and the diagnostics file, all in the per-user data
// folder: the trace lines go to "logs/ai-debug.log" and to "ai-debug.log",
// the diagnostics text to "ai-debug.json".
//
// A trace line is "{ms} {text}\n" for the page's lines and "{ms} [backend]
// {text}\n" for the backend's, the time in Unix milliseconds (0 before
// 1970), the same in both files. The text is written as one line (every
// carriage return and line feed in it becomes a space) with every known
// service key masked (ai_key_scrub.h), and cut to kTraceFileBound bytes,
// line feed included, when it is longer. Each file is kept within
// kTraceFileBound: past it, the file steps aside once as "ai-debug.log.1".
//
// Each line opens, appends to and closes each file; a file that cannot be
// reached is skipped, and writing a trace line never fails its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::ai {

inline constexpr uint64_t kTraceFileBound = uint64_t{4} << 20;

// Wall-clock Unix milliseconds; 0 before 1970.
uint64_t now_millis();

// The backend's trace line; never fails.
void write_ai_debug_log(std::string_view text);

// The page's trace line (`append_ai_log`): true when at least one of the two
// files took it.
bool append_page_trace_line(std::string_view line);

// Writes `content`, keys masked (inside its texts when it is a JSON
// document, so it stays one), as the whole of "ai-debug.json" (created or
// replaced); the file's path. Fails with the data folder's texts or
// "写入诊断日志失败：{}".
Result<std::string> save_ai_debug(std::string_view content);

}  // namespace tabulane::ai
