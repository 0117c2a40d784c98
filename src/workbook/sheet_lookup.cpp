#include "workbook/sheet_lookup.h"

#include "common/text_format.h"
#include "workbook/error_texts.h"

namespace tabulane::workbook {

Result<size_t> find_sheet_index(const xlsx::Workbook& workbook, std::string_view name) {
  auto index = workbook.sheet_index(name);
  if (!index) return fail(format_template("找不到工作表：{}", {name}));
  return *index;
}

Result<const xlsx::Worksheet*> find_sheet_by_name(xlsx::Workbook& workbook, std::string_view name,
                                                  std::string_view path) {
  RESULT_ASSIGN_OR_RETURN(size_t index, find_sheet_index(workbook, name));
  auto sheet = workbook.sheet(index);
  if (!sheet.ok()) return fail(sheet_error_text(path, name, sheet.error()));
  return sheet;
}

}  // namespace tabulane::workbook
