#include "merge/merged_workbook.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "common/ordered_pipeline.h"
#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "merge/merge_refs.h"
#include "workbook/cell_copy.h"
#include "workbook/error_texts.h"
#include "xlsx/limits.h"
#include "xlsx/sheet_row_xml.h"
#include "xlsx/workbook_writer.h"

namespace tabulane::merge {

namespace {

// Data rows are serialized on several threads in chunks of about this many
// cells (some 2 MB of XML, more than the sheet's deflater takes at a time,
// so that each chunk goes to it whole); a chunk never spans two blocks.
constexpr size_t kChunkCells = 65536;
// About what a cell's XML takes in a table of numbers and short texts, with
// its reference and style: a chunk's string is given this room at once.
constexpr size_t kChunkBytesPerCell = 48;
// Chunks a thread may have serialized ahead of the one handing them to the sheet.
constexpr size_t kChunksAheadPerThread = 2;

// The sheet writer's own checks on one cell, in its order: the text first,
// then the position. The reader gives only finite numbers, so the writer's
// check on those cannot fail here.
// Nearly every cell: on the grid, and no text or one too short to be
// refused; asked before check_cell, which need not run then.
// `text` is the cell's text (store.text(c)), for a caller that has it read.
inline bool surely_accepted(const workbook::Cell& c, std::string_view text, xlsx::CellRef at) {
  using K = xlsx::ValueKind;
  return at.row >= 1 && at.row <= xlsx::kMaxRows && at.col >= 1 && at.col <= xlsx::kMaxColumns &&
         (c.kind == K::number || c.kind == K::boolean || c.kind == K::empty || c.kind == K::error ||
          ((c.kind == K::text || c.kind == K::deferred_text) && text.size() <= xlsx::kMaxCellTextChars));
}
inline bool surely_accepted(const workbook::CellStore& store, const workbook::Cell& c, xlsx::CellRef at) {
  return surely_accepted(c, store.text(c), at);
}

Status check_cell(const workbook::CellStore& store, const workbook::Cell& c, xlsx::CellRef at) {
  using K = xlsx::ValueKind;
  switch (c.kind) {
    case K::text:
    case K::deferred_text: RESULT_TRY(xlsx::check_cell_text(at, store.text(c))); break;
    case K::rich_text: {
      std::string all;
      for (const auto& run : store.runs(c)) all += run.text;
      RESULT_TRY(xlsx::check_cell_text(at, all));
      break;
    }
    default: break;
  }
  return xlsx::check_cell_ref(at);
}

// Writes merged cells into the sheet, mapping each store's styles onto the
// new workbook's style table once per style.
class SheetSink {
 public:
  SheetSink(xlsx::NewWorkbook& wb, xlsx::SheetWriter& sheet) : sheet_(sheet), styles_(wb) {}

  // A range the sheet refuses (it overlaps an earlier one) is left out.
  void merge(const xlsx::MergedRange& range) { (void)sheet_.merge(range); }

  Status cell(const workbook::CellStore& store, const workbook::Cell& c, xlsx::CellRef at) {
    return workbook::write_cell(sheet_, at, store, c, styles_);
  }

  Status header(xlsx::CellRef at, std::string_view text) { return sheet_.set_text(at, text); }

 private:
  xlsx::SheetWriter& sheet_;
  workbook::CopyStyles styles_;
};

// Makes the sheet writer's own checks on every cell it would be given, in the
// same order, and writes nothing: the first refusal is the one writing the
// table would meet.
class LimitSink {
 public:
  void merge(const xlsx::MergedRange&) {}

  Status cell(const workbook::CellStore& store, const workbook::Cell& c, xlsx::CellRef at) {
    return check_cell(store, c, at);
  }

  Status header(xlsx::CellRef at, std::string_view text) {
    RESULT_TRY(xlsx::check_cell_text(at, text));
    return xlsx::check_cell_ref(at);
  }
};

// The merged sheet's writes before its data rows, in order: merged ranges,
// prefix rows, the header row. A default cell is what an absent cell is
// already and is not written. Gives the first data row.
template <class Sink>
Result<uint32_t> write_head_rows(Sink& sink, const MergeTable& t) {
  for (const auto& text : t.prefix_merges)
    if (auto range = parse_range_a1(text)) sink.merge(*range);
  uint32_t row = 1;
  for (const auto& prefix : t.prefix_rows) {
    for (uint32_t j = 0; j < prefix.size(); ++j)
      if (!is_default_cell(prefix[j])) RESULT_TRY(sink.cell(t.prefix_store(), prefix[j], {j + 1, row}));
    ++row;
  }
  for (uint32_t j = 0; j < t.headers.size(); ++j) RESULT_TRY(sink.header({j + 1, row}, t.headers[j]));
  return row + 1;
}

// The sheet row of each block's first row.
std::vector<uint32_t> block_first_rows(const MergeTable& t, uint32_t first_data_row) {
  std::vector<uint32_t> out;
  out.reserve(t.blocks.size());
  uint32_t row = first_data_row;
  for (const auto& block : t.blocks) {
    out.push_back(row);
    row += static_cast<uint32_t>(block.rows.size());
  }
  return out;
}

// The data rows' first refusal, in the order they are written; the blocks
// are looked at in parallel.
Status check_data_rows(const MergeTable& t, uint32_t first_data_row) {
  const std::vector<uint32_t> first_rows = block_first_rows(t, first_data_row);
  std::vector<Status> refusals(t.blocks.size());
  common::run_parallel_tasks(t.blocks.size(), [&](size_t b) {
    const MergeTable::Block& block = t.blocks[b];
    const workbook::CellStore& store = t.store(block);
    std::vector<std::pair<uint32_t, workbook::Cell>> cells;
    for (size_t k = 0; k < block.rows.size(); ++k) {
      t.row_cells(block, k, cells);
      const uint32_t row = first_rows[b] + static_cast<uint32_t>(k);
      for (const auto& [j, c] : cells) {
        if (surely_accepted(store, c, {j + 1, row})) continue;
        if (auto s = check_cell(store, c, {j + 1, row}); !s.ok()) {
          refusals[b] = std::move(s);
          return;
        }
      }
    }
  });
  for (auto& s : refusals)
    if (!s.ok()) return std::move(s);
  return {};
}

// What one block's walk learns before its rows are serialized: its distinct
// texts and styles in the order the sheet writer would first meet them, so
// that the workbook's shared-string and style indexes come out as if every
// cell had been written through it, one after the other.
struct BlockPlan {
  uint32_t first_row = 0;
  Status refusal;                        // the block's first cell the writer would refuse
  std::vector<workbook::Cell> texts;     // the first cell of each distinct text
  std::vector<uint32_t> text_ids;        // per text cell, in write order: its entry in texts
  std::vector<uint32_t> styles;          // store styles in first-use order
  std::vector<size_t> chunk_starts;      // block row where each chunk starts, then the row count
  std::vector<size_t> chunk_text_ids;    // text_ids position where each chunk starts
  uint64_t text_cells = 0;
  // Set in block order once the earlier blocks' are set.
  std::vector<uint32_t> shared_index;    // per entry of texts
  std::vector<uint32_t> style_id;        // per store style
};

// The distinct plain texts of a block, each with its number in the order
// first met: an open-addressing table of views into the block's store, kept
// at most half full. A text is keyed by its length and two words: its first
// and last eight bytes (or four, or three single ones), which are the whole
// text up to sixteen bytes, so that the usual short text is found without
// hashing or comparing its bytes again; a longer one folds its middle into
// the first word and is compared in full.
class BlockTextNumbers {
 public:
  BlockTextNumbers() : slots_(64) {}

  // The number of `text`; `next` when it is new, which it then takes.
  uint32_t find_or_add(std::string_view text, uint32_t next) {
    const char* p = text.data();
    const size_t n = text.size();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      for (size_t i = 8; i + 8 < n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        a = (a ^ w) * kMul;
        a ^= a >> 29;
      }
    } else if (n >= 4) {
      uint32_t x, y;
      std::memcpy(&x, p, 4);
      std::memcpy(&y, p + n - 4, 4);
      a = x;
      b = y;
    } else if (n > 0) {
      a = static_cast<unsigned char>(p[0]) | (uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
          (uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = place(a, b, n) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.taken) {
        slot = {a, b, p, n, next, true};
        if (++used_ * 2 > slots_.size()) grow();
        return next;
      }
      if (slot.a == a && slot.b == b && slot.size == n && (n <= 16 || std::memcmp(slot.data, p, n) == 0))
        return slot.id;
    }
  }

 private:
  static constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  struct Slot {
    uint64_t a = 0, b = 0;
    const char* data = nullptr;
    size_t size = 0;
    uint32_t id = 0;
    bool taken = false;
  };

  static size_t place(uint64_t a, uint64_t b, size_t n) {
    uint64_t h = (a ^ (n * kMul)) * kMul;
    h = (h ^ (h >> 32) ^ b) * kMul;
    return static_cast<size_t>(h ^ (h >> 29));
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!slot.taken) continue;
      size_t i = place(slot.a, slot.b, slot.size) & mask;
      while (slots_[i].taken) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// A block's rows in output column order, as row_cells gives them. Nearly
// every row holds a cell in each part column up to the last the table
// takes: its cells are then taken in the order worked out once for the
// block, with no list built; any other row goes through row_cells.
class BlockRowCells {
 public:
  BlockRowCells(const MergeTable& t, const MergeTable::Block& b) : t_(t), b_(b) {
    label_ = !b.columns.empty() && b.columns.front() == MergeTable::kSourceColumn;
    mapped_ = b.first_target.empty() ? 0 : b.first_target.size() - 1;
    order_.resize(b.targets.size());
    for (uint32_t u = 0; u < b.targets.size(); ++u) order_[b.targets_in_order ? u : b.target_rank[u]] = b.targets[u];
  }

  // Calls put(output column, cell) for each cell of the block's k-th row,
  // after starts(count) with their count.
  template <class Starts, class Put>
  void visit(size_t k, Starts&& starts, Put&& put) {
    const workbook::CellRows::Row row = std::as_const(t_.parts[b_.part].rows).row(b_.rows[k]);
    // The columns rise and are distinct: the one at mapped_ - 1 is mapped_ - 1
    // only when every one below it is there too.
    if (row.size >= mapped_ && (mapped_ == 0 || row.cols[mapped_ - 1] == mapped_ - 1)) {
      starts((label_ ? 1 : 0) + order_.size());
      if (label_) put(uint32_t{0}, b_.label);
      for (const auto& [src, col] : order_) put(col, row.cells[src]);
      return;
    }
    t_.row_cells(b_, k, cells_);
    starts(cells_.size());
    for (const auto& [col, c] : cells_) put(col, c);
  }

 private:
  const MergeTable& t_;
  const MergeTable::Block& b_;
  bool label_ = false;
  size_t mapped_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> order_;  // (part column, output column) in output order
  std::vector<std::pair<uint32_t, workbook::Cell>> cells_;
};

void plan_block(const MergeTable& t, const MergeTable::Block& block, BlockPlan& plan) {
  using K = xlsx::ValueKind;
  const workbook::CellStore& store = t.store(block);
  // Texts are told apart by content (plain) or by their rich-text entry; two
  // entries with equal runs meet again in the workbook's table, which keeps
  // one.
  BlockTextNumbers plain;
  std::unordered_map<uint64_t, uint32_t> rich;
  std::vector<bool> style_seen(store.styles().size(), false);
  BlockRowCells rows(t, block);
  size_t chunk_cells = 0;
  for (size_t k = 0; k < block.rows.size(); ++k) {
    if (chunk_cells == 0) {
      plan.chunk_starts.push_back(k);
      plan.chunk_text_ids.push_back(plan.text_ids.size());
    }
    const uint32_t row = plan.first_row + static_cast<uint32_t>(k);
    bool refused = false;
    rows.visit(
        k, [&](size_t n) { chunk_cells += n + 1; },
        [&](uint32_t j, const workbook::Cell& c) __attribute__((always_inline)) {
          if (refused) return;
          // The text read once for the check and the table of texts.
          const bool plain_text = c.kind == K::text || c.kind == K::deferred_text;
          const std::string_view text = plain_text ? store.text(c) : std::string_view();
          if (!surely_accepted(c, text, {j + 1, row})) {
            if (auto s = check_cell(store, c, {j + 1, row}); !s.ok()) {
              plan.refusal = std::move(s);
              refused = true;
              return;
            }
          }
          if (!style_seen[c.style]) {
            style_seen[c.style] = true;
            plan.styles.push_back(c.style);
          }
          if (!plain_text && c.kind != K::rich_text) return;
          ++plan.text_cells;
          const auto next = static_cast<uint32_t>(plan.texts.size());
          uint32_t id;
          if (c.kind == K::rich_text) id = rich.try_emplace(c.payload, next).first->second;
          else id = plain.find_or_add(text, next);
          if (id == next) plan.texts.push_back(c);
          plan.text_ids.push_back(id);
        });
    if (refused) return;
    if (chunk_cells >= kChunkCells) chunk_cells = 0;
  }
  plan.chunk_starts.push_back(block.rows.size());
}

// Gives the block's texts and styles their workbook indexes; called in
// block order.
void index_block(xlsx::NewWorkbook& wb, const workbook::CellStore& store, BlockPlan& plan) {
  plan.style_id.assign(store.styles().size(), 0);
  for (uint32_t s : plan.styles) plan.style_id[s] = wb.style_id(store.styles()[s]);
  xlsx::SharedStringTable& strings = wb.shared_strings();
  plan.shared_index.reserve(plan.texts.size());
  for (const workbook::Cell& c : plan.texts) {
    if (c.kind != xlsx::ValueKind::rich_text) {
      plan.shared_index.push_back(strings.add(store.text(c)));
    } else {
      const auto& runs = store.runs(c);
      plan.shared_index.push_back(runs.empty() ? strings.add("") : strings.add_rich(runs));
    }
  }
  strings.add_references(plan.text_cells - plan.texts.size());
}

// The XML of chunk q of a block, as the sheet writer would write those rows.
void serialize_chunk(const MergeTable& t, const MergeTable::Block& block, const BlockPlan& plan, size_t q,
                     std::string& out) {
  using K = xlsx::ValueKind;
  BlockRowCells rows(t, block);
  xlsx::CellXmlWriter xml;
  size_t text_at = plan.chunk_text_ids[q];
  // Room for a chunk of cells of a typical table, made once.
  out.reserve(out.size() + kChunkCells * kChunkBytesPerCell);
  for (size_t k = plan.chunk_starts[q]; k < plan.chunk_starts[q + 1]; ++k) {
    const uint32_t row = plan.first_row + static_cast<uint32_t>(k);
    bool begun = false;
    rows.visit(
        k,
        [&](size_t n) {
          if (n == 0) return;
          xml.begin_row(out, row, n);
          begun = true;
        },
        [&](uint32_t j, const workbook::Cell& c) __attribute__((always_inline)) {
          const uint32_t col = j + 1, style = plan.style_id[c.style];
          switch (c.kind) {
            case K::text:
            case K::deferred_text:
            case K::rich_text: xml.shared_string(col, style, plan.shared_index[plan.text_ids[text_at++]]); break;
            case K::number: xml.number(col, style, workbook::CellStore::number(c)); break;
            case K::boolean: xml.boolean(col, style, c.flag != 0); break;
            case K::error: xml.error(col, style, static_cast<xlsx::ErrorCode>(c.flag)); break;
            case K::empty: xml.blank(col, style); break;
          }
        });
    if (begun) xml.end_row();
  }
  xml.finish(out);
}

// Writes the data rows into the sheet. The same threads walk the blocks
// (planning them) and serialize their rows in chunks; this thread gives each
// block its texts' and styles' indexes in block order as soon as its walk is
// done, which makes its chunks ready, and hands the chunks to the sheet in
// row order, a bounded number ahead of it. So the rows of the first blocks
// are written while the last ones are walked, and no stage waits for all
// blocks at once. Fails with the first refusal in write order (the blocks'
// refusals are looked at in block order).
Status write_data_rows(xlsx::NewWorkbook& wb, xlsx::SheetWriter& sheet, const MergeTable& t, uint32_t first_data_row) {
  const std::vector<uint32_t> first_rows = block_first_rows(t, first_data_row);
  const size_t n = t.blocks.size();
  std::vector<BlockPlan> plans(n);
  const size_t threads = common::parallel_thread_count(n + t.data_row_count() / 4096);
  const size_t ahead = threads * kChunksAheadPerThread;
  // A block's chunk is serialized into its slot, which stays its own until
  // the sheet has taken it.
  std::vector<std::string> slots(ahead);
  return common::run_planned_pipeline(
      n, threads, ahead,
      [&](size_t b) {
        plans[b].first_row = first_rows[b];
        plan_block(t, t.blocks[b], plans[b]);
      },
      [&](size_t b) -> Result<size_t> {
        BlockPlan& plan = plans[b];
        if (!plan.refusal.ok()) return std::move(plan.refusal).take_error();
        index_block(wb, t.store(t.blocks[b]), plan);
        return plan.chunk_starts.size() - 1;
      },
      [&](const common::PlannedItem& c) {
        serialize_chunk(t, t.blocks[c.unit], plans[c.unit], c.of_unit, slots[c.slot]);
        return Status{};
      },
      [&](const common::PlannedItem& c) {
        const BlockPlan& plan = plans[c.unit];
        return sheet.append_rows_xml(plan.first_row + static_cast<uint32_t>(plan.chunk_starts[c.of_unit]),
                                     plan.first_row + static_cast<uint32_t>(plan.chunk_starts[c.of_unit + 1]),
                                     slots[c.slot]);
      });
}

// A table wider than the sheet grid: the writer's text for its first column
// past XFD, naming the sheet whose columns took the joined header row past
// it. The header row grows part by part, so that is the first part with a
// column mapped beyond the grid.
Status check_table_width(const MergeTable& table) {
  if (table.headers.size() <= xlsx::kMaxColumns) return {};
  const Status refused = xlsx::check_cell_ref(xlsx::CellRef{xlsx::kMaxColumns + 1, 1});
  for (const auto& block : table.blocks)
    for (const auto& target : block.targets)
      if (target.second >= xlsx::kMaxColumns)
        return fail(format_template("{}，超出的列来自 {}", {refused.error(), table.parts[block.part].label}));
  return refused;
}

}  // namespace

Status check_merged_table(const MergeTable& table, MergeCheck what) {
  RESULT_TRY(check_table_width(table));
  LimitSink sink;
  RESULT_ASSIGN_OR_RETURN(uint32_t first_data_row, write_head_rows(sink, table));
  // A table taller than the grid is known from its row count: its data rows
  // are looked at now, so that it is refused, with the writer's first text,
  // before a row of it is written.
  const bool taller = uint64_t(first_data_row) + table.data_row_count() > uint64_t(xlsx::kMaxRows) + 1;
  if (what == MergeCheck::head_rows && !taller) return {};
  return check_data_rows(table, first_data_row);
}

Result<std::unique_ptr<xlsx::NewWorkbook>> make_merged_workbook(const MergeTable& table) {
  auto wb = std::make_unique<xlsx::NewWorkbook>();
  if (wb->sheet_count() == 0) return fail("无法创建输出工作表");
  xlsx::SheetWriter& sheet = wb->sheet(0);
  // The cells a row of each block may hold (its mapped columns and its
  // source label), each at least about 20 bytes of XML.
  uint64_t cells = 0;
  for (const auto& b : table.blocks) {
    const bool labelled = !b.columns.empty() && b.columns.front() == MergeTable::kSourceColumn;
    cells += uint64_t{b.rows.size()} * (b.targets.size() + (labelled ? 1 : 0));
  }
  sheet.expect_size(cells * 20);
  SheetSink sink(*wb, sheet);
  auto first_data_row = write_head_rows(sink, table);
  if (!first_data_row.ok()) return fail(workbook::xlsx_write_error_text(first_data_row.error()));
  if (auto s = write_data_rows(*wb, sheet, table, *first_data_row); !s.ok())
    return fail(workbook::xlsx_write_error_text(s.error()));
  return wb;
}

Result<std::string> build_merged_workbook(const MergeTable& table) {
  RESULT_ASSIGN_OR_RETURN(std::unique_ptr<xlsx::NewWorkbook> wb, make_merged_workbook(table));
  auto bytes = wb->to_bytes();
  if (!bytes.ok()) return fail(workbook::xlsx_write_error_text(bytes.error()));
  return std::move(bytes).value();
}

}  // namespace tabulane::merge
