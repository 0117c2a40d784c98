#!/usr/bin/python3
"""Writes the page-tools benchmark's inputs: one sheet of ROWS rows × 20
columns (a header row, then texts with stray spaces, numbers, text numbers,
dates and phone numbers: the text-heavy sheet; or, with "numbers", numbers
only), with openpyxl's write-only mode.

    /usr/bin/python3 bench/page_tools/make_workbook.py OUT.xlsx [ROWS] [text|numbers]
"""
import datetime
import sys

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell

ROWS = 50_000
COLS = 20


def main(out, rows=ROWS, kind_of_sheet="text"):
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append([f"列{c + 1}" for c in range(COLS)])
    base = datetime.date(2020, 1, 1)
    for r in range(rows):
        if kind_of_sheet == "numbers":
            ws.append([r * 20 + c + 0.25 * (c % 4) for c in range(COLS)])
            continue
        row = []
        for c in range(COLS):
            kind = c % 5
            if kind == 0:
                row.append(f"班级{r % 37}")
            elif kind == 1:
                row.append(f" 姓名{r}  " if r % 7 == 0 else f"姓名{r}")
            elif kind == 2:
                row.append(r * 1.5 + c)
            elif kind == 3:
                row.append(f"{r % 1000},{r % 900:03d}.50" if r % 3 == 0 else f"138 {r % 10000:04d} {c:04d}")
            else:
                cell = WriteOnlyCell(ws, value=base + datetime.timedelta(days=r % 2000))
                cell.number_format = "yyyy-mm-dd"
                row.append(cell)
        ws.append(row)
    wb.save(out)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else ROWS, sys.argv[3] if len(sys.argv) > 3 else "text")
