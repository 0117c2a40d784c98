#!/usr/bin/python3
"""Writes the merge benchmark's input: N workbooks of ROWS rows x 10 columns
(texts, integers, amounts with a thousands format, dates, percents, booleans),
every other file with its columns in another order so the merge joins them
by name. Usage: make_workbooks.py OUT_DIR [N [ROWS]]"""
import datetime
import os
import random
import sys

from openpyxl import Workbook

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_books import bold_header, formatted, make_in_parallel, save_whole  # noqa: E402

HEADERS = ["编号", "姓名", "部门", "金额", "日期", "比例", "数量", "单价", "已结算", "备注"]
FORMATS = {"金额": "#,##0.00", "日期": "yyyy-mm-dd", "比例": "0.00%", "单价": "0.00"}
NAMES = ["张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周杰", "吴婷"]
DEPTS = ["销售部", "财务部", "技术部", "行政部", "市场部"]


def make(args):
    out_dir, index, rows = args
    path = os.path.join(out_dir, f"part_{index:02d}.xlsx")
    if os.path.exists(path):
        return path
    rnd = random.Random(index)
    order = HEADERS if index % 2 == 0 else HEADERS[5:] + HEADERS[:5]
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append(bold_header(ws, order))
    base = datetime.date(2024, 1, 1)
    for r in range(rows):
        values = {
            "编号": index * 1_000_000 + r,
            "姓名": rnd.choice(NAMES) + str(r % 97),
            "部门": rnd.choice(DEPTS),
            "金额": round(rnd.uniform(10, 99999), 2),
            "日期": base + datetime.timedelta(days=r % 366),
            "比例": round(rnd.random(), 4),
            "数量": rnd.randint(1, 500),
            "单价": round(rnd.uniform(1, 999), 2),
            "已结算": rnd.random() < 0.5,
            "备注": "第%d批次" % (r % 50),
        }
        row = []
        for h in order:
            if h in FORMATS:
                row.append(formatted(ws, values[h], FORMATS[h]))
            else:
                row.append(values[h])
        ws.append(row)
    save_whole(wb, path)
    return path


def main():
    out_dir = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 50_000
    make_in_parallel(make, out_dir, n, rows)


if __name__ == "__main__":
    main()
