// Write benchmark driver.
//   tabulane-bench-write write ROWS OUT.xlsx      rows x 10 columns, streamed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xlsx/workbook_writer.h"

namespace {

const char* kCategories[] = {"华东", "华南", "华北", "西南", "东北", "西北", "华中", "港澳台"};

// The same rows as write_openpyxl.py.
common::Status write_rows(xlsx::SheetWriter& s, uint32_t rows, uint32_t first_row, uint64_t seed) {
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

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto t0 = std::chrono::steady_clock::now();
  if (mode == "write" && argc == 4) {
    xlsx::NewWorkbook wb;
    auto st = write_rows(wb.sheet(0), uint32_t(std::atol(argv[2])), 1, 0);
    if (!st.ok()) return fail(st.error());
    st = wb.save(argv[3]);
    if (!st.ok()) return fail(st.error());
  } else {
    return fail("usage: write ROWS OUT");
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.3f\n", secs);
  return 0;
}
