// Edit benchmark driver.
//   tabulane-bench-edit big SHEETS ROWS OUT.xlsx     a small first sheet beside SHEETS sheets of ROWS rows
//   tabulane-bench-edit edit IN.xlsx SHEET OUT.xlsx  one cell (B2) set
//   tabulane-bench-edit many IN.xlsx SHEET EVERY LAST OUT.xlsx
//                                                    column B of every EVERY-th row from 2 to LAST set
//                                                    (an overlay-sized edit)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xlsx/editor.h"
#include "xlsx/workbook_writer.h"

namespace {

const char* kCategories[] = {"华东", "华南", "华北", "西南", "东北", "西北", "华中", "港澳台"};

// The rows of the write benchmark (and of edit_openpyxl.py's workbook).
common::Status write_rows(xlsx::SheetWriter& s, uint32_t rows, uint64_t seed) {
  for (uint32_t i = 0; i < rows; ++i) {
    const uint32_t r = 1 + i;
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

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "big" && argc == 5) {
    xlsx::NewWorkbook wb;
    auto st = wb.sheet(0).set_text({1, 1}, "summary");
    for (int r = 2; r <= 20 && st.ok(); ++r) st = wb.sheet(0).set_text({2, uint32_t(r)}, "row " + std::to_string(r));
    const int sheets = std::atoi(argv[2]);
    for (int k = 1; k <= sheets && st.ok(); ++k) {
      auto s = wb.add_sheet("data" + std::to_string(k));
      if (!s.ok()) return fail(s.error());
      st = write_rows(**s, uint32_t(std::atol(argv[3])), uint64_t(k) * 7919);
    }
    if (st.ok()) st = wb.save(argv[4]);
    if (!st.ok()) return fail(st.error());
    return 0;
  }
  const bool one = mode == "edit" && argc == 5, many = mode == "many" && argc == 7;
  if (!one && !many) return fail("usage: big SHEETS ROWS OUT | edit IN SHEET OUT | many IN SHEET EVERY LAST OUT");
  auto ed = xlsx::WorkbookEditor::open_path(argv[2]);
  if (!ed.ok()) return fail(ed.error());
  auto s = ed->sheet(argv[3]);
  if (!s.ok()) return fail(s.error());
  common::Status st;
  if (one) {
    st = (*s)->set_text({2, 2}, "edited");
  } else {
    const uint32_t every = uint32_t(std::atol(argv[4])), last = uint32_t(std::atol(argv[5]));
    for (uint32_t r = 2; r <= last && st.ok(); r += every) st = (*s)->set_text({2, r}, "改 " + std::to_string(r));
  }
  if (st.ok()) st = ed->save(argv[argc - 1]);
  if (!st.ok()) return fail(st.error());
  return 0;
}
