#!/usr/bin/python3
"""The peer of the mapping benchmark: the same job with pandas (read each
source with openpyxl, rename and combine columns, concatenate, to_excel).
Usage: mapping_pandas.py OUT.xlsx JOB.json"""
import json
import sys

import pandas as pd


def main():
    out, job_path = sys.argv[1], sys.argv[2]
    with open(job_path, encoding="utf-8") as f:
        job = json.load(f)
    target = job["scheme"]["target"]["columns"]
    frames = []
    for src in job["sources"]:
        df = pd.read_excel(src["path"], sheet_name=src["sheetName"], dtype=str)
        name = src["sheetName"]
        if name.startswith("第"):
            df = df.rename(columns={"工号": "编号", "名字": "姓名", "电话": "手机", "日期": "入职日期", "合计": "金额"})
        if "省" in df.columns:
            df["地区"] = df["省"].fillna("") + df["市"].fillna("")
        df["地区"] = df["地区"].str.replace("省", "", regex=False)
        df["职务"] = "职员"
        label = src["path"].rsplit("/", 1)[-1].rsplit(".", 1)[0] if name == "Sheet1" else name
        df.insert(0, "来源工作表", label)
        frames.append(df.reindex(columns=["来源工作表"] + target))
    pd.concat(frames, ignore_index=True).to_excel(out, sheet_name="映射结果", index=False)


if __name__ == "__main__":
    main()
