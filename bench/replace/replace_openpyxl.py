#!/usr/bin/python3
"""The peer: the same batch replace with openpyxl (load, replace in the texts
of sheet 数据 below the header row, save as a new file). Prints the number of
changed cells. Usage: replace_openpyxl.py RULES_JSON OUT_DIR INPUT..."""
import json
import os
import sys

from openpyxl import load_workbook


def main():
    rules = json.loads(sys.argv[1])
    out_dir = sys.argv[2]
    changed = 0
    for path in sys.argv[3:]:
        wb = load_workbook(path)
        ws = wb["数据"]
        for row in ws.iter_rows(min_row=2):
            for c in row:
                v = c.value
                if not isinstance(v, str) or v == "":
                    continue
                new = v
                for r in rules:
                    if r["find"] and r["find"] in new:
                        new = new.replace(r["find"], r["replace"])
                if new != v:
                    c.value = new
                    changed += 1
        stem = os.path.splitext(os.path.basename(path))[0]
        wb.save(os.path.join(out_dir, f"{stem}_已替换.xlsx"))
    print(changed)


if __name__ == "__main__":
    main()
