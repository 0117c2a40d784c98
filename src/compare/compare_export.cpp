#include "compare/compare_export.h"

#include <algorithm>

#include "common/cell_normalize.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "compare/compare_report.h"
#include "platform/file_write.h"
#include "xlsx/limits.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::compare {
namespace {

const std::string kNoCellText;

// Sheets hand their finished rows to the package every so many rows, so a
// large pair export holds one block of rows per sheet, not the whole grid.
constexpr uint32_t kFlushEvery = 4096;

uint32_t fill_style(xlsx::NewWorkbook& wb, uint32_t argb) {
  xlsx::CellStyle s;
  s.fill.pattern = "solid";
  s.fill.fg.kind = xlsx::Color::Kind::rgb;
  s.fill.fg.argb = argb;
  return wb.style_id(s);
}

struct Fills {
  uint32_t yellow, green, red, head;
  explicit Fills(xlsx::NewWorkbook& wb)
      : yellow(fill_style(wb, kYellow)),
        green(fill_style(wb, kGreen)),
        red(fill_style(wb, kRed)),
        head(fill_style(wb, kHeadFill)) {}
};

Status put_typed(xlsx::SheetWriter& s, uint32_t col, uint32_t row, std::string_view text, uint32_t style = 0) {
  return s.set_value({col, row}, xlsx::typed_value(text), style);
}

// A text as a text cell; an empty text leaves the cell without a value but
// keeps its fill.
Status put_text(xlsx::SheetWriter& s, uint32_t col, uint32_t row, std::string_view text, uint32_t style) {
  if (text.empty()) return style ? s.set_style({col, row}, style) : Status{};
  return s.set_text({col, row}, text, style);
}

// The first `units` UTF-16 units of a text, never half a character.
std::string utf16_prefix(std::string_view text, size_t units) {
  size_t used = 0, i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    size_t n = common::utf8_sequence(text, i, cp);
    const size_t w = n != 0 && cp >= 0x10000 ? 2 : 1;
    if (n == 0) n = 1;
    if (used + w > units) break;
    used += w;
    i += n;
  }
  return std::string(text.substr(0, i));
}

bool name_taken(std::string_view name, const std::vector<std::string>& taken) {
  if (xlsx::same_sheet_name(name, "History")) return true;
  for (const auto& t : taken)
    if (xlsx::same_sheet_name(name, t)) return true;
  return false;
}

std::string_view strip_ends(std::string_view s) {
  for (;;) {
    std::string_view t = common::trim_view(s);
    while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
    while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
    if (t.size() == s.size()) return t;
    s = t;
  }
}

// Writes the file in one piece; a file another program holds open (its office
// lock file beside it) is refused by the file layer (EBUSY).
Status write_output(xlsx::NewWorkbook& wb, const std::string& output_path) {
  RESULT_ASSIGN_OR_RETURN(std::string bytes, wb.to_bytes());
  auto write_failed = [](std::string_view reason) {
    return fail(format_template(kWriteFailedTemplate, {reason}));
  };
  if (auto w = platform::replace_file(output_path, bytes); !w.ok()) return write_failed(w.error());
  return {};
}

std::string_view label_of(ChangeType t) {
  switch (t) {
    case ChangeType::Modified: return kModifiedLabel;
    case ChangeType::Added: return kAddedLabel;
    case ChangeType::Deleted: return kDeletedLabel;
    case ChangeType::Same: return kSameLabel;
  }
  return kSameLabel;
}

enum class Status4 { same, change, only_a, only_b };

Status4 pair_status(std::string_view a, std::string_view b) {
  if (a == b) return Status4::same;
  const std::string na = common::normalize_cell_text(a), nb = common::normalize_cell_text(b);
  if (na == nb) return Status4::same;
  if (!na.empty() && !nb.empty()) return Status4::change;
  return na.empty() ? Status4::only_b : Status4::only_a;
}

const std::string& cell_of(const Grid& g, size_t i, size_t j) {
  if (i >= g.size() || j >= g[i].size()) return kNoCellText;
  return g[i][j];
}

Status color_pair_sheet(xlsx::SheetWriter& sheet, const Fills& fills, const Grid& a, const Grid& b, bool left,
                        size_t height, size_t width) {
  for (size_t i = 0; i < height; ++i) {
    const uint32_t row = static_cast<uint32_t>(i + 1);
    // Past both rows' ends both sides are empty: the same, no value, no fill.
    const size_t row_width = std::min(width, std::max(i < a.size() ? a[i].size() : 0, i < b.size() ? b[i].size() : 0));
    for (size_t j = 0; j < row_width; ++j) {
      const std::string& ta = cell_of(a, i, j);
      const std::string& tb = cell_of(b, i, j);
      uint32_t style = 0;
      switch (pair_status(ta, tb)) {
        case Status4::same: break;
        case Status4::change: style = fills.yellow; break;
        case Status4::only_a: style = fills.red; break;
        case Status4::only_b: style = left ? fills.red : fills.green; break;
      }
      RESULT_TRY(put_text(sheet, static_cast<uint32_t>(j + 1), row, left ? ta : tb, style));
    }
    if (row % kFlushEvery == 0) RESULT_TRY(sheet.flush_rows_before(row + 1));
  }
  return {};
}

}  // namespace

bool number_would_lose_digits(std::string_view text) {
  if (xlsx::typed_value(text).kind != xlsx::ValueKind::number) return false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t int_begin = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t int_end = i;
  if (int_end - int_begin > 1 && text[int_begin] == '0') return true;  // leading zero
  std::string digits(text.substr(int_begin, int_end - int_begin));
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    fraction = true;
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits.push_back(text[i++]);
  }
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return false;
  size_t last = fraction ? digits.find_last_not_of('0') : digits.size() - 1;
  return last - first + 1 > 15;
}

std::string unique_sheet_name(std::string_view wished, std::vector<std::string>& taken) {
  std::string cleaned;
  for (char c : wished) {
    if (c == '*' || c == '/' || c == ':' || c == '?' || c == '[' || c == '\\' || c == ']' ||
        static_cast<unsigned char>(c) < 0x20)
      cleaned += "\xC2\xB7";
    else
      cleaned.push_back(c);
  }
  std::string name(strip_ends(cleaned));
  if (name.empty()) name = "Sheet";
  name = utf16_prefix(name, xlsx::kMaxSheetNameChars);
  while (!name.empty() && name.back() == '\'') name.pop_back();
  if (!name_taken(name, taken)) {
    taken.push_back(name);
    return name;
  }
  for (int n = 2; n <= 999; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    std::string candidate = utf16_prefix(name, xlsx::kMaxSheetNameChars - suffix.size()) + suffix;
    if (!name_taken(candidate, taken)) {
      taken.push_back(candidate);
      return candidate;
    }
  }
  std::string fallback = "Sheet_" + std::to_string(taken.size() + 1);
  taken.push_back(fallback);
  return fallback;
}

Status export_diff_report(const std::vector<FileDiffResult>& results, const std::vector<std::string>& column_names,
                          const std::string& output_path) {
  xlsx::NewWorkbook wb;
  if (wb.sheet_count() == 0) return fail(std::string(kNoSheetText));
  RESULT_TRY(wb.rename_sheet(0, kReportSheetName));
  xlsx::SheetWriter& s = wb.sheet(0);
  const Fills fills(wb);

  RESULT_TRY(put_typed(s, 1, 1, kLegendHead));
  RESULT_TRY(put_typed(s, 2, 1, kModifiedLabel, fills.yellow));
  RESULT_TRY(put_typed(s, 3, 1, kAddedLabel, fills.green));
  RESULT_TRY(put_typed(s, 4, 1, kDeletedLabel, fills.red));

  RESULT_TRY(put_typed(s, 1, 2, kFileHead, fills.head));
  RESULT_TRY(put_typed(s, 2, 2, kKeyHead, fills.head));
  RESULT_TRY(put_typed(s, 3, 2, kTypeHead, fills.head));
  for (size_t k = 0; k < column_names.size(); ++k) {
    const uint32_t col = static_cast<uint32_t>(4 + 2 * k);
    RESULT_TRY(put_typed(s, col, 2, format_template(kBaseValueHead, {column_names[k]}), fills.head));
    RESULT_TRY(put_typed(s, col + 1, 2, format_template(kCompareValueHead, {column_names[k]}), fills.head));
  }

  uint32_t row = 3;
  for (const FileDiffResult& file : results) {
    for (const RowDiffResult& r : file.rows) {
      if (r.change_type == ChangeType::Same) continue;
      RESULT_TRY(put_typed(s, 1, row, file.file_name));
      if (number_would_lose_digits(r.key)) RESULT_TRY(s.set_text({2, row}, r.key));
      else RESULT_TRY(put_typed(s, 2, row, r.key));
      const uint32_t label_fill = r.change_type == ChangeType::Modified ? fills.yellow
                                  : r.change_type == ChangeType::Added  ? fills.green
                                                                        : fills.red;
      RESULT_TRY(put_typed(s, 3, row, label_of(r.change_type), label_fill));
      auto changed = [&](size_t i) {
        if (r.change_type != ChangeType::Modified) return false;
        for (const auto& c : r.changes)
          if (c.column == i) return true;
        return false;
      };
      if (r.base_row) {
        for (size_t i = 0; i < r.base_row->size(); ++i) {
          const uint32_t fill = r.change_type == ChangeType::Deleted ? fills.red : changed(i) ? fills.yellow : 0;
          RESULT_TRY(s.set_text({static_cast<uint32_t>(4 + 2 * i), row}, (*r.base_row)[i], fill));
        }
      }
      if (r.compare_row) {
        for (size_t i = 0; i < r.compare_row->size(); ++i) {
          const uint32_t fill = r.change_type == ChangeType::Added ? fills.green : changed(i) ? fills.yellow : 0;
          RESULT_TRY(s.set_text({static_cast<uint32_t>(5 + 2 * i), row}, (*r.compare_row)[i], fill));
        }
      }
      ++row;
    }
  }
  return write_output(wb, output_path);
}

Status export_diff_pair(const Grid& rows_a, const Grid& rows_b, std::string_view name_left,
                        std::string_view name_right, const std::string& output_path) {
  const size_t height = std::max(rows_a.size(), rows_b.size());
  size_t width = 0;
  for (const Grid* g : {&rows_a, &rows_b})
    for (const Row& r : *g) width = std::max(width, r.size());
  if (height == 0 || width == 0) return fail(std::string(kNoDataText));

  std::vector<std::string> taken;
  const std::string legend = unique_sheet_name(kLegendSheetName, taken);
  const std::string left = unique_sheet_name(name_left, taken);
  const std::string right = unique_sheet_name(name_right, taken);

  xlsx::NewWorkbook wb;
  if (wb.sheet_count() == 0) return fail(std::string(kNoSheetText));
  RESULT_TRY(wb.rename_sheet(0, legend));
  const Fills fills(wb);
  xlsx::SheetWriter& l = wb.sheet(0);
  RESULT_TRY(put_typed(l, 1, 1, kLegendSheetName));
  RESULT_TRY(put_typed(l, 1, 2, kLegendIntro));
  RESULT_TRY(put_typed(l, 1, 4, kLegendColourHead, fills.head));
  RESULT_TRY(put_typed(l, 2, 4, kLegendMeaningHead, fills.head));
  RESULT_TRY(put_typed(l, 1, 5, kLegendYellow, fills.yellow));
  RESULT_TRY(put_typed(l, 2, 5, kLegendYellowMeaning));
  RESULT_TRY(put_typed(l, 1, 6, kLegendRed, fills.red));
  RESULT_TRY(put_typed(l, 2, 6, kLegendRedMeaning));
  RESULT_TRY(put_typed(l, 1, 7, kLegendGreen, fills.green));
  RESULT_TRY(put_typed(l, 2, 7, kLegendGreenMeaning));
  RESULT_TRY(put_typed(l, 1, 9, kLegendTip));

  RESULT_ASSIGN_OR_RETURN(xlsx::SheetWriter * base, wb.add_sheet(left));
  RESULT_TRY(color_pair_sheet(*base, fills, rows_a, rows_b, true, height, width));
  RESULT_ASSIGN_OR_RETURN(xlsx::SheetWriter * other, wb.add_sheet(right));
  RESULT_TRY(color_pair_sheet(*other, fills, rows_a, rows_b, false, height, width));
  return write_output(wb, output_path);
}

}  // namespace tabulane::compare
