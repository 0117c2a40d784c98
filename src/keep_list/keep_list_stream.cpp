#include "keep_list/keep_list_stream.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "common/ordered_pipeline.h"
#include "common/parallel_tasks.h"
#include "common/trim.h"
#include "keep_list/keep_list_report.h"
#include "platform/file_read.h"
#include "workbook/cell_read.h"
#include "workbook/keyed_table.h"
#include "workbook/open_workbook.h"
#include "workbook/row_cells.h"
#include "workbook/sheet_lookup.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook.h"

namespace tabulane::keep_list {

namespace {

// Big tables from this size of sheet part on are streamed; a smaller one
// costs little either way.
constexpr uint64_t kStreamedSheetBytes = uint64_t{1} << 20;

// Kept rows handed to the writing thread at a time, and how many such
// batches may wait: the reading runs ahead of the writing by at most that.
constexpr size_t kBatchRows = 1024;
constexpr size_t kMaxWaitingBatches = 8;

struct KeptBatch {
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> hits;
  size_t texts = 0;  // with the first batch: about how many texts all the kept rows bring
};

// The output workbook written on its own thread from the kept rows as the
// pass hands them over.
class BackgroundWriter {
 public:
  BackgroundWriter(const std::vector<std::string>& headers, const std::string& mode, std::string sheet_name)
      : writer_(headers, mode),
        sheet_name_(std::move(sheet_name)),
        consumer_(kMaxWaitingBatches, [this](KeptBatch& batch) -> Status {
          if (batch.texts > 0) writer_.reserve_texts(batch.texts);
          for (size_t i = 0; i < batch.rows.size(); ++i) RESULT_TRY(writer_.add_row(batch.rows[i], batch.hits[i]));
          return {};
        }) {}

  // Hands a batch over, waiting while too many are waiting; false once the
  // writing failed.
  bool push(KeptBatch batch) { return consumer_.push(std::move(batch)); }

  // No more rows: the bytes, or the writer's failure.
  Result<std::vector<uint8_t>> finish() {
    (void)consumer_.finish();  // a failure stays the writer's, which gives it below
    return writer_.finish(sheet_name_);
  }

 private:
  KeepListWriter writer_;
  const std::string sheet_name_;
  common::BackgroundConsumer<KeptBatch> consumer_;  // last: its thread starts once the rest is built
};

// The pass over the big table's rows, in row order.
class StreamedKeepList {
 public:
  StreamedKeepList(std::shared_ptr<const xlsx::WorkbookParts> parts, const KeepListRequest& req,
                   std::function<KeepListKeys*()> list, uint64_t part_bytes)
      : reader_(std::move(parts)),
        part_bytes_(part_bytes),
        req_(req),
        list_source_(std::move(list)),
        header_row_(workbook::header_row_number(req.source_header_row)),
        mode_(parse_keep_list_mode(req.mode)),
        rule_(header_row_, workbook::kTableEndingEmptyRows) {}

  xlsx::RowReader& reader() { return reader_; }

  void dimension(const xlsx::CellRange& stored) {
    dimension_seen_ = true;
    last_col_ = stored.c2;
  }

  bool row(uint32_t row, std::string_view row_xml) {
    row_bytes_ += row_xml.size();
    // Every row is read whole, so the reader applies the whole sheet's
    // caps and knows its last column: the kept rows are most of a big
    // table, and reading a dropped row's key cells apart costs about what
    // reading it whole does.
    if (given_up_ || !read_whole(row, row_xml)) return give_up();
    if (row < header_row_) return true;
    if (!header_seen_) return (row == header_row_ && header()) || give_up();
    return data_row(row) || give_up();
  }

  // After the part has streamed: whether the pass gave keep_list_apply's
  // result, and then its bytes.
  std::optional<KeepListApplyResult> finish() {
    const bool held = !given_up_ && header_seen_ && reader_.max_col() == last_col_ && reader_.merged_ranges().empty() &&
                      !hits_.empty() && writer_;
    if (!held) return std::nullopt;
    flush();
    auto bytes = writer_->finish();
    writer_.reset();
    if (!bytes.ok() || given_up_) return std::nullopt;
    KeepListOutcome o;
    o.hits = std::move(hits_);
    o.mode = mode_;
    o.source_rows = source_rows_;
    o.list_keys = list_->keys.size();
    o.matched_rows = matched_;
    o.unmatched_rows = unmatched_;
    o.list_unused = list_->keys.size() - used_;
    o.source_left_out = {rows_after_gap_, uint32_t(outside_.size()), workbook::header_stop(headers_)};
    o.list_left_out = list_->left_out;
    return KeepListApplyResult{apply_message(o), std::move(bytes).value(), o.source_rows, o.matched_rows,
                               o.kept_rows(), o.list_unused};
  }

 private:
  bool give_up() {
    given_up_ = true;
    return false;
  }

  bool read_whole(uint32_t row, std::string_view row_xml) {
    auto read = reader_.read_row(row_xml, row);
    return read.ok() && *read;
  }

  bool header() {
    header_seen_ = true;
    // A part without a dimension: the header row's last column is taken
    // for the sheet's.
    if (!dimension_seen_) last_col_ = reader_.max_col();
    const xlsx::Worksheet& cells = reader_.row_sheet();
    const workbook::RowInSheet sheet(cells, last_col_, header_row_);
    headers_ = workbook::read_header_names(sheet, header_row_);
    if (headers_.names.empty() || req_.keys.size() > headers_.names.size()) return false;
    list_ = list_source_();
    if (!list_) return false;
    for (const KeepListKey& k : req_.keys) {
      auto s = workbook::find_header_index(headers_.names, trim_view(k.source_col));
      if (!s) return false;
      keys_.push_back(*s);
    }
    widest_ = *std::max_element(headers_.cols.begin(), headers_.cols.end());
    width_ = std::max(widest_, last_col_);
    key_column_.assign(size_t(widest_) + 1, false);
    for (size_t p : keys_) key_column_[headers_.cols[p]] = true;
    texts_.assign(size_t(widest_) + 1, std::string());
    key_row_.assign(headers_.names.size(), std::string());
    for (const auto& [col, text] : sheet.written_texts(header_row_, width_))
      if (col > widest_) outside_.insert(col);
    std::vector<std::string> out_headers = headers_.names;
    if (mode_ == "mark") out_headers.push_back(unique_mark_column_name(headers_.names));
    writer_.emplace(std::move(out_headers), mode_, trim_text(req_.source_sheet));
    return true;
  }

  bool has_text(uint32_t row) const {
    const xlsx::Worksheet& cells = reader_.row_sheet();
    bool any = false;
    cells.for_each_cell_in_row(row, [&](const xlsx::CellView& c) {
      if (!any && c.col <= width_ && !workbook::trimmed_written_text(cells, c).empty()) any = true;
    });
    return any;
  }

  // The texts of the header columns read (all of them when `all`, else the
  // key columns'), the columns right of the table that hold a value noted;
  // whether a header column's text is not empty.
  bool row_texts(uint32_t row, bool all) {
    const xlsx::Worksheet& cells = reader_.row_sheet();
    bool any = false;
    cells.for_each_cell_in_row(row, [&](const xlsx::CellView& c) {
      if (c.col > width_) return;
      if (c.col <= widest_) {
        if (all || key_column_[c.col]) {
          std::string& text = texts_[c.col];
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

  void clear_texts(uint32_t row) {
    reader_.row_sheet().for_each_cell_in_row(row, [&](const xlsx::CellView& c) {
      if (c.col <= widest_) texts_[c.col].clear();
    });
  }

  // The table rule as workbook::read_data_rows_numbered applies it, row by
  // row (see lookup_stream.cpp), and the row's key looked up.
  bool data_row(uint32_t row) {
    if (rule_.ended() || !rule_.reach(row)) {
      if (has_text(row)) ++rows_after_gap_;
      return true;
    }
    // The key columns' texts first: a dropped row's others are never made.
    if (!row_texts(row, false)) {
      clear_texts(row);
      rule_.empty_row();
      return true;
    }
    rule_.data_row();
    ++source_rows_;
    for (size_t p : keys_) key_row_[p] = texts_[headers_.cols[p]];
    const std::string key = workbook::join_row_key(keys_, key_row_);
    bool* found = trim_view(key).empty() ? nullptr : list_->keys.find(key);
    const bool hit = found != nullptr;
    if (hit) {
      ++matched_;
      if (!*found) {
        *found = true;
        ++used_;
      }
    } else {
      ++unmatched_;
    }
    const bool all_kept = mode_ == "mark";
    const bool kept = mode_ == "keep" ? hit : mode_ == "drop" ? !hit : true;
    if (!kept) {
      clear_texts(row);
      return true;
    }
    row_texts(row, true);
    std::vector<std::string> out;
    out.reserve(headers_.cols.size() + 1);
    for (uint32_t c : headers_.cols) {
      kept_texts_ += !texts_[c].empty();
      out.push_back(std::move(texts_[c]));
    }
    clear_texts(row);
    if (all_kept) out.push_back(hit ? kMarkText : "");
    batch_.rows.push_back(std::move(out));
    batch_.hits.push_back(mode_ == "keep" ? true : mode_ == "drop" ? false : hit);
    hits_.push_back(batch_.hits.back());
    if (batch_.rows.size() >= kBatchRows) return flush();
    return true;
  }

  bool flush() {
    if (batch_.rows.empty()) return true;
    if (!estimated_) {
      // The kept texts so far, scaled by how much of the part is still to
      // come: the rows ahead are taken to be like those read.
      estimated_ = true;
      const double ahead = row_bytes_ == 0 ? 1.0 : std::max(1.0, double(part_bytes_) / double(row_bytes_));
      batch_.texts = size_t(std::min(double(kept_texts_) * ahead, double(UINT32_MAX)));
    }
    const bool ok = writer_->push(std::move(batch_));
    batch_ = KeptBatch();
    return ok;
  }

  xlsx::RowReader reader_;
  const uint64_t part_bytes_;  // the sheet part's, unpacked, as its entry tells
  const KeepListRequest& req_;
  std::function<KeepListKeys*()> list_source_;
  KeepListKeys* list_ = nullptr;
  const uint32_t header_row_;
  const std::string mode_;
  workbook::TableRule rule_;  // the data rows' end
  bool given_up_ = false, dimension_seen_ = false, header_seen_ = false;
  uint32_t last_col_ = 0;
  workbook::HeaderNames headers_;
  std::vector<size_t> keys_;
  uint32_t widest_ = 0, width_ = 0;
  std::vector<bool> key_column_;      // by column: whether a key reads it
  std::vector<std::string> texts_;    // by column: the row's texts read
  std::vector<std::string> key_row_;  // per header position: the key columns' texts
  uint64_t rows_after_gap_ = 0;
  std::unordered_set<uint32_t> outside_;
  uint64_t source_rows_ = 0, matched_ = 0, unmatched_ = 0;
  uint64_t used_ = 0;  // list keys some row has
  std::vector<bool> hits_;
  // The bytes of the rows' XML read and the texts of the rows kept, until
  // the first batch tells the writer how many texts to expect.
  uint64_t row_bytes_ = 0, kept_texts_ = 0;
  bool estimated_ = false;
  KeptBatch batch_;
  std::optional<BackgroundWriter> writer_;
};

}  // namespace

Result<KeepListKeys> read_keep_list_keys(const KeepListRequest& req) {
  std::vector<std::string_view> key_columns;
  for (const KeepListKey& k : req.keys) key_columns.push_back(k.list_col);
  RESULT_ASSIGN_OR_RETURN(workbook::KeyedTable table,
                          workbook::read_keyed_table(req.list_path, req.list_sheet, req.list_header_row, key_columns));
  KeepListKeys out;
  out.headers = std::move(table.headers);
  out.left_out = table.left_out;
  out.keys.reserve(table.rows.rows.size());
  for (const auto& row : table.rows.rows) {
    std::string key = workbook::join_row_key(table.keys, row);
    if (!trim_view(key).empty()) out.keys.entry(std::move(key), false);
  }
  return out;
}

std::optional<KeepListApplyResult> keep_list_apply_streamed(const KeepListRequest& req) {
  const std::string source_path = trim_text(req.source_path), sheet_name = trim_text(req.source_sheet);
  if (source_path.empty() || sheet_name.empty() || req.keys.empty() || !platform::path_exists(source_path))
    return std::nullopt;
  // The list is read while the big table opens and streams.
  common::TaskBeside<Result<KeepListKeys>> list_read([&req] { return read_keep_list_keys(req); });
  auto list_source = [&]() -> KeepListKeys* {
    Result<KeepListKeys>& list = list_read.get();
    return list.ok() ? &list.value() : nullptr;
  };

  auto book = workbook::open_workbook_lazy(source_path);
  if (!book.ok()) return std::nullopt;
  const auto index = book->sheet_index(sheet_name);
  if (!index) return std::nullopt;
  const xlsx::SheetInfo& info = book->sheets()[*index];
  const xlsx::PackageEntry* entry = book->package().find(info.part);
  if (info.kind != xlsx::SheetKind::worksheet || entry == nullptr || entry->size < kStreamedSheetBytes)
    return std::nullopt;

  StreamedKeepList pass(book->shared_parts(), req, list_source, std::min<uint64_t>(entry->size, xlsx::kMaxSheetXmlBytes));
  workbook::PartRows rows(
      pass.reader(), [&](const xlsx::CellRange& d) { pass.dimension(d); },
      [&](uint32_t row, std::string_view xml) { return pass.row(row, xml); });
  const Status streamed =
      book->package().consume(info.part, xlsx::kMaxSheetXmlBytes, xlsx::kMaxSheetItemBytes,
                              [&](const char* data, size_t len, bool eof) { return rows.consume(data, len, eof); });
  if (!streamed.ok()) return std::nullopt;
  return pass.finish();
}

}  // namespace tabulane::keep_list
