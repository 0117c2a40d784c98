#!/usr/bin/python3
"""Writes the hostile workbooks of the end-to-end hostile-input suite into a
folder (the build folder at test time; nothing here is committed).

    make_hostile.py OUTPUT-FOLDER

The packages are written byte by byte, so that a test can make an entry lie
about its size. The large ones are made in a few seconds and a few MiB of disk:
a long periodic run (gigabytes of spaces, hundreds of millions of empty cells)
is deflated once as a block that only refers back into the period, and that
block is written again and again; its CRC-32 is combined, not computed over
the gigabytes. The one ordinary workbook, the one every call of the suite is
checked against afterwards, comes from openpyxl.
"""
import hashlib
import os
import struct
import sys
import zlib

WINDOW = 32768                     # deflate's back-reference window
BIG_RUN = 64 << 20                 # runs above this are written as repeated blocks
BLOCK_BYTES = 32 << 20             # uncompressed bytes of one repeated block
FEED_BYTES = 4 << 20               # uncompressed bytes handed to zlib at a time

NS = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
NS_R = b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


# --- CRC-32 of long runs, as zlib's crc32_combine computes it ----------------

def _gf2_times(mat, vec):
    total, i = 0, 0
    while vec:
        if vec & 1:
            total ^= mat[i]
        vec >>= 1
        i += 1
    return total


def _gf2_square(mat):
    return [_gf2_times(mat, mat[n]) for n in range(32)]


def crc32_combine(crc1, crc2, len2):
    """CRC-32 of A + B from crc(A), crc(B) and len(B)."""
    if len2 == 0:
        return crc1
    odd = [0xEDB88320] + [1 << n for n in range(31)]
    even = _gf2_square(odd)
    odd = _gf2_square(even)
    while True:
        even = _gf2_square(odd)
        if len2 & 1:
            crc1 = _gf2_times(even, crc1)
        len2 >>= 1
        if not len2:
            break
        odd = _gf2_square(even)
        if len2 & 1:
            crc1 = _gf2_times(odd, crc1)
        len2 >>= 1
        if not len2:
            break
    return crc1 ^ crc2


def crc32_repeat(piece, count):
    """CRC-32 of `piece` written `count` times."""
    result, unit, unit_len = 0, zlib.crc32(piece), len(piece)
    while count:
        if count & 1:
            result = crc32_combine(result, unit, unit_len)
        count >>= 1
        if count:
            unit = crc32_combine(unit, unit, unit_len)
            unit_len *= 2
    return result


# --- deflate of a sequence of (piece, count) runs -----------------------------

def _compressor(zdict=None):
    if zdict is None:
        return zlib.compressobj(9, zlib.DEFLATED, -15, 9)
    return zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY, zdict)


def _feed(comp, piece, count, emit):
    per = max(1, FEED_BYTES // len(piece))
    chunk = piece * per
    while count >= per:
        emit(comp.compress(chunk))
        count -= per
    if count:
        emit(comp.compress(piece * count))


def deflate_runs(runs, emit):
    """Raw-deflates the concatenation of piece * count over `runs` into `emit`;
    returns (crc, uncompressed size)."""
    crc, size = 0, 0
    comp = _compressor()
    for piece, count in runs:
        if not piece or not count:
            continue
        total = len(piece) * count
        crc = crc32_combine(crc, crc32_repeat(piece, count), total)
        size += total
        if total <= BIG_RUN:
            _feed(comp, piece, count, emit)
            continue
        # Enough copies through the running stream that the window holds
        # nothing but the period, ending on a piece boundary ...
        seed = -(-WINDOW // len(piece)) + 1
        _feed(comp, piece, seed, emit)
        emit(comp.flush(zlib.Z_SYNC_FLUSH))
        tail = (piece * seed)[-WINDOW:]
        # ... then one byte-aligned block, made against that window, repeated.
        per = max(1, BLOCK_BYTES // len(piece))
        repeats, rest = divmod(count - seed, per)
        if repeats:
            block_comp = _compressor(tail)
            parts = []
            _feed(block_comp, piece, per, parts.append)
            parts.append(block_comp.flush(zlib.Z_SYNC_FLUSH))
            block = b"".join(parts)
            for _ in range(repeats):
                emit(block)
        comp = _compressor(tail)
        _feed(comp, piece, rest, emit)
    emit(comp.flush())
    return crc & 0xFFFFFFFF, size


# --- a zip written field by field ----------------------------------------------

class Zip:
    """A zip archive whose entries may declare sizes they do not have."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.central = []

    def add(self, name, data, declared_size=None):
        """Deflates `data` (bytes, or a list of (piece, count) runs) into an
        entry that declares `declared_size` (default: its true size)."""
        runs = [(data, 1)] if isinstance(data, bytes) else data
        name = name.encode()
        offset = self.f.tell()
        self.f.write(b"\0" * (30 + len(name)))
        start = self.f.tell()
        crc, size = deflate_runs(runs, self.f.write)
        csize = self.f.tell() - start
        declared = size if declared_size is None else declared_size
        assert csize < 1 << 32 and declared < 1 << 32, "no ZIP64 here"
        fields = (20, 0, 8, 0, 0x21, crc, csize, declared, len(name))
        end = self.f.tell()
        self.f.seek(offset)
        self.f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields, 0) + name)
        self.f.seek(end)
        self.central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, *fields,
                                        0, 0, 0, 0, 0, offset) + name)

    def close(self):
        start = self.f.tell()
        for record in self.central:
            self.f.write(record)
        size = self.f.tell() - start
        n = len(self.central)
        self.f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, size, start, 0))
        self.f.close()


# --- workbook parts ------------------------------------------------------------

CONTENT_TYPES = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    b'<Default Extension="xml" ContentType="application/xml"/>'
    b'<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    b'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    b'<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
    b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
    b'</Types>')

ROOT_RELS = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
    b'</Relationships>')

WORKBOOK_RELS = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
    b'<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
    b'<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
    b'</Relationships>')

XML_HEAD = b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

# Invalid UTF-8 of every kind: a lone continuation byte, an overlong form, a
# surrogate, a byte that never occurs, and a sequence cut short.
BAD_UTF8 = b"\x80A\xC0\xAFB\xED\xA0\x80C\xFF\xE4\xB8"


def workbook_xml(sheet_name=b"Sheet1", filler=()):
    """workbook.xml; `filler` runs go between </sheets> and </workbook>."""
    head = (XML_HEAD + b"<workbook " + NS + b" " + NS_R + b"><sheets>"
            b'<sheet name="' + sheet_name + b'" sheetId="1" r:id="rId1"/></sheets>')
    return [(head, 1), *filler, (b"</workbook>", 1)]


def styles_xml(extra_formats=b"", xfs=(b'<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>', 1),
               more_xfs=()):
    """styles.xml with one font, the two required fills, one border and the
    cellXfs records given as runs (the first run is xf 0)."""
    count = xfs[1] + sum(c for _, c in more_xfs)
    head = (XML_HEAD + b"<styleSheet " + NS + b">" + extra_formats +
            b'<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            b'<fills count="3"><fill><patternFill patternType="none"/></fill>'
            b'<fill><patternFill patternType="gray125"/></fill>'
            b'<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill></fills>'
            b'<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
            b'<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            b'<cellXfs count="' + str(count).encode() + b'">')
    tail = (b'</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
            b"</styleSheet>")
    return [(head, 1), xfs, *more_xfs, (tail, 1)]


YELLOW_XF = (b'<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>', 1)


def shared_strings(*texts):
    body = b"".join(b"<si><t>" + t + b"</t></si>" for t in texts)
    n = str(len(texts)).encode()
    return XML_HEAD + b"<sst " + NS + b' count="' + n + b'" uniqueCount="' + n + b'">' + body + b"</sst>"


def inline(ref, text):
    return b'<c r="' + ref + b'" t="inlineStr"><is><t>' + text + b"</t></is></c>"


def number(ref, value, style=None):
    s = b"" if style is None else b' s="' + str(style).encode() + b'"'
    return b'<c r="' + ref + b'"' + s + b"><v>" + value + b"</v></c>"


HEADER_ROW = b'<row r="1">' + inline(b"A1", b"name") + inline(b"B1", b"amount") + b"</row>"
DATA_ROW = b'<row r="2">' + inline(b"A2", b"apple") + number(b"B2", b"3") + b"</row>"


def sheet_xml(*runs, dimension=None):
    """A worksheet whose sheetData holds the given runs."""
    dim = b"" if dimension is None else b'<dimension ref="' + dimension + b'"/>'
    head = XML_HEAD + b"<worksheet " + NS + b">" + dim + b"<sheetData>"
    return [(head, 1), *[(r, 1) if isinstance(r, bytes) else r for r in runs],
            (b"</sheetData></worksheet>", 1)]


def write_workbook(path, sheet, workbook=None, styles=None, sst=None, lie=None):
    """`lie`: {part name: declared size} for entries that misstate their size."""
    lie = lie or {}
    parts = [
        ("[Content_Types].xml", CONTENT_TYPES),
        ("_rels/.rels", ROOT_RELS),
        ("xl/workbook.xml", workbook or workbook_xml()),
        ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
        ("xl/styles.xml", styles or styles_xml(more_xfs=[YELLOW_XF])),
        ("xl/sharedStrings.xml", sst or shared_strings(b"name", b"amount")),
        ("xl/worksheets/sheet1.xml", sheet),
    ]
    z = Zip(path)
    for name, data in parts:
        z.add(name, data, declared_size=lie.get(name))
    z.close()


# --- the fixtures ----------------------------------------------------------------

def col_letters(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def make_good(path):
    import openpyxl
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws.append(["名称", "数量"])
    for row in (["苹果", 3], ["梨", 5], ["桃", 8]):
        ws.append(row)
    wb.save(path)


def make_utf8_cell(path):
    write_workbook(path, sheet_xml(HEADER_ROW, b'<row r="2">' + inline(b"A2", b"bad" + BAD_UTF8) +
                                   number(b"B2", b"3") + b"</row>"))


def make_utf8_shared_string(path):
    sheet = sheet_xml(b'<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
                      b'<row r="2"><c r="A2" t="s"><v>2</v></c>' + number(b"B2", b"3") + b"</row>")
    write_workbook(path, sheet, sst=shared_strings(b"name", b"amount", b"shared" + BAD_UTF8))


def make_utf8_header(path):
    write_workbook(path, sheet_xml(b'<row r="1">' + inline(b"A1", b"name") +
                                   inline(b"B1", b"head" + BAD_UTF8) + b"</row>", DATA_ROW))


def make_utf8_sheet_name(path):
    write_workbook(path, sheet_xml(HEADER_ROW, DATA_ROW),
                   workbook=workbook_xml(sheet_name=b"S" + BAD_UTF8))


def make_utf8_number_format(path):
    formats = b'<numFmts count="1"><numFmt numFmtId="164" formatCode="&quot;' + BAD_UTF8 + b'&quot;0.00"/></numFmts>'
    styles = styles_xml(extra_formats=formats, more_xfs=[
        (b'<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>', 1)])
    write_workbook(path, sheet_xml(HEADER_ROW, b'<row r="2">' + inline(b"A2", b"apple") +
                                   number(b"B2", b"3.5", style=1) + b"</row>"), styles=styles)


def wide_row():
    """One row of all 16,384 columns, each holding the number 1."""
    return b"<row>" + b"<c><v>1</v></c>" * 16384 + b"</row>"


def make_zip_claims_small_sheet(path):
    # Declares 1,000 bytes; inflates to about 2 GB of cells (8,700 full rows).
    sheet = sheet_xml(HEADER_ROW, (wide_row(), 8700))
    write_workbook(path, sheet, lie={"xl/worksheets/sheet1.xml": 1000})


def make_zip_claims_small_workbook(path):
    # workbook.xml declares 600 bytes; 2 GB of spaces follow its sheet list.
    write_workbook(path, sheet_xml(HEADER_ROW, DATA_ROW),
                   workbook=workbook_xml(filler=[(b" ", 2_000_000_000)]),
                   lie={"xl/workbook.xml": 600})


def make_zip_claims_huge_workbook(path):
    write_workbook(path, sheet_xml(HEADER_ROW, DATA_ROW), lie={"xl/workbook.xml": 0xF0000000})


def make_zip_claims_huge_sheet(path):
    write_workbook(path, sheet_xml(HEADER_ROW, DATA_ROW), lie={"xl/worksheets/sheet1.xml": 0xF0000000})


def make_cell_bomb(path):
    # 20,000 rows of 16,384 empty cells: 327,680,000 <c/>, 1.3 GB of XML.
    row = b"<row>" + b"<c/>" * 16384 + b"</row>"
    write_workbook(path, sheet_xml(HEADER_ROW, (row, 20000)))


def make_styled_last_cell(path):
    write_workbook(path, sheet_xml(HEADER_ROW, DATA_ROW,
                                   b'<row r="1048576"><c r="XFD1048576" s="1"/></row>'))


def make_row_past_limit(path):
    write_workbook(path, sheet_xml(HEADER_ROW, DATA_ROW,
                                   b'<row r="1048577">' + number(b"A1048577", b"1") + b"</row>"))


def make_million_cell_styles(path):
    styles = styles_xml(more_xfs=[(b'<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/>',
                                   999_999)])
    write_workbook(path, sheet_xml(HEADER_ROW, b'<row r="2">' + inline(b"A2", b"apple") +
                                   number(b"B2", b"3", style=999_999) + b"</row>"), styles=styles)


def make_shared_formula_bomb(path):
    # One master over A1:XFD100000 with a formula of about 8,000 characters;
    # 199,999 followers in A1:B100000 (the header row too).
    formula = b"+".join([b"SUM($A$1:A1)"] * 615)
    rows = [b'<row r="1"><c r="A1"><f t="shared" ref="A1:XFD100000" si="0">' + formula +
            b'</f><v>1</v></c><c r="B1"><f t="shared" si="0"/><v>1</v></c></row>']
    for r in range(2, 100001):
        n = str(r).encode()
        rows.append(b'<row r="' + n + b'"><c r="A' + n + b'"><f t="shared" si="0"/><v>' + n +
                    b'</v></c><c r="B' + n + b'"><f t="shared" si="0"/><v>1</v></c></row>')
    write_workbook(path, sheet_xml(b"".join(rows)))


def make_shared_string_refs(path):
    # 12,000 cells, 500 rows of 24, all pointing at one 1 MiB shared string:
    # 12 GB of text to whoever copies what the cells hold.
    row = b"<row>" + b'<c t="s"><v>0</v></c>' * 24 + b"</row>"
    write_workbook(path, sheet_xml((row, 500)), sst=shared_strings(b"x" * (1 << 20)))


def make_spaces_4gb(path):
    # 4,000,000,000 spaces between two rows of an otherwise ordinary sheet.
    write_workbook(path, sheet_xml(HEADER_ROW, (b" ", 4_000_000_000), DATA_ROW))


FIXTURES = {
    "good.xlsx": make_good,
    "utf8_cell.xlsx": make_utf8_cell,
    "utf8_shared_string.xlsx": make_utf8_shared_string,
    "utf8_header.xlsx": make_utf8_header,
    "utf8_sheet_name.xlsx": make_utf8_sheet_name,
    "utf8_number_format.xlsx": make_utf8_number_format,
    "zip_claims_small_sheet.xlsx": make_zip_claims_small_sheet,
    "zip_claims_small_workbook.xlsx": make_zip_claims_small_workbook,
    "zip_claims_huge_workbook.xlsx": make_zip_claims_huge_workbook,
    "zip_claims_huge_sheet.xlsx": make_zip_claims_huge_sheet,
    "cell_bomb.xlsx": make_cell_bomb,
    "styled_last_cell.xlsx": make_styled_last_cell,
    "row_past_limit.xlsx": make_row_past_limit,
    "million_cell_styles.xlsx": make_million_cell_styles,
    "shared_formula_bomb.xlsx": make_shared_formula_bomb,
    "spaces_4gb.xlsx": make_spaces_4gb,
    "shared_string_refs.xlsx": make_shared_string_refs,
}

# The name of the sheet of utf8_sheet_name.xlsx as a listing shows it: every
# maximal invalid subpart replaced by one U+FFFD (Python's rule is the same).
UTF8_SHEET_NAME = (b"S" + BAD_UTF8).decode("utf-8", "replace")


def generator_stamp():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def ensure_fixtures(folder):
    """Writes the fixtures unless `folder` holds those of this very script."""
    os.makedirs(folder, exist_ok=True)
    stamp_path = os.path.join(folder, ".stamp")
    stamp = generator_stamp()
    try:
        with open(stamp_path) as f:
            if f.read().strip() == stamp and all(os.path.exists(os.path.join(folder, n)) for n in FIXTURES):
                return
    except OSError:
        pass
    for name, make in FIXTURES.items():
        tmp = os.path.join(folder, name + ".part")
        make(tmp)
        os.replace(tmp, os.path.join(folder, name))
    with open(stamp_path, "w") as f:
        f.write(stamp + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    ensure_fixtures(sys.argv[1])
