// The rows the write and edit benchmarks make (and write_openpyxl.py and
// edit_openpyxl.py make the same): 10 mixed columns of numbers, texts,
// Chinese texts and booleans, varied by `seed` so that sheets differ.
#pragma once

#include <cstdint>
#include <string>

#include "xlsx/workbook_writer.h"

namespace bench {

inline common::Status write_rows(xlsx::SheetWriter& s, uint32_t rows, uint32_t first_row, uint64_t seed) {
  static const char* const kCategories[] = {"华东", "华南", "华北", "西南", "东北", "西北", "华中", "港澳台"};
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t r = first_row + i;
    const uint64_t x = (i + seed) * 2654435761u % 1000003u;
    RESULT_TRY(s.set_number({1, r}, i));
    RESULT_TRY(s.set_text({2, r}, "name-" + std::to_string(i)));
    RESULT_TRY(s.set_number({3, r}, double(x) / 7.0));
    RESULT_TRY(s.set_text({4, r}, kCategories[i % 8]));
    RESULT_TRY(s.set_boolean({5, r}, i % 3 == 0));
    RESULT_TRY(s.set_number({6, r}, double(x % 1000) * 1.25));
    RESULT_TRY(s.set_text({7, r}, "备注" + std::to_string(i % 1000)));
    RESULT_TRY(s.set_number({8, r}, 45000 + i % 365));
    RESULT_TRY(s.set_number({9, r}, double(x) * 0.001));
    RESULT_TRY(s.set_text({10, r}, i % 2 ? "是" : "否"));
    if (r % 1024 == 0) RESULT_TRY(s.flush_rows_before(r + 1));
  }
  return {};
}

}  // namespace bench
