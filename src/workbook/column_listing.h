// The column listing of a sheet's header row and its reply record, and the
// command list_sheet_columns, which reads through the workbook cache. The
// record's JSON form belongs to the command family (sheet_meta_replies.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "workbook/header_rows.h"

namespace tabulane::workbook {

// One source sheet's columns (filled by the mapping tool's column command).
struct SheetColumns {
  std::string path;
  std::string sheet_name;
  bool ok = false;
  std::vector<std::string> columns;
  std::vector<std::string> columns_meta;
};

// Reply of the column-listing commands; `sheets_columns` absent leaves the
// key out.
struct ColumnsResult {
  std::vector<std::string> columns;
  std::vector<std::string> output_headers;
  std::vector<std::string> columns_meta;
  std::optional<std::vector<SheetColumns>> sheets_columns;
};

ColumnsResult columns_result(ColumnListing listing);

// The JSON forms, for any nlohmann json type (`ReplyJson j = result;`):
// {"path", "sheetName", "ok", "columns", "columnsMeta"} and {"columns",
// "outputHeaders", "columnsMeta"[, "sheetsColumns"]}, keys in this order;
// "sheetsColumns" left out when the result has no per-sheet list.
template <class Json>
void to_json(Json& j, const SheetColumns& s) {
  j = Json::object();
  j["path"] = s.path;
  j["sheetName"] = s.sheet_name;
  j["ok"] = s.ok;
  j["columns"] = s.columns;
  j["columnsMeta"] = s.columns_meta;
}

template <class Json>
void to_json(Json& j, const ColumnsResult& r) {
  j = Json::object();
  j["columns"] = r.columns;
  j["outputHeaders"] = r.output_headers;
  j["columnsMeta"] = r.columns_meta;
  if (r.sheets_columns) {
    Json list = Json::array();
    for (const SheetColumns& s : *r.sheets_columns) {
      Json e;
      to_json(e, s);
      list.push_back(std::move(e));
    }
    j["sheetsColumns"] = std::move(list);
  }
}

// The command: trims path and sheet name ("路径无效。", "请选择工作表。"),
// "文件不存在。" when the file's metadata cannot be read, then the cache's and
// the sheet lookup's texts. The workbook goes back into the cache only when
// everything succeeded.
Result<ColumnsResult> list_sheet_columns(const std::string& path, const std::string& sheet_name,
                                         uint32_t header_row);

}  // namespace tabulane::workbook
