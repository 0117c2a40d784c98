#include "mapping/mapping_engine.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "platform/file_read.h"
#include "mapping/mapping_report.h"
#include "mapping/source_match.h"
#include "workbook/cell_read.h"
#include "workbook/header_rows.h"
#include "workbook/row_cells.h"
#include "workbook/sheet_source_reader.h"
#include "workbook/table_rule.h"
#include "workbook/workbook_cache.h"
#include "xlsx/sheet_reader.h"

namespace tabulane::mapping {

namespace {

using HeaderIndex = std::unordered_map<std::string, size_t>;

// How one output column's cell is made for the rows of one sheet.
struct CellPlan {
  enum class Kind { empty, fixed, label, single, combine } kind = Kind::empty;
  const std::string* text = nullptr;  // fixed value or label
  long position = -1;                 // single: the header position, -1 when absent
  struct Part {
    std::string column;
    long position;
    bool labeled;
  };
  std::vector<Part> parts;
  std::string_view separator;
  const std::vector<TransformRule>* transforms = nullptr;
  bool sole_use = false;  // single: no other plan reads its position, so the text may be moved
};

std::string file_name_of(const std::string& path) { return path_file_name(path).value_or(path); }

std::string source_name_column(const ProvinceSpec& p) {
  std::string name = trim_text(p.target_column);
  return name.empty() ? kDefaultSourceNameColumn : name;
}

// The cell of `plan` for a source row; a text that only this plan reads is
// moved out of the row.
std::string cell_text(const CellPlan& plan, std::vector<std::string>& row) {
  std::string value;
  switch (plan.kind) {
    case CellPlan::Kind::empty: break;
    case CellPlan::Kind::fixed:
    case CellPlan::Kind::label: value = *plan.text; break;
    case CellPlan::Kind::single:
      if (plan.position >= 0) {
        if (plan.sole_use) value = std::move(row[size_t(plan.position)]);
        else value = row[size_t(plan.position)];
      }
      break;
    case CellPlan::Kind::combine: {
      bool first = true;
      for (const CellPlan::Part& part : plan.parts) {
        if (part.position < 0) continue;
        // Row texts are already trimmed.
        const std::string& v = row[size_t(part.position)];
        if (v.empty()) continue;
        if (!first) value += plan.separator;
        first = false;
        if (part.labeled) {
          value += part.column;
          value += '=';
        }
        value += v;
      }
      break;
    }
  }
  if (plan.kind == CellPlan::Kind::label || !plan.transforms || plan.transforms->empty()) return value;
  return apply_transform_rules(std::move(value), *plan.transforms);
}

// The raw rows below the header row over `width` columns: a row of empty
// texts is skipped and the 40th empty row in a row ends the sheet; at most
// `limit` rows are kept.
std::vector<std::vector<std::string>> read_raw_rows(const workbook::SheetSource& sheet, uint32_t header_row,
                                                    uint32_t width, size_t limit, bool& complete) {
  std::vector<std::vector<std::string>> rows;
  complete = true;
  const uint32_t last = sheet.max_row();
  if (header_row >= last) return rows;
  workbook::TableRule rule(header_row, kSourceEndingEmptyRows);
  uint32_t r = header_row + 1;
  while (r <= last && rows.size() < limit) {
    r = sheet.next_row(r, last);
    if (r == 0 || !rule.reach(r)) return rows;
    std::vector<std::pair<uint32_t, std::string>> texts = sheet.written_texts(r, width);
    if (texts.empty()) {
      if (!rule.empty_row()) return rows;
    } else {
      std::vector<std::string> row(width);
      for (auto& [col, text] : texts) row[col - 1] = std::move(text);
      rows.push_back(std::move(row));
      rule.data_row();
    }
    if (r == std::numeric_limits<uint32_t>::max()) break;
    ++r;
  }
  if (rows.size() >= limit && r <= last) complete = false;
  return rows;
}

// The output rows of a whole sheet below the header row over `width`
// columns, as read_raw_rows and the plans would give them: the rows are read
// and mapped in blocks side by side (`threads` of them, each block with its
// own reader over the sheet), then kept in order up to the first run of
// kSourceEndingEmptyRows empty rows. A row is empty exactly when it holds no text, so
// that run is a gap of as many rows between two rows that hold texts (or
// the header row and the first of them).
std::vector<std::vector<std::string>> map_whole_sheet(const workbook::WorksheetSource& sheet, uint32_t header_row,
                                                      uint32_t width, const std::vector<CellPlan>& plans,
                                                      size_t threads) {
  std::vector<std::vector<std::string>> out;
  const uint32_t last = sheet.max_row();
  if (header_row >= last) return out;
  constexpr uint32_t kBlockRows = 2048;
  const uint64_t span = uint64_t(last) - header_row;
  const size_t blocks = threads <= 1 ? 1 : size_t(std::min<uint64_t>(threads * 2, (span + kBlockRows - 1) / kBlockRows));
  struct Block {
    std::vector<uint32_t> numbers;
    std::vector<std::vector<std::string>> rows;
  };
  std::vector<Block> got(std::max<size_t>(blocks, 1));
  auto read_block = [&](size_t b) {
    std::unique_ptr<workbook::SheetSource> own = got.size() > 1 ? sheet.concurrent_reader() : nullptr;
    const workbook::SheetSource& source = own ? *own : static_cast<const workbook::SheetSource&>(sheet);
    const uint32_t from = uint32_t(header_row + 1 + span * b / got.size());
    const uint32_t to = uint32_t(header_row + span * (b + 1) / got.size());  // inclusive
    Block& block = got[b];
    std::vector<std::string> row(width);
    for (uint32_t r = from; r <= to;) {
      const uint32_t next = source.next_row(r, to);
      if (next == 0) break;
      std::vector<std::pair<uint32_t, std::string>> texts = source.written_texts(next, width);
      if (!texts.empty()) {
        for (auto& [col, text] : texts) row[col - 1] = std::move(text);
        std::vector<std::string> mapped;
        mapped.reserve(plans.size());
        for (const CellPlan& plan : plans) mapped.push_back(cell_text(plan, row));
        block.rows.push_back(std::move(mapped));
        block.numbers.push_back(next);
        for (auto& [col, text] : texts) row[col - 1].clear();
      }
      if (next == std::numeric_limits<uint32_t>::max()) break;
      r = next + 1;
    }
  };
  if (got.size() > 1) common::run_parallel_tasks(got.size(), read_block, threads);
  else read_block(0);
  workbook::TableRule rule(header_row, kSourceEndingEmptyRows);
  for (Block& block : got) {
    for (size_t i = 0; i < block.rows.size(); ++i) {
      if (!rule.reach(block.numbers[i])) return out;
      rule.data_row();
      out.push_back(std::move(block.rows[i]));
    }
    block = {};
  }
  return out;
}

// What a run maps every source onto.
struct MappingRun {
  const MappingScheme& scheme;
  const std::vector<std::string>& columns;  // the output columns
  bool name_column_on;
  const std::string& name_column;
  uint32_t header_row;
  size_t threads_per_source;  // for the rows of one sheet read whole
  SheetReading reading;
};

// One file of a run's sources: opened on first use and kept for its other
// sheets, which are read one at a time under the lock.
struct OpenedSourceFile {
  std::mutex mutex;
  std::optional<workbook::CachedWorkbook> entry;
};

// What one source gave: its output rows, or (`used` false) the one problem
// that kept it out; a used source may still bring a problem (missing columns).
struct SourceOutcome {
  bool used = false;
  std::string problem;
  std::vector<std::vector<std::string>> rows;
};

// A source sheet and how its header row's columns make the output cells.
// The plans point into `label`: a SourcePlans stays where it was planned.
struct SourcePlans {
  std::string label;
  std::vector<CellPlan> plans;
  uint32_t width = 1;         // the columns a data row is read over
  std::vector<bool> read_at;  // by column (1-based): whether a plan reads it
  std::string problem;        // the missing columns, when any
};

std::atomic<uint64_t> g_streamed_sheets{0};

// The plans of the sheet `sheet_name` of `path` with the header row `listing`.
void plan_source(const MappingRun& run, const std::string& path,
                 const std::string& sheet_name, const std::string& file_name, const workbook::ColumnListing& listing,
                 SourcePlans& out) {
  const MappingScheme& scheme = run.scheme;
  const std::vector<std::string>& columns = run.columns;
  std::string& label = out.label;
  if (run.name_column_on) {
    if (is_default_sheet_name(sheet_name)) label = scheme.province.strip_ext ? path_file_stem(path) : file_name;
    else label = sheet_name;
  }
  HeaderIndex index;
  for (size_t i = 0; i < listing.names.size(); ++i) index.emplace(trim_text(listing.names[i]), i);

  const MappingGroup* group = choose_mapping_group(scheme.groups, sheet_name, path);
  const std::vector<ColumnMapping>& mappings = group ? group->mappings : scheme.mappings;
  std::unordered_map<std::string_view, const ColumnMapping*> by_target;
  for (const ColumnMapping& m : mappings) by_target[m.target_column] = &m;
  auto position = [&](std::string_view name) -> long {
    auto it = index.find(std::string(name));
    return it == index.end() ? -1 : long(it->second);
  };

  std::vector<CellPlan>& plans = out.plans;
  plans.assign(columns.size(), CellPlan{});
  std::vector<std::string> missing;
  auto note_missing = [&](std::string name) {
    if (name.empty() || index.count(name)) return;
    for (const std::string& m : missing)
      if (m == name) return;
    missing.push_back(std::move(name));
  };
  for (size_t c = 0; c < columns.size(); ++c) {
    CellPlan& plan = plans[c];
    auto mapped = by_target.find(columns[c]);
    const ColumnMapping* mapping = mapped == by_target.end() ? nullptr : mapped->second;
    if (mapping) plan.transforms = &mapping->transforms;
    if (auto fixed = scheme.fixed_values.find(columns[c]); fixed != scheme.fixed_values.end()) {
      plan.kind = CellPlan::Kind::fixed;
      plan.text = &fixed->second;
      continue;
    }
    if (run.name_column_on && columns[c] == run.name_column) {
      plan.kind = CellPlan::Kind::label;
      plan.text = &label;
      continue;
    }
    if (!mapping) continue;  // empty, no rules
    ResolvedSource resolved = resolve_column_source(*mapping, sheet_name, path);
    if (resolved.combine) {
      plan.kind = CellPlan::Kind::combine;
      plan.separator = resolved.combine->separator;
      for (const CombinePart& part : resolved.combine->parts) {
        std::string column = trim_text(part.column);
        if (column.empty()) continue;
        note_missing(column);
        plan.parts.push_back({column, position(column), part.labeled});
      }
    } else {
      plan.kind = CellPlan::Kind::single;
      std::string column = trim_text(resolved.source_column);
      note_missing(column);
      plan.position = column.empty() ? -1 : position(column);
    }
  }
  if (!missing.empty()) {
    std::string names;
    for (size_t i = 0; i < missing.size(); ++i) names += (i ? text::kMissingColumnsJoin : "") + missing[i];
    out.problem = format_template(text::kMissingColumns, {file_name, sheet_name, names});
  }

  out.width = listing.names.empty() ? 1 : uint32_t(listing.names.size());
  std::vector<uint32_t> uses(listing.names.size() + 1, 0);
  for (const CellPlan& plan : plans) {
    if (plan.kind == CellPlan::Kind::single && plan.position >= 0) ++uses[size_t(plan.position)];
    for (const CellPlan::Part& part : plan.parts)
      if (part.position >= 0) ++uses[size_t(part.position)];
  }
  for (CellPlan& plan : plans)
    plan.sole_use = plan.kind == CellPlan::Kind::single && plan.position >= 0 && uses[size_t(plan.position)] == 1;
  out.read_at.assign(size_t(out.width) + 1, false);
  for (size_t p = 0; p < listing.names.size(); ++p) out.read_at[p + 1] = uses[p] > 0;
}

// A source sheet's rows mapped as its part streams, as map_whole_sheet maps
// the sheet read whole: each row element is read on its own, counting toward
// the caps the whole sheet's reading applies; the header row's listing makes
// the plans (that listing reads the same from the row alone: columns past
// the row's last text are unnamed, and trailing unnamed ones are dropped);
// a data row's texts are made only for the columns the plans read, and for
// the others only until one shows the row is not empty. What the pass
// cannot know until the part's end, a merged range reaching the header row
// or below (a covered position reads its range's top-left cell), makes the
// caller read the sheet whole; so do a layout the pass does not take and
// any refusal of the reader.
class StreamedSource {
 public:
  StreamedSource(std::shared_ptr<const xlsx::WorkbookParts> parts, uint32_t header_row,
                 std::function<void(const workbook::ColumnListing&, SourcePlans&)> plan)
      : reader_(std::move(parts)), header_row_(header_row), plan_(std::move(plan)),
        rule_(header_row, kSourceEndingEmptyRows) {}

  xlsx::RowReader& reader() { return reader_; }

  bool row(uint32_t r, std::string_view row_xml) {
    auto read = reader_.read_row(row_xml, r);
    if (!read.ok() || !*read) return false;
    if (r < header_row_) return true;
    if (!planned_) {
      if (r == header_row_) {
        const workbook::RowInSheet sheet(reader_.row_sheet(), reader_.max_col(), header_row_);
        planned(workbook::read_sheet_columns(sheet, header_row_));
        return true;
      }
      planned({});  // no element for the header row: it is empty
    }
    if (!rule_.ended()) data_row(r);
    return true;
  }

  // After the part has streamed: whether the rows are the sheet's. A range
  // wholly above the header row (a title over the columns) covers no
  // position the header row or the data rows read; one that is not
  // complete takes part in nothing.
  bool finish() {
    if (!planned_) planned({});
    for (const xlsx::MergedRange& m : reader_.merged_ranges())
      if (m.complete() && *m.last_row >= header_row_) return false;
    return true;
  }

  SourcePlans& plans() { return plans_; }
  std::vector<std::vector<std::string>>& rows() { return rows_; }

 private:
  void planned(const workbook::ColumnListing& listing) {
    planned_ = true;
    plan_(listing, plans_);
    texts_.assign(plans_.width, std::string());
  }

  void data_row(uint32_t r) {
    const xlsx::Worksheet& cells = reader_.row_sheet();
    const uint32_t width = plans_.width;
    bool any = false;
    cells.for_each_cell_in_row(r, [&](const xlsx::CellView& c) {
      if (c.col > width) return;
      const bool read = plans_.read_at[c.col];
      if (!read && any) return;
      std::string text = workbook::trimmed_written_text(cells, c);
      if (text.empty()) return;
      any = true;
      if (read) texts_[c.col - 1] = std::move(text);
    });
    if (!any) return;  // an empty row: the gap to the next data row counts it
    if (!rule_.reach(r)) return;
    rule_.data_row();
    std::vector<std::string> mapped;
    mapped.reserve(plans_.plans.size());
    for (const CellPlan& plan : plans_.plans) mapped.push_back(cell_text(plan, texts_));
    rows_.push_back(std::move(mapped));
    for (std::string& t : texts_) t.clear();
  }

  xlsx::RowReader reader_;
  const uint32_t header_row_;
  std::function<void(const workbook::ColumnListing&, SourcePlans&)> plan_;
  workbook::TableRule rule_;
  bool planned_ = false;
  SourcePlans plans_;
  std::vector<std::string> texts_;  // by column - 1: the row's texts the plans read
  std::vector<std::vector<std::string>> rows_;
};

// A whole source sheet mapped by StreamedSource, or nothing where the sheet
// must be read whole (see there), or where it already is in the workbook's
// entry.
std::optional<SourceOutcome> map_source_streamed(const MappingRun& run,
                                                 const std::string& path, const std::string& sheet_name,
                                                 const std::string& file_name, const workbook::CachedWorkbook& entry) {
  const xlsx::Workbook& book = entry.workbook;
  const std::optional<size_t> index = book.sheet_index(sheet_name);
  if (!index) return std::nullopt;
  for (const workbook::CachedSheetRows& held : entry.sheet_rows)
    if (held.index == *index && held.last_row == std::numeric_limits<uint32_t>::max() && held.every_cell_capped)
      return std::nullopt;
  const xlsx::SheetInfo& info = book.sheets()[*index];
  if (info.kind != xlsx::SheetKind::worksheet || info.part.empty() || !book.package().contains(info.part))
    return std::nullopt;
  StreamedSource pass(book.shared_parts(), run.header_row,
                      [&](const workbook::ColumnListing& listing, SourcePlans& plans) {
                        plan_source(run, path, sheet_name, file_name, listing, plans);
                      });
  workbook::PartRows rows(
      pass.reader(), [](const xlsx::CellRange&) {}, [&](uint32_t r, std::string_view xml) { return pass.row(r, xml); });
  const Status streamed =
      book.package().consume(info.part, xlsx::kMaxSheetXmlBytes, xlsx::kMaxSheetItemBytes,
                             [&](const char* data, size_t len, bool eof) { return rows.consume(data, len, eof); });
  if (!streamed.ok() || !pass.finish()) return std::nullopt;
  g_streamed_sheets.fetch_add(1, std::memory_order_relaxed);
  SourceOutcome out;
  out.used = true;
  out.problem = std::move(pass.plans().problem);
  out.rows = std::move(pass.rows());
  return out;
}

// One source through the scheme: its top `limit` rows (all when unlimited).
SourceOutcome map_one_source(const SourceSheetRef& src, const MappingRun& run, size_t limit, OpenedSourceFile& file) {
  SourceOutcome out;
  const uint32_t header_row = run.header_row;
  const std::string path = trim_text(src.path);
  const std::string sheet_name = trim_text(src.sheet_name);
  if (path.empty() || sheet_name.empty()) {
    out.problem = text::kInvalidSourceRef;
    return out;
  }
  const std::string file_name = file_name_of(path);
  if (!platform::path_exists(path)) {
    out.problem = format_template(text::kFileMissing, {file_name});
    return out;
  }
  if (!file.entry) {
    auto entry = workbook::open_workbook_cached(path);
    if (!entry.ok()) {
      out.problem = entry.error();
      return out;
    }
    file.entry.emplace(std::move(entry).value());
  }

  // A whole sheet is mapped as its part streams where the sheet allows it.
  const bool whole = limit == std::numeric_limits<size_t>::max();
  if (whole && run.reading == SheetReading::streamed)
    if (auto streamed = map_source_streamed(run, path, sheet_name, file_name, *file.entry))
      return std::move(*streamed);

  // A capped read keeps only the top rows, deepening while the rows kept
  // fall short of the limit and the sheet goes on. A whole sheet's rows are
  // read once the plans are made, and mapped as they are read. Either way
  // every cell counts toward the reader's cell cap: a sheet that generating
  // the table could not read is refused by the preview too, as cheaply.
  uint64_t depth = whole ? std::numeric_limits<uint32_t>::max()
                         : std::min<uint64_t>(uint64_t(header_row) + limit * 2 + kSourceEndingEmptyRows, std::numeric_limits<uint32_t>::max());
  const xlsx::Worksheet* sheet = nullptr;
  workbook::ColumnListing listing;
  std::vector<std::vector<std::string>> raw;
  for (;;) {
    auto loaded = workbook::load_sheet_rows_by_name(*file.entry, sheet_name, uint32_t(depth), true);
    if (!loaded.ok()) {
      out.problem = format_template(text::kSheetProblem, {file_name, loaded.error()});
      return out;
    }
    sheet = *loaded;
    workbook::WorksheetSource source(*sheet);
    listing = workbook::read_sheet_columns(source, header_row);
    if (whole) break;
    const uint32_t width = listing.names.empty() ? 1 : uint32_t(listing.names.size());
    bool complete = true;
    raw = read_raw_rows(source, header_row, width, limit, complete);
    const bool read_deep_enough = depth >= sheet->max_row() || raw.size() >= limit;
    if (read_deep_enough) break;
    depth = std::min<uint64_t>(depth * 4, std::numeric_limits<uint32_t>::max());
  }

  SourcePlans planned;
  plan_source(run, path, sheet_name, file_name, listing, planned);
  out.problem = std::move(planned.problem);
  const std::vector<CellPlan>& plans = planned.plans;
  out.used = true;
  if (whole) {
    out.rows = map_whole_sheet(workbook::WorksheetSource(*sheet), header_row, planned.width, plans,
                               run.threads_per_source);
    return out;
  }
  out.rows.reserve(raw.size());
  for (std::vector<std::string>& r : raw) {
    std::vector<std::string> row;
    row.reserve(plans.size());
    for (const CellPlan& plan : plans) row.push_back(cell_text(plan, r));
    out.rows.push_back(std::move(row));
    r = {};  // the source row is not needed once mapped
  }
  return out;
}
}  // namespace

uint64_t streamed_mapping_sheets() { return g_streamed_sheets.load(std::memory_order_relaxed); }

std::string apply_transform_rules(std::string value, const std::vector<TransformRule>& rules) {
  for (const TransformRule& rule : rules) {
    if (rule.type == "replace_text") {
      if (rule.from.empty() || value.find(rule.from) == std::string::npos) continue;
      std::string out;
      size_t at = 0;
      for (size_t hit; (hit = value.find(rule.from, at)) != std::string::npos; at = hit + rule.from.size()) {
        out.append(value, at, hit - at);
        out += rule.to;
      }
      out.append(value, at, std::string::npos);
      value = std::move(out);
    } else if (rule.type == "contains_set") {
      if (!rule.from.empty() && value.find(rule.from) != std::string::npos) value = rule.to;
    } else if (rule.type == "exact_replace") {
      if (value == rule.from) value = rule.to;
    }
  }
  return value;
}

MappingOutcome map_sources_to_target(const std::vector<SourceSheetRef>& sources, const MappingScheme& scheme,
                                     uint32_t header_row, RowCaps caps, SheetReading reading) {
  MappingOutcome out;
  const bool name_column_on = scheme.province.enabled;
  const std::string name_column = source_name_column(scheme.province);

  // Output columns and their header texts: the source-name column, when on,
  // stands first and once, under the template's header text for it if the
  // template has the column.
  std::vector<std::string> columns = scheme.target.columns;
  out.headers = scheme.target.output_headers.size() == scheme.target.columns.size() ? scheme.target.output_headers
                                                                                     : scheme.target.columns;
  if (name_column_on) {
    std::vector<std::string> kept;
    for (std::string& c : columns)
      if (c != name_column) kept.push_back(std::move(c));
    kept.insert(kept.begin(), name_column);
    columns = std::move(kept);
    size_t at = scheme.target.columns.size();
    for (size_t i = 0; i < scheme.target.columns.size(); ++i)
      if (scheme.target.columns[i] == name_column) {
        at = i;
        break;
      }
    if (at < out.headers.size()) {
      std::string header = out.headers[at];
      out.headers.erase(out.headers.begin() + long(at));
      out.headers.insert(out.headers.begin(), std::move(header));
    } else {
      out.headers.insert(out.headers.begin(), name_column);
    }
  }
  if (header_row == 0) header_row = 1;

  // Sources are independent: they are read side by side, each file opened
  // once (its sheets one after another, under the file's own lock), and put
  // together in source order as one reading after another would. A capped
  // run takes no new source once the sources before it, all read, fill the
  // cap: what the sources after them give would never be used. Sources are
  // the unit of work; the rows of one sheet are read side by side only by
  // the threads the sources leave idle (a run of one sheet, as the view's).
  const size_t threads = common::parallel_thread_count(sources.size());
  const MappingRun run{scheme, columns, name_column_on, name_column, header_row,
                       std::max<size_t>(1, common::parallel_thread_count(64) / threads), reading};
  size_t limit = std::numeric_limits<size_t>::max();
  if (caps.total) limit = *caps.total;
  if (caps.per_sheet) limit = std::min(limit, *caps.per_sheet);
  std::unordered_map<std::string, std::unique_ptr<OpenedSourceFile>> files;
  std::vector<OpenedSourceFile*> file_of(sources.size(), nullptr);
  for (size_t i = 0; i < sources.size(); ++i) {
    std::unique_ptr<OpenedSourceFile>& f = files[trim_text(sources[i].path)];
    if (!f) f = std::make_unique<OpenedSourceFile>();
    file_of[i] = f.get();
  }
  // An uncapped run stops, as a capped one does, once the sources read give
  // more rows than the result sheet holds: no later row could be written.
  const size_t row_bound = caps.total ? *caps.total : kMaxOutputRows + 1;
  std::vector<std::optional<SourceOutcome>> read(sources.size());
  std::mutex read_mutex;
  size_t read_prefix = 0, prefix_rows = 0;  // sources 0..read_prefix-1 are all read
  std::atomic<bool> cap_filled{false};
  common::run_parallel_tasks(sources.size(), [&](size_t k) {
    if (cap_filled.load()) return;
    SourceOutcome one;
    {
      OpenedSourceFile& file = *file_of[k];
      std::lock_guard lock(file.mutex);
      one = map_one_source(sources[k], run, limit, file);
    }
    std::lock_guard lock(read_mutex);
    read[k] = std::move(one);
    for (; read_prefix < read.size() && read[read_prefix]; ++read_prefix) {
      if (read[read_prefix]->used) prefix_rows += read[read_prefix]->rows.size();
      if (prefix_rows >= row_bound) cap_filled = true;
    }
  });
  for (std::optional<SourceOutcome>& slot : read) {
    if (out.rows.size() >= row_bound) break;
    if (!slot) break;  // never: every source before the cap was filled was read
    SourceOutcome& one = *slot;
    if (!one.used) {
      out.problems.push_back(std::move(one.problem));
      continue;
    }
    if (!one.problem.empty()) out.problems.push_back(std::move(one.problem));
    for (std::vector<std::string>& row : one.rows) {
      out.rows.push_back(std::move(row));
      if (out.rows.size() >= row_bound) break;
    }
    ++out.ok_count;
  }
  out.past_sheet = !caps.total && out.rows.size() > kMaxOutputRows;
  for (auto& [path, file] : files)
    if (file->entry) workbook::store_cached_workbook(path, std::move(*file->entry));
  return out;
}

}  // namespace tabulane::mapping
