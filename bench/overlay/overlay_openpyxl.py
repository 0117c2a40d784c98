#!/usr/bin/python3
"""The same overlay with openpyxl: load the base, read every copy, apply the
per-cell rule (first value taken, a later different value a conflict),
set the taken cells as text, save.

    overlay_openpyxl.py OUTPUT BASE COPY...
"""
import sys

from openpyxl import load_workbook


def text(v):
    if v is None:
        return ""
    if isinstance(v, float) and v.is_integer():
        v = int(v)
    return str(v).strip()


def main():
    out, base_path, copies = sys.argv[1], sys.argv[2], sys.argv[3:]
    base = load_workbook(base_path)
    current = {}
    filled = conflicts = 0
    for ws in base.worksheets:
        for row in ws.iter_rows():
            for c in row:
                t = text(c.value)
                if t:
                    current[(ws.title, c.row, c.column)] = (t, t)
    for path in copies:
        wb = load_workbook(path, read_only=True)
        for ws in wb.worksheets:
            if ws.title not in base.sheetnames:
                continue
            for row in ws.iter_rows():
                for c in row:
                    incoming = text(c.value)
                    if not incoming:
                        continue
                    key = (ws.title, c.row, c.column)
                    b, cur = current.get(key, ("", ""))
                    if incoming in (b, cur):
                        continue
                    if cur == "" or cur == b:
                        current[key] = (b, incoming)
                        filled += 1
                    else:
                        conflicts += 1
        wb.close()
    for (sheet, r, col), (b, cur) in current.items():
        if cur != b:
            cell = base[sheet].cell(r, col)
            cell.value = cur
            cell.data_type = "s"
    base.save(out)
    print(filled, conflicts)


if __name__ == "__main__":
    main()
