#include "lookup/lookup_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <latch>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/free_memory.h"
#include "common/ordered_pipeline.h"
#include "common/parallel_tasks.h"
#include "common/trim.h"
#include "lookup/lookup_commands.h"
#include "lookup/lookup_report.h"
#include "platform/file_read.h"
#include "workbook/cell_read.h"
#include "workbook/error_texts.h"
#include "workbook/keyed_table.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/editor.h"
#include "xlsx/limits.h"
#include "xlsx/workbook.h"

namespace tabulane::lookup {

Result<LookupDict> read_lookup_dict(const LookupRequest& req) {
  std::vector<std::string_view> key_columns;
  for (const LookupKey& k : req.keys) key_columns.push_back(k.dict_col);
  RESULT_ASSIGN_OR_RETURN(workbook::KeyedTable table,
                          workbook::read_keyed_table(req.dict_path, req.dict_sheet, req.dict_header_row, key_columns));
  LookupDict out;
  out.headers = std::move(table.headers);
  out.rows = std::move(table.rows);
  out.left_out = table.left_out;
  out.index = build_dict_index(table.keys, out.rows.rows);
  return out;
}

StreamedLookup::StreamedLookup(std::shared_ptr<const xlsx::WorkbookParts> parts, const LookupRequest& req,
                               std::function<const LookupDict*()> dict, size_t shown_rows)
    : parts_(parts),
      reader_(parts),
      caps_(parts_),
      req_(req),
      dict_source_(std::move(dict)),
      header_row_(workbook::header_row_number(req.main_header_row)),
      new_columns_(new_column_names(req.fields)),
      rule_(header_row_, workbook::kTableEndingEmptyRows),
      shown_rows_(shown_rows) {}

Result<bool> StreamedLookup::give_up() {
  given_up_ = true;
  return false;
}

bool StreamedLookup::take_last_col(uint32_t col) {
  last_col_ = col;
  first_new_ = std::max<uint32_t>(last_col_, 1) + 1;
  return !new_columns_.empty() && uint64_t(first_new_) + new_columns_.size() - 1 <= xlsx::kMaxColumns;
}

std::optional<xlsx::CellRange> StreamedLookup::dimension_ahead(const xlsx::CellRange& stored) {
  dimension_seen_ = true;
  if (!take_last_col(stored.c2)) {
    given_up_ = true;
    return std::nullopt;
  }
  const uint64_t last_new = uint64_t(first_new_) + new_columns_.size() - 1;
  // As the editor grows it for the same texts known ahead: the header row
  // is the first row written, and every other written row lies inside.
  return xlsx::CellRange{std::min(stored.c1, first_new_), std::min(stored.r1, header_row_),
                         std::max(stored.c2, uint32_t(last_new)), std::max(stored.r2, header_row_)};
}

Result<bool> StreamedLookup::decide_row(uint32_t row, std::string_view row_xml,
                                        std::map<uint32_t, std::string>& texts) {
  if (given_up_) {
    scanned_.ok = false;
    return give_up();
  }
  scan_row(row, row_xml, scanned_);
  return decide_scanned(row, row_xml, scanned_, texts);
}

void StreamedLookup::scan_row(uint32_t row, std::string_view row_xml, ScannedRow& out) {
  out.spans_ok = false;
  out.ok = workbook::scan_row_cells(row_xml, row, out.cells) && out.cells.cells.size() <= kMaxStreamedRowCells &&
           caps_.add_row(row, row_xml, out.cells);
  if (!out.ok) return;
  out.spans_ok = workbook::patch_spans(row_xml, out.cells, out.spans);
  if (!out.cells.cells.empty()) max_col_ = std::max(max_col_, out.cells.cells.back().col);
  out.max_col = max_col_;
}

Result<bool> StreamedLookup::decide_scanned(uint32_t row, std::string_view row_xml, const ScannedRow& scanned,
                                            std::map<uint32_t, std::string>& texts) {
  if (given_up_ || !scanned.ok) return give_up();
  if (row < header_row_) return read_whole(row, row_xml) ? true : give_up();
  // A header row without a row element would be made by the editor; the
  // pass only writes into rows the part holds.
  if (!header_seen_) {
    if (row != header_row_ || !read_whole(row, row_xml) || !header(reader_.row_sheet(), scanned.max_col, texts))
      return give_up();
    return true;
  }
  if (!data_row(row, row_xml, scanned.cells, texts)) return give_up();
  return true;
}

bool StreamedLookup::read_whole(uint32_t row, std::string_view row_xml) {
  auto read = reader_.read_row(row_xml, row);
  return read.ok() && *read;
}

bool StreamedLookup::read_keys(uint32_t row, std::string_view row_xml, const workbook::RowCells& cells) {
  if (cells.empty) return read_whole(row, row_xml);
  workbook::row_with_cells(
      row_xml, cells, [&](uint32_t col) { return col > widest_ || key_column_[col]; }, reduced_);
  return read_whole(row, reduced_);
}

bool StreamedLookup::header(const xlsx::Worksheet& cells, uint32_t max_col, std::map<uint32_t, std::string>& texts) {
  header_seen_ = true;
  // A part without a dimension has none to grow; the header row's last
  // column is taken for the sheet's.
  if (!dimension_seen_ && !take_last_col(max_col)) return false;
  const workbook::RowInSheet sheet(cells, last_col_, header_row_);
  headers_ = workbook::read_header_names(sheet, header_row_);
  if (headers_.names.empty() || req_.keys.size() > headers_.names.size()) return false;
  dict_ = dict_source_();
  if (!dict_) return false;
  auto columns = resolve_lookup_columns(req_, headers_.names, dict_->headers.names);
  if (!columns.ok()) return false;
  columns_ = std::move(columns).value();
  widest_ = *std::max_element(headers_.cols.begin(), headers_.cols.end());
  width_ = std::max(widest_, last_col_);
  key_column_.assign(size_t(widest_) + 1, false);
  key_texts_.assign(size_t(widest_) + 1, std::string());
  for (size_t p : columns_.main_keys) key_column_[headers_.cols[p]] = true;
  key_row_.assign(headers_.names.size(), std::string());
  for (const auto& [col, text] : sheet.written_texts(header_row_, width_))
    if (col > widest_) outside_.insert(col);
  for (size_t f = 0; f < new_columns_.size(); ++f) {
    const xlsx::CellRef at{first_new_ + uint32_t(f), header_row_};
    if (!xlsx::check_cell_text(at, new_columns_[f]).ok()) return false;
    texts.emplace(at.col, new_columns_[f]);
  }
  return true;
}

bool StreamedLookup::has_text(uint32_t row, const xlsx::Worksheet& cells) const {
  bool any = false;
  cells.for_each_cell_in_row(row, [&](const xlsx::CellView& c) {
    if (!any && c.col <= width_ && !workbook::trimmed_written_text(cells, c).empty()) any = true;
  });
  return any;
}

// The table rule as workbook::read_data_rows_numbered applies it, row by
// row: rows without an element and rows empty in the header columns are
// empty rows; the rows below the end that hold a value are counted, not read.
bool StreamedLookup::data_row(uint32_t row, std::string_view row_xml, const workbook::RowCells& row_cells,
                              std::map<uint32_t, std::string>& texts) {
  if (rule_.ended() || !rule_.reach(row)) {
    if (!read_whole(row, row_xml)) return false;
    if (has_text(row, reader_.row_sheet())) ++rows_after_gap_;
    return true;
  }
  // The key columns' cells and those right of the table are read first:
  // a key that is not empty makes the row a data row. A row whose keys are
  // all empty is read whole to see whether it is empty.
  if (!plain_keys(row_xml, row_cells)) {
    if (!read_keys(row, row_xml, row_cells)) return false;
    bool any = row_texts(row, reader_.row_sheet());
    if (!any) {
      if (!read_whole(row, row_xml)) return false;
      any = row_texts(row, reader_.row_sheet());
    }
    if (!any) {
      rule_.empty_row();
      return true;
    }
    for (size_t p : columns_.main_keys) key_row_[p] = key_texts_[headers_.cols[p]];
    for (size_t p : columns_.main_keys) key_texts_[headers_.cols[p]].clear();
  }
  rule_.data_row();
  const DictEntry* hit = match_key(dict_->index, workbook::join_row_key(columns_.main_keys, key_row_), conflicts_);
  matched_.push_back(hit != nullptr);
  if (shown_.size() < shown_rows_) {
    // A shown row: every header column's text, read whole.
    if (!read_whole(row, row_xml)) return false;
    by_col_.assign(size_t(widest_) + 1, std::string());
    const xlsx::Worksheet& cells = reader_.row_sheet();
    cells.for_each_cell_in_row(row, [&](const xlsx::CellView& c) {
      if (c.col <= widest_) by_col_[c.col] = workbook::trimmed_written_text(cells, c);
    });
    std::vector<std::string> texts_of_row;
    for (uint32_t c : headers_.cols) texts_of_row.push_back(std::move(by_col_[c]));
    shown_.push_back(std::move(texts_of_row));
    std::vector<std::string> fresh(columns_.fields.size());
    if (hit)
      for (size_t f = 0; f < columns_.fields.size(); ++f)
        if (columns_.fields[f] < dict_->rows.rows[hit->first].size())
          fresh[f] = dict_->rows.rows[hit->first][columns_.fields[f]];
    shown_new_.push_back(std::move(fresh));
  }
  if (!hit) return true;
  const std::vector<std::string>& source = dict_->rows.rows[hit->first];
  for (size_t f = 0; f < columns_.fields.size(); ++f) {
    if (columns_.fields[f] >= source.size() || source[columns_.fields[f]].empty()) continue;
    const xlsx::CellRef at{first_new_ + uint32_t(f), row};
    const std::string& text = source[columns_.fields[f]];
    if (!xlsx::check_cell_text(at, text).ok()) return false;
    texts.emplace(at.col, text);
  }
  return true;
}

// What read_keys and row_texts take from a row whose cells all lie within
// the table and whose key cells are texts (or hold no value) of the forms
// seen where they stand, taken without reading the row; false (the row is
// read) for any other row, or where every key is empty.
bool StreamedLookup::plain_keys(std::string_view row_xml, const workbook::RowCells& cells) {
  if (cells.cells.empty() || cells.cells.back().col > widest_) return false;
  bool any = false;
  for (size_t p : columns_.main_keys) {
    const uint32_t col = headers_.cols[p];
    const auto at = std::lower_bound(cells.cells.begin(), cells.cells.end(), col,
                                     [](const workbook::RowCell& c, uint32_t k) { return c.col < k; });
    std::string& key = key_row_[p];
    key.clear();
    if (at == cells.cells.end() || at->col != col) continue;
    workbook::PlainCell plain;
    if (!workbook::plain_cell(row_xml, *at, parts_->shared_strings, key_buffer_, plain) ||
        (!plain.is_text && !at->content.empty()))
      return false;  // a number's text is as its format writes it
    key.assign(trim_view(plain.text));
    any = any || !key.empty();
  }
  return any;
}

// The row's texts of the key columns taken, the columns right of the table
// that hold a value noted; whether a header column's text is not empty.
bool StreamedLookup::row_texts(uint32_t row, const xlsx::Worksheet& cells) {
  bool any = false;
  cells.for_each_cell_in_row(row, [&](const xlsx::CellView& c) {
    if (c.col > width_) return;
    if (c.col <= widest_) {
      if (key_column_[c.col]) {
        std::string& text = key_texts_[c.col];
        text = workbook::trimmed_written_text(cells, c);
        any = any || !text.empty();
      } else if (!any) {
        any = !workbook::trimmed_written_text(cells, c).empty();
      }
    } else if (!outside_.contains(c.col) && !workbook::trimmed_written_text(cells, c).empty()) {
      outside_.insert(c.col);
    }
  });
  return any;
}

Result<size_t> StreamedLookup::after_cells(const char* data, size_t len, bool eof) {
  return reader_.read_after_cells(data, len, eof);
}

bool StreamedLookup::held() const {
  return !given_up_ && header_seen_ && !matched_.empty() && max_col_ == last_col_ &&
         reader_.merged_ranges().empty();
}

LookupOutcome StreamedLookup::outcome() const {
  LookupOutcome out;
  out.headers = headers_.names;
  out.matched = matched_;
  out.main_rows = shown_;
  out.new_cells = shown_new_;
  out.new_columns = new_columns_;
  out.conflict_keys = conflicts_.keys;
  out.conflict_count = conflicts_.count;
  out.main_max_col = last_col_;
  out.main_left_out = {rows_after_gap_, uint32_t(outside_.size()), workbook::header_stop(headers_)};
  if (dict_) out.dict_left_out = dict_->left_out;
  return out;
}

namespace {

// The dictionary read on its own thread from the start of a pass; get()
// waits for it (nullptr when it could not be read, or once released).
class DictRead {
 public:
  explicit DictRead(const LookupRequest& req) { reading_.emplace([&req] { return read_lookup_dict(req); }); }
  const LookupDict* get() {
    if (!reading_) return nullptr;
    Result<LookupDict>& dict = reading_->get();
    return dict.ok() ? &dict.value() : nullptr;
  }
  // Frees the dictionary, for a pass done with it whose output is yet to be
  // put together: its rows need not lie beside the archive's bytes.
  void release() { reading_.reset(); }

 private:
  std::optional<common::TaskBeside<Result<LookupDict>>> reading_;
};

// The main workbook opened for a streamed pass (its shared parts read, no
// sheet parsed) with the main sheet, or nothing where the whole way must
// answer: a sheet that is not a large worksheet part (a small one the
// editor patches through its tree, whose output the pass does not make; a
// part larger than the sheet reader takes is refused by the whole way).
struct MainSheet {
  xlsx::Workbook book;
  xlsx::SheetInfo info;
};

std::optional<MainSheet> open_streamed_main(const LookupRequest& req) {
  const std::string main_path = trim_text(req.main_path), sheet_name = trim_text(req.main_sheet);
  if (main_path.empty() || sheet_name.empty() || req.keys.empty() || req.fields.empty() ||
      !platform::path_exists(main_path))
    return std::nullopt;
  auto book = workbook::open_workbook_lazy(main_path);
  if (!book.ok()) return std::nullopt;
  const auto index = book->sheet_index(sheet_name);
  if (!index) return std::nullopt;
  const xlsx::SheetInfo info = book->sheets()[*index];
  const xlsx::PackageEntry* entry = book->package().find(info.part);
  if (info.kind != xlsx::SheetKind::worksheet || entry == nullptr || entry->size < xlsx::kStreamedPatchBytes ||
      entry->size > xlsx::kMaxSheetXmlBytes)
    return std::nullopt;
  return MainSheet{std::move(book).value(), info};
}

// The pass's decisions made on threads of their own, ahead of the patcher:
// a scanner reads the part's rows from the bytes as they inflate and takes
// each apart, a decider decides the rows so taken, and the patcher writes
// the rows decided before. The patcher is answered what the pass answered
// for the row that begins where the patcher's does, of the same length (so
// the same bytes); where the two readings part (a row, the dimension, the
// end of the cell table), the part is given up and the whole way answers.
class DecidingAhead final : public xlsx::RowDecider, public xlsx::ReadingAhead {
 public:
  explicit DecidingAhead(StreamedLookup& pass)
      : pass_(pass),
        rows_(pass.reader(), [this](const xlsx::CellRange& d) { on_dimension(d); },
              [this](uint32_t row, std::string_view xml) { return on_row(row, xml); }) {
    rows_.rows_only();
    // Last: the scanner and the decider start once the rest is built.
    ring_.emplace(kRing, kBatch, [this](Ring::Out& out) { return scan(out); },
                  std::vector<Ring::Step>{[this](AheadRow& d) { return decide(d); }});
  }
  ~DecidingAhead() { stop(); }

  xlsx::ReadingAhead* reading_ahead() override { return this; }

  // On the thread that inflates, which must not be held up by the scanner
  // (the patcher may give the part up while the scanner waits for room) nor
  // thrown out of.
  void bytes(std::string_view bytes, bool eof) noexcept override {
    if (!input_.open()) return;  // the bytes after the cell table, or a part given up
    try {
      Piece piece;
      if (!bytes.empty()) {
        piece.mem = memory_.take(kRoom + bytes.size());
        std::memcpy(piece.mem.get() + kRoom, bytes.data(), bytes.size());
        piece.len = bytes.size();
        input_.push(std::move(piece), eof);
      } else if (eof) {
        input_.close();
      }
    } catch (...) {
      lost_ = true;  // the bytes after a lost piece would be read out of place: none are read
      input_.close();
    }
  }

  void item_at(uint64_t offset) override { row_at_ = offset; }

  Result<bool> decide_row(uint32_t row, std::string_view row_xml, std::map<uint32_t, std::string>& texts) override {
    current_ = nullptr;
    ring_->give_back();  // every row before this one is patched: its slot is free
    auto taken = ring_->take();
    if (!taken.ok() || !*taken) return parted();  // not read, or not taken by the pass
    AheadRow& d = **taken;
    if (d.row != row || d.at != row_at_ || d.xml.size() != row_xml.size()) return parted();
    // Taken over one by one, not as the decider's map: its nodes are freed
    // where they were made.
    for (auto& [col, text] : d.texts) texts.emplace_hint(texts.end(), col, std::move(text));
    current_ = &d;
    return true;
  }

  const std::vector<xlsx::RowCellSpan>* row_cells() const override {
    return current_ && current_->scanned.spans_ok ? &current_->scanned.spans : nullptr;
  }

  std::optional<xlsx::CellRange> dimension_ahead(const xlsx::CellRange& stored) override {
    asked_ = stored;
    head_read_.wait();
    if (!dimension_ || dimension_->c1 != stored.c1 || dimension_->r1 != stored.r1 || dimension_->c2 != stored.c2 ||
        dimension_->r2 != stored.r2) {
      parted_ = true;
      return std::nullopt;
    }
    return grown_;
  }

  Result<size_t> after_cells(const char* data, size_t len, bool eof) override {
    stop();  // every row is decided: the pass is the patcher's again
    return pass_.after_cells(data, len, eof);
  }

  // Ends the threads; then whether they read the part as the patcher did.
  bool agreed() {
    stop();
    const bool same_dimension = asked_.has_value() == dimension_.has_value() && dimensions_ <= 1;
    return !parted_ && !lost_ && ring_->all_taken() && same_dimension;
  }

 private:
  struct AheadRow {
    uint32_t row = 0;
    uint64_t at = 0;       // where the row begins in the part
    std::string_view xml;  // the row's text, in the piece it was read from or in `own`
    std::shared_ptr<char[]> piece;
    std::string own;
    ScannedRow scanned;
    std::map<uint32_t, std::string> texts;  // the pass's decision
  };
  using Ring = common::RingStages<AheadRow>;
  // Rows read and not yet patched, at most; rows handed on at a time (few
  // enough that the next one starts soon, enough that handing on costs little).
  static constexpr size_t kRing = 4096;
  static constexpr size_t kBatch = 256;
  // Room kept ahead of each piece of input for the unread end of the one before.
  static constexpr size_t kRoom = size_t{64} << 10;

  struct Piece {
    std::shared_ptr<char[]> mem;  // kRoom bytes of room, then the bytes; kept by the rows read from it
    size_t len = 0;
  };

  Result<bool> parted() {
    parted_ = true;
    return false;
  }

  // Memory for the pieces, given back as the last row read from one is
  // patched and taken again for the next: the same few blocks serve the
  // whole part, not a fresh one (whose pages the system must clear) each.
  class PieceMemory {
   public:
    ~PieceMemory() {
      for (char* m : free_) delete[] m;
    }
    std::shared_ptr<char[]> take(size_t bytes) {
      if (bytes > kPieceBytes) return std::shared_ptr<char[]>(new char[bytes]);
      char* m = nullptr;
      {
        std::lock_guard lock(mu_);
        if (!free_.empty()) {
          m = free_.back();
          free_.pop_back();
        }
      }
      if (!m) m = new char[kPieceBytes];
      return std::shared_ptr<char[]>(m, [this](char* back) {
        std::lock_guard lock(mu_);
        free_.push_back(back);
      });
    }

   private:
    static constexpr size_t kPieceBytes = kRoom + (size_t{1} << 20);  // a chunk as the package inflates it
    std::mutex mu_;
    std::vector<char*> free_;
  };

  void stop() {
    input_.cancel();
    if (ring_) ring_->stop();
  }

  // The scanner's.

  void on_dimension(const xlsx::CellRange& stored) {
    if (++dimensions_ > 1) return;
    dimension_ = stored;
    grown_ = pass_.dimension_ahead(stored);
  }

  void publish_head() {
    if (head_published_) return;
    head_published_ = true;
    head_read_.count_down();
  }

  bool on_row(uint32_t row, std::string_view xml) {
    publish_head();
    AheadRow* d = out_->slot();
    if (!d) return false;  // the patcher has stopped, or the decider
    d->row = row;
    d->at = base_at_ + uint64_t(xml.data() - base_);
    if (base_piece_) {
      d->piece = *base_piece_;
      d->xml = xml;
    } else {  // a row longer than the room, gathered apart
      d->piece.reset();
      d->own.assign(xml);
      d->xml = d->own;
    }
    pass_.scan_row(row, d->xml, d->scanned);
    const bool ok = d->scanned.ok;
    out_->put();
    if (!ok) out_->flush();
    return ok;  // a row the pass cannot take ends the reading
  }

  // Fails where the rows were not read to the end of the cell table.
  Status scan(Ring::Out& out) {
    out_ = &out;
    bool rows_ended = false;
    Piece now;           // the piece being read, with the unread end of the one before ahead of it
    std::string joined;  // the same where that end is larger than the room
    const char* left = nullptr;
    size_t left_len = 0;
    uint64_t left_at = 0;  // where the unread bytes begin in the part
    try {
      for (bool ended = false; !ended;) {
        std::deque<Piece> got;
        bool eof = false;
        // Stopped: the bytes handed over before are still read, as the
        // patcher may have seen the end of the cell table in them.
        if (!input_.take(got, eof)) break;
        for (size_t k = 0; !ended && (k < got.size() || (k == 0 && got.empty())); ++k) {
          const bool last = eof && k + 1 >= got.size();
          Piece* piece = got.empty() ? nullptr : &got[k];
          const char* data;
          size_t len;
          if (piece && left_len <= kRoom) {
            char* at = piece->mem.get() + kRoom - left_len;
            if (left_len) std::memmove(at, left, left_len);
            data = at;
            len = left_len + piece->len;
          } else {
            if (left != joined.data()) joined.assign(left ? left : "", left_len);
            if (piece) joined.append(piece->mem.get() + kRoom, piece->len);
            data = joined.data();
            len = joined.size();
          }
          base_ = data;
          base_at_ = left_at;
          base_piece_ = data == joined.data() ? nullptr : &piece->mem;
          auto used = rows_.consume(data, len, last);
          if (rows_.head_done()) publish_head();  // a head longer than a piece is read on with the next
          if (!used.ok() || rows_.rows_done()) {
            rows_ended = used.ok();
            ended = true;
            break;
          }
          const size_t u = std::min(*used, len);
          left_at += u;
          left_len = len - u;
          if (data == joined.data()) {
            joined.erase(0, u);
            left = joined.data();
          } else {
            left = data + u;
            now = std::move(*piece);  // keeps the unread end alive
          }
          ended = last;
        }
        out.flush();
      }
    } catch (...) {
      // Memory or a thread's failure: the rows not handed on are never decided.
      rows_ended = false;
    }
    publish_head();  // ended: whatever the head gave is all it gives
    input_.leave();
    return rows_ended ? Status{} : common::fail("rows not read to their end");
  }

  // The decider's: fails on a row the pass does not take.
  Status decide(AheadRow& d) {
    bool ok = false;
    try {
      d.texts.clear();
      auto decided = pass_.decide_scanned(d.row, d.xml, d.scanned, d.texts);
      ok = decided.ok() && *decided;
    } catch (...) {
      // a failure like any other
    }
    return ok ? Status{} : common::fail("row not taken");
  }

  StreamedLookup& pass_;
  workbook::PartRows rows_;
  PieceMemory memory_;               // ahead of every holder of a piece: outlives them
  common::Mailbox<Piece> input_;     // the bytes inflated, for the scanner
  std::atomic<bool> lost_{false};    // a piece could not be handed over
  std::latch head_read_{1};          // the scanner has read what lies ahead of the rows
  // the scanner's own
  Ring::Out* out_ = nullptr;
  const char* base_ = nullptr;  // the bytes being read, and where they begin in the part
  uint64_t base_at_ = 0;
  const std::shared_ptr<char[]>* base_piece_ = nullptr;  // the piece they lie in (none: gathered apart)
  bool head_published_ = false;
  unsigned dimensions_ = 0;
  std::optional<xlsx::CellRange> dimension_, grown_;  // read once the head is read
  // the patcher's own
  uint64_t row_at_ = 0;
  const AheadRow* current_ = nullptr;
  std::optional<xlsx::CellRange> asked_;
  bool parted_ = false;
  std::optional<Ring> ring_;  // row n in slot n % kRing; last, so that its threads end first
};

}  // namespace

std::optional<LookupApplyResult> lookup_apply_streamed(const LookupRequest& req) {
  DictRead dict(req);
  std::optional<MainSheet> main = open_streamed_main(req);
  if (!main) return std::nullopt;
  const xlsx::SheetInfo& info = main->info;
  auto opened = xlsx::WorkbookEditor::open_path(trim_text(req.main_path));
  if (!opened.ok()) return std::nullopt;
  xlsx::WorkbookEditor editor = std::move(opened).value();
  auto sheet = editor.sheet(info.name);
  if (!sheet.ok() || (*sheet)->part() != info.part) return std::nullopt;

  StreamedLookup pass(main->book.shared_parts(), req, [&] { return dict.get(); });
  std::optional<DecidingAhead> ahead;
  try {
    ahead.emplace(pass);
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had: the whole way answers
  }
  auto decided = xlsx::patch_sheet_deciding(editor.source(), info.part, *ahead);
  if (!ahead->agreed()) return std::nullopt;
  if (!decided.ok() || !*decided || !pass.held() || (*decided)->cells_set == 0) return std::nullopt;
  (*sheet)->set_patched(std::move((*decided)->patched));
  // The pass's figures are taken, and the dictionary and the deciding's
  // rooms let go, before the archive is made, the largest thing the run
  // holds.
  LookupOutcome outcome = pass.outcome();
  ahead.reset();
  dict.release();
  common::return_free_memory();
  auto bytes = editor.to_byte_vector();
  if (!bytes.ok()) return std::nullopt;

  return apply_result_of(outcome, std::move(bytes).value());
}

std::optional<LookupPreviewResult> lookup_preview_streamed(const LookupRequest& req) {
  DictRead dict(req);
  std::optional<MainSheet> main = open_streamed_main(req);
  if (!main) return std::nullopt;
  StreamedLookup pass(main->book.shared_parts(), req, [&] { return dict.get(); }, kPreviewRows);
  std::map<uint32_t, std::string> texts;  // the new cells, not written anywhere
  workbook::PartRows rows(
      pass.reader(), [&](const xlsx::CellRange& d) { (void)pass.dimension_ahead(d); },
      [&](uint32_t row, std::string_view xml) {
        texts.clear();
        auto decided = pass.decide_row(row, xml, texts);
        return decided.ok() && *decided;
      });
  const Status streamed = main->book.package().consume(
      main->info.part, xlsx::kMaxSheetXmlBytes, xlsx::kMaxSheetItemBytes,
      [&](const char* data, size_t len, bool eof) { return rows.consume(data, len, eof); });
  if (!streamed.ok() || !pass.held()) return std::nullopt;
  return preview_of(pass.outcome());
}

}  // namespace tabulane::lookup
