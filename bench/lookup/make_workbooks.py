#!/usr/bin/python3
"""Writes the lookup and keep-list benchmark inputs with openpyxl (write-only):

    make_workbooks.py DIR ROWS DICT_ROWS LIST_KEYS

    DIR/main.xlsx   sheet 明细: ROWS rows x 20 columns; 编号 (column A) holds
                    keys K0..K{1.2 x DICT_ROWS}, so about one row in six has
                    no dictionary row
    DIR/dict.xlsx   sheet 字典: DICT_ROWS rows: 编号, 名称, 单价, 类别, 备注
    DIR/list.xlsx   sheet 名单: LIST_KEYS keys in 编号
Files already there with the same sizes are kept.
"""
import json
import os
import random
import sys

from openpyxl import Workbook


def main():
    out, rows, dict_rows, list_keys = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "sizes.json")
    sizes = {"rows": rows, "dict": dict_rows, "list": list_keys}
    if os.path.exists(stamp) and json.load(open(stamp)) == sizes:
        return
    rng = random.Random(7)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("明细")
    ws.append(["编号"] + [f"列{c}" for c in range(2, 21)])
    span = int(dict_rows * 1.2)
    for r in range(rows):
        key = f"K{rng.randrange(span)}"
        ws.append([key] + [f"值{r}-{c}" if c % 3 else r * c for c in range(2, 21)])
    wb.save(os.path.join(out, "main.xlsx"))

    wb = Workbook(write_only=True)
    ws = wb.create_sheet("字典")
    ws.append(["编号", "名称", "单价", "类别", "备注"])
    for i in range(dict_rows):
        ws.append([f"K{i}", f"名称{i}", i % 997 + 0.5, f"类{i % 13}", "" if i % 5 else "核对"])
    wb.save(os.path.join(out, "dict.xlsx"))

    wb = Workbook(write_only=True)
    ws = wb.create_sheet("名单")
    ws.append(["编号"])
    for i in rng.sample(range(span), list_keys):
        ws.append([f"K{i}"])
    wb.save(os.path.join(out, "list.xlsx"))
    json.dump(sizes, open(stamp, "w"))


if __name__ == "__main__":
    main()
