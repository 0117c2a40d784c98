#include "xlsx/worksheet_writer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "xlsx/limits.h"
#include "xlsx/shared_strings_writer.h"
#include "xlsx/styles_writer.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace {

void append_ref(std::string& out, uint32_t col, uint32_t row) {
  append_column_letters(out, col);
  append_uint(out, row);
}

std::string range_text(const MergedRange& m) {
  return cell_ref_text({*m.first_col, *m.first_row}) + ":" + cell_ref_text({*m.last_col, *m.last_row});
}

// Rows are handed to the pool in batches of about a chunk of XML (cells of
// a few dozen bytes each; a formula's as written), so each batch is
// deflated as one chunk.
constexpr size_t kBatchBytes = 1u << 20;
constexpr size_t kBatchRowBytes = 16, kBatchCellBytes = 32;
// A shared-string cell whose index is a ticket of the table's (add_later).
constexpr uint8_t kTicket = 1;

[[gnu::noinline]] common::Status style_missing(uint32_t style) {
  return common::fail("样式编号 " + std::to_string(style) + " 不存在");
}

// The checks every cell passes through, their failures made out of line:
// a cell costs a few dozen nanoseconds, and building an empty status for
// each check was a good part of them.
inline bool style_ok(const StyleTable* styles, uint32_t style) { return style < styles->size(); }
inline bool cell_ref_ok(CellRef ref) { return ref.row - 1u < kMaxRows && ref.col - 1u < kMaxColumns; }

common::Status check_style(const StyleTable* styles, uint32_t style) {
  if (!style_ok(styles, style)) return style_missing(style);
  return {};
}

}  // namespace

SheetWriter::SheetWriter(std::string name, SharedStringTable* strings, StyleTable* styles, bool selected)
    : name_(std::move(name)), strings_(strings), styles_(styles), selected_(selected) {}

SheetWriter::Row& SheetWriter::row_for_write(uint32_t r) {
  if (!rows_.empty() && rows_.back().r == r) return rows_.back();
  auto it = rows_.end();
  if (!rows_.empty() && rows_.back().r > r) {
    it = std::lower_bound(rows_.begin(), rows_.end(), r, [](const Row& a, uint32_t v) { return a.r < v; });
    if (it->r == r) return *it;
  }
  Row row{r, {}};
  if (!spare_cells_.empty()) {
    row.cells = std::move(spare_cells_.back());
    spare_cells_.pop_back();
  }
  return *rows_.insert(it, std::move(row));
}

common::Result<SheetWriter::Cell*> SheetWriter::cell_for_write(CellRef ref) {
  if (finished_) return common::fail("工作表「" + name_ + "」已写出，不能再修改");
  if (!cell_ref_ok(ref)) RESULT_TRY(check_cell_ref(ref));
  if (ref.row < flushed_before_)
    return common::fail("工作表「" + name_ + "」的第 " + std::to_string(ref.row) + " 行已写出，不能再修改");
  // Cells mostly come row by row: the row last begun is taken without a call.
  Row& row = !rows_.empty() && rows_.back().r == ref.row ? rows_.back() : row_for_write(ref.row);
  auto& cells = row.cells;
  if (cells.empty() || cells.back().col < ref.col) {
    // Made in place: a cell built aside and copied in is read back before
    // its pieces have all been stored, which stalls.
    Cell& c = cells.emplace_back();
    c.col = ref.col;
    c.kind = Kind::blank;
    return &c;
  }
  auto it = std::lower_bound(cells.begin(), cells.end(), ref.col, [](const Cell& c, uint32_t v) { return c.col < v; });
  if (it == cells.end() || it->col != ref.col) it = cells.insert(it, Cell{ref.col, 0, Kind::blank, 0, 0, 0.0});
  if (it->kind == Kind::formula) formulas_.erase(it->index);
  return &*it;
}

common::Status SheetWriter::set_text(CellRef ref, std::string_view text, uint32_t style) {
  if (!style_ok(styles_, style)) return style_missing(style);
  if (text.size() > kMaxCellTextChars) RESULT_TRY(check_cell_text(ref, text));
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->kind = Kind::shared;
  // A long sheet's rows are made into XML on the pool, which can wait for
  // the index: the text is added on the table's thread meanwhile.
  if (stream_.chunked() && strings_->can_add_later()) {
    c->index = strings_->add_later(text);
    c->flag = kTicket;
  } else {
    c->index = strings_->add(text);
    c->flag = 0;
  }
  c->style = style;
  return {};
}

common::Status SheetWriter::set_rich_text(CellRef ref, const std::vector<RichRun>& runs, uint32_t style) {
  RESULT_TRY(check_style(styles_, style));
  size_t total = 0;
  for (const auto& r : runs) total += utf16_length(r.text);
  if (total > kMaxCellTextChars)
    return common::fail("单元格 " + cell_ref_text(ref) + " 的文本超过 32767 个字符，Excel 无法保存");
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->kind = Kind::shared;
  c->index = runs.empty() ? strings_->add("") : strings_->add_rich(runs);
  c->flag = 0;
  c->style = style;
  return {};
}

common::Status SheetWriter::set_number(CellRef ref, double value, uint32_t style) {
  if (!style_ok(styles_, style)) return style_missing(style);
  if (!std::isfinite(value))
    return common::fail("单元格 " + cell_ref_text(ref) + " 的数值不是有限数，Excel 无法保存");
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->kind = Kind::number;
  c->number = value;
  c->style = style;
  return {};
}

common::Status SheetWriter::set_boolean(CellRef ref, bool value, uint32_t style) {
  if (!style_ok(styles_, style)) return style_missing(style);
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->kind = Kind::boolean;
  c->flag = value ? 1 : 0;
  c->style = style;
  return {};
}

common::Status SheetWriter::set_error(CellRef ref, ErrorCode error, uint32_t style) {
  if (!style_ok(styles_, style)) return style_missing(style);
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->kind = Kind::error;
  c->flag = static_cast<uint8_t>(error);
  c->style = style;
  return {};
}

common::Status SheetWriter::set_value(CellRef ref, const CellValue& v, uint32_t style) {
  switch (v.kind) {
    case ValueKind::empty: {
      RESULT_TRY(check_style(styles_, style));
      RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
      c->kind = Kind::blank;
      c->style = style;
      return {};
    }
    case ValueKind::text:
    case ValueKind::deferred_text: return set_text(ref, v.text, style);
    case ValueKind::rich_text: return set_rich_text(ref, v.runs, style);
    case ValueKind::number: return set_number(ref, v.number, style);
    case ValueKind::boolean: return set_boolean(ref, v.boolean, style);
    case ValueKind::error: return set_error(ref, v.error, style);
  }
  return {};
}

common::Status SheetWriter::set_formula(CellRef ref, std::string_view formula, const CellValue& cached,
                                        uint32_t style) {
  RESULT_TRY(check_style(styles_, style));
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  if (formula.empty()) return common::fail("单元格 " + cell_ref_text(ref) + " 的公式为空");
  if (utf16_length(formula) > 8192)
    return common::fail("单元格 " + cell_ref_text(ref) + " 的公式超过 8192 个字符，Excel 无法保存");
  if (cached.kind == ValueKind::number && !std::isfinite(cached.number))
    return common::fail("单元格 " + cell_ref_text(ref) + " 的数值不是有限数，Excel 无法保存");
  if ((cached.kind == ValueKind::text || cached.kind == ValueKind::deferred_text))
    RESULT_TRY(check_cell_text(ref, cached.text));
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->kind = Kind::formula;
  c->index = next_formula_++;
  c->style = style;
  CellValue value = cached;
  if (value.kind == ValueKind::rich_text) {  // a formula gives plain text
    std::string joined;
    for (const auto& r : value.runs) joined += r.text;
    value = CellValue{};
    value.kind = ValueKind::text;
    value.text = std::move(joined);
  }
  formulas_[c->index] = Formula{std::string(formula), std::move(value)};
  has_formulas_ = true;
  return {};
}

common::Status SheetWriter::set_style(CellRef ref, uint32_t style) {
  RESULT_TRY(check_style(styles_, style));
  if (finished_) return common::fail("工作表「" + name_ + "」已写出，不能再修改");
  RESULT_TRY(check_cell_ref(ref));
  // Look the cell up without disturbing a formula it holds.
  if (ref.row >= flushed_before_) {
    Row& row = row_for_write(ref.row);
    auto it = std::lower_bound(row.cells.begin(), row.cells.end(), ref.col,
                               [](const Cell& c, uint32_t v) { return c.col < v; });
    if (it != row.cells.end() && it->col == ref.col) {
      it->style = style;
      return {};
    }
  }
  RESULT_ASSIGN_OR_RETURN(Cell * c, cell_for_write(ref));
  c->style = style;
  return {};
}

common::Status SheetWriter::set_row_height(uint32_t row, double height) {
  RESULT_TRY(check_cell_ref({1, row}));
  if (!(height >= 0 && height <= kMaxRowHeight))
    return common::fail("行高 " + std::to_string(height) + " 超出 Excel 的范围（0–409 磅）");
  if (row < flushed_before_) return common::fail("工作表「" + name_ + "」的第 " + std::to_string(row) + " 行已写出，不能再修改");
  row_heights_[row] = height;
  return {};
}

common::Status SheetWriter::set_column_width(uint32_t col, double width) {
  RESULT_TRY(check_cell_ref({col, 1}));
  if (!(width >= 0 && width <= kMaxColumnWidth))
    return common::fail("列宽 " + std::to_string(width) + " 超出 Excel 的范围（0–255 字符）");
  if (head_written_) return common::fail("工作表「" + name_ + "」已开始写出行，不能再设置列宽");
  col_widths_[col] = width;
  return {};
}

common::Status SheetWriter::set_default_row_height(double height) {
  if (!(height > 0 && height <= kMaxRowHeight))
    return common::fail("行高 " + std::to_string(height) + " 超出 Excel 的范围（0–409 磅）");
  if (head_written_) return common::fail("工作表「" + name_ + "」已开始写出行，不能再设置默认行高");
  default_row_height_ = height;
  return {};
}

common::Status SheetWriter::set_default_column_width(double width) {
  if (!(width >= 0 && width <= kMaxColumnWidth))
    return common::fail("列宽 " + std::to_string(width) + " 超出 Excel 的范围（0–255 字符）");
  if (head_written_) return common::fail("工作表「" + name_ + "」已开始写出行，不能再设置默认列宽");
  default_col_width_ = width;
  return {};
}

common::Status SheetWriter::freeze_panes(CellRef top_left) {
  RESULT_TRY(check_cell_ref(top_left));
  if (head_written_) return common::fail("工作表「" + name_ + "」已开始写出行，不能再冻结窗格");
  if (top_left.col == 1 && top_left.row == 1) frozen_.reset();
  else frozen_ = top_left;
  return {};
}

common::Status SheetWriter::merge(const MergedRange& m) {
  if (!m.complete()) return common::fail("合并区域不完整");
  RESULT_TRY(check_cell_ref({*m.first_col, *m.first_row}));
  RESULT_TRY(check_cell_ref({*m.last_col, *m.last_row}));
  const uint32_t c1 = std::min(*m.first_col, *m.last_col), c2 = std::max(*m.first_col, *m.last_col);
  const uint32_t r1 = std::min(*m.first_row, *m.last_row), r2 = std::max(*m.first_row, *m.last_row);
  if (c1 == c2 && r1 == r2) return {};
  MergedRange r;
  r.first_col = c1;
  r.first_row = r1;
  r.last_col = c2;
  r.last_row = r2;
  for (const auto& o : merges_)
    if (c1 <= *o.last_col && *o.first_col <= c2 && r1 <= *o.last_row && *o.first_row <= r2)
      return common::fail("合并区域 " + range_text(r) + " 与 " + range_text(o) + " 重叠");
  merges_.push_back(r);
  return {};
}

void SheetWriter::write_head() {
  if (head_written_) return;
  head_written_ = true;
  std::string& out = stream_.buffer();
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  out += "<sheetViews><sheetView";
  if (selected_) out += " tabSelected=\"1\"";
  out += " workbookViewId=\"0\"";
  if (!frozen_) {
    out += "/></sheetViews>";
  } else {
    const uint32_t xs = frozen_->col - 1, ys = frozen_->row - 1;
    const char* pane = xs && ys ? "bottomRight" : ys ? "bottomLeft" : "topRight";
    const std::string tl = cell_ref_text(*frozen_);
    out += "><pane";
    if (xs) { out += " xSplit=\""; append_uint(out, xs); out += '"'; }
    if (ys) { out += " ySplit=\""; append_uint(out, ys); out += '"'; }
    out += " topLeftCell=\"" + tl + "\" activePane=\"" + pane + "\" state=\"frozen\"/>";
    out += "<selection pane=\"" + std::string(pane) + "\" activeCell=\"" + tl + "\" sqref=\"" + tl + "\"/>";
    out += "</sheetView></sheetViews>";
  }
  out += "<sheetFormatPr";
  if (default_col_width_) { out += " defaultColWidth=\""; append_number(out, *default_col_width_); out += '"'; }
  out += " defaultRowHeight=\"";
  append_number(out, default_row_height_.value_or(15.0));
  out += '"';
  if (default_row_height_) out += " customHeight=\"1\"";
  out += "/>";
  if (!col_widths_.empty()) {
    out += "<cols>";
    for (auto it = col_widths_.begin(); it != col_widths_.end();) {
      const uint32_t first = it->first;
      const double width = it->second;
      uint32_t last = first;
      auto next = std::next(it);
      while (next != col_widths_.end() && next->first == last + 1 && next->second == width) {
        last = next->first;
        ++next;
      }
      out += "<col min=\"";
      append_uint(out, first);
      out += "\" max=\"";
      append_uint(out, last);
      out += "\" width=\"";
      append_number(out, width);
      out += "\" customWidth=\"1\"/>";
      it = next;
    }
    out += "</cols>";
  }
  out += "<sheetData>";
}

void SheetWriter::write_formula_cell(std::string& out, const Cell& c, uint32_t r) {
  out += "<c r=\"";
  append_ref(out, c.col, r);
  out += '"';
  if (c.style != 0) {
    out += " s=\"";
    append_uint(out, c.style);
    out += '"';
  }
  auto f = formulas_.find(c.index);
  const CellValue& v = f->second.cached;
  switch (v.kind) {
    case ValueKind::text:
    case ValueKind::deferred_text:
    case ValueKind::rich_text: out += " t=\"str\""; break;
    case ValueKind::boolean: out += " t=\"b\""; break;
    case ValueKind::error: out += " t=\"e\""; break;
    default: break;
  }
  out += "><f>";
  append_text(out, f->second.text);
  out += "</f>";
  switch (v.kind) {
    case ValueKind::empty: break;
    case ValueKind::text:
    case ValueKind::deferred_text:
    case ValueKind::rich_text:
      out += "<v>";
      append_text(out, v.text);
      out += "</v>";
      break;
    case ValueKind::number:
      out += "<v>";
      append_number(out, v.number);
      out += "</v>";
      break;
    case ValueKind::boolean: out += v.boolean ? "<v>1</v>" : "<v>0</v>"; break;
    case ValueKind::error:
      out += "<v>";
      out += error_code_text(v.error);
      out += "</v>";
      break;
  }
  out += "</c>";
  formulas_.erase(f);
}

template <class FormulaCell>
void SheetWriter::put_row(std::string& out, CellXmlWriter& cells, uint32_t r, const double* height, const Cell* first,
                          const Cell* last, FormulaCell&& formula) {
  out += "<row r=\"";
  append_uint(out, r);
  out += '"';
  if (height) {
    out += " ht=\"";
    append_number(out, *height);
    out += "\" customHeight=\"1\"";
  }
  if (first == last) {
    out += "/>";
    return;
  }
  out += '>';
  cells.begin_row(r, static_cast<size_t>(last - first));
  for (const Cell* p = first; p != last; ++p) {
    const Cell& c = *p;
    if (c.kind == Kind::formula) {
      cells.flush(out);
      formula(out, c);
    } else {
      put_plain_cell(cells, c);
    }
  }
  cells.flush(out);
  out += "</row>";
}

void SheetWriter::put_plain_cell(CellXmlWriter& cells, const Cell& c) {
  switch (c.kind) {
    case Kind::blank: cells.blank(c.col, c.style); break;
    case Kind::shared: cells.shared_string(c.col, c.style, c.index); break;
    case Kind::number: cells.number(c.col, c.style, c.number); break;
    case Kind::boolean: cells.boolean(c.col, c.style, c.flag != 0); break;
    case Kind::error: cells.error(c.col, c.style, static_cast<ErrorCode>(c.flag)); break;
    case Kind::formula: break;  // written by the caller, from the formulas it holds
  }
}

void SheetWriter::write_row(const Row& row) {
  std::optional<double> height;
  if (auto h = row_heights_.find(row.r); h != row_heights_.end()) {
    height = h->second;
    row_heights_.erase(h);
  }
  const Cell* first = row.cells.data();
  put_row(stream_.buffer(), cells_, row.r, height ? &*height : nullptr, first, first + row.cells.size(),
          [&](std::string& out, const Cell& c) { write_formula_cell(out, c, row.r); });
}

// Once a part has gone over to chunks, the rows' XML is made on the pool:
// the caller's thread only copies each row's cells (a formula cell's XML it
// writes itself, from the formulas it holds), and a batch of rows becomes
// one chunk, made and compressed side by side with the others. The XML is
// the same as write_row's; only where the chunks are cut differs.
struct SheetWriter::RowBatch {
  struct Line {
    uint32_t r;
    bool has_height;
    double height;
    size_t cells_end;  // its cells end here in `cells`
  };
  std::vector<Line> rows;
  std::vector<Cell> cells;  // a formula cell's index is its place in formula_ends
  std::string formulas;     // the formula cells' XML, one after another
  std::vector<size_t> formula_ends;
  size_t estimate = 0;  // about how many bytes of XML the rows make
  // Whether every row is cells only (no height, no formula, not empty):
  // such rows are written straight into the chunk, no row copied on the way.
  bool plain = true;
  // Where texts added later give their indexes, and the last ticket among
  // the cells (none: null).
  const SharedStringTable* strings = nullptr;
  uint32_t last_ticket = 0;

  void clear() {
    rows.clear();
    cells.clear();
    formulas.clear();
    formula_ends.clear();
    estimate = 0;
    plain = true;
    strings = nullptr;
    last_ticket = 0;
  }

  void write(std::string& out) {
    if (strings) {
      strings->wait_for(last_ticket);
      // Each ticket is read once, here; the table is told of them a page at
      // a time, so that it frees the pages every ticket of which is read.
      uint32_t page_ticket = 0, on_page = 0;
      for (Cell& c : cells) {
        if (c.kind != Kind::shared || c.flag != kTicket) continue;
        if (on_page > 0 && !SharedStringTable::same_ticket_page(page_ticket, c.index)) {
          strings->tickets_read(page_ticket, on_page);
          on_page = 0;
        }
        if (on_page++ == 0) page_ticket = c.index;
        c.index = strings->ticket_index(c.index);
      }
      if (on_page > 0) strings->tickets_read(page_ticket, on_page);
    }
    out.reserve(estimate + estimate / 4);
    CellXmlWriter writer;
    size_t at = 0;
    if (plain) {
      for (const Line& line : rows) {
        writer.begin_row(out, line.r, line.cells_end - at);
        for (; at != line.cells_end; ++at) put_plain_cell(writer, cells[at]);
        writer.end_row();
      }
      writer.finish(out);
      return;
    }
    for (const Line& line : rows) {
      put_row(out, writer, line.r, line.has_height ? &line.height : nullptr, cells.data() + at,
              cells.data() + line.cells_end, [this](std::string& o, const Cell& c) {
                const size_t begin = c.index == 0 ? 0 : formula_ends[c.index - 1];
                o.append(formulas, begin, formula_ends[c.index] - begin);
              });
      at = line.cells_end;
    }
  }
};

// Batches the pool is done with come back emptied, their room kept, so a
// long sheet reuses a few rather than fault in new memory for each.
struct SheetWriter::BatchSpares {
  static constexpr size_t kKept = 4;
  std::mutex mu;
  std::vector<std::shared_ptr<RowBatch>> batches;
};

void SheetWriter::batch_row(const Row& row) {
  if (!batch_) {
    if (!spares_) spares_ = std::make_shared<BatchSpares>();
    {
      std::lock_guard<std::mutex> lock(spares_->mu);
      if (!spares_->batches.empty()) {
        batch_ = std::move(spares_->batches.back());
        spares_->batches.pop_back();
      }
    }
    if (!batch_) {
      batch_ = std::make_shared<RowBatch>();
      batch_->cells.reserve(kBatchBytes / kBatchCellBytes + 64);
    }
  }
  RowBatch& b = *batch_;
  RowBatch::Line line{row.r, false, 0.0, 0};
  if (auto h = row_heights_.find(row.r); h != row_heights_.end()) {
    line.has_height = true;
    line.height = h->second;
    row_heights_.erase(h);
  }
  const size_t formulas_before = b.formulas.size();
  const size_t at = b.cells.size();
  b.cells.insert(b.cells.end(), row.cells.begin(), row.cells.end());
  for (size_t i = at; i < b.cells.size(); ++i) {
    Cell& c = b.cells[i];
    if (c.kind == Kind::shared) {
      if (c.flag == kTicket) {
        b.strings = strings_;
        b.last_ticket = std::max(b.last_ticket, c.index);
      }
    } else if (c.kind == Kind::formula) {
      b.plain = false;
      write_formula_cell(b.formulas, c, row.r);
      b.formula_ends.push_back(b.formulas.size());
      c.index = static_cast<uint32_t>(b.formula_ends.size() - 1);
    }
  }
  line.cells_end = b.cells.size();
  if (line.has_height || row.cells.empty()) b.plain = false;
  b.rows.push_back(line);
  b.estimate += kBatchRowBytes + row.cells.size() * kBatchCellBytes + (b.formulas.size() - formulas_before);
  if (b.estimate >= kBatchBytes) hand_over_batch();
}

void SheetWriter::hand_over_batch() {
  if (!batch_) return;
  std::shared_ptr<RowBatch> b = std::move(batch_);
  batch_.reset();
  if (b->strings) strings_->send_later();  // its texts on their way before it waits on them
  stream_.add_made([b, spares = spares_](std::string& out) {
    b->write(out);
    b->clear();
    std::lock_guard<std::mutex> lock(spares->mu);
    if (spares->batches.size() < BatchSpares::kKept) spares->batches.push_back(b);
  });
}

void SheetWriter::put_out_row(const Row& row, bool then_flush) {
  if (stream_.chunked()) {
    batch_row(row);
    return;
  }
  write_row(row);
  if (then_flush) stream_.maybe_flush();
}

void SheetWriter::write_rows_before(uint32_t limit) {
  write_head();
  size_t taken = 0;
  for (; taken < rows_.size() && rows_[taken].r < limit; ++taken) {
    // Rows with a height but no cells come out in order too.
    while (!row_heights_.empty() && row_heights_.begin()->first < rows_[taken].r) {
      put_out_row(Row{row_heights_.begin()->first, {}}, false);
    }
    put_out_row(rows_[taken], true);
  }
  while (!row_heights_.empty() && row_heights_.begin()->first < limit)
    put_out_row(Row{row_heights_.begin()->first, {}}, false);
  // Spares enough for the rows a caller holds between flushes, of ordinary
  // width (a few MB at most); the rest freed.
  constexpr size_t kMaxSpareRows = 4096, kMaxSpareCells = 64;
  for (size_t i = 0; i < taken && spare_cells_.size() < kMaxSpareRows; ++i) {
    if (rows_[i].cells.capacity() > kMaxSpareCells) continue;
    rows_[i].cells.clear();
    spare_cells_.push_back(std::move(rows_[i].cells));
  }
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(taken));
}

common::Status SheetWriter::flush_rows_before(uint32_t row) {
  if (finished_) return common::fail("工作表「" + name_ + "」已写出，不能再修改");
  if (row <= flushed_before_) return {};
  write_rows_before(row);
  flushed_before_ = row;
  return {};
}

common::Status SheetWriter::append_rows_xml(uint32_t first_row, uint32_t end_row, std::string& xml) {
  if (finished_) return common::fail("工作表「" + name_ + "」已写出，不能再修改");
  if (first_row < flushed_before_)
    return common::fail("工作表「" + name_ + "」的第 " + std::to_string(first_row) + " 行已写出，不能再修改");
  if ((!rows_.empty() && rows_.back().r >= first_row) ||
      (!row_heights_.empty() && row_heights_.rbegin()->first >= first_row))
    return common::fail("工作表「" + name_ + "」的第 " + std::to_string(first_row) + " 行起已有内容，不能再写入");
  write_rows_before(first_row);
  hand_over_batch();
  // Long sheets hand over chunk after chunk: taking the caller's buffer
  // whole spares copying it.
  if (stream_.buffer().empty()) {
    std::swap(stream_.buffer(), xml);
    stream_.maybe_flush();
  } else {
    stream_.write(xml);
  }
  xml.clear();
  flushed_before_ = std::max(first_row, end_row);
  return {};
}

common::Result<CompressedEntry> SheetWriter::finish() {
  if (finished_) return common::fail("工作表「" + name_ + "」已写出");
  write_rows_before(UINT32_MAX);
  hand_over_batch();
  finished_ = true;
  std::string& out = stream_.buffer();
  out += "</sheetData>";
  if (!merges_.empty()) {
    out += "<mergeCells count=\"";
    append_uint(out, merges_.size());
    out += "\">";
    for (const auto& m : merges_) out += "<mergeCell ref=\"" + range_text(m) + "\"/>";
    out += "</mergeCells>";
  }
  out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  out += "</worksheet>";
  rows_.clear();
  spare_cells_.clear();
  formulas_.clear();
  return stream_.finish();
}

}  // namespace xlsx
