/*
 * Turns a merged table of texts into xlsx bytes, saves them to the Downloads folder and words the
 * reply for the user. finalize_mapping_output takes the busy flag and turns away a table without
 * headers or rows; write_mapped_result then runs the row check, the build and the save in that
 * order. The check goes first so that a table with too many rows is refused before a workbook is
 * begun. A refusal travels as text into the reply's message, while a failed save is no refusal:
 * the bytes go back in the reply instead.
 */
#include "mapping/mapping_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "common/text_format.h"
#include "mapping/mapping_commands.h"
#include "mapping/mapping_engine.h"
#include "mapping/mapping_report.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/known_folders.h"
#include "workbook/error_texts.h"
#include "xlsx/limits.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::mapping {

namespace {

// Rows are handed to the writer's XML in blocks, so a large table is never
// held twice.
constexpr uint32_t kFlushEvery = 4096;

// Whole units since the clock's epoch; a clock set before it gives "0", so no minus sign reaches a
// file name.
template <class Unit>
std::string clock_text() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto n = std::chrono::duration_cast<Unit>(since).count();
  return std::to_string(n < 0 ? 0 : n);
}


}  // namespace

Result<std::string> build_mapping_workbook(const std::vector<std::string>& headers,
                                           const std::vector<std::vector<std::string>>& rows) {
  xlsx::NewWorkbook wb;
  if (wb.sheet_count() == 0) return fail(text::kNoSheet);
  auto writer_failure = [](const std::string& e) { return fail(workbook::xlsx_write_error_text(e)); };
  if (Status st = wb.rename_sheet(0, text::kResultSheet); !st.ok()) return writer_failure(st.error());
  xlsx::SheetWriter& sheet = wb.sheet(0);
  for (size_t c = 0; c < headers.size(); ++c)
    if (Status st = sheet.set_text({uint32_t(c + 1), 1}, headers[c]); !st.ok()) return writer_failure(st.error());
  for (size_t r = 0; r < rows.size(); ++r) {
    // Row 1 holds the headers, so rows[0] lands in sheet row 2. The sum is 64-bit so that it can
    // be compared with UINT32_MAX before it is narrowed.
    const uint64_t row = uint64_t(r) + 2;
    if (row > UINT32_MAX) return writer_failure("row " + std::to_string(row) + " is beyond the sheet");
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // Only the cell is skipped: c still counts, so {"a", "", "b"} fills columns 1 and 3.
      if (rows[r][c].empty()) continue;
      if (Status st = sheet.set_text({uint32_t(c + 1), uint32_t(row)}, rows[r][c]); !st.ok())
        return writer_failure(st.error());
    }
    // At sheet row 4096 (r = 4094) the bound is 4097, so the row just filled goes out too. Rows
    // must therefore be filled in ascending order.
    if (row % kFlushEvery == 0)
      if (Status st = sheet.flush_rows_before(uint32_t(row) + 1); !st.ok()) return writer_failure(st.error());
  }
  auto bytes = wb.to_bytes();
  if (!bytes.ok()) return writer_failure(bytes.error());
  return std::move(bytes).value();
}

Status check_mapping_rows(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows) {
  if (rows.size() <= kMaxOutputRows) return {};
  auto refused = [](const Status& st) { return fail(workbook::xlsx_write_error_text(st.error())); };
  auto check = [](xlsx::CellRef at, std::string_view text) -> Status {
    RESULT_TRY(xlsx::check_cell_text(at, text));
    return xlsx::check_cell_ref(at);
  };
  // The column is capped, not just cast: a plain cast could wrap a huge index round to a small
  // column that passes the check.
  for (size_t c = 0; c < headers.size(); ++c)
    if (Status st = check({uint32_t(std::min<size_t>(c + 1, UINT32_MAX)), 1}, headers[c]); !st.ok()) return refused(st);
  // The bound includes index kMaxOutputRows, the first row past the grid. It exists, because a
  // table with no more than kMaxOutputRows rows has already returned.
  for (size_t r = 0; r <= kMaxOutputRows; ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;
      const xlsx::CellRef at{uint32_t(std::min<size_t>(c + 1, UINT32_MAX)), uint32_t(r + 2)};
      if (Status st = check(at, rows[r][c]); !st.ok()) return refused(st);
    }
  // Every row so far fits; the first past the grid is refused whatever it
  // holds, as no row after it could be written either.
  return refused(xlsx::check_cell_ref({1, uint32_t(kMaxOutputRows + 2)}));
}

std::optional<std::string> save_mapped_output(const std::string& bytes) {
  std::optional<std::filesystem::path> folder = platform::user_folder(platform::UserFolder::downloads);
  if (!folder) return std::nullopt;
  std::string path = (*folder / ("mapped_" + clock_text<std::chrono::seconds>() + ".xlsx")).string();
  // Two saves within one second would want the same name, so the later one takes the finer clock.
  if (platform::path_facts(path, platform::Links::own))
    path = (*folder / ("mapped_" + clock_text<std::chrono::nanoseconds>() + ".xlsx")).string();
  // An exclusive create: a file that took the name meanwhile stays as it is.
  if (!platform::create_new_file(path, bytes).ok()) return std::nullopt;
  return path;
}

MappingOutputResult write_mapped_result(const std::vector<std::string>& headers,
                                        const std::vector<std::vector<std::string>>& rows, uint32_t ok_count,
                                        const std::vector<std::string>& problems, const char* problems_head) {
  MappingOutputResult out;
  if (Status st = check_mapping_rows(headers, rows); !st.ok()) {
    out.message = format_template(text::kWriteFailed, {st.error()});
    return out;
  }
  auto bytes = build_mapping_workbook(headers, rows);
  if (!bytes.ok()) {
    out.message = format_template(text::kWriteFailed, {bytes.error()});
    return out;
  }
  std::vector<std::string> lines = {text::kDone, "", format_template(text::kOkCount, {std::to_string(ok_count)}),
                                    format_template(text::kOutput, {std::to_string(headers.size()), std::to_string(rows.size())})};
  if (!problems.empty()) {
    lines.push_back("");
    lines.push_back(problems_head);
    for (const std::string& p : problems) lines.push_back(format_template(text::kProblemLine, {p}));
  }
  // Saved before the message is joined, since the outcome decides how it ends. After a successful
  // build exactly one of saved_path and file_data is set.
  out.saved_path = save_mapped_output(*bytes);
  if (out.saved_path) {
    lines.push_back("");
    lines.push_back(format_template(text::kSavedTo, {*out.saved_path}));
  } else {
    out.file_data = std::vector<uint8_t>(bytes->begin(), bytes->end());
  }
  // The break goes before each line but the first, so the message has no trailing one; the ""
  // entries become blank lines.
  for (size_t i = 0; i < lines.size(); ++i) out.message += (i ? "\n" : "") + lines[i];
  return out;
}

MappingOutputResult finalize_mapping_output(const std::vector<std::string>& headers,
                                            const std::vector<std::vector<std::string>>& rows, uint32_t ok_count,
                                            const std::vector<std::string>& errors) {
  // Held until the return, through build and save. It is tested before the table, so a call made
  // meanwhile gets kBusy even if its table is empty.
  dispatch::BusyGuard guard(mapping_output_lock);
  if (!guard.taken()) return MappingOutputResult{text::kBusy, std::nullopt, std::nullopt};
  if (headers.empty()) return MappingOutputResult{text::kNoHeaders, std::nullopt, std::nullopt};
  if (rows.empty()) return MappingOutputResult{text::kNoRows, std::nullopt, std::nullopt};
  return write_mapped_result(headers, rows, ok_count, errors, text::kErrorsHead);
}

}  // namespace tabulane::mapping
