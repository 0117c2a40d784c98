"""Pieces the benchmark input writers share: openpyxl write-only cells and
rows, the all-or-nothing save, and making N workbooks on four processes.

Each make_workbooks.py imports it from bench/ (its parent folder):

    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    from bench_books import bold_header, formatted, save_whole
"""
import os
from concurrent.futures import ProcessPoolExecutor

from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font


def bold_header(ws, headers):
    """The header row as bold write-only cells, ready for ws.append."""
    bold = Font(bold=True)
    row = []
    for h in headers:
        c = WriteOnlyCell(ws, value=h)
        c.font = bold
        row.append(c)
    return row


def formatted(ws, value, number_format):
    """A write-only cell holding value, shown with number_format."""
    c = WriteOnlyCell(ws, value=value)
    c.number_format = number_format
    return c


def save_whole(wb, path):
    """Saves under a side name and renames, so a stopped run leaves no half
    workbook that the next run would take as made."""
    tmp = path + ".part"
    wb.save(tmp)
    os.replace(tmp, path)


def make_in_parallel(make, out_dir, n, rows):
    """Calls make((out_dir, index, rows)) for index 0..n-1 on four processes,
    printing each path it returns."""
    os.makedirs(out_dir, exist_ok=True)
    with ProcessPoolExecutor(max_workers=4) as pool:
        for p in pool.map(make, [(out_dir, i, rows) for i in range(n)]):
            print(p)
