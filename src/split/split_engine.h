// Splitting one sheet into files: the request, the grouping of the data rows
// into parts, and the writing of each part as its own workbook. Plain
// functions over plain records; no dispatch or JSON here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "split/split_grid.h"

namespace tabulane::split {

// The argument `req` of split_preview and split_excel.
struct SplitRequest {
  std::string path;
  std::string sheet_name;
  std::string mode;            // "column" or "rows", compared exactly
  uint32_t rows_per_file = 0;  // 0 counts as 1
  std::string split_column;    // header text of the grouping column
  bool keep_header = false;
  std::string output_dir;
  // The 0-based column the user picked, when the caller sends it: it wins
  // over the first column of the same header text (find_column).
  std::optional<uint32_t> split_column_index;
};

// One planned output: the group key ("column") or the part number ("rows"),
// and its data rows (0-based indexes into the grid's rows, ascending).
struct SplitPart {
  std::string name;
  std::vector<uint32_t> rows;
};

// rows_per_file with 0 taken as 1.
uint32_t rows_per_part(const SplitRequest& req);

// The parts in output order. "column": one part per distinct trimmed group
// key (group_key_text; blank gives "未分组"), in order of first appearance;
// "rows": consecutive chunks of rows_per_part rows named "1", "2", ….
// Failures: the grouping column not found, an unknown mode. A grid without
// data rows gives no parts.
Result<std::vector<SplitPart>> group_rows_for_split(const SplitGrid& grid, const SplitRequest& req);

// Per part: true when another part carries the same name.
std::vector<bool> name_collisions(const std::vector<std::string>& names);

// The file names of the parts: "column" mode "{stem}_{clean}.xlsx", then
// "{stem}_{clean}_{c}.xlsx" for the c-th part of the same cleaned name;
// "rows" mode "{stem}_{k}.xlsx" (then "_{c}" likewise). A name longer than
// the file system takes (255 bytes) has its stem and cleaned name cut at a
// character boundary, keeping the numbers and ".xlsx"; a name that another
// part of the call already has (after a cut, or "北京_2" beside the second
// 北京) takes the next free "_{n}".
std::vector<std::string> part_file_names(const std::vector<SplitPart>& parts, bool column_mode,
                                         const std::string& stem);

// The .xlsx bytes of one part: the header row when `keep_header`, then the
// part's rows, every cell a typed copy with its style; the one sheet named
// output_sheet_name(sheet_name). The rows are read through `reader` (the
// grid's own when none is given). Failures: "无法创建输出工作表",
// "写入 xlsx 失败：{}".
Result<std::string> build_part_workbook(const SplitGrid& grid, SplitRowReader& reader, const SplitPart& part,
                                        bool keep_header, const std::string& sheet_name);
Result<std::string> build_part_workbook(const SplitGrid& grid, const SplitPart& part, bool keep_header,
                                        const std::string& sheet_name);

// One written part file: its name, its full path as text, its data rows.
struct WrittenPart {
  std::string name;
  std::string path;
  size_t rows = 0;
};

// Creates `folder` with its parents unless something is there
// ("创建输出目录失败：{}").
Status ensure_output_folder(const std::string& folder);

// Writes every part into `folder` in order, each through a temporary file
// in that folder renamed into place (a replaced file is complete or
// untouched). The first failure ends the run with "写入 {} 失败：{}" (the
// file name) or the workbook's failure; the parts before it stay written
// and none after it is. Parts are built on several threads where the
// grid's sheet gives concurrent readers; a few at a time are held.
Result<std::vector<WrittenPart>> write_split_parts(const SplitGrid& grid, const std::vector<SplitPart>& parts,
                                                   const SplitRequest& req, const std::string& folder,
                                                   const std::string& stem);

}  // namespace tabulane::split
