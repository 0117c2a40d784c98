// read_sheet_grid: every stored cell of one sheet, as the page's tools read a
// workbook. The page no longer parses workbooks itself: it asks for a sheet
// and receives each cell's position, kind, value, number format and shown
// text (the display text every other command shows for that cell), so that
// a cell reads the same in every tool of the program.
//
// The answer is one binary body (little-endian), built to be decoded with
// typed arrays and one text decoding, never as a JSON value per cell, and
// small enough that the bytes cross to the page quickly:
//
//   "TSG3"                      4 bytes
//   text bytes                  u32
//   head length                 u32
//   zero                        u32
//   values                      f64 × valued cells (numbers, dates and
//                               booleans, in cell order; every other cell's
//                               value is 0)
//   shown texts                 u32 × cells   (number of the text)
//   formats                     u32 × cells   (index into head.formats)
//   row runs                    (u32 row, u32 cells) × rows with cells: the
//                               cells, in order, fall in these rows (1-based)
//   columns                     u16 × cells   (1-based)
//   kinds                       u8 × cells
//   texts                       UTF-8, one after another, no separator, in
//                               the order first sent; a text repeated
//                               nearby is sent once and shared
//   padding                     to a multiple of 4
//   second texts                (u32 cell, u32 text) × cells whose second
//                               text is not their shown text, in cell order
//   text lengths                u32 × texts   (UTF-16 code units)
//   head                        UTF-8 JSON, the last `head length` bytes
//
// The head is {"sheets": [names], "sheet": the name read (null when the
// workbook has none), "date1904": bool, "range": [first row, first column,
// last row, last column] of the stored cells (null for a sheet without
// cells), "cells": n, "valued": valued cells, "rows": row runs, "seconds":
// second texts, "texts": m, "formats": [codes], "merges": [[first row,
// first column, last row, last column], ...]}.
//
// Cells are the stored cells that hold a value, in row order; a styled blank
// holds none and only widens the range. Kinds: 1 text, 2 number, 3 boolean
// (value 1 or 0), 4 error, 5 date (a number under a date or time format).
// The second text is the text's own value where its format shows it
// otherwise ("@" sections), a date's calendar day and time
// "yyyy-mm-ddThh:mm:ss" in the workbook's own date system, and for every
// other cell the shown text again. A date's value is the serial a new
// workbook (1900 system) stores for the same day, so a copy written by the
// page shows what the source shows. Every text is valid UTF-8 (ill-formed
// parts replaced as in every reply), so its UTF-16 length is what a browser
// decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace tabulane::sheet_grid {

// The page holds what it receives several times over: a sheet past these
// bounds (the text counted at every cell that shows it) is refused rather
// than taking the page down.
inline constexpr size_t kMaxGridCells = size_t{8} << 20;
inline constexpr size_t kMaxGridTextBytes = size_t{512} << 20;

// "工作表过大（{} 个单元格），页面最多读取 {} 个单元格。"
std::string too_many_cells_text(size_t cells);
// "工作表文字过多（超过 {} MB），页面无法读取。"
std::string too_much_text_text();

// The answer for the workbook at the trimmed `path`, sheet `sheet` (exactly
// as stored) or the first sheet. Failures: "路径无效。", the shared opening's
// texts (size limit, "{path}: {reason}" for a file that is not a readable
// workbook), "找不到工作表：{}", the sheet reader's texts and the bounds above.
//
// A large sheet is read in parts of whole rows side by side, each making
// the shown texts of its own cells; the body is the same however it was
// split. `cells_per_part` sets the parts' size (0: as the machine's cores
// suit).
Result<std::string> read_sheet_grid(const std::string& path, const std::optional<std::string>& sheet);
Result<std::string> read_sheet_grid(const std::string& path, const std::optional<std::string>& sheet,
                                    size_t cells_per_part);

// The same body in memory of its own, as the command hands it to the reply:
// made without being filled with zeros first and never copied whole (a
// large sheet's body is tens of megabytes).
struct GridBody {
  std::shared_ptr<const char> bytes;
  size_t size = 0;
};
Result<GridBody> read_sheet_grid_body(const std::string& path, const std::optional<std::string>& sheet,
                                      size_t cells_per_part = 0);

}  // namespace tabulane::sheet_grid
