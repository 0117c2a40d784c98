// Write benchmark driver.
//   tabulane-bench-write write ROWS OUT.xlsx      rows x 10 columns, streamed
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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
  const auto t0 = std::chrono::steady_clock::now();
  if (mode == "write" && argc == 4) {
    xlsx::NewWorkbook wb;
    auto st = bench::write_rows(wb.sheet(0), uint32_t(std::atol(argv[2])), 1, 0);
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
