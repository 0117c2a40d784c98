// The AI table saved as a workbook, read back by openpyxl and converted by
// LibreOffice: kinds, number formats, styles one row below a title, the
// merged title, widths and the frozen first row; colours that are not
// "#RRGGBB" never reach the styles part.
import { describe, expect, it } from "vitest";
import { readWithPython } from "./openpyxl";
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const execFileAsync = promisify(execFile);
import { mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { buildAiWorkbook } from "../../page/src/views/ai/aiWorkbook";
import { normalizeStyle } from "../../page/src/lib/aiGrid/style";

const READ = String.raw`
import json, sys, zipfile, xml.dom.minidom, openpyxl
z = zipfile.ZipFile(sys.argv[1])
for n in z.namelist():
    if n.endswith(".xml") or n.endswith(".rels"): xml.dom.minidom.parseString(z.read(n))
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
def font(c): return [c.font.b, c.font.i, c.font.sz, c.font.color.rgb if c.font.color is not None and c.font.color.type == "rgb" else None]
def fill(c): return c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None
print(json.dumps({"title": ws.title, "freeze": ws.freeze_panes, "merged": [str(m) for m in ws.merged_cells.ranges],
  "rows": [[[type(c.value).__name__, str(c.value), c.number_format] for c in r] for r in ws.iter_rows()],
  "widths": {k: int(v.width) for k, v in ws.column_dimensions.items()},
  "fonts": {c.coordinate: font(c) for r in ws.iter_rows() for c in r},
  "fills": {c.coordinate: fill(c) for r in ws.iter_rows() for c in r},
  "align": {c.coordinate: [c.alignment.horizontal, c.alignment.vertical] for r in ws.iter_rows() for c in r},
  "borders": {c.coordinate: [c.border.top.style, c.border.top.color.rgb if c.border.top.color is not None else None, c.border.left.style] for r in ws.iter_rows() for c in r},
  "styles": z.read("xl/styles.xml").decode(), "sheet": z.read("xl/worksheets/sheet1.xml").decode()}, ensure_ascii=False))`;

async function readBack(bytes: Uint8Array) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "ai-workbook-"));
  const file = path.join(dir, "out.xlsx");
  writeFileSync(file, bytes);
  return { dir, file, back: await readWithPython(READ, file) };
}

const date = { kind: "date" as const, serial: 45293, format: "yyyy-mm-dd", at: { y: 2024, m: 1, d: 2, H: 0, M: 0, S: 0 } };

describe("saving the AI table", () => {
  it("writes kinds, formats, styles, the title row, widths and the frozen row", async () => {
    const bytes = await buildAiWorkbook({
      sheet: "数据",
      title: { text: "这是一个很长的标题".repeat(7) },
      rows: [
        ["名称", "数量", "日期", "公式", "真假"],
        ["苹果", 12.5, date, "=SUM(B2:B3)", true],
        ["123", "", undefined as never, null as never, "x"],
      ],
      styles: [
        [normalizeStyle({ bold: true, bg: "#fef08a", align: "center", valign: "center", border: { style: "dashed", color: "red" } })],
        [null, normalizeStyle({ color: "#ff0000", italic: true, numFmt: "0.00" })],
        [null, null, normalizeStyle({ bold: true }), normalizeStyle({ bold: true })],
      ],
    });
    const { dir, file, back } = await readBack(bytes);
    expect(back.title).toBe("数据");
    expect(back.freeze).toBe("A2");
    expect(back.merged).toEqual(["A1:E1"]);
    expect(back.fonts.A1.slice(0, 3)).toEqual([true, false, 14]);
    expect(back.align.A1).toEqual(["center", "center"]);
    expect(back.rows[1]).toEqual([
      ["str", "名称", "General"],
      ["str", "数量", "General"],
      ["str", "日期", "General"],
      ["str", "公式", "General"],
      ["str", "真假", "General"],
    ]);
    expect(back.rows[2]).toEqual([
      ["str", "苹果", "General"],
      ["float", "12.5", "0.00"],
      ["datetime", "2024-01-02 00:00:00", "yyyy-mm-dd"],
      ["str", "=SUM(B2:B3)", "General"],
      ["bool", "True", "General"],
    ]);
    // An empty text is written as a text cell (which openpyxl reads as None); a missing cell is not.
    expect(back.rows[3][0]).toEqual(["str", "123", "General"]);
    expect(back.sheet).toMatch(/<c r="B4"[^>]*t="str"><v><\/v><\/c>/);
    expect(back.sheet).not.toMatch(/<c r="C4"/);
    expect(back.widths.A).toBe(42);
    expect(back.widths.B).toBe(10);
    // Styles sit one row lower than in the grid; a style over a missing cell is not written.
    expect(back.fonts.A2.slice(0, 2)).toEqual([true, false]);
    expect(back.fills.A2).toBe("FFFEF08A");
    expect(back.align.A2).toEqual(["center", "center"]);
    expect(back.borders.A2).toEqual(["dashed", "FFFF0000", "dashed"]);
    expect(back.fonts.B3).toEqual([false, true, 11, "FFFF0000"]);
    expect(back.fonts.C4[0]).toBe(false);
    expect(back.fonts.D4[0]).toBe(false);

    // LibreOffice runs beside the test, not blocking its worker: a loaded
    // machine makes it slow, and a blocked worker misses the runner's calls.
    await execFileAsync("soffice", ["--headless", `-env:UserInstallation=file://${dir}/lo`, "--convert-to", "csv", "--outdir", dir, file], { timeout: 240000 });
    expect(readdirSync(dir)).toContain("out.csv");
  }, 300000);

  it("drops colours that are not #RRGGBB and escapes format codes", async () => {
    const bytes = await buildAiWorkbook({
      sheet: "",
      title: null,
      rows: [["a", "b"]],
      styles: [[normalizeStyle({ color: "R&D", bg: "purple", border: { color: "<x>" } }), normalizeStyle({ numFmt: '0.00"<&>"' })]],
    });
    const { back } = await readBack(bytes);
    expect(back.title).toBe("表格");
    expect(back.freeze).toBe("A2");
    expect(back.styles).not.toMatch(/R&D|purple|<x>/);
    expect(back.fonts.A1[3]).toBeNull();
    expect(back.fills.A1).toBeNull();
    expect(back.borders.A1).toEqual(["thin", "FF000000", "thin"]);
    expect(back.rows[0][1][2]).toBe('0.00"<&>"');
  }, 300000);
});
