#!/usr/bin/python3
"""The peer: openpyxl in read-only mode reads the first ROWS rows of one sheet
as values (what a preview shows). Usage: first_rows_openpyxl.py FILE SHEET ROWS"""
import sys

from openpyxl import load_workbook


def main():
    path, sheet, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
    wb = load_workbook(path, read_only=True, data_only=True)
    n = 0
    for row in wb[sheet].iter_rows(max_row=rows, values_only=True):
        n += sum(1 for v in row if v is not None)
    wb.close()
    print(n)


if __name__ == "__main__":
    main()
