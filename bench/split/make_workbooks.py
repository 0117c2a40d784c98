#!/usr/bin/python3
"""Writes the split benchmark's inputs (kept when already there):
- by_store.xlsx: ROWS x 20 columns (texts, integers, amounts with a thousands
  format, dates, booleans), column 门店 holding GROUPS distinct values;
- rooms.xlsx: CUT_ROWS x 10 columns, column 房间 holding one to four room
  numbers separated by ", ".
Usage: make_workbooks.py OUT_DIR [ROWS [GROUPS [CUT_ROWS]]]"""
import datetime
import os
import random
import sys

from openpyxl import Workbook

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_books import bold_header, formatted, save_whole  # noqa: E402


def by_store(path, rows, groups):
    if os.path.exists(path):
        return
    rnd = random.Random(1)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    headers = ["门店"] + [f"列{i}" for i in range(1, 20)]
    ws.append(bold_header(ws, headers))
    stores = [f"门店{i:03d}" for i in range(groups)]
    base = datetime.date(2024, 1, 1)
    for r in range(rows):
        amount = formatted(ws, round(rnd.uniform(10, 99999), 2), "#,##0.00")
        day = formatted(ws, base + datetime.timedelta(days=r % 366), "yyyy-mm-dd")
        row = [stores[r % groups], r, f"名称{r % 977}", amount, day, rnd.random() < 0.5]
        row += [rnd.randint(1, 10_000) if i % 2 else f"备注{r % 131}-{i}" for i in range(14)]
        ws.append(row)
    save_whole(wb, path)


def rooms(path, rows):
    if os.path.exists(path):
        return
    rnd = random.Random(2)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("名单")
    ws.append(["院系", "房间", "专业", "年级", "人数", "楼号", "备注", "电话", "日期", "金额"])
    base = datetime.date(2024, 9, 1)
    for r in range(rows):
        n = rnd.randint(1, 4)
        room = ", ".join(str(100 + rnd.randint(0, 899)) for _ in range(n))
        ws.append([f"学院{r % 17}", room, f"专业{r % 53}", 2020 + r % 5, n, f"{r % 30}号楼", f"备注{r % 11}",
                   f"138{r:08d}", base + datetime.timedelta(days=r % 30), round(rnd.uniform(1, 999), 2)])
    save_whole(wb, path)


def main():
    out = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
    groups = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    cut_rows = int(sys.argv[4]) if len(sys.argv) > 4 else 100_000
    os.makedirs(out, exist_ok=True)
    by_store(os.path.join(out, f"by_store_{rows}.xlsx"), rows, groups)
    rooms(os.path.join(out, f"rooms_{cut_rows}.xlsx"), cut_rows)


if __name__ == "__main__":
    main()
