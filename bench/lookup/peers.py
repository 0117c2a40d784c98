#!/usr/bin/python3
"""The same jobs done by pandas and by openpyxl, for the benchmark:

    peers.py pandas-lookup   MAIN DICT OUT   read both, merge on 编号 (first dictionary row), write
    peers.py pandas-keep     MAIN LIST OUT   read both, keep the rows whose 编号 is on the list, write
    peers.py openpyxl-lookup MAIN DICT OUT   load the main workbook, fill three new columns, save
    peers.py openpyxl-keep   MAIN LIST OUT   read both, write the kept rows to a new workbook
Every value is read as text, as the commands read them.
"""
import sys


def pandas_lookup(main, dct, out):
    import pandas as pd
    m = pd.read_excel(main, sheet_name="明细", dtype=str)
    d = pd.read_excel(dct, sheet_name="字典", dtype=str)
    d = d.drop_duplicates("编号")[["编号", "名称", "单价", "类别"]]
    m.merge(d, on="编号", how="left").to_excel(out, index=False)


def pandas_keep(main, lst, out):
    import pandas as pd
    m = pd.read_excel(main, sheet_name="明细", dtype=str)
    keys = set(pd.read_excel(lst, sheet_name="名单", dtype=str)["编号"])
    m[m["编号"].isin(keys)].to_excel(out, index=False)


def openpyxl_lookup(main, dct, out):
    from openpyxl import load_workbook
    d = {}
    for row in load_workbook(dct, read_only=True)["字典"].iter_rows(min_row=2, values_only=True):
        d.setdefault(str(row[0]), row[1:4])
    wb = load_workbook(main)
    ws = wb["明细"]
    first = ws.max_column + 1
    for i, name in enumerate(["名称", "单价", "类别"]):
        ws.cell(row=1, column=first + i, value=name)
    for r in range(2, ws.max_row + 1):
        hit = d.get(str(ws.cell(row=r, column=1).value))
        if hit:
            for i, v in enumerate(hit):
                if v is not None:
                    ws.cell(row=r, column=first + i, value=str(v))
    wb.save(out)


def openpyxl_keep(main, lst, out):
    from openpyxl import Workbook, load_workbook
    keys = {str(r[0]) for r in load_workbook(lst, read_only=True)["名单"].iter_rows(min_row=2, values_only=True)}
    src = load_workbook(main, read_only=True)["明细"]
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("明细")
    for i, row in enumerate(src.iter_rows(values_only=True)):
        if i == 0 or str(row[0]) in keys:
            ws.append([None if v is None else str(v) for v in row])
    wb.save(out)


if __name__ == "__main__":
    jobs = {"pandas-lookup": pandas_lookup, "pandas-keep": pandas_keep,
            "openpyxl-lookup": openpyxl_lookup, "openpyxl-keep": openpyxl_keep}
    jobs[sys.argv[1]](*sys.argv[2:5])
