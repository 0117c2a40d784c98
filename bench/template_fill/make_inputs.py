#!/usr/bin/python3
"""Makes the template-fill benchmark's inputs in FOLDER:

    make_inputs.py FOLDER ROWS

data.xlsx      sheet 数据: a header row of 12 columns and ROWS data rows
               (texts, numbers, a date column).
template.xlsx  sheets 月报 (labels, styled target cells, a merged title, column
               widths and a picture) and 附表 (a small table).
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures",
                                "template_fill"))
from make_fixtures import add_image  # noqa: E402  (the picture is added the same way as in the fixtures)
from openpyxl import Workbook  # noqa: E402
from openpyxl.styles import Font, PatternFill  # noqa: E402

COLUMNS = ["项目", "营业收入", "营业成本", "毛利", "费用", "利润", "日期", "地区", "负责人", "备注", "数量", "单价"]


def data(path, rows):
    wb = Workbook()
    ws = wb.active
    ws.title = "数据"
    ws.append(COLUMNS)
    base = datetime.date(2024, 1, 1)
    for r in range(rows):
        ws.append([f"项目{r}", 1000.5 + r, 600 + r, 400.5, 50, 350.5 + r, base + datetime.timedelta(days=r % 365),
                   ["华东", "华南", "华北"][r % 3], f"人员{r % 17}", f"备注{r}", r % 97, 12.5])
        ws.cell(row=r + 2, column=7).number_format = "yyyy-mm-dd"
    wb.save(path)


def template(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "月报"
    ws["A1"] = "管理报表月报"
    ws.merge_cells("A1:D1")
    bold = Font(bold=True, color="FFC00000")
    fill = PatternFill("solid", fgColor="FFFFFF00")
    for i, name in enumerate(COLUMNS):
        ws.cell(row=i + 3, column=1, value=name)
        target = ws.cell(row=i + 3, column=2, value="待填入")
        target.font = bold
        target.fill = fill
    for r in range(16, 60):
        for c in range(1, 8):
            ws.cell(row=r, column=c, value=f"说明 {r}-{c}")
    ws.column_dimensions["A"].width = 16
    ws.column_dimensions["B"].width = 22
    other = wb.create_sheet("附表")
    for r in range(1, 40):
        other.append([f"附{r}", r, r * 1.5])
    wb.save(path)
    add_image(path)


if __name__ == "__main__":
    folder, rows = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    data(os.path.join(folder, "data.xlsx"), rows)
    template(os.path.join(folder, "template.xlsx"))
