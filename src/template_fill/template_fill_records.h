// The records of one template fill: what the page asks for (a template cell
// per data column, one data row) and what each mapping resolves to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "workbook/cell_read.h"

namespace tabulane::template_fill {

// One mapping: a template cell as the user typed it and a data header name.
struct CellMapping {
  std::string template_cell;
  std::string source_column;
};

// `req` of the single-template commands.
struct TemplateFillRequest {
  std::string template_path;
  std::string template_sheet;
  std::string data_path;
  std::string data_sheet;
  uint32_t data_header_row = 1;  // 0 is taken as 1
  uint32_t data_row = 0;
  std::vector<CellMapping> mappings;
};

// One template of a batch; `output_path` is ignored by the batch preview.
struct TemplateFillBatchJob {
  std::string template_path;
  std::string template_sheet;
  std::vector<CellMapping> mappings;
  std::string output_path;
};

// `req` of the two batch commands: one data row for every job.
struct TemplateFillBatchRequest {
  std::string data_path;
  std::string data_sheet;
  uint32_t data_header_row = 1;
  uint32_t data_row = 0;
  std::vector<TemplateFillBatchJob> jobs;
};

// The single request of one job: the batch's data fields, the job's template.
TemplateFillRequest batch_job_request(const TemplateFillBatchRequest& batch, const TemplateFillBatchJob& job);

// Header name -> the data row's text in that column. Names compare byte for
// byte.
using SourceRow = std::map<std::string, std::string, std::less<>>;

// One resolved mapping. `col`/`row` are 0 when the address did not parse.
struct FillItem {
  std::string template_cell;  // trimmed, as typed (not upper-cased)
  std::string source_column;  // trimmed
  std::string value;          // empty unless ready
  std::string message;        // status text
  uint32_t col = 0;
  uint32_t row = 0;
  bool ok = false;            // ready ("就绪")
};

// A bounded rendering of one sheet: display texts and spans of the shown
// rows and columns.
struct SheetGrid {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<workbook::CellSpan>> row_spans;
  uint32_t total_rows = 0;
  bool truncated = false;
};

// Cells to write into a template sheet: (row, col) -> text.
using FilledCells = std::map<std::pair<uint32_t, uint32_t>, std::string>;

}  // namespace tabulane::template_fill
