#!/usr/bin/python3
"""The same dimensions edit with openpyxl: load, give the chosen sheets' used
rows one height and used columns one stored width, set the sheet defaults,
save.

    set_openpyxl.py IN.xlsx OUT.xlsx HEIGHT STORED_WIDTH SHEET...
"""
import sys

import openpyxl
from openpyxl.utils import get_column_letter


def main():
    src, out, height, width = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    wb = openpyxl.load_workbook(src)
    for name in sys.argv[5:]:
        ws = wb[name]
        for r in range(1, ws.max_row + 1):
            ws.row_dimensions[r].height = height
        for c in range(1, ws.max_column + 1):
            ws.column_dimensions[get_column_letter(c)].width = width
        ws.sheet_format.defaultRowHeight = height
        ws.sheet_format.customHeight = True
        ws.sheet_format.defaultColWidth = width
    wb.save(out)


if __name__ == "__main__":
    main()
