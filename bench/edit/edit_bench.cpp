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
#include "../bench_rows.h"
#include "xlsx/workbook_writer.h"

namespace {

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
      st = bench::write_rows(**s, uint32_t(std::atol(argv[3])), 1, uint64_t(k) * 7919);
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
