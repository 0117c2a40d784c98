// The name of a new workbook's one sheet made from a source sheet's name:
// the given name without the seven characters * / : ? [ \ ] that Excel
// refuses in a sheet name, cut after 31 kept characters; "Sheet1" when
// nothing but white space is left. An ill-formed byte counts as one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tabulane::workbook {

std::string output_sheet_name(std::string_view sheet_name);

}  // namespace tabulane::workbook
