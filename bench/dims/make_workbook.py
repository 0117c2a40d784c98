#!/usr/bin/python3
"""Writes the dimensions benchmark's workbook: SHEETS sheets of ROWS rows x 10
columns (five of random texts in the shared strings, five of random numbers),
laid out as Excel writes them, straight as XML into the zip.

    make_workbook.py OUT.xlsx SHEETS ROWS

Nothing is written when OUT.xlsx already exists.
"""
import base64
import os
import random
import sys
import zipfile

COLS = "ABCDEFGHIJ"


def main():
    out, sheets, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if os.path.exists(out):
        return
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    rnd = random.Random(12)
    tmp = out + ".part"
    strings = []
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for s in range(sheets):
            parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                     f'<dimension ref="A1:J{rows}"/><sheetFormatPr defaultRowHeight="15"/><sheetData>']
            for r in range(1, rows + 1):
                cells = []
                for c, col in enumerate(COLS):
                    if c < 5:
                        strings.append(base64.b64encode(rnd.randbytes(36)).decode())
                        cells.append(f'<c r="{col}{r}" t="s"><v>{len(strings) - 1}</v></c>')
                    else:
                        cells.append(f'<c r="{col}{r}"><v>{rnd.random() * 1e6!r}</v></c>')
                parts.append(f'<row r="{r}">' + "".join(cells) + "</row>")
            parts.append("</sheetData></worksheet>")
            z.writestr(f"xl/worksheets/sheet{s + 1}.xml", "".join(parts))
        sst = [f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{len(strings)}" '
               f'uniqueCount="{len(strings)}">']
        sst.extend(f"<si><t>{t}</t></si>" for t in strings)
        sst.append("</sst>")
        z.writestr("xl/sharedStrings.xml", "".join(sst))
        z.writestr("xl/styles.xml",
                   '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                   '<fonts count="1"><font><sz val="11"/><name val="等线"/><scheme val="minor"/></font></fonts>'
                   '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
                   '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
                   '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
                   '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
                   '</styleSheet>')
        sheet_list = "".join(f'<sheet name="表{s + 1}" sheetId="{s + 1}" r:id="rId{s + 1}"/>' for s in range(sheets))
        z.writestr("xl/workbook.xml",
                   '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                   'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                   f"<sheets>{sheet_list}</sheets></workbook>")
        rels = "".join(f'<Relationship Id="rId{s + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
                       f'Target="worksheets/sheet{s + 1}.xml"/>' for s in range(sheets))
        rels += (f'<Relationship Id="rId{sheets + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                 f'<Relationship Id="rId{sheets + 2}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>')
        z.writestr("xl/_rels/workbook.xml.rels",
                   f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>')
        overrides = "".join(f'<Override PartName="/xl/worksheets/sheet{s + 1}.xml" '
                            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                            for s in range(sheets))
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                   f"{overrides}</Types>")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
