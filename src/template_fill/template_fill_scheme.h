// The template-fill scheme: one saved set-up (template file and sheet, data
// file, sheet and header row, the cell mappings) kept as one JSON file in
// the folder `template-fill-schemes` through the scheme store, and the four
// commands that list, load, save and delete them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"
#include "storage/scheme_store.h"
#include "template_fill/template_fill_records.h"

namespace tabulane::template_fill {

struct TemplateFillScheme {
  std::string id;
  std::string name;
  std::string updated_at;  // seconds since 1970 as decimal text; empty when unknown
  std::string template_path;
  std::string template_sheet;
  std::string data_path;
  std::string data_sheet;
  uint32_t data_header_row = 1;
  std::vector<CellMapping> mappings;
};

// The record's JSON form, keys in field order (the file's and the replies').
dispatch::ReplyJson scheme_json(const TemplateFillScheme& s);

void to_json(dispatch::ReplyJson& j, const TemplateFillScheme& s);

// Reads a record: an object by key (unknown keys ignored; `updatedAt`,
// `dataHeaderRow` and `mappings` optional) or an array of the values in key
// order (a shorter one leaves the optional tail at its defaults).
Result<TemplateFillScheme> json_to_scheme(const dispatch::Json& v);
// The text of a scheme file: also refuses a key given twice in the record
// or in one of its mappings ("duplicate field `{}`").
Result<TemplateFillScheme> parse_scheme_text(std::string_view text);

// A mapping a scheme may be saved with: a non-blank column and a cell of
// ASCII letters, an optional "+", and a decimal number of 32 bits that is
// not 0 (B3, b03, B+3).
bool is_valid_scheme_mapping(const CellMapping& m);

Result<TemplateFillScheme> save_scheme(TemplateFillScheme scheme);
Result<TemplateFillScheme> load_scheme(std::string_view id);
Status delete_scheme(std::string_view id);
Result<std::vector<storage::SchemeSummary>> list_template_fill_schemes();

// The command wrappers.
void list_schemes_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond);
void load_scheme_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond);
void save_scheme_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond);
void delete_scheme_wrapper(const dispatch::PageCall& call, const dispatch::Responder& respond);

}  // namespace tabulane::template_fill
