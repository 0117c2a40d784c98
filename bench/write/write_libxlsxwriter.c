/* libxlsxwriter in constant-memory mode writing the same rows as
 * write_bench.cpp (texts inline, as that mode writes them).
 *
 * Usage: tabulane-bench-write-libxlsxwriter ROWS OUT.xlsx */
#include <stdio.h>
#include <stdlib.h>

#include <xlsxwriter.h>

static const char* kCategories[] = {"华东", "华南", "华北", "西南", "东北", "西北", "华中", "港澳台"};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s ROWS OUT.xlsx\n", argv[0]);
    return 2;
  }
  const unsigned long rows = strtoul(argv[1], NULL, 10);
  lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_FALSE};
  lxw_workbook* wb = workbook_new_opt(argv[2], &options);
  if (!wb) return 1;
  lxw_worksheet* ws = workbook_add_worksheet(wb, NULL);
  char text[64];
  for (unsigned long i = 0; i < rows; ++i) {
    const lxw_row_t r = (lxw_row_t)i;
    const unsigned long long x = (unsigned long long)i * 2654435761ull % 1000003ull;
    worksheet_write_number(ws, r, 0, (double)i, NULL);
    snprintf(text, sizeof text, "name-%lu", i);
    worksheet_write_string(ws, r, 1, text, NULL);
    worksheet_write_number(ws, r, 2, (double)x / 7.0, NULL);
    worksheet_write_string(ws, r, 3, kCategories[i % 8], NULL);
    worksheet_write_boolean(ws, r, 4, i % 3 == 0, NULL);
    worksheet_write_number(ws, r, 5, (double)(x % 1000) * 1.25, NULL);
    snprintf(text, sizeof text, "备注%lu", i % 1000);
    worksheet_write_string(ws, r, 6, text, NULL);
    worksheet_write_number(ws, r, 7, (double)(45000 + i % 365), NULL);
    worksheet_write_number(ws, r, 8, (double)x * 0.001, NULL);
    worksheet_write_string(ws, r, 9, i % 2 ? "是" : "否", NULL);
  }
  return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
