#!/usr/bin/python3
"""Writes the overlay benchmark's inputs into FOLDER (kept between runs):

    make_workbooks.py FOLDER COPIES ROWS

base.xlsx is the blank form: a header row and the key column A of ROWS data
rows, 20 columns wide. copy_NN.xlsx is a returned copy: the whole table
filled (texts in B..K, numbers in L..T), the same in every copy except for
50 cells per copy that bring a value of their own (conflicts from the second
copy on). The parts are written directly (shared strings, one sheet), which
is what any producer writes, and much faster than building them cell by cell.
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

COLS = 20
LETTERS = [chr(ord("A") + i) for i in range(COLS)]

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="收集表" sheetId="1" r:id="rId1"/></sheets></workbook>"""
WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>"""
STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="1"><xf xfId="0"/></cellXfs></styleSheet>"""


class Strings:
    def __init__(self):
        self.ids = {}
        self.items = []

    def id(self, text):
        if text not in self.ids:
            self.ids[text] = len(self.items)
            self.items.append(text)
        return self.ids[text]

    def xml(self):
        body = "".join("<si><t>%s</t></si>" % escape(t) for t in self.items)
        return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas.openxmlformats.org/'
                'spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>' % (len(self.items), len(self.items), body))


def write_book(path, rows, cols_of_row):
    """cols_of_row(r) gives the (column index, value) pairs of row r (1-based)."""
    strings = Strings()
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/'
             'spreadsheetml/2006/main"><dimension ref="A1:%s%d"/><sheetData>' % (LETTERS[-1], rows)]
    for r in range(1, rows + 1):
        cells = []
        for c, v in cols_of_row(r):
            ref = "%s%d" % (LETTERS[c], r)
            if isinstance(v, str):
                cells.append('<c r="%s" t="s"><v>%d</v></c>' % (ref, strings.id(v)))
            else:
                cells.append('<c r="%s"><v>%s</v></c>' % (ref, v))
        parts.append('<row r="%d">%s</row>' % (r, "".join(cells)))
    parts.append("</sheetData></worksheet>")
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", ROOT_RELS)
        z.writestr("xl/workbook.xml", WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", WORKBOOK_RELS)
        z.writestr("xl/styles.xml", STYLES)
        z.writestr("xl/worksheets/sheet1.xml", "".join(parts))
        z.writestr("xl/sharedStrings.xml", strings.xml())
    os.replace(tmp, path)


HEADER = ["编号"] + ["项目%d" % c for c in range(2, COLS + 1)]


def value(r, c):
    """The agreed value of data row r (2-based sheet row), column index c >= 1."""
    return "填写%d-%d" % (r, c) if c <= 10 else r * 100 + c


def main():
    folder, copies, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    last = rows + 1
    base = os.path.join(folder, "base.xlsx")
    if not os.path.exists(base):
        write_book(base, last, lambda r: [(c, HEADER[c]) for c in range(COLS)] if r == 1 else [(0, "K%06d" % r)])
    for k in range(copies):
        path = os.path.join(folder, "copy_%02d.xlsx" % k)
        if os.path.exists(path):
            continue
        own = {2 + (k * 997 + i * 7919) % rows for i in range(50)}

        def row(r, k=k, own=own):
            if r == 1:
                return [(c, HEADER[c]) for c in range(COLS)]
            out = [(0, "K%06d" % r)]
            for c in range(1, COLS):
                v = value(r, c)
                if r in own and c == 1:
                    v = "第%d份自填%d" % (k + 1, r)
                out.append((c, v))
            return out

        write_book(path, last, row)


if __name__ == "__main__":
    main()
