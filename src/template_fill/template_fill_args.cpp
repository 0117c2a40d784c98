#include "template_fill/template_fill_args.h"

#include "dispatch/args.h"
#include "dispatch/record.h"

namespace tabulane::template_fill {

using dispatch::Json;

using dispatch::ArrayForm;
using dispatch::field;
using dispatch::json_to_string;
using dispatch::json_to_u32;
using dispatch::list_of;
using dispatch::RecordReader;

Result<CellMapping> json_to_cell_mapping(const Json& v) {
  static const RecordReader<CellMapping> reader = cell_mapping_reader("struct CellMapping");
  return reader.read(v);
}

RecordReader<CellMapping> cell_mapping_reader(std::string_view record) {
  return RecordReader<CellMapping>{record,
                                   ArrayForm::exact,
                                   {
                                       field("templateCell", &CellMapping::template_cell, json_to_string),
                                       field("sourceColumn", &CellMapping::source_column, json_to_string),
                                   }};
}

Result<TemplateFillRequest> json_to_fill_request(const Json& v) {
  using R = TemplateFillRequest;
  static const RecordReader<R> reader{"struct TemplateFillRequest",
                                      ArrayForm::exact,
                                      {
                                          field("templatePath", &R::template_path, json_to_string),
                                          field("templateSheet", &R::template_sheet, json_to_string),
                                          field("dataPath", &R::data_path, json_to_string),
                                          field("dataSheet", &R::data_sheet, json_to_string),
                                          field("dataHeaderRow", &R::data_header_row, json_to_u32),
                                          field("dataRow", &R::data_row, json_to_u32),
                                          field("mappings", &R::mappings, list_of(json_to_cell_mapping)),
                                      }};
  return reader.read(v);
}

Result<TemplateFillBatchJob> json_to_batch_job(const Json& v) {
  using R = TemplateFillBatchJob;
  static const RecordReader<R> reader{"struct TemplateFillBatchJob",
                                      ArrayForm::exact,
                                      {
                                          field("templatePath", &R::template_path, json_to_string),
                                          field("templateSheet", &R::template_sheet, json_to_string),
                                          field("mappings", &R::mappings, list_of(json_to_cell_mapping)),
                                          field("outputPath", &R::output_path, json_to_string),
                                      }};
  return reader.read(v);
}

Result<TemplateFillBatchRequest> json_to_batch_request(const Json& v) {
  using R = TemplateFillBatchRequest;
  static const RecordReader<R> reader{"struct TemplateFillBatchRequest",
                                      ArrayForm::exact,
                                      {
                                          field("dataPath", &R::data_path, json_to_string),
                                          field("dataSheet", &R::data_sheet, json_to_string),
                                          field("dataHeaderRow", &R::data_header_row, json_to_u32),
                                          field("dataRow", &R::data_row, json_to_u32),
                                          field("jobs", &R::jobs, list_of(json_to_batch_job)),
                                      }};
  return reader.read(v);
}

Result<TemplateFillRequest> take_fill_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "req", json_to_fill_request);
}

Result<TemplateFillBatchRequest> take_batch_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "req", json_to_batch_request);
}

}  // namespace tabulane::template_fill
