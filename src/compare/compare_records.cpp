#include "compare/compare_records.h"

#include "dispatch/args.h"
#include "dispatch/record.h"

namespace tabulane::compare {

using dispatch::Json;

namespace {

constexpr std::string_view kVariants = "`Modified`, `Added`, `Deleted`, `Same`";

Result<ChangeType> variant_named(const std::string& name) {
  for (ChangeType t : {ChangeType::Modified, ChangeType::Added, ChangeType::Deleted, ChangeType::Same})
    if (change_type_name(t) == name) return t;
  return fail("unknown variant `" + name + "`, expected one of " + std::string(kVariants));
}

const dispatch::RecordReader<CellChange>& cell_change_reader() {
  using namespace dispatch;
  using C = CellChange;
  static const RecordReader<C> reader{"struct CellChange", ArrayForm::prefix,
                                      {
                                          field("column", &C::column, json_to_u64),
                                          field("column_name", &C::column_name, json_to_string),
                                          field("base_value", &C::base_value, json_to_string),
                                          field("compare_value", &C::compare_value, json_to_string),
                                      }};
  return reader;
}

// The array form holds a place for both rows even where they are none, so an
// array shorter than the five fields is refused before it is read.
const dispatch::RecordReader<RowDiffResult>& row_diff_reader() {
  using namespace dispatch;
  using R = RowDiffResult;
  static const RecordReader<R> reader{
      "struct RowDiffResult", ArrayForm::prefix,
      {
          field("key", &R::key, json_to_string),
          field("change_type", &R::change_type, read_change_type),
          optional_field("base_row", &R::base_row, nullable(json_to_string_list)),
          optional_field("compare_row", &R::compare_row, nullable(json_to_string_list)),
          field("changes", &R::changes, list_of(read_cell_change)),
      }};
  return reader;
}

const dispatch::RecordReader<FileDiffResult>& file_diff_reader() {
  using namespace dispatch;
  using F = FileDiffResult;
  static const RecordReader<F> reader{"struct FileDiffResult", ArrayForm::prefix,
                                      {
                                          field("file_name", &F::file_name, json_to_string),
                                          field("total", &F::total, json_to_u64),
                                          field("same", &F::same, json_to_u64),
                                          field("modified", &F::modified, json_to_u64),
                                          field("added", &F::added, json_to_u64),
                                          field("deleted", &F::deleted, json_to_u64),
                                          field("rows", &F::rows, list_of(read_row_diff_result)),
                                      }};
  return reader;
}

}  // namespace

Result<ChangeType> read_change_type(const Json& v) {
  if (v.is_string()) return variant_named(v.get<std::string>());
  if (v.is_object()) {
    if (v.size() != 1) return fail(dispatch::mismatch_invalid_value(v, "map with a single key"));
    auto it = v.begin();
    RESULT_ASSIGN_OR_RETURN(ChangeType t, variant_named(it.key()));
    if (!it.value().is_null()) return fail(dispatch::mismatch_invalid_type(it.value(), "unit variant"));
    return t;
  }
  return fail(dispatch::mismatch_invalid_type(v, "enum ChangeType"));
}

Result<CellChange> read_cell_change(const Json& v) { return cell_change_reader().read(v); }

Result<RowDiffResult> read_row_diff_result(const Json& v) {
  if (v.is_array() && v.size() < 5) return fail(dispatch::invalid_length_text(v.size(), "struct RowDiffResult", 5));
  return row_diff_reader().read(v);
}

Result<FileDiffResult> read_file_diff_result(const Json& v) { return file_diff_reader().read(v); }

}  // namespace tabulane::compare
