#include "sheet_grid/sheet_grid.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "sheet_grid/grid_texts.h"
#include "workbook/cell_read.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/worksheet_cells.h"
#include "xlsx/cell_text.h"
#include "xlsx/limits.h"
#include "xlsx/number_format.h"
#include "xlsx/number_format_code.h"

namespace tabulane::sheet_grid {

namespace {

using Json = nlohmann::ordered_json;

enum Kind : uint8_t { kText = 1, kNumber = 2, kBoolean = 3, kError = 4, kDate = 5 };

// The calendar day and time of a date, in the workbook's own date system,
// through the same date arithmetic that every display text uses.
constexpr std::string_view kCalendarCode = "yyyy-mm-dd\"T\"hh:mm:ss";

// What the reader knows of each cell format of the workbook, worked out once.
struct FormatFacts {
  uint32_t index = 0;       // into the head's format list
  bool date = false;        // shows a number as a date or time
  bool text_as_is = false;  // shows a text as it is (no text section)
  std::string_view code;    // the style's code ("General" when it has none)
  std::shared_ptr<const xlsx::numfmt::FormatCode> parsed;  // a date code, parsed once
};

// What a number cell of one style and value is sent as. Sheets repeat their
// numbers and dates, so the last one of each slot is kept and reused.
struct RecentNumber {
  uint64_t bits = 0;
  uint32_t style = UINT32_MAX;  // none yet
  uint32_t shown = 0, second = 0;
  uint32_t text_bytes = 0;      // its texts' bytes, counted against the bound at every cell
  double value = 0;
  uint8_t kind = 0;
};
constexpr size_t kRecentNumberBits = 13;

size_t recent_slot(uint64_t bits, uint32_t style) {
  return static_cast<size_t>(((bits ^ (uint64_t{style} << 40)) * 0x9E3779B97F4A7C15ull) >> (64 - kRecentNumberBits));
}

constexpr size_t kStartBytes = 16;

// Where each per-cell array starts in a body made for `n` cells.
struct ArrayPlaces {
  size_t values, rows, shown, second, formats, cols, kinds, end;
  explicit ArrayPlaces(size_t n)
      : values(kStartBytes),
        rows(values + 8 * n),
        shown(rows + 4 * n),
        second(shown + 4 * n),
        formats(second + 4 * n),
        cols(formats + 4 * n),
        kinds(cols + 2 * n),
        end(kinds + n) {}
};

// The body is built in place, in one string: the arrays of the `cells`
// cells that hold a value (counted beforehand), then the texts as they are
// met; nothing is gathered apart and copied in at the end.
class GridWriter {
 public:
  GridWriter(const xlsx::Worksheet& sheet, bool date1904, size_t cells)
      : sheet_(sheet),
        date1904_(date1904),
        calendar_code_(xlsx::parsed_number_format(kCalendarCode)),
        in_1900_system_(sheet, workbook::DateSerials::in_1900_system),
        room_(cells),
        places_(room_),
        out_(reserved(places_.end, room_)),
        texts_(out_) {}

  Status add(const xlsx::CellView& v) {
    if (v.kind == xlsx::ValueKind::empty) return {};
    // The cells were counted on the same sheet: never more than its room.
    if (n_ >= room_) return {};
    const FormatFacts& f = facts(v.style);
    uint8_t kind = 0;
    double value = 0;
    uint32_t shown = 0, second = 0;
    switch (v.kind) {
      case xlsx::ValueKind::text:
      case xlsx::ValueKind::rich_text:
      case xlsx::ValueKind::deferred_text: {
        kind = kText;
        // The shown text as every display text makes it (shown_cell_text):
        // the text section applied, an empty result showing the text itself.
        if (f.text_as_is) {
          RESULT_ASSIGN_OR_RETURN(shown, add_text(v.text));
          second = shown;
        } else {
          std::string formatted = xlsx::format_text(v.text, f.code);
          if (formatted.empty()) formatted.assign(v.text);
          RESULT_ASSIGN_OR_RETURN(shown, add_text(formatted));
          RESULT_ASSIGN_OR_RETURN(second, add_text(v.text));
        }
        break;
      }
      case xlsx::ValueKind::number: {
        uint64_t bits;
        std::memcpy(&bits, &v.number, sizeof bits);
        RecentNumber& recent = recent_numbers_[recent_slot(bits, v.style)];
        if (recent.style != v.style || recent.bits != bits) {
          RESULT_ASSIGN_OR_RETURN(recent, number_cell(v, f));
          recent.bits = bits;
          recent.style = v.style;
        } else {
          RESULT_TRY(count_text(recent.text_bytes));
        }
        kind = recent.kind;
        value = recent.value;
        shown = recent.shown;
        second = recent.second;
        break;
      }
      case xlsx::ValueKind::boolean:
      case xlsx::ValueKind::error: {
        kind = v.kind == xlsx::ValueKind::boolean ? kBoolean : kError;
        value = v.kind == xlsx::ValueKind::boolean && v.boolean ? 1 : 0;
        RESULT_ASSIGN_OR_RETURN(shown, add_text(workbook::shown_cell_text(sheet_, v)));
        second = shown;
        break;
      }
      case xlsx::ValueKind::empty: break;
    }
    const uint32_t row = v.row;
    const uint16_t col = static_cast<uint16_t>(v.col);
    put(places_.values, 8, &value);
    put(places_.rows, 4, &row);
    put(places_.shown, 4, &shown);
    put(places_.second, 4, &second);
    put(places_.formats, 4, &f.index);
    put(places_.cols, 2, &col);
    put(places_.kinds, 1, &kind);
    ++n_;
    return {};
  }

  std::string finish(Json head) && {
    const size_t m = texts_.size();
    const size_t text_bytes = texts_.bytes();
    head["cells"] = n_;
    head["texts"] = m;
    head["formats"] = std::move(codes_);
    const std::string head_text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    const uint32_t sizes[3] = {static_cast<uint32_t>(text_bytes), static_cast<uint32_t>(head_text.size()), 0};
    std::memcpy(out_.data(), "TSG2", 4);
    std::memcpy(out_.data() + 4, sizes, sizeof sizes);
    out_.append((4 - out_.size() % 4) % 4, '\0');
    out_.append(reinterpret_cast<const char*>(texts_.lengths().data()), m * sizeof(uint32_t));
    out_ += head_text;
    return std::move(out_);
  }

 private:
  // Room for the arrays (written as zeros, filled cell by cell) and an
  // estimate of the texts; pages reserved past what is written are never
  // touched.
  static std::string reserved(size_t arrays, size_t cells) {
    std::string out;
    out.reserve(arrays + cells * 16 + 4096);
    out.resize(arrays, '\0');
    return out;
  }

  void put(size_t array, size_t size, const void* v) { std::memcpy(out_.data() + array + n_ * size, v, size); }

  // Every text is valid UTF-8 (ill-formed parts replaced as in every reply).
  // The page's bound counts the text of every cell, as it shows them all. A
  // number's texts are not looked for among the recent ones: the number
  // itself was.
  Result<uint32_t> add_text(std::string_view text, bool reuse = true) {
    RESULT_TRY(count_text(text.size()));
    if (!common::is_valid_utf8(text)) return texts_.add(common::to_valid_utf8(text));
    return reuse ? texts_.add(text) : texts_.append(text);
  }

  Status count_text(size_t bytes) {
    if (bytes > kMaxGridTextBytes - cell_text_bytes_) return fail(too_much_text_text());
    cell_text_bytes_ += bytes;
    return {};
  }

  // A number's shown text as every display text makes it (shown_cell_text),
  // under the format parsed once for its style, and a date's calendar day.
  Result<RecentNumber> number_cell(const xlsx::CellView& v, const FormatFacts& f) {
    RecentNumber out;
    out.kind = kNumber;
    out.value = v.number;
    std::string text = f.parsed ? xlsx::format_number(v.number, *f.parsed, date1904_) : xlsx::format_number(v.number, f.code, date1904_);
    if (text.empty()) text = xlsx::plain_value_text(v);
    out.text_bytes = static_cast<uint32_t>(text.size());
    RESULT_ASSIGN_OR_RETURN(out.shown, add_text(text, false));
    out.second = out.shown;
    if (f.date) {
      std::string at = xlsx::format_number(v.number, *calendar_code_, date1904_);
      // A serial no calendar holds ("########") stays a number.
      if (!at.empty() && at[0] >= '0' && at[0] <= '9') {
        out.kind = kDate;
        out.text_bytes += static_cast<uint32_t>(at.size());
        RESULT_ASSIGN_OR_RETURN(out.second, add_text(at, false));
        // The serial a new workbook stores for the same day, moved by the
        // one conversion every copy of a cell goes through.
        if (date1904_) out.value = workbook::CellStore::number(in_1900_system_.cell(v, 0, date_store_));
      }
    }
    return out;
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
      f.text_as_is = xlsx::parsed_number_format(f.code)->text_section < 0;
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
  const size_t room_;
  const ArrayPlaces places_;
  std::string out_;
  GridTexts texts_;
  size_t n_ = 0;
  size_t cell_text_bytes_ = 0;
  std::vector<RecentNumber> recent_numbers_ = std::vector<RecentNumber>(size_t{1} << kRecentNumberBits);
};

// The bounds of the stored cells and how many of them hold a value.
struct SheetSpan {
  Json range;
  size_t values = 0;
};

SheetSpan sheet_span(const xlsx::Worksheet& sheet) {
  SheetSpan out;
  if (sheet.cell_count() == 0) return out;
  uint32_t first_row = 0, first_col = UINT32_MAX;
  sheet.for_each_cell([&](const xlsx::CellView& v) {
    if (first_row == 0) first_row = v.row;
    first_col = std::min(first_col, v.col);
    if (v.kind != xlsx::ValueKind::empty) ++out.values;
  });
  out.range = Json::array({first_row, first_col, sheet.max_row(), sheet.max_col()});
  return out;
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
    return GridWriter(none, wb.date1904(), 0).finish(std::move(head));
  }
  size_t index = 0;
  if (sheet_name) {
    RESULT_ASSIGN_OR_RETURN(index, workbook::find_sheet_index(wb, *sheet_name));
  }
  auto parsed = wb.sheet(index);
  if (!parsed.ok()) return fail(workbook::path_error_text(path, parsed.error()));
  const xlsx::Worksheet& sheet = **parsed;
  head["sheet"] = wb.sheets()[index].name;
  SheetSpan span = sheet_span(sheet);
  // Refused before anything is made for the cells.
  if (span.values > kMaxGridCells) return fail(too_many_cells_text(sheet.cell_count()));
  head["range"] = std::move(span.range);
  head["merges"] = merged_list(sheet);
  GridWriter writer(sheet, wb.date1904(), span.values);
  Status status;
  sheet.for_each_cell([&](const xlsx::CellView& v) {
    if (status.ok()) status = writer.add(v);
  });
  RESULT_TRY(status);
  return std::move(writer).finish(std::move(head));
}

}  // namespace tabulane::sheet_grid
