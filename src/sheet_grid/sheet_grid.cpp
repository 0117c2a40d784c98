#include "sheet_grid/sheet_grid.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/large_pages.h"
#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "sheet_grid/grid_numbers.h"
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
  bool general = false;     // General itself
  std::string_view code;    // the style's code ("General" when it has none)
  std::shared_ptr<const xlsx::numfmt::FormatCode> parsed;  // a date code, parsed once
};

// What a number cell of one style and value is sent as. Sheets repeat their
// numbers and dates, so the last one of each slot is kept and reused.
struct RecentNumber {
  double value = 0;
  uint32_t shown = 0, second = 0;
  uint32_t text_bytes = 0;      // its texts' bytes, counted against the bound at every cell
  uint8_t kind = 0;
};
// Which number of which style each slot holds, apart from what it is sent
// as: every number cell looks its slot up, and in a sheet of numbers that
// seldom repeat the keys alone stay in the core's cache.
struct RecentKey {
  uint64_t bits = 0;
  uint32_t style = UINT32_MAX;  // none yet
};
constexpr size_t kRecentNumberBits = 13;

size_t recent_slot(uint64_t bits, uint32_t style) {
  return static_cast<size_t>(((bits ^ (uint64_t{style} << 40)) * 0x9E3779B97F4A7C15ull) >> (64 - kRecentNumberBits));
}

constexpr size_t kStartBytes = 16;

// How many cells, valued cells and rows with cells a body is made for.
struct GridCounts {
  size_t cells = 0;   // cells that hold a value
  size_t valued = 0;  // of them: numbers (dates among them) and booleans
  size_t rows = 0;    // rows with at least one such cell
};

// Where each array of the cells starts in a body made for `c`.
struct ArrayPlaces {
  size_t values, shown, formats, runs, cols, kinds, end;
  explicit ArrayPlaces(const GridCounts& c)
      : values(kStartBytes),
        shown(values + 8 * c.valued),
        formats(shown + 4 * c.cells),
        runs(formats + 4 * c.cells),
        cols(runs + 8 * c.rows),
        kinds(cols + 2 * c.cells),
        end(kinds + c.cells) {}
};

// One row that holds values: its number, its cells and valued cells.
struct RowCells {
  uint32_t row;
  uint32_t cells;
  uint32_t valued;
};

// What the reading of the whole sheet shares among its parts: the sheet,
// the facts of every cell format it uses (worked out before the parts start,
// so the parts only read them), the body's arrays and the text bound.
struct SharedGrid {
  const xlsx::Worksheet& sheet;
  bool date1904;
  std::shared_ptr<const xlsx::numfmt::FormatCode> calendar_code;
  std::vector<FormatFacts> facts;  // by style index
  ArrayPlaces places;
  char* out;
  std::atomic<size_t> text_bytes{0};  // the texts of every cell so far, against kMaxGridTextBytes
  std::atomic<bool> failed{false};
};

// One part of the sheet, whole rows from `first` (its first cell, valued
// cell and row run in the body): fills its place in the arrays and gathers
// its own texts, numbered from 0; the whole body numbers them after the
// texts of the parts before.
class GridPart {
 public:
  GridPart(SharedGrid& grid, size_t first_cell, size_t first_valued, size_t first_run)
      : grid_(grid),
        in_1900_system_(grid.sheet, workbook::DateSerials::in_1900_system),
        texts_(text_run_),
        first_cell_(first_cell),
        n_(first_cell),
        valued_(first_valued),
        runs_(first_run) {}

  // Reads the cells of `rows`; stops at the first failure of any part.
  Status read(std::span<const RowCells> rows) {
    // Room for an estimate of the texts: growing the run copies it, while
    // pages reserved past what is written are never touched.
    size_t cells = 0;
    for (const RowCells& r : rows) cells += r.cells;
    text_run_.reserve(cells * 16 + 4096);
    texts_.reserve(cells);
    Status status;
    for (const RowCells& r : rows) {
      if (grid_.failed.load(std::memory_order_relaxed)) break;
      const size_t end = n_ + r.cells;
      // Each cell is made one cell late, its number's slot asked for ahead:
      // in a sheet of numbers that seldom repeat, the slots are far apart
      // in memory and waiting for each would cost more than making it.
      xlsx::CellView pending;
      bool has_pending = false;
      grid_.sheet.for_each_cell_in_row(r.row, [&](const xlsx::CellView& v) {
        if (v.kind == xlsx::ValueKind::number) {
          uint64_t bits;
          std::memcpy(&bits, &v.number, sizeof bits);
          __builtin_prefetch(&recent_keys_[recent_slot(bits, v.style)]);
        }
        // The cells were counted on the same sheet: never more than its room.
        if (has_pending && status.ok() && n_ < end) status = add(pending, r.cells);
        pending = v;
        has_pending = true;
      });
      if (has_pending && status.ok() && n_ < end) status = add(pending, r.cells);
      if (!status.ok()) break;
    }
    if (status.ok()) status = flush_text_count();
    if (!status.ok()) grid_.failed = true;
    return status;
  }

  // Its texts, their bytes and its (cell, text) seconds.
  size_t text_count() const { return texts_.size(); }
  size_t text_bytes() const { return text_run_.size(); }
  size_t second_count() const { return seconds_.size() / 2; }

  // Once every part is read: numbers its texts after the `text_base` texts
  // of the parts before, and lays them, their lengths and its seconds at
  // their places in the body.
  void finish(char* out, uint32_t text_base, size_t text_at, size_t seconds_at, size_t lengths_at) {
    if (text_base > 0) {
      char* shown = out + grid_.places.shown;
      for (size_t i = first_cell_; i < n_; ++i) {
        uint32_t t;
        std::memcpy(&t, shown + 4 * i, 4);
        t += text_base;
        std::memcpy(shown + 4 * i, &t, 4);
      }
      for (size_t i = 1; i < seconds_.size(); i += 2) seconds_[i] += text_base;
    }
    // An empty vector may hold no storage at all, and memcpy takes no null
    // source even for no bytes.
    auto lay = [out](size_t at, const void* from, size_t bytes) {
      if (bytes > 0) std::memcpy(out + at, from, bytes);
    };
    lay(text_at, text_run_.data(), text_run_.size());
    lay(seconds_at, seconds_.data(), seconds_.size() * sizeof(uint32_t));
    lay(lengths_at, texts_.lengths().data(), texts_.size() * sizeof(uint32_t));
  }

 private:
  Status add(const xlsx::CellView& v, uint32_t row_cells) {
    if (v.kind == xlsx::ValueKind::empty) return {};
    const bool valued = v.kind == xlsx::ValueKind::number || v.kind == xlsx::ValueKind::boolean;
    const FormatFacts& f = grid_.facts[v.style];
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
        const size_t slot = recent_slot(bits, v.style);
        RecentKey& key = recent_keys_[slot];
        // A new number is used from here and only stored in its slot: read
        // back from there, it would wait for the slot's memory.
        RecentNumber recent;
        if (key.style != v.style || key.bits != bits) {
          RESULT_ASSIGN_OR_RETURN(recent, number_cell(v, f));
          recent_numbers_[slot] = recent;
          key = RecentKey{bits, v.style};
        } else {
          recent = recent_numbers_[slot];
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
        RESULT_ASSIGN_OR_RETURN(shown, add_text(workbook::shown_cell_text(grid_.sheet, v)));
        second = shown;
        break;
      }
      case xlsx::ValueKind::empty: break;
    }
    char* out = grid_.out;
    const ArrayPlaces& at = grid_.places;
    if (valued) std::memcpy(out + at.values + 8 * valued_++, &value, 8);
    // A row's run: its number and how many of its cells follow in order.
    if (v.row != last_row_) {
      last_row_ = v.row;
      const uint32_t run[2] = {v.row, row_cells};
      std::memcpy(out + at.runs + 8 * runs_++, run, 8);
    }
    if (second != shown) {
      seconds_.push_back(static_cast<uint32_t>(n_));
      seconds_.push_back(second);
    }
    const uint16_t col = static_cast<uint16_t>(v.col);
    std::memcpy(out + at.shown + 4 * n_, &shown, 4);
    std::memcpy(out + at.formats + 4 * n_, &f.index, 4);
    std::memcpy(out + at.cols + 2 * n_, &col, 2);
    std::memcpy(out + at.kinds + n_, &kind, 1);
    ++n_;
    return {};
  }

  // Every text is valid UTF-8 (ill-formed parts replaced as in every reply).
  // The page's bound counts the text of every cell, as it shows them all. A
  // number's texts are not looked for among the recent ones: the number
  // itself was.
  Result<uint32_t> add_text(std::string_view text, bool reuse = true) {
    RESULT_TRY(count_text(text.size()));
    if (!common::is_valid_utf8(text)) return texts_.add(common::to_valid_utf8(text));
    return reuse ? texts_.add(text) : texts_.append(text);
  }

  // The parts count their texts apart and add them to the sheet's count a
  // batch at a time (one shared count touched per text would be fought over
  // by every part); a part sees the bound passed at most a batch late, and
  // the last part to add its rest sees the whole sheet's count.
  Status count_text(size_t bytes) {
    if (bytes > kMaxGridTextBytes - uncounted_) return fail(too_much_text_text());
    uncounted_ += bytes;
    return uncounted_ < kTextBatchBytes ? Status{} : flush_text_count();
  }

  Status flush_text_count() {
    const size_t bytes = std::exchange(uncounted_, 0);
    const size_t before = grid_.text_bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (before > kMaxGridTextBytes - bytes) return fail(too_much_text_text());
    return {};
  }

  // A number's shown text as every display text makes it (shown_cell_text),
  // under the format parsed once for its style, and a date's calendar day.
  Result<RecentNumber> number_cell(const xlsx::CellView& v, const FormatFacts& f) {
    RecentNumber out;
    out.kind = kNumber;
    out.value = v.number;
    // Most numbers of a sheet are whole or in hundredths under General:
    // their text is made without the full rendering (grid_numbers.h).
    if (f.general) {
      char fast[kHundredthsTextRoom];
      if (const size_t size = general_hundredths_text(v.number, fast); size > 0) {
        out.text_bytes = static_cast<uint32_t>(size);
        RESULT_TRY(count_text(size));
        out.shown = out.second = texts_.append_ascii(std::string_view(fast, size));
        return out;
      }
    }
    std::string text = f.parsed ? xlsx::format_number(v.number, *f.parsed, grid_.date1904)
                                : xlsx::format_number(v.number, f.code, grid_.date1904);
    if (text.empty()) text = xlsx::plain_value_text(v);
    out.text_bytes = static_cast<uint32_t>(text.size());
    RESULT_ASSIGN_OR_RETURN(out.shown, add_text(text, false));
    out.second = out.shown;
    if (f.date) {
      std::string at = xlsx::format_number(v.number, *grid_.calendar_code, grid_.date1904);
      // A serial no calendar holds ("########") stays a number.
      if (!at.empty() && at[0] >= '0' && at[0] <= '9') {
        out.kind = kDate;
        out.text_bytes += static_cast<uint32_t>(at.size());
        RESULT_ASSIGN_OR_RETURN(out.second, add_text(at, false));
        // The serial a new workbook stores for the same day, moved by the
        // one conversion every copy of a cell goes through.
        if (grid_.date1904) out.value = workbook::CellStore::number(in_1900_system_.cell(v, 0, date_store_));
      }
    }
    return out;
  }

  SharedGrid& grid_;
  workbook::WorksheetCells in_1900_system_;
  workbook::CellStore date_store_;
  std::string text_run_;
  GridTexts texts_;
  static constexpr size_t kTextBatchBytes = size_t{1} << 16;
  const size_t first_cell_;
  size_t n_, valued_, runs_;
  size_t uncounted_ = 0;  // text bytes not yet added to the sheet's count
  uint32_t last_row_ = 0;
  // (cell, text) of each cell whose second text is not its shown text.
  std::vector<uint32_t> seconds_;
  std::vector<RecentKey> recent_keys_ = std::vector<RecentKey>(size_t{1} << kRecentNumberBits);
  std::vector<RecentNumber> recent_numbers_ = std::vector<RecentNumber>(size_t{1} << kRecentNumberBits);
};

// The rows that hold values, and the bounds of the stored cells.
struct SheetSpan {
  Json range;
  GridCounts counts;
  std::vector<RowCells> rows;
  std::vector<bool> styles;  // by style index: used by a cell that holds a value
};

SheetSpan sheet_span(const xlsx::Worksheet& sheet) {
  SheetSpan out;
  if (sheet.cell_count() == 0) return out;
  uint32_t first_row = 0, first_col = UINT32_MAX;
  sheet.for_each_cell([&](const xlsx::CellView& v) {
    if (first_row == 0) first_row = v.row;
    first_col = std::min(first_col, v.col);
    if (v.kind == xlsx::ValueKind::empty) return;
    if (out.rows.empty() || out.rows.back().row != v.row) out.rows.push_back(RowCells{v.row, 0, 0});
    ++out.rows.back().cells;
    if (v.kind == xlsx::ValueKind::number || v.kind == xlsx::ValueKind::boolean) ++out.rows.back().valued, ++out.counts.valued;
    ++out.counts.cells;
    if (v.style >= out.styles.size()) out.styles.resize(size_t(v.style) + 1);
    out.styles[v.style] = true;
  });
  out.counts.rows = out.rows.size();
  out.range = Json::array({first_row, first_col, sheet.max_row(), sheet.max_col()});
  return out;
}

// The facts of every style a cell uses; the head's format list in the order
// the styles are met.
std::vector<FormatFacts> format_facts(const xlsx::Worksheet& sheet, const std::vector<bool>& used, Json& codes) {
  std::vector<FormatFacts> out(used.size());
  std::unordered_map<std::string, uint32_t> code_index;
  for (size_t style = 0; style < used.size(); ++style) {
    if (!used[style]) continue;
    const std::string& code = sheet.number_format_code(static_cast<uint32_t>(style));
    FormatFacts& f = out[style];
    auto [it, added] = code_index.emplace(code, static_cast<uint32_t>(codes.size()));
    if (added) codes.push_back(code);
    f.index = it->second;
    f.date = xlsx::is_date_format(code);
    f.code = code.empty() ? std::string_view("General") : std::string_view(code);
    f.text_as_is = xlsx::parsed_number_format(f.code)->text_section < 0;
    f.general = xlsx::is_general_format(code);
    if (f.date) f.parsed = xlsx::parsed_number_format(f.code);
  }
  return out;
}

Json merged_list(const xlsx::Worksheet& sheet) {
  Json out = Json::array();
  for (const xlsx::MergedRange& m : sheet.merged_ranges())
    if (m.complete()) out.push_back(Json::array({*m.first_row, *m.first_col, *m.last_row, *m.last_col}));
  return out;
}

// The body's memory, taken without filling it: the parts write every byte
// of the arrays, then the texts and the rest are laid after them. Room for
// an estimate of the texts is taken at once (pages never written are never
// touched) and grown when they are more.
class BodyBuffer {
 public:
  explicit BodyBuffer(size_t room) : data_(static_cast<char*>(std::malloc(std::max<size_t>(room, 1)))), room_(room) {
    if (data_ == nullptr) throw std::bad_alloc();
    common::advise_large_pages(data_, room_);
  }
  ~BodyBuffer() { std::free(data_); }
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  char* data() const { return data_; }
  void grow_to(size_t size) {
    if (size <= room_) return;
    char* grown = static_cast<char*>(std::realloc(data_, size));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    room_ = size;
    common::advise_large_pages(data_, room_);
  }
  std::shared_ptr<const char> release() {
    char* p = std::exchange(data_, nullptr);
    return std::shared_ptr<const char>(p, [](const char* q) { std::free(const_cast<char*>(q)); });
  }

 private:
  char* data_;
  size_t room_;
};

// Parts are read side by side when the sheet is large enough to gain by it.
constexpr size_t kCellsPerPart = size_t{1} << 17;
constexpr unsigned kMaxParts = 8;

}  // namespace

std::string too_many_cells_text(size_t cells) {
  return format_template("工作表过大（{} 个单元格），页面最多读取 {} 个单元格。",
                         {std::to_string(cells), std::to_string(kMaxGridCells)});
}

std::string too_much_text_text() {
  return format_template("工作表文字过多（超过 {} MB），页面无法读取。", {std::to_string(kMaxGridTextBytes >> 20)});
}

Result<std::string> read_sheet_grid(const std::string& path, const std::optional<std::string>& sheet_name) {
  return read_sheet_grid(path, sheet_name, 0);
}

Result<std::string> read_sheet_grid(const std::string& path, const std::optional<std::string>& sheet_name,
                                    size_t cells_per_part) {
  RESULT_ASSIGN_OR_RETURN(GridBody body, read_sheet_grid_body(path, sheet_name, cells_per_part));
  return std::string(body.bytes.get(), body.size);
}

Result<GridBody> read_sheet_grid_body(const std::string& raw_path, const std::optional<std::string>& sheet_name,
                                      size_t cells_per_part) {
  const std::string path = trim_text(raw_path);
  if (path.empty()) return fail("路径无效。");
  RESULT_ASSIGN_OR_RETURN(xlsx::Workbook wb, workbook::open_workbook_lazy(path));
  Json head = Json::object();
  Json names = Json::array();
  for (const xlsx::SheetInfo& s : wb.sheets()) names.push_back(s.name);
  head["sheets"] = std::move(names);
  head["date1904"] = wb.date1904();
  xlsx::Worksheet none;
  const xlsx::Worksheet* sheet = &none;
  SheetSpan span;
  if (wb.sheet_count() == 0 && !sheet_name) {
    head["sheet"] = nullptr;
    head["range"] = nullptr;
    head["merges"] = Json::array();
  } else {
    size_t index = 0;
    if (sheet_name) {
      RESULT_ASSIGN_OR_RETURN(index, workbook::find_sheet_index(wb, *sheet_name));
    }
    auto parsed = wb.sheet(index);
    if (!parsed.ok()) return fail(workbook::path_error_text(path, parsed.error()));
    sheet = &**parsed;
    head["sheet"] = wb.sheets()[index].name;
    span = sheet_span(*sheet);
    // Refused before anything is made for the cells.
    if (span.counts.cells > kMaxGridCells) return fail(too_many_cells_text(sheet->cell_count()));
    head["range"] = std::move(span.range);
    head["merges"] = merged_list(*sheet);
  }
  Json codes = Json::array();
  SharedGrid grid{*sheet, wb.date1904(), xlsx::parsed_number_format(kCalendarCode),
                  format_facts(*sheet, span.styles, codes), ArrayPlaces(span.counts), nullptr};
  head["formats"] = std::move(codes);
  // The arrays first, filled cell by cell; the texts and the rest follow.
  BodyBuffer out(grid.places.end + span.counts.cells * 16 + 4096);
  grid.out = out.data();

  // Whole rows to each part, about the same number of cells in each.
  if (cells_per_part == 0) {
    const size_t cores = common::parallel_thread_count(kMaxParts, kMaxParts);
    cells_per_part = std::max(kCellsPerPart, (span.counts.cells + cores - 1) / cores);
  }
  struct PartRows {
    size_t first_row, end_row, first_cell, first_valued;
  };
  std::vector<PartRows> plan;
  for (size_t r = 0, cells = 0, valued = 0; r < span.rows.size();) {
    PartRows part{r, r, cells, valued};
    size_t in_part = 0;
    while (r < span.rows.size() && (in_part == 0 || in_part + span.rows[r].cells <= cells_per_part)) {
      in_part += span.rows[r].cells;
      cells += span.rows[r].cells;
      valued += span.rows[r].valued;
      ++r;
    }
    part.end_row = r;
    plan.push_back(part);
  }
  // Each part made on the thread that reads it (its tables are its own
  // memory) and never moved: its texts refer to its own run.
  std::vector<std::unique_ptr<GridPart>> parts(plan.size());
  std::vector<Status> results(plan.size());
  const std::span<const RowCells> rows(span.rows);
  common::run_parallel_tasks(plan.size(), [&](size_t k) {
    const PartRows& p = plan[k];
    parts[k] = std::make_unique<GridPart>(grid, p.first_cell, p.first_valued, p.first_row);
    results[k] = parts[k]->read(rows.subspan(plan[k].first_row, plan[k].end_row - plan[k].first_row));
  });
  for (const Status& r : results) RESULT_TRY(r);

  // The texts follow the arrays, part after part, then the padding, the
  // seconds, the lengths and the head.
  struct PartPlace {
    uint32_t text_base;
    size_t text_at, seconds_at, lengths_at;
  };
  std::vector<PartPlace> places(parts.size());
  size_t texts = 0, text_bytes = 0, seconds = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    places[k] = PartPlace{static_cast<uint32_t>(texts), text_bytes, seconds, texts};
    texts += parts[k]->text_count();
    text_bytes += parts[k]->text_bytes();
    seconds += parts[k]->second_count();
  }
  head["cells"] = span.counts.cells;
  head["valued"] = span.counts.valued;
  head["rows"] = span.counts.rows;
  head["seconds"] = seconds;
  head["texts"] = texts;
  const std::string head_text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
  const size_t text_at = grid.places.end;
  const size_t padded = text_at + text_bytes + (4 - (text_at + text_bytes) % 4) % 4;
  const size_t seconds_at = padded, lengths_at = seconds_at + 8 * seconds, head_at = lengths_at + 4 * texts;
  const size_t size = head_at + head_text.size();
  out.grow_to(size);
  char* body = out.data();
  common::run_parallel_tasks(parts.size(), [&](size_t k) {
    const PartPlace& p = places[k];
    parts[k]->finish(body, p.text_base, text_at + p.text_at, seconds_at + 8 * p.seconds_at, lengths_at + 4 * p.lengths_at);
  });
  const uint32_t sizes[3] = {static_cast<uint32_t>(text_bytes), static_cast<uint32_t>(head_text.size()), 0};
  std::memcpy(body, "TSG3", 4);
  std::memcpy(body + 4, sizes, sizeof sizes);
  std::memset(body + text_at + text_bytes, 0, padded - (text_at + text_bytes));
  std::memcpy(body + head_at, head_text.data(), head_text.size());
  return GridBody{out.release(), size};
}

}  // namespace tabulane::sheet_grid
