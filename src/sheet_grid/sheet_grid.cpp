#include "sheet_grid/sheet_grid.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "workbook/cell_read.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/worksheet_cells.h"
#include "xlsx/cell_text.h"
#include "xlsx/limits.h"
#include "xlsx/number_format.h"

namespace tabulane::sheet_grid {

namespace {

using Json = nlohmann::ordered_json;

enum Kind : uint8_t { kText = 1, kNumber = 2, kBoolean = 3, kError = 4, kDate = 5, kSecondText = 0x80 };

// The calendar day and time of a date, in the workbook's own date system,
// through the same date arithmetic that every display text uses.
constexpr std::string_view kCalendarCode = "yyyy-mm-dd\"T\"hh:mm:ss";

// What the reader knows of each cell format of the workbook, worked out once.
struct FormatFacts {
  uint32_t index = 0;       // into the head's format list
  bool date = false;        // shows a number as a date or time
  std::string_view code;    // the style's code ("General" when it has none)
  std::shared_ptr<const xlsx::numfmt::FormatCode> parsed;  // a date code, parsed once
};

class GridWriter {
 public:
  GridWriter(const xlsx::Worksheet& sheet, bool date1904)
      : sheet_(sheet),
        date1904_(date1904),
        calendar_code_(xlsx::parsed_number_format(kCalendarCode)),
        in_1900_system_(sheet, workbook::DateSerials::in_1900_system) {
    // Most cells are numbers or short texts: room for them all at once
    // spares growing every list while the sheet is walked.
    const size_t n = std::min(sheet.cell_count(), kMaxGridCells);
    values_.reserve(n);
    rows_.reserve(n);
    formats_.reserve(n);
    cols_.reserve(n);
    kinds_.reserve(n);
    lengths_.reserve(n);
    texts_.reserve(n * 8);
  }

  Status add(const xlsx::CellView& v) {
    if (v.kind == xlsx::ValueKind::empty) return {};
    if (rows_.size() >= kMaxGridCells) return fail(too_many_cells_text(sheet_.cell_count()));
    const FormatFacts& f = facts(v.style);
    // A number's shown text as every display text makes it (shown_cell_text),
    // under the format parsed once for its style.
    std::string shown;
    if (v.kind != xlsx::ValueKind::number) shown = workbook::shown_cell_text(sheet_, v);
    else if (f.parsed) shown = xlsx::format_number(v.number, *f.parsed, date1904_);
    else shown = xlsx::format_number(v.number, f.code, date1904_);
    if (shown.empty() && v.kind == xlsx::ValueKind::number) shown = xlsx::plain_value_text(v);
    uint8_t kind = 0;
    double value = 0;
    std::string second;
    bool has_second = false;
    switch (v.kind) {
      case xlsx::ValueKind::text:
      case xlsx::ValueKind::rich_text:
      case xlsx::ValueKind::deferred_text:
        kind = kText;
        if (shown != v.text) {
          second.assign(v.text);
          has_second = true;
        }
        break;
      case xlsx::ValueKind::number:
        kind = kNumber;
        value = v.number;
        if (f.date) {
          std::string at = xlsx::format_number(v.number, *calendar_code_, date1904_);
          // A serial no calendar holds ("########") stays a number.
          if (!at.empty() && at[0] >= '0' && at[0] <= '9') {
            kind = kDate;
            second = std::move(at);
            has_second = true;
            // The serial a new workbook stores for the same day, moved by
            // the one conversion every copy of a cell goes through.
            if (date1904_) value = workbook::CellStore::number(in_1900_system_.cell(v, 0, date_store_));
          }
        }
        break;
      case xlsx::ValueKind::boolean:
        kind = kBoolean;
        value = v.boolean ? 1 : 0;
        break;
      case xlsx::ValueKind::error: kind = kError; break;
      case xlsx::ValueKind::empty: break;
    }
    values_.push_back(value);
    rows_.push_back(v.row);
    formats_.push_back(f.index);
    cols_.push_back(static_cast<uint16_t>(v.col));
    kinds_.push_back(has_second ? uint8_t(kind | kSecondText) : kind);
    RESULT_TRY(add_text(std::move(shown)));
    if (has_second) RESULT_TRY(add_text(std::move(second)));
    return {};
  }

  std::string finish(Json head) && {
    head["cells"] = rows_.size();
    head["texts"] = lengths_.size();
    head["formats"] = std::move(codes_);
    std::string head_text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    while ((8 + head_text.size()) % 8 != 0) head_text.push_back(' ');
    const size_t n = rows_.size();
    const size_t m = lengths_.size();
    size_t size = 8 + head_text.size() + n * (8 + 4 + 4 + 2 + 1) + m * 4;
    const size_t pad = (4 - size % 4) % 4;
    std::string out;
    out.reserve(size + pad + texts_.size());
    out.append("TSG1");
    const uint32_t head_size = static_cast<uint32_t>(head_text.size());
    append_raw(out, &head_size, sizeof head_size);
    out += head_text;
    append_raw(out, values_.data(), n * sizeof(double));
    append_raw(out, rows_.data(), n * sizeof(uint32_t));
    append_raw(out, formats_.data(), n * sizeof(uint32_t));
    append_raw(out, lengths_.data(), m * sizeof(uint32_t));
    append_raw(out, cols_.data(), n * sizeof(uint16_t));
    append_raw(out, kinds_.data(), n);
    out.append(pad, '\0');
    out += texts_;
    return out;
  }

 private:
  static void append_raw(std::string& out, const void* data, size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
  }

  Status add_text(std::string text) {
    common::repair_utf8(text);
    if (text.size() > kMaxGridTextBytes - texts_.size()) return fail(too_much_text_text());
    lengths_.push_back(static_cast<uint32_t>(xlsx::utf16_length(text)));
    texts_ += text;
    return {};
  }

  const FormatFacts& facts(uint32_t style) {
    if (style >= style_facts_.size()) style_facts_.resize(size_t(style) + 1);
    std::optional<FormatFacts>& slot = style_facts_[style];
    if (!slot) {
      const std::string& code = sheet_.number_format_code(style);
      FormatFacts f;
      auto [it, added] = code_index_.emplace(code, static_cast<uint32_t>(codes_.size()));
      if (added) codes_.push_back(code);
      f.index = it->second;
      f.date = xlsx::is_date_format(code);
      f.code = code.empty() ? std::string_view("General") : std::string_view(code);
      if (f.date) f.parsed = xlsx::parsed_number_format(f.code);
      slot = f;
    }
    return *slot;
  }

  const xlsx::Worksheet& sheet_;
  const bool date1904_;
  std::shared_ptr<const xlsx::numfmt::FormatCode> calendar_code_;
  workbook::WorksheetCells in_1900_system_;
  workbook::CellStore date_store_;
  std::vector<std::optional<FormatFacts>> style_facts_;
  std::unordered_map<std::string, uint32_t> code_index_;
  Json codes_ = Json::array();
  std::vector<double> values_;
  std::vector<uint32_t> rows_, formats_, lengths_;
  std::vector<uint16_t> cols_;
  std::vector<uint8_t> kinds_;
  std::string texts_;
};

Json sheet_range(const xlsx::Worksheet& sheet) {
  if (sheet.cell_count() == 0) return nullptr;
  uint32_t first_row = 0, first_col = UINT32_MAX;
  sheet.for_each_cell([&](const xlsx::CellView& v) {
    if (first_row == 0) first_row = v.row;
    first_col = std::min(first_col, v.col);
  });
  return Json::array({first_row, first_col, sheet.max_row(), sheet.max_col()});
}

Json merged_list(const xlsx::Worksheet& sheet) {
  Json out = Json::array();
  for (const xlsx::MergedRange& m : sheet.merged_ranges())
    if (m.complete()) out.push_back(Json::array({*m.first_row, *m.first_col, *m.last_row, *m.last_col}));
  return out;
}

}  // namespace

std::string too_many_cells_text(size_t cells) {
  return format_template("工作表过大（{} 个单元格），页面最多读取 {} 个单元格。",
                         {std::to_string(cells), std::to_string(kMaxGridCells)});
}

std::string too_much_text_text() {
  return format_template("工作表文字过多（超过 {} MB），页面无法读取。", {std::to_string(kMaxGridTextBytes >> 20)});
}

Result<std::string> read_sheet_grid(const std::string& raw_path, const std::optional<std::string>& sheet_name) {
  const std::string path = trim_text(raw_path);
  if (path.empty()) return fail("路径无效。");
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, workbook::open_workbook_lazy(path));
  Json head = Json::object();
  Json names = Json::array();
  for (const xlsx::SheetInfo& s : wb.sheets()) names.push_back(s.name);
  head["sheets"] = std::move(names);
  head["date1904"] = wb.date1904();
  if (wb.sheet_count() == 0 && !sheet_name) {
    head["sheet"] = nullptr;
    head["range"] = nullptr;
    head["merges"] = Json::array();
    xlsx::Worksheet none;
    return GridWriter(none, wb.date1904()).finish(std::move(head));
  }
  size_t index = 0;
  if (sheet_name) {
    RESULT_ASSIGN_OR_RETURN(index, workbook::find_sheet_index(wb, *sheet_name));
  }
  auto parsed = wb.sheet(index);
  if (!parsed.ok()) return fail(workbook::path_error_text(path, parsed.error()));
  const xlsx::Worksheet& sheet = **parsed;
  head["sheet"] = wb.sheets()[index].name;
  head["range"] = sheet_range(sheet);
  head["merges"] = merged_list(sheet);
  GridWriter writer(sheet, wb.date1904());
  Status status;
  sheet.for_each_cell([&](const xlsx::CellView& v) {
    if (status.ok()) status = writer.add(v);
  });
  RESULT_TRY(status);
  return std::move(writer).finish(std::move(head));
}

}  // namespace tabulane::sheet_grid
