#!/usr/bin/python3
"""Writes the replace benchmark's input: N workbooks, each with a sheet 数据 of
ROWS rows x 10 columns (names, departments, notes, amounts with a thousands
format, dates, integers) that the rules change, and a sheet 其他 of ROWS / 5
rows that no rule is asked to touch. Usage: make_workbooks.py OUT_DIR [N [ROWS]]"""
import datetime
import os
import random
import sys

from openpyxl import Workbook

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_books import bold_header, formatted, make_in_parallel, save_whole  # noqa: E402

HEADERS = ["编号", "姓名", "部门", "金额", "日期", "数量", "备注", "城市", "状态", "代码"]
NAMES = ["张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周杰", "吴婷"]
DEPTS = ["销售部", "财务部", "技术部", "行政部", "市场部"]
CITIES = ["北京", "上海", "广州", "深圳", "杭州"]


def make(args):
    out_dir, index, rows = args
    path = os.path.join(out_dir, f"book_{index:02d}.xlsx")
    if os.path.exists(path):
        return path
    rnd = random.Random(index)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet("数据")
    ws.append(bold_header(ws, HEADERS))
    base = datetime.date(2024, 1, 1)
    for r in range(rows):
        a = formatted(ws, round(rnd.uniform(10, 99999), 2), "#,##0.00")
        d = formatted(ws, base + datetime.timedelta(days=r % 365), "yyyy-mm-dd")
        ws.append([r + 1, rnd.choice(NAMES), rnd.choice(DEPTS), a, d, rnd.randint(1, 500),
                   f"备注 {r % 97}", rnd.choice(CITIES), "已完成" if r % 3 else "进行中", f"C{r:06d}"])
    other = wb.create_sheet("其他")
    other.append(["姓名", "部门", "备注"])
    for r in range(rows // 5):
        other.append([rnd.choice(NAMES), rnd.choice(DEPTS), f"备注 {r}"])
    save_whole(wb, path)
    return path


def main():
    out_dir = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 50_000
    make_in_parallel(make, out_dir, n, rows)


if __name__ == "__main__":
    main()
