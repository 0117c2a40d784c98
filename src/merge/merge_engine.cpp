#include "merge/merge_engine.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/ascii.h"
#include "common/parallel_tasks.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "merge/merge_headers.h"
#include "merge/merge_refs.h"
#include "platform/file_read.h"
#include "platform/path_names.h"
#include "workbook/sheet_source_reader.h"
#include "merge/title_row.h"

namespace tabulane::merge {

namespace {


std::string sheet_suffix(const std::string& text, const std::optional<std::string>& sheet) {
  if (!sheet) return text;
  return format_template("{}（工作表：{}）", {text, *sheet});
}

bool row_has_content(const workbook::CellStore& store, const std::vector<workbook::ColumnCell>& row) {
  for (const workbook::ColumnCell& c : row)
    if (store.non_empty(c.cell)) return true;
  return false;
}

}  // namespace

bool has_xlsx_extension(const std::string& trimmed_path) {
  auto last = platform::last_component(trimmed_path);
  if (!last) return false;
  size_t dot = last->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext = common::ascii_lowercase(last->substr(dot + 1));
  return ext == "xlsx";
}

std::vector<std::string> collect_prefix_merges(const workbook::SheetSource& sheet, uint32_t h) {
  std::vector<std::string> out;
  for (const auto& m : sheet.merged_ranges())
    if (m.complete() && *m.last_row < h) out.push_back(range_a1_text(m));
  return out;
}

Result<MergePart> read_merge_part(const workbook::SheetSource& sheet, const std::string& path, uint32_t h) {
  MergePart part;
  const uint32_t rows = sheet.max_row();
  if (rows == 0) return part;
  const uint32_t width = std::max<uint32_t>(sheet.max_col(), 1);
  if (rows < h) {
    return fail(format_template("{}: 表头行（第 {} 行）超出工作表行数（共 {} 行）",
                                {path, std::to_string(h), std::to_string(rows)}));
  }
  if (h == 1) {
    std::vector<std::string> row1;
    for (auto& [col, text] : sheet.row_texts(1, width)) row1.push_back(std::move(text));
    part.title_row = looks_like_title_row(sheet.merged_ranges(), row1);
  }
  std::vector<workbook::ColumnCell> cells;
  for (uint32_t r = 1; r < h; ++r) {
    std::vector<workbook::Cell> row(width);
    sheet.read_row(r, width, part.store, cells);
    for (const workbook::ColumnCell& c : cells) row[c.col] = c.cell;
    part.prefix_rows.push_back(std::move(row));
    part.prefix_spans.push_back(sheet.row_spans(r, width));
  }
  part.prefix_merges = collect_prefix_merges(sheet, h);
  part.headers.reserve(width);
  for (uint32_t c = 1; c <= width; ++c) part.headers.push_back("Unnamed: " + std::to_string(c - 1));
  part.named.assign(width, false);
  for (auto& [col, name] : sheet.written_texts(h, width)) {
    part.headers[col - 1] = std::move(name);
    part.named[col - 1] = true;
  }
  dedupe_merge_headers(part.headers);

  // The room the rows take is made once for the cells the sheet stores (the
  // rows below the header hold at most those, but for positions a merged
  // range covers), not grown by doubling with each copy's pages new.
  const size_t stored = sheet.stored_cell_count();
  part.rows.reserve(std::min<size_t>(stored, rows - std::min(rows, h)), stored);
  // Only rows that hold something are kept, their texts trimmed as they are
  // read (in the one walk over them).
  sheet.read_rows(h + 1, width, part.store, cells, [&](uint32_t, std::vector<workbook::ColumnCell>& row) {
    for (workbook::ColumnCell& c : row)
      if (c.cell.kind == xlsx::ValueKind::text) part.store.trim_text(c.cell);
    if (row_has_content(part.store, row)) part.rows.push_back(row);
  });
  // The rows keep the room they grew into: fitting them tightly would copy
  // every cell once more and, with both copies held for a moment on each
  // reading thread, raise the peak more than the room it gives back.
  for (auto& name : part.headers) name = std::string(trim_view(name));
  return part;
}

size_t MergeTable::data_row_count() const {
  size_t n = 0;
  for (const auto& b : blocks) n += b.rows.size();
  return n;
}

workbook::Cell MergeTable::cell(const Block& b, size_t k, size_t j) const {
  int32_t src = b.columns[j];
  if (src == kSourceColumn) return b.label;
  if (src == kNoColumn) return workbook::Cell{};
  return parts[b.part].cell(b.rows[k], static_cast<uint32_t>(src));
}

void MergeTable::row_cells(const Block& b, size_t k, std::vector<std::pair<uint32_t, workbook::Cell>>& out) const {
  out.clear();
  if (!b.columns.empty() && b.columns.front() == kSourceColumn) out.emplace_back(0, b.label);
  const workbook::CellRows::Row row = std::as_const(parts[b.part].rows).row(b.rows[k]);
  const size_t mapped = b.first_target.empty() ? 0 : b.first_target.size() - 1;
  if (!b.targets_in_order) {
    const size_t before = out.size();
    out.resize(before + b.targets.size());
    size_t placed = 0;
    for (size_t i = 0; i < row.size && row.cols[i] < mapped; ++i)
      for (uint32_t u = b.first_target[row.cols[i]]; u < b.first_target[row.cols[i] + 1]; ++u, ++placed)
        out[before + b.target_rank[u]] = {b.targets[u].second, row.cells[i]};
    if (placed == b.targets.size()) return;
    // A row without a cell for some target: its cells in part column order
    // below, then sorted.
    out.resize(before);
  }
  for (size_t i = 0; i < row.size && row.cols[i] < mapped; ++i)
    for (uint32_t u = b.first_target[row.cols[i]]; u < b.first_target[row.cols[i] + 1]; ++u)
      out.emplace_back(b.targets[u].second, row.cells[i]);
  if (!b.targets_in_order)
    std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
}

MergeTable assemble_merge_table(std::vector<MergePart> parts, bool include_source) {
  MergeTable t;
  std::vector<std::string> names = parts.front().headers;
  for (size_t i = 1; i < parts.size(); ++i) extend_header_union(names, parts[i].headers);

  for (size_t i = 0; i < parts.size(); ++i) {
    MergePart& part = parts[i];
    MergeTable::Block block;
    block.part = i;
    std::vector<int32_t> map = union_column_map(names, part.headers);
    if (include_source) {
      block.columns.push_back(MergeTable::kSourceColumn);
      block.label = part.store.make_text(trim_view(part.label), 0);
    }
    block.columns.insert(block.columns.end(), map.begin(), map.end());
    for (uint32_t j = 0; j < block.columns.size(); ++j)
      if (block.columns[j] >= 0) block.targets.emplace_back(static_cast<uint32_t>(block.columns[j]), j);
    std::sort(block.targets.begin(), block.targets.end());
    if (!block.targets.empty()) {
      block.first_target.assign(block.targets.back().first + 2, 0);
      for (const auto& target : block.targets) ++block.first_target[target.first + 1];
      for (size_t c = 1; c < block.first_target.size(); ++c) block.first_target[c] += block.first_target[c - 1];
    }
    for (size_t k = 1; k < block.targets.size(); ++k)
      if (block.targets[k].second < block.targets[k - 1].second) block.targets_in_order = false;
    if (!block.targets_in_order) {
      std::vector<uint32_t> by_output(block.targets.size());
      for (uint32_t u = 0; u < by_output.size(); ++u) by_output[u] = u;
      std::sort(by_output.begin(), by_output.end(),
                [&](uint32_t x, uint32_t y) { return block.targets[x].second < block.targets[y].second; });
      block.target_rank.resize(by_output.size());
      for (uint32_t r = 0; r < by_output.size(); ++r) block.target_rank[by_output[r]] = r;
    }
    // A row counts when one of the columns the table takes has content.
    const size_t mapped = block.first_target.empty() ? 0 : block.first_target.size() - 1;
    block.rows.reserve(part.row_count());
    for (size_t r = 0; r < part.row_count(); ++r) {
      const workbook::CellRows::Row row = std::as_const(part.rows).row(r);
      bool content = false;
      for (size_t k = 0; k < row.size && !content && row.cols[k] < mapped; ++k)
        content = block.first_target[row.cols[k]] < block.first_target[row.cols[k] + 1] &&
                  part.store.non_empty(row.cells[k]);
      if (content) block.rows.push_back(static_cast<uint32_t>(r));
    }
    t.blocks.push_back(std::move(block));
  }
  t.named.assign(names.size() + (include_source ? 1 : 0), false);
  if (include_source) t.named[0] = true;
  for (const auto& block : t.blocks)
    for (const auto& [src, j] : block.targets)
      if (src < parts[block.part].named.size() && parts[block.part].named[src]) t.named[j] = true;
  if (include_source) t.headers.push_back(source_column_name(names));
  t.headers.insert(t.headers.end(), names.begin(), names.end());
  for (auto& h : t.headers) h = std::string(trim_view(h));
  const size_t width = t.headers.size();

  MergePart& first = parts.front();
  for (size_t r = 0; r < first.prefix_rows.size(); ++r) {
    std::vector<workbook::Cell> row = std::move(first.prefix_rows[r]);
    std::vector<workbook::CellSpan> spans = std::move(first.prefix_spans[r]);
    if (include_source) {
      row.insert(row.begin(), workbook::Cell{});
      spans.insert(spans.begin(), workbook::CellSpan{false, 1, 1});
    }
    row.resize(width);
    spans.resize(width, workbook::CellSpan{false, 1, 1});
    t.prefix_rows.push_back(std::move(row));
    t.prefix_spans.push_back(std::move(spans));
  }
  for (const auto& m : first.prefix_merges) {
    if (!include_source) {
      t.prefix_merges.push_back(m);
      continue;
    }
    size_t colon = m.find(':');
    std::string shifted = shift_cell_ref_right(std::string_view(m).substr(0, colon));
    if (colon != std::string::npos) shifted += ":" + shift_cell_ref_right(std::string_view(m).substr(colon + 1));
    t.prefix_merges.push_back(std::move(shifted));
  }
  t.parts = std::move(parts);
  return t;
}

MergeResult merge_sheets_with(const workbook::OpenSheetSource& open, const std::vector<MergeFileSelection>& jobs,
                              bool include_source, uint32_t header_row) {
  const uint32_t h = header_row == 0 ? 1 : header_row;

  // What each job contributes, in order: a job error, or its passes.
  struct Pass {
    std::string path, file_name;
    std::optional<std::string> sheet;
    std::optional<std::string> job_error;
    std::optional<Result<MergePart>> result;
  };
  std::vector<Pass> passes;
  for (const auto& job : jobs) {
    std::string path(trim_view(job.path));
    if (path.empty()) continue;
    std::string name = platform::shown_file_name(path);
    if (!platform::path_exists(path)) {
      passes.push_back({path, name, std::nullopt, format_template("文件不存在：{}", {name}), std::nullopt});
      continue;
    }
    if (!has_xlsx_extension(path)) {
      passes.push_back({path, name, std::nullopt, format_template("仅支持 .xlsx 格式，当前文件：{}", {name}),
                        std::nullopt});
      continue;
    }
    if (job.sheetNames.empty()) {
      passes.push_back({path, name, std::nullopt, std::nullopt, std::nullopt});
    } else {
      for (const auto& s : job.sheetNames) passes.push_back({path, name, s, std::nullopt, std::nullopt});
    }
  }

  // Independent passes are read in parallel; results are recorded in order.
  common::run_parallel_tasks(passes.size(), [&](size_t i) {
    Pass& p = passes[i];
    if (p.job_error) return;
    try {
      auto sheet = open(p.path, p.sheet);
      if (!sheet.ok()) {
        p.result.emplace(std::move(sheet).take_error());
        return;
      }
      p.result.emplace(read_merge_part(**sheet, p.path, h));
    } catch (const std::bad_alloc&) {
      // A sheet too large for memory fails alone; the other passes go on.
      p.result.emplace(fail(format_template("{}: {}", {p.path, "内存不足，无法读取该工作表"})));
    }
  });

  MergeResult out;
  std::vector<MergePart> parts;
  for (auto& p : passes) {
    if (p.job_error || !p.result->ok()) {
      out.errors.push_back(p.job_error ? *p.job_error : sheet_suffix(p.result->error(), p.sheet));
      out.failed_paths.push_back(p.path);
      continue;
    }
    MergePart part = std::move(*p.result).value();
    part.label = p.sheet ? format_template("{} · {}", {p.file_name, *p.sheet}) : p.file_name;
    if (part.title_row) out.title_row_files.push_back(p.file_name);
    parts.push_back(std::move(part));
    if (std::find(out.merged_files.begin(), out.merged_files.end(), p.file_name) == out.merged_files.end())
      out.merged_files.push_back(p.file_name);
  }
  out.title_row_file_count = static_cast<uint32_t>(out.title_row_files.size());
  out.title_row_suspected = !out.title_row_files.empty();
  if (!parts.empty()) out.table = assemble_merge_table(std::move(parts), include_source);
  return out;
}

MergeResult merge_sheets(const std::vector<MergeFileSelection>& jobs, bool include_source,
                         uint32_t header_row) {
  return merge_sheets_with(workbook::open_sheet_source, jobs, include_source, header_row);
}

MergeResult merge_paths(const std::vector<std::string>& paths, bool include_source, uint32_t header_row) {
  std::vector<MergeFileSelection> jobs;
  jobs.reserve(paths.size());
  for (const auto& p : paths) jobs.push_back({p, {}});
  return merge_sheets(jobs, include_source, header_row);
}

}  // namespace tabulane::merge
