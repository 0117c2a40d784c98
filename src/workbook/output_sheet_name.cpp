/*
 * Filters a sheet name code point by code point into a valid one, with a fallback for a blank
 * result.
 */
#include "workbook/output_sheet_name.h"

#include <cstdint>

#include "common/trim.h"
#include "common/utf8.h"
#include "xlsx/limits.h"

namespace tabulane::workbook {
namespace {

bool removed_from_sheet_name(uint32_t cp) {
  switch (cp) {
    case '*': case '/': case ':': case '?': case '[': case '\\': case ']': return true;
    default: return false;
  }
}

}  // namespace

std::string output_sheet_name(std::string_view sheet_name) {
  std::string out;
  size_t kept = 0;
  // Only characters written count towards the limit: "a/b" gives "ab" with kept at 2.
  for (size_t i = 0; i < sheet_name.size() && kept < xlsx::kMaxSheetNameChars;) {
    uint32_t cp = 0;
    size_t n = common::utf8_sequence(sheet_name, i, cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (removed_from_sheet_name(cp)) continue;
    common::append_utf8(out, cp);
    ++kept;
  }
  // Trimming serves the test alone; outer spaces stay in the returned name.
  if (trim_view(out).empty()) return "Sheet1";
  return out;
}

}  // namespace tabulane::workbook
