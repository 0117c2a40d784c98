#!/usr/bin/python3
"""openpyxl doing the edits of edit_bench.cpp: load, set, save.

Usage: edit_openpyxl.py IN.xlsx SHEET EVERY LAST OUT.xlsx
  EVERY 0 sets B2 only; otherwise column B of every EVERY-th row from 2 to LAST.
"""
import sys

import openpyxl


def main():
    src, sheet, every, last, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    wb = openpyxl.load_workbook(src)
    ws = wb[sheet]
    if every == 0:
        ws["B2"] = "edited"
    else:
        for r in range(2, last + 1, every):
            ws.cell(row=r, column=2, value=f"改 {r}")
    wb.save(out)


if __name__ == "__main__":
    main()
