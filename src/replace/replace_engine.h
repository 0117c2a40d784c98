// The replace engine: one source workbook, the chosen sheets changed by the
// rules below the header row, written as a copy. The source is never written.
//
// Only the changed sheets are rewritten; every other part of the package
// (the other sheets, shared strings, styles, drawings...) is copied byte for
// byte, without being parsed.
//
// A changed cell becomes a text value (also where it held a number, a date or
// a formula result), its formula removed and its style kept. The text the
// rules see is the one the cell shows: its value under its number format (a
// date as the sheet shows it, never its serial number), or its plain value
// text when that is empty. A merged range is read and written at its top-left
// cell only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "replace/replace_rules.h"
#include "workbook/sheet_source.h"
#include "xlsx/cell.h"

namespace tabulane::replace {

struct CellChange {
  xlsx::CellRef ref;
  std::string text;
};

// The columns the scope names in a sheet, ascending and each once: with
// column scope "selected" (trimmed) each trimmed entry made only of ASCII
// letters is a column ("b", "AB"; beyond the sheet's last column it adds
// nothing), any other entry names every column whose header text (not
// trimmed, merge-aware) equals it; no match, or any other scope, gives all
// columns 1..max_col.
std::vector<uint32_t> replace_columns(const workbook::SheetSource& sheet, const ReplaceScope& scope);

// The cells of `sheet` whose text the rules change, in row then column order,
// with their new texts. `earlier` holds the texts given by an earlier pass
// over the same sheet (a sheet listed twice); they are read instead of the
// cell's own, so the second pass works on the first one's result.
using ChangedTexts = std::unordered_map<uint64_t, std::string>;  // changed_key(ref) -> text
inline uint64_t changed_key(xlsx::CellRef ref) { return (uint64_t(ref.row) << 32) | ref.col; }
std::vector<CellChange> sheet_replacements(const workbook::SheetSource& sheet, const std::vector<ReplaceRule>& rules,
                                           bool partial, const ReplaceScope& scope,
                                           const ChangedTexts* earlier = nullptr);

// Checks the source (exists, at most 500 MiB, is not the output file itself:
// the same file through links, "./" and repeated separators counts), reads
// it, computes the changes of every listed sheet, and only then writes the
// copy to `output_path` (its folder created when missing; a file there is
// replaced). Gives the number of changed cells, or one failure text:
// "文件不存在：{}", the system's text, "文件过大（{} MB），上限 {} MB。",
// "不能覆盖原文件，请选择其他保存路径。", "{}: {}" (unreadable workbook),
// "{}：找不到工作表「{}」。", the too-long text naming sheet and cell, the
// system's text of a folder that cannot be created, the write-error text.
//
// Each listed sheet is read and changed in one streamed pass where that gives
// the sheet's result (replace_stream.h); any other sheet makes the whole call
// work through the cells: the sheets read into a cell store, the changes
// found there, then written by the streamed patch. `route` forces the second
// way, to hold the first to it.
enum class ReplaceRoute { streamed_where_it_holds, through_cells };
Result<uint64_t> replace_in_workbook(const std::string& source_path, const std::vector<std::string>& sheet_names,
                                     const std::vector<ReplaceRule>& rules, bool partial, const ReplaceScope& scope,
                                     const std::string& output_path,
                                     ReplaceRoute route = ReplaceRoute::streamed_where_it_holds);

}  // namespace tabulane::replace
