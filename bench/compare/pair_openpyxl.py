#!/usr/bin/python3
"""The peer of the pair export: openpyxl writing the same three sheets
(legend, base side, compare side) with the same fills from the same grids.

Usage: pair_openpyxl.py ARGS.json OUT.xlsx   (ARGS.json: the command's arguments)
"""
import json
import re
import sys

import openpyxl
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import PatternFill

INVISIBLE = re.compile("[\u200b-\u200d\u2060\ufeff]")
SPECIAL = re.compile("[\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]")
RUNS = re.compile("[ \t]+")
FILLS = {k: PatternFill("solid", fgColor=v) for k, v in
         {"y": "FFFFF3C7", "g": "FFDCFCE7", "r": "FFFEE2E2", "h": "FFF1F5F9"}.items()}


def norm(t):
    return RUNS.sub(" ", SPECIAL.sub(" ", INVISIBLE.sub("", t)).strip())


def main():
    args = json.load(open(sys.argv[1], encoding="utf-8"))
    a, b = args["rowsA"], args["rowsB"]
    height = max(len(a), len(b))
    wb = openpyxl.Workbook(write_only=True)
    legend = wb.create_sheet("说明")
    legend.append(["说明"])
    sides = [wb.create_sheet(args["nameLeft"][:31]), wb.create_sheet(args["nameRight"][:31] + "_2")]
    for i in range(height):
        ra = a[i] if i < len(a) else []
        rb = b[i] if i < len(b) else []
        out = [[], []]
        for j in range(max(len(ra), len(rb))):
            ta = ra[j] if j < len(ra) else ""
            tb = rb[j] if j < len(rb) else ""
            na, nb = norm(ta), norm(tb)
            fill = (None, None) if na == nb else (("y", "y") if na and nb else (("r", "r") if na else ("r", "g")))
            for k, (t, f) in enumerate(((ta, fill[0]), (tb, fill[1]))):
                cell = WriteOnlyCell(sides[k], value=t or None)
                if f:
                    cell.fill = FILLS[f]
                out[k].append(cell)
        sides[0].append(out[0])
        sides[1].append(out[1])
    wb.save(sys.argv[2])


if __name__ == "__main__":
    main()
