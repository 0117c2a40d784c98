// The sheet-grid command: read_sheet_grid {path, sheetName?} answers one
// sheet's stored cells as a binary body (sheet_grid.h), which the page's
// tools read instead of parsing the workbook's bytes themselves.
#include "dispatch/args.h"
#include "dispatch/registry.h"
#include "dispatch/reply.h"
#include "sheet_grid/sheet_grid.h"

namespace tabulane::sheet_grid {

namespace {

using dispatch::PageCall;
using dispatch::Reply;
using dispatch::Responder;

// `sheetName` absent or null: the first sheet.
Result<std::optional<std::string>> take_sheet_name(const PageCall& call) {
  RESULT_ASSIGN_OR_RETURN(const dispatch::Json* value, dispatch::find_arg(call, "sheetName"));
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  RESULT_ASSIGN_OR_RETURN(std::string name, dispatch::take_string_arg(call, "sheetName"));
  return std::optional<std::string>(std::move(name));
}

void read_sheet_grid_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(path, dispatch::take_string_arg(call, "path"));
  TAKE_ARG(sheet, take_sheet_name(call));
  auto body = read_sheet_grid_body(path, sheet);
  if (!body.ok()) return respond(Reply::failure(body.error()));
  GridBody b = std::move(body).value();
  const auto* data = reinterpret_cast<const uint8_t*>(b.bytes.get());
  respond(Reply::binary(dispatch::ReplyBytes{std::move(b.bytes), data, b.size}));
}

const dispatch::CommandEntry kEntries[] = {
    {"read_sheet_grid", &read_sheet_grid_command},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::sheet_grid
