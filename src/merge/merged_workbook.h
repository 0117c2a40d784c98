// The merged workbook: one sheet "Sheet1" holding the prefix rows, the header
// row (plain texts, default style) and the data rows, each cell a typed copy
// with its style; the prefix area's merged ranges and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "merge/merge_engine.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::merge {

// The workbook's .xlsx bytes (built and written in one go, rows handed to
// the writer as they are made). Failures: "无法创建输出工作表", or
// "写入 xlsx 失败：{}" with the writer's text.
Result<std::string> build_merged_workbook(const MergeTable& table);
// The same workbook before its package is made: build_merged_workbook's
// failures but the package's own, which its to_bytes or save meets (the
// zip format's limits: xlsx_write_error_text of the writer's text).
Result<std::unique_ptr<xlsx::NewWorkbook>> make_merged_workbook(const MergeTable& table);

// What the sheet writer would refuse of the table, without writing it: the
// writer's own text for the first cell it would refuse (a cell beyond column
// XFD or row 1,048,576, a text over 32,767 characters), in the order the
// table is written. build_merged_workbook fails with that text after
// "写入 xlsx 失败：". A table whose joined header row passes column XFD is
// refused first, the text naming the part (its label) whose columns took it
// there: "列号 16385 超出工作表范围（1–16384），超出的列来自 {label}".
//
// build_merged_workbook meets the data rows' first refusal itself, with the
// same text, before it writes any data row: a caller about to build the
// workbook checks only the head rows (the width, the prefix rows and the
// header row), so that the data rows' cells are not looked at twice.
enum class MergeCheck : uint8_t { all_rows, head_rows };
Status check_merged_table(const MergeTable& table, MergeCheck what = MergeCheck::all_rows);

}  // namespace tabulane::merge
