// Keep-list (对照筛选): the rows of a big table (大表) whose key is on a list
// table (对照表) are kept (keep), dropped (drop), or all rows kept and the
// ones on the list marked (mark). Keys are the trimmed texts of the key
// columns joined with U+0001, compared byte for byte; an empty key is never
// on the list. Plain functions over plain records; no dispatch or JSON here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "workbook/sheet_source.h"
#include "workbook/table_rows.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::keep_list {

struct KeepListKey {
  std::string source_col;  // a header name of the big table
  std::string list_col;    // a header name of the list table
};

// The argument `req` of keep_list_preview and keep_list_apply.
struct KeepListRequest {
  std::string source_path;
  std::string source_sheet;
  uint32_t source_header_row = 0;  // 0 counts as 1
  std::string list_path;
  std::string list_sheet;
  uint32_t list_header_row = 0;
  std::vector<KeepListKey> keys;
  std::string mode;  // parse_keep_list_mode
};

// "keep", "drop" or "mark": the text trimmed and its ASCII letters
// lower-cased; anything but keep and drop means mark.
std::string parse_keep_list_mode(std::string_view text);

// "对照匹配", or "对照匹配.{n}" (n = 2, 3, …) for the first that no header
// name equals.
std::string unique_mark_column_name(const std::vector<std::string>& headers);

inline constexpr const char* kMarkColumnName = "对照匹配";
inline constexpr const char* kMarkText = "是";

struct KeepListOutcome {
  std::vector<std::string> headers;             // the big table's names, then the mark column in mark mode
  std::vector<std::vector<std::string>> rows;   // the kept rows (with the mark cell in mark mode)
  std::vector<bool> hits;                       // per kept row
  std::string sheet_name;                       // the trimmed source sheet name
  std::string mode;
  uint64_t source_rows = 0;
  uint64_t list_keys = 0;
  uint64_t matched_rows = 0;
  uint64_t unmatched_rows = 0;
  uint64_t list_unused = 0;
  workbook::TableLeftOut source_left_out, list_left_out;  // what the table rule left out

  uint64_t kept_rows() const { return hits.size(); }
};

// The whole run over two open sheets (from reading the header rows on):
// fails with "大表「{}」在表头行 {} 没读到列名。", "对照表「{}」…",
// "大表里找不到列「{}」。", "对照表里找不到列「{}」。" (the name as sent).
Result<KeepListOutcome> run_keep_list_on(const KeepListRequest& req, const workbook::SheetSource& source,
                                         const workbook::SheetSource& list);

// The request's checks ("请选择大表和对照表。", "请选择大表和对照表的工作表。",
// "至少配一个键（大表列 ↔ 对照表列）。", "大表文件不存在。", "对照表文件不存在。"),
// both workbooks opened with the shared limits and texts, both sheets found
// by trimmed name, then run_keep_list_on.
Result<KeepListOutcome> run_keep_list(const KeepListRequest& req);

// The output workbook written row by row: the headers in row 1 (the
// constructor), each kept row below the one before, then the bytes. The
// first failure stays and is answered by every later call.
class KeepListWriter {
 public:
  KeepListWriter(const std::vector<std::string>& headers, const std::string& mode);
  // Room for about `texts` distinct texts in all, for a caller that can
  // tell how many the rows bring: the shared-string table is then made that
  // size at once rather than grown and moved on the way, and a long sheet
  // is written in chunks from its start.
  void reserve_texts(size_t texts);
  Status add_row(const std::vector<std::string>& texts, bool hit);
  Result<std::vector<uint8_t>> finish(const std::string& sheet_name);

 private:
  static Status check(const Status& s);
  xlsx::NewWorkbook wb_;
  const bool mark_;
  const uint32_t width_;
  uint32_t hit_style_ = 0;
  uint64_t rows_ = 0;
  Status status_;
};

// The output workbook's bytes (KeepListWriter): row 1 the headers, the kept rows from row 2,
// every non-empty text as a text value; in mark mode each hit row filled
// FFFFF3C7 from column A to the last header column; the one sheet named
// workbook::output_sheet_name(sheet name). Failures: "无法创建输出工作表",
// "写入 xlsx 失败：{}".
Result<std::vector<uint8_t>> build_keep_list_workbook(const KeepListOutcome& outcome);

}  // namespace tabulane::keep_list
