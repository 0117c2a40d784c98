#!/usr/bin/python3
"""The same batch fill done with openpyxl: for each of JOBS jobs, data row
2 of data.xlsx is written into cells B3.. of the template's sheet 月报
(as texts; a date as yyyy-mm-dd) and saved as OUT/job_<n>.xlsx. The data
workbook is read once, as our batch reads it.

    fill_openpyxl.py FOLDER OUT JOBS
"""
import datetime
import os
import sys

from openpyxl import load_workbook

folder, out, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.makedirs(out, exist_ok=True)
data = load_workbook(os.path.join(folder, "data.xlsx"), read_only=True)
rows = list(data["数据"].iter_rows(values_only=True))
row = rows[1]
for j in range(jobs):
    wb = load_workbook(os.path.join(folder, "template.xlsx"))
    ws = wb["月报"]
    for i, v in enumerate(row):
        if isinstance(v, (datetime.date, datetime.datetime)):
            v = v.strftime("%Y-%m-%d")
        ws.cell(row=i + 3, column=2).value = "" if v is None else str(v)
    wb.save(os.path.join(out, f"job_{j}.xlsx"))
