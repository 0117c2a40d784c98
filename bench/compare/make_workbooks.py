#!/usr/bin/python3
"""Writes the compare benchmark's inputs with openpyxl.

Usage: make_workbooks.py BASE.xlsx COMPARE.xlsx ROWS COLS
Both sheets "数据" hold a header row and ROWS rows of COLS columns (ids,
names, amounts, dates as yyyy-mm-dd); the compare copy has 1% of its data
cells changed, at positions fixed by a seeded generator.
"""
import datetime
import random
import sys

import openpyxl
from openpyxl.cell import WriteOnlyCell


def rows(n, cols):
    day = datetime.date(2020, 1, 1)
    for r in range(n):
        out = []
        for c in range(cols):
            k = c % 5
            if k == 0:
                out.append(f"ID{r:07d}")
            elif k == 1:
                out.append(f"名称{(r * 7 + c) % 9973}")
            elif k == 2:
                out.append((r * 31 + c) % 100000 / 100)
            elif k == 3:
                out.append(day + datetime.timedelta(days=(r + c) % 3650))
            else:
                out.append(f"备注 {r % 97} {c}")
        yield out


def write(path, n, cols, changed):
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append([f"列{c + 1}" for c in range(cols)])
    for r, row in enumerate(rows(n, cols)):
        cells = []
        for c, v in enumerate(row):
            if (r, c) in changed:
                v = f"改{r}-{c}"
            cell = WriteOnlyCell(ws, value=v)
            if isinstance(v, datetime.date):
                cell.number_format = "yyyy-mm-dd"
            cells.append(cell)
        ws.append(cells)
    wb.save(path)


def main():
    base, compare, n, cols = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(26)
    changed = set()
    while len(changed) < n * cols // 100:
        changed.add((rng.randrange(n), rng.randrange(cols)))
    write(base, n, cols, set())
    write(compare, n, cols, changed)


if __name__ == "__main__":
    main()
