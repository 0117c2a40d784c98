#!/usr/bin/python3
"""Prints the first sheet's stored cells as openpyxl reads them in its
read-only mode (for sheets too large for openpyxl_dump.py), one JSON line per
row: [[column, value, number format, bold], ...], the cells without a value
left out.

Usage: openpyxl_rows.py WORKBOOK.xlsx
"""
import json
import sys

from openpyxl import load_workbook


def main():
    wb = load_workbook(sys.argv[1], read_only=True)
    ws = wb.worksheets[0]
    out = sys.stdout
    for row in ws.iter_rows():
        cells = [[c.column, c.value, c.number_format, bool(c.font.b)] for c in row if c.value is not None]
        out.write(json.dumps(cells, ensure_ascii=False))
        out.write("\n")


if __name__ == "__main__":
    main()
