#!/usr/bin/python3
"""What a user would otherwise run: pandas + openpyxl.
  split_pandas.py column IN.xlsx COLUMN OUT_DIR   one file per value of COLUMN
  split_pandas.py rows IN.xlsx COLUMN DELIM OUT.xlsx  COLUMN cut into rows"""
import os
import sys

import pandas as pd

mode, src, column = sys.argv[1], sys.argv[2], sys.argv[3]
frame = pd.read_excel(src, engine="openpyxl")
stem = os.path.splitext(os.path.basename(src))[0]
if mode == "column":
    out_dir = sys.argv[4]
    os.makedirs(out_dir, exist_ok=True)
    for key, group in frame.groupby(column, sort=False, dropna=False):
        group.to_excel(os.path.join(out_dir, f"{stem}_{key}.xlsx"), index=False, engine="openpyxl")
else:
    delim, out = sys.argv[4], sys.argv[5]
    frame[column] = frame[column].astype(str).str.split(delim)
    frame = frame.explode(column)
    frame[column] = frame[column].str.strip()
    frame.to_excel(out, index=False, engine="openpyxl")
