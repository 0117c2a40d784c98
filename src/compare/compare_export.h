// The two review workbooks of a comparison, built in memory and written in
// one piece to a path the caller chose: an existing file there is replaced
// only by the complete new one, and a failed write leaves it as it was.
//
// The report (export_diff_report): one sheet "差异结果": a legend row, a
// header row (对比文件, 关键值, 变化类型, then "{name}(原)" and "{name}(新)"
// per column name), and one line per row result that is not Same, the
// base values in columns 4, 6, 8, ... and the compare values in 5, 7, 9, ...,
// coloured by change type. Values are stored as text; the file name, the
// key and the label take the type their text reads as, except that a key
// whose digits a number would lose (leading zeros, more than 15 significant
// digits) stays text.
//
// The pair workbook (export_diff_pair): the legend sheet "说明", then the
// base side and the compare side, both grids laid from A1, each position
// filled by how the two sides' normalised texts differ there. Only the
// positions within either side's row are visited: past both rows' ends the
// two sides are equally empty, so a row's cost is its own length, not the
// widest row's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "compare/compare_engine.h"

namespace tabulane::compare {

// A sheet name Excel accepts, made from a wished one and distinct from the
// names in `taken`, which it joins: * / : ? [ \ ] and control characters
// become "·"; white space and apostrophes are taken off both ends (an empty
// result is "Sheet"); at most 31 UTF-16 units, never splitting a character;
// distinct without regard to letter case (as Excel compares names, and
// never the reserved "History"), else the first free "_2" … "_999" suffix
// on the name cut to leave it room.
std::string unique_sheet_name(std::string_view wished, std::vector<std::string>& taken);

// The key cell's value of the report: the text's typed value, or the text
// itself where a number would not keep every digit of it.
bool number_would_lose_digits(std::string_view text);

Status export_diff_report(const std::vector<FileDiffResult>& results, const std::vector<std::string>& column_names,
                          const std::string& output_path);

Status export_diff_pair(const Grid& rows_a, const Grid& rows_b, std::string_view name_left,
                        std::string_view name_right, const std::string& output_path);

}  // namespace tabulane::compare
