// The merged workbook: one sheet "Sheet1" holding the prefix rows, the header
// row (plain texts, default style) and the data rows, each cell a typed copy
// with its style; the prefix area's merged ranges and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "merge/merge_engine.h"

namespace tabulane::merge {

// The workbook's .xlsx bytes (built and written in one go, rows handed to
// the writer as they are made). Failures: "无法创建输出工作表", or
// "写入 xlsx 失败：{}" with the writer's text.
Result<std::string> build_merged_workbook(const MergeTable& table);

// What the sheet writer would refuse of the table, without writing it: the
// writer's own text for the first cell it would refuse (a cell beyond column
// XFD or row 1,048,576, a text over 32,767 characters), in the order the
// table is written. build_merged_workbook fails with that text after
// "写入 xlsx 失败：". A table whose joined header row passes column XFD is
// refused first, the text naming the part (its label) whose columns took it
// there: "列号 16385 超出工作表范围（1–16384），超出的列来自 {label}".
Status check_merged_table(const MergeTable& table);

}  // namespace tabulane::merge
