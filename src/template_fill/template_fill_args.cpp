#include "template_fill/template_fill_args.h"

#include "dispatch/args.h"

namespace tabulane::template_fill {

using dispatch::Json;

namespace {

std::string invalid_length_text(size_t n, const char* record, size_t fields) {
  return "invalid length " + std::to_string(n) + ", expected " + record + " with " + std::to_string(fields) +
         " elements";
}

Result<std::vector<CellMapping>> json_to_mappings(const Json& v) {
  return dispatch::json_to_list<CellMapping>(v, json_to_cell_mapping);
}

Result<std::vector<TemplateFillBatchJob>> json_to_jobs(const Json& v) {
  return dispatch::json_to_list<TemplateFillBatchJob>(v, json_to_batch_job);
}

// Field `i` of an array-form record, or field `name` of an object.
template <class Conv>
auto field(const Json& v, size_t i, const char* name, Conv conv) -> decltype(conv(std::declval<const Json&>())) {
  if (v.is_array()) return conv(v[i]);
  return dispatch::json_field(v, name, conv);
}

// Whether `v` is a record of `fields` fields; the failure says why not.
Status record_shape(const Json& v, const char* record, size_t fields) {
  if (v.is_array()) {
    if (v.size() != fields) return fail(invalid_length_text(v.size(), record, fields));
    return {};
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, record));
  return {};
}

}  // namespace

Result<CellMapping> json_to_cell_mapping(const Json& v) {
  RESULT_TRY(record_shape(v, "struct CellMapping", 2));
  CellMapping m;
  RESULT_ASSIGN_OR_RETURN(m.template_cell, field(v, 0, "templateCell", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(m.source_column, field(v, 1, "sourceColumn", dispatch::json_to_string));
  return m;
}

Result<TemplateFillRequest> json_to_fill_request(const Json& v) {
  RESULT_TRY(record_shape(v, "struct TemplateFillRequest", 7));
  TemplateFillRequest r;
  RESULT_ASSIGN_OR_RETURN(r.template_path, field(v, 0, "templatePath", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.template_sheet, field(v, 1, "templateSheet", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.data_path, field(v, 2, "dataPath", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.data_sheet, field(v, 3, "dataSheet", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.data_header_row, field(v, 4, "dataHeaderRow", dispatch::json_to_u32));
  RESULT_ASSIGN_OR_RETURN(r.data_row, field(v, 5, "dataRow", dispatch::json_to_u32));
  RESULT_ASSIGN_OR_RETURN(r.mappings, field(v, 6, "mappings", json_to_mappings));
  return r;
}

Result<TemplateFillBatchJob> json_to_batch_job(const Json& v) {
  RESULT_TRY(record_shape(v, "struct TemplateFillBatchJob", 4));
  TemplateFillBatchJob j;
  RESULT_ASSIGN_OR_RETURN(j.template_path, field(v, 0, "templatePath", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(j.template_sheet, field(v, 1, "templateSheet", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(j.mappings, field(v, 2, "mappings", json_to_mappings));
  RESULT_ASSIGN_OR_RETURN(j.output_path, field(v, 3, "outputPath", dispatch::json_to_string));
  return j;
}

Result<TemplateFillBatchRequest> json_to_batch_request(const Json& v) {
  RESULT_TRY(record_shape(v, "struct TemplateFillBatchRequest", 5));
  TemplateFillBatchRequest r;
  RESULT_ASSIGN_OR_RETURN(r.data_path, field(v, 0, "dataPath", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.data_sheet, field(v, 1, "dataSheet", dispatch::json_to_string));
  RESULT_ASSIGN_OR_RETURN(r.data_header_row, field(v, 2, "dataHeaderRow", dispatch::json_to_u32));
  RESULT_ASSIGN_OR_RETURN(r.data_row, field(v, 3, "dataRow", dispatch::json_to_u32));
  RESULT_ASSIGN_OR_RETURN(r.jobs, field(v, 4, "jobs", json_to_jobs));
  return r;
}

Result<TemplateFillRequest> take_fill_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "req", json_to_fill_request);
}

Result<TemplateFillBatchRequest> take_batch_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "req", json_to_batch_request);
}

}  // namespace tabulane::template_fill
