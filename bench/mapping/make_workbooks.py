#!/usr/bin/python3
"""Writes the mapping benchmark's input: N source workbooks of ROWS rows x 15
columns in three layouts of one return (the columns named, ordered and split
differently), and the scheme that maps all three onto one target as JSON.
Usage: make_workbooks.py OUT_DIR [N [ROWS]]

Layout 0 (sheet Sheet1): the target's own names. Layout 1 (sheet named after
the file): other names and another order. Layout 2 (sheet 数据): 省 and 市 in
place of 地区, which the scheme combines."""
import datetime
import json
import os
import random
import sys

from openpyxl import Workbook

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench_books import bold_header, formatted, make_in_parallel, save_whole  # noqa: E402

TARGET = ["编号", "姓名", "性别", "手机", "地区", "单位", "职务", "入职日期", "金额", "数量", "单价", "状态", "等级", "备注", "邮箱"]
RENAMED = {"编号": "工号", "姓名": "名字", "手机": "电话", "入职日期": "日期", "金额": "合计"}
NAMES = ["张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周杰", "吴婷"]


def layout(index):
    return index % 3


def headers(index):
    k = layout(index)
    if k == 0:
        return list(TARGET)
    if k == 1:
        named = [RENAMED.get(h, h) for h in TARGET]
        return named[7:] + named[:7]
    out = []
    for h in TARGET:
        out += ["省", "市"] if h == "地区" else [h]
    return out[:15]  # 邮箱 falls off: 15 columns in every layout


def sheet_name(index):
    return ["Sheet1", f"第{index:02d}组", "数据"][layout(index)]


def make(args):
    out_dir, index, rows = args
    path = os.path.join(out_dir, f"src_{index:02d}.xlsx")
    if os.path.exists(path):
        return path
    rnd = random.Random(index)
    cols = headers(index)
    wb = Workbook(write_only=True)
    ws = wb.create_sheet(sheet_name(index))
    ws.append(bold_header(ws, cols))
    base = datetime.date(2024, 1, 1)
    for r in range(rows):
        v = {
            "编号": f"{index:02d}{r:06d}", "工号": f"{index:02d}{r:06d}",
            "姓名": rnd.choice(NAMES) + str(r % 97), "名字": rnd.choice(NAMES) + str(r % 97),
            "性别": "男" if r % 2 else "女",
            "手机": 13800000000 + r, "电话": 13800000000 + r,
            "地区": "广东省深圳市", "省": "广东省", "市": "深圳市",
            "单位": f"单位{r % 50}", "职务": "职员",
            "入职日期": formatted(ws, base + datetime.timedelta(days=r % 366), "yyyy-mm-dd"),
            "日期": formatted(ws, base + datetime.timedelta(days=r % 366), "yyyy-mm-dd"),
            "金额": round(rnd.uniform(10, 99999), 2), "合计": round(rnd.uniform(10, 99999), 2),
            "数量": r % 100, "单价": round(rnd.uniform(1, 500), 2),
            "状态": "在职", "等级": r % 5, "备注": "", "邮箱": f"u{r}@example.com",
        }
        ws.append([v[c] for c in cols])
    save_whole(wb, path)
    return path


def scheme():
    """Layout 1 is told apart by its sheet names (第NN组) and layout 2 by 数据."""
    group_1 = [f"第{i:02d}组" for i in range(1, 100, 3)]
    mappings = []
    for h in TARGET:
        m = {"targetColumn": h, "sourceColumn": h, "combine": None, "transforms": [], "overrides": []}
        if h in RENAMED:
            m["overrides"].append({"patterns": group_1, "sourceColumn": RENAMED[h], "combine": None, "label": "第二种"})
        if h == "地区":
            m["overrides"].append({"patterns": ["数据"], "sourceColumn": "", "label": "第三种",
                                   "combine": {"separator": "", "parts": [{"column": "省", "labeled": False},
                                                                          {"column": "市", "labeled": False}]}})
            m["transforms"] = [{"type": "replace_text", "from": "省", "to": ""}]
        mappings.append(m)
    return {"id": "", "name": "基准", "updatedAt": "",
            "target": {"columns": TARGET, "outputHeaders": TARGET, "headerRow": 1, "templateFileName": ""},
            "province": {"enabled": True, "targetColumn": "来源工作表", "source": "auto", "stripExt": True},
            "mappings": mappings, "groups": [], "sourceFiles": [], "fixedValues": {"职务": "职员"}}


if __name__ == "__main__":
    out_dir = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    make_in_parallel(make, out_dir, n, rows)
    sources = [{"path": os.path.join(out_dir, f"src_{i:02d}.xlsx"), "sheetName": sheet_name(i)} for i in range(n)]
    with open(os.path.join(out_dir, "job.json"), "w", encoding="utf-8") as f:
        json.dump({"sources": sources, "scheme": scheme(), "sourceHeaderRow": 1}, f, ensure_ascii=False)
