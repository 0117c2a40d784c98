import { describe, expect, it } from "vitest";
import { readWithPython } from "./openpyxl";
// @ts-expect-error: a plain script module without types
import { readCppCodes, renderTs } from "../../page/scripts/builtin-formats.mjs";
import { readFileSync } from "node:fs";
import path from "node:path";
import { installBuiltinFormats, XLSX, sheetFromRows, sheetTextColumns, sheetTextRows, sheetValueRows, storedColumnWidth, fittedWidth, longestLine } from "../../page/src/lib/sheet/workbook";
import { freezeSheetXml } from "../../page/src/lib/sheet/freezePanes";
import { decodeSheetGrid, decodeSheetGridInParts } from "../../page/src/lib/sheet/sheetGrid";
import { readFixtureSheet } from "./sheetFixture";
import { groupDetailRows, headerTexts } from "../../page/src/views/page_tools/groupFileRules";

describe("built-in number formats", () => {
  it("the page's table is the one generated from the backend's", () => {
    const generated = readFileSync(path.resolve(__dirname, "../../page/src/lib/sheet/builtinFormats.ts"), "utf8");
    expect(generated).toBe(renderTs(readCppCodes()));
  });

  it.each([
    [14, 45296, "2024/1/5"],
    [22, 45296.5, "2024/1/5 12:00"],
    [31, 45296, "2024年1月5日"],
    [28, 45296, "1月5日"],
    [57, 45296, "2024年1月"],
    [33, 0.5, "12时00分00秒"],
  ])("id %i shows %s as %s", (id, serial, shown) => {
    installBuiltinFormats();
    expect(XLSX.SSF.format(id, serial)).toBe(shown);
  });

  it("a built-in date id and a 1904 date read as the backend shows them, with their calendar day", () => {
    const file = path.resolve(__dirname, "../fixtures/page_tools/date_table_1904.xlsx");
    const g = readFixtureSheet(file, "日期");
    expect(g.date1904).toBe(true);
    expect(g.sheets).toEqual(["日期", "其他"]);
    const text = sheetTextRows(g);
    expect(text[1].slice(0, 2)).toEqual(["#14", "2024/1/5"]);
    const values = sheetValueRows(g);
    // The serial is the one a new (1900-based) workbook stores for the day.
    expect(values[1][1]).toMatchObject({ kind: "date", format: "yyyy/m/d", iso: "2024-01-05T08:30:15", at: { y: 2024, m: 1, d: 5, H: 8, M: 30, S: 15 } });
    expect(Math.floor((values[1][1] as { serial: number }).serial)).toBe(45296);
  });
});

describe("the sheet grid body", () => {
  it("refuses a body that is not one", () => {
    expect(() => decodeSheetGrid(new Uint8Array([1, 2, 3]).buffer)).toThrow("read_sheet_grid 的回复无法识别");
    // A head that claims cells the body does not hold, and one cell whose text is not among the texts.
    const body = (head: object, cells: number[]) => {
      const h = new TextEncoder().encode(JSON.stringify(head));
      const b = new Uint8Array(16 + cells.length + h.length);
      b.set(new TextEncoder().encode("TSG3"));
      new DataView(b.buffer).setUint32(8, h.length, true);
      b.set(cells, 16);
      b.set(h, 16 + cells.length);
      return b.buffer;
    };
    expect(() => decodeSheetGrid(body({ cells: 5, texts: 5 }, []))).toThrow("read_sheet_grid 的回复无法识别");
    const oneCell = [
      ...[7, 0, 0, 0], // shown text: number 7 of one text
      ...[0, 0, 0, 0], // format
      ...[1, 0, 0, 0, 1, 0, 0, 0], // row 1 holds one cell
      ...[1, 0, 1, 0], // column, kind, padding
      ...[0, 0, 0, 0], // the one text's length
    ];
    const counts = { cells: 1, texts: 1, valued: 0, rows: 1, seconds: 0 };
    expect(() => decodeSheetGrid(body(counts, oneCell))).toThrow("read_sheet_grid 的回复无法识别");
    // The same cell showing text 0 is read; its row run claiming two cells is not.
    oneCell[0] = 0;
    expect(decodeSheetGrid(body(counts, oneCell)).rows).toEqual(new Uint32Array([1]));
    oneCell[12] = 2;
    expect(() => decodeSheetGrid(body(counts, oneCell))).toThrow("read_sheet_grid 的回复无法识别");
  });

  it("decoded in parts, a large body gives the same sheet and pauses between its parts", async () => {
    // 3,000 rows of 100 text cells, every cell showing the one text "甲".
    const rows = 3000;
    const perRow = 100;
    const n = rows * perRow;
    const head = new TextEncoder().encode(
      JSON.stringify({ sheets: ["s"], sheet: "s", date1904: false, range: [1, 1, rows, perRow], merges: [], formats: ["General"], cells: n, valued: 0, rows, seconds: 0, texts: 1 }),
    );
    const text = new TextEncoder().encode("甲");
    const fixed = 16 + n * 8 + rows * 8 + n * 3;
    const lengthsAt = fixed + text.length + ((4 - ((fixed + text.length) % 4)) % 4);
    const b = new Uint8Array(lengthsAt + 4 + head.length);
    const view = new DataView(b.buffer);
    b.set(new TextEncoder().encode("TSG3"));
    view.setUint32(4, text.length, true);
    view.setUint32(8, head.length, true);
    const runsAt = 16 + n * 8;
    for (let r = 0; r < rows; r++) {
      view.setUint32(runsAt + r * 8, r + 1, true);
      view.setUint32(runsAt + r * 8 + 4, perRow, true);
    }
    for (let i = 0; i < n; i++) {
      view.setUint16(runsAt + rows * 8 + i * 2, (i % perRow) + 1, true);
      b[runsAt + rows * 8 + n * 2 + i] = 1;
    }
    b.set(text, fixed);
    view.setUint32(lengthsAt, 1, true);
    b.set(head, lengthsAt + 4);
    let pauses = 0;
    const parts = await decodeSheetGridInParts(b.buffer, async () => void pauses++);
    const whole = decodeSheetGrid(b.buffer);
    expect(pauses).toBeGreaterThan(1);
    expect(parts.rows).toEqual(whole.rows);
    expect(parts.rows[n - 1]).toBe(rows);
    expect(parts.cols[n - 1]).toBe(perRow);
    expect(sheetTextRows(parts)).toEqual(sheetTextRows(whole));
    expect(sheetTextRows(parts)[rows - 1][perRow - 1]).toBe("甲");
  });

  it("a text shown otherwise by its format keeps its own value; rich text, errors and formulas as shown", () => {
    const g = readFixtureSheet(path.resolve(__dirname, "../fixtures/page_tools/date_table_1900.xlsx"), "其他");
    expect(sheetValueRows(g).slice(1, 5)).toEqual([["富文本", "加粗普通", 4], ["错误", "#N/A", 6], ["错误", "#DIV/0!", 8], ["合并", "合并的值", 10]]);
    expect(g.merges).toEqual([[5, 2, 6, 2]]);
  });
});

describe("rows of some columns", () => {
  // What the group-file rules read of a sheet is the same from the rows of
  // the columns they read as from the whole rows, headers included.
  it.each([
    ["class_list.xlsx", undefined],
    ["date_table_1900.xlsx", "日期"],
    ["date_table_1904.xlsx", "其他"],
  ])("%s %s groups alike", (name, sheet) => {
    const g = readFixtureSheet(path.resolve(__dirname, "../fixtures/page_tools", name), sheet);
    const whole = sheetTextRows(g);
    const width = whole.reduce((w, r) => Math.max(w, r.length), 0);
    for (const h of [0, 1, whole.length + 2]) {
      expect(headerTexts(sheetTextColumns(g, [], h), h)).toEqual(headerTexts(whole, h));
      for (let groupCol = 0; groupCol < Math.min(width, 4); groupCol++) {
        for (const ticked of [[1], [0, 2], [width - 1]]) {
          if (ticked.every((c) => c === groupCol)) continue;
          const some = sheetTextColumns(g, [groupCol, ...ticked], h);
          expect(groupDetailRows(some, h, groupCol, ticked, "input", "label", false)).toEqual(
            groupDetailRows(whole, h, groupCol, ticked, "input", "label", false),
          );
        }
      }
    }
  });

  // A read bounded to some rows and columns is the whole read cut to them.
  it("values bounded to some rows and columns are the whole values cut", () => {
    const g = readFixtureSheet(path.resolve(__dirname, "../fixtures/page_tools/date_table_1900.xlsx"), "日期");
    const whole = sheetValueRows(g, "");
    for (const [rows, cols] of [[1, 1], [2, 3], [5, 2], [1000, 1000]]) {
      expect(sheetValueRows(g, "", { rows, cols }), `${rows} × ${cols}`).toEqual(whole.slice(0, rows).map((r) => r.slice(0, cols)));
    }
  });

  it("a stray cell far out still names every column up to it", () => {
    const g = readFixtureSheet(path.resolve(__dirname, "../fixtures/page_tools/stray.xlsx"));
    const headers = headerTexts(sheetTextColumns(g, [], 0), 0);
    expect(headers).toEqual(headerTexts(sheetTextRows(g), 0));
    expect(headers.length).toBe(16384);
  });
});

describe("widths", () => {
  it.each([
    [8.43, 8.984375],
    [10, 10.5546875],
    [0, 0],
  ])("shown %f is stored as %f", (shown, stored) => expect(storedColumnWidth(shown)).toBe(stored));

  it.each([
    [0, 10],
    [7, 10],
    [20, 22],
    [41, 42],
    [100, 42],
  ])("longest %i gives %i", (longest, w) => expect(fittedWidth(longest)).toBe(w));

  it("a two-line text counts its longer line", () => expect(longestLine("ab\nabcde")).toBe(5));
});

describe("frozen panes on the sheet XML", () => {
  const pane = (rows: number, cols: number, xml: string) => freezeSheetXml(xml, rows, cols);
  it("fills the library's empty sheet view", () => {
    const out = pane(1, 0, `<worksheet><dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetData/></worksheet>`);
    expect(out).toContain(`<sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>`);
  });
  it("adds a sheet view before the columns when there is none", () => {
    const out = pane(1, 1, `<worksheet><dimension ref="A1"/><cols><col min="1" max="1"/></cols><sheetData/></worksheet>`);
    expect(out.indexOf("<sheetViews>")).toBeLessThan(out.indexOf("<cols>"));
    expect(out).toContain(`xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight"`);
  });
  it("replaces a pane already there", () => {
    const out = pane(1, 0, `<worksheet><sheetViews><sheetView workbookViewId="0"><pane ySplit="3"/><selection/></sheetView></sheetViews><sheetData/></worksheet>`);
    expect(out.match(/<pane/g)).toHaveLength(1);
    expect(out).not.toContain(`ySplit="3"`);
  });
});

describe("reading only the cells that exist", () => {
  it("a cell at XFD1048576 costs its rows, not the whole extent; saving it is refused", () => {
    const g = readFixtureSheet(path.resolve(__dirname, "../fixtures/page_tools/stray.xlsx"));
    const rows = sheetValueRows(g);
    expect(rows).toHaveLength(1048576);
    expect(rows.slice(0, 3)).toEqual([["a", 1], [], ["", "", "far"]]);
    expect(rows[1048575]).toHaveLength(16384);
    expect(rows[1048575][16383]).toBe("z");
    expect(() => sheetFromRows(rows)).toThrow("表格过大（1048576 行 × 16384 列），超出页面能保存的范围。");
    expect(sheetTextRows(g)[0]).toEqual(["a", "1"]);
  });
});

describe("written packages", () => {
  it("hold parts only: no folder entries after a part was changed", async () => {
    const { freezePanes } = await import("../../page/src/lib/sheet/freezePanes");
    const { writeOneSheet } = await import("../../page/src/lib/sheet/workbook");
    const { mkdtempSync, writeFileSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const file = path.join(mkdtempSync(path.join(tmpdir(), "pkg-")), "out.xlsx");
    writeFileSync(file, await freezePanes(writeOneSheet(sheetFromRows([["a", 1]]), "s"), 1));
    const names = (await readWithPython("import json,sys,zipfile;print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))", file)) as string[];
    expect(names).toContain("xl/worksheets/sheet1.xml");
    expect(names.filter((n) => n.endsWith("/"))).toEqual([]);
  });

  // The browser's compressor writes the package when there is one; the zip
  // library when not. Both give the same parts, each whole (python checks
  // every part's checksum), in the same order, dated now.
  it("styled alike whether the browser or the zip library compresses them", async () => {
    const { styleSheetPackage } = await import("../../page/src/lib/sheet/cellStyles");
    const { mkdtempSync, writeFileSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const ws = sheetFromRows([["名称", "数量", "日期"], ["a", 1, 45296], ["b", 2, 45297], [], ["c", 3, 45298]]);
    const stored = new Uint8Array(XLSX.write({ SheetNames: ["s"], Sheets: { s: ws } }, { type: "array", bookType: "xlsx", compression: false }) as ArrayBuffer);
    const bold = { bold: true, fill: "FFFFFF00" };
    const dated = { numFmt: "yyyy/m/d" };
    const READ = [
      "import json,sys,zipfile,datetime",
      "z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None",
      "age=abs((datetime.datetime.now()-datetime.datetime(*z.infolist()[0].date_time)).total_seconds())",
      "print(json.dumps({'parts':[[i.filename,z.read(i).decode()] for i in z.infolist()],'recent':age<600}))",
    ].join("\n");
    const dir = mkdtempSync(path.join(tmpdir(), "pkg-"));
    const read = async (bytes: Uint8Array) => {
      const file = path.join(dir, "out.xlsx");
      writeFileSync(file, bytes);
      return (await readWithPython(READ, file)) as { parts: [string, string][]; recent: boolean };
    };
    const cases: [string, Map<string, typeof bold | typeof dated>][] = [
      ["no styles", new Map()],
      ["styled cells given out of order", new Map([["C5", dated], ["B1", bold], ["A1", bold], ["C2", dated]] as [string, typeof bold][])],
      ["a styled cell the sheet does not hold", new Map([["C3", dated], ["A2", bold], ["D9", bold]] as [string, typeof bold][])],
    ];
    const compressor = globalThis.CompressionStream;
    for (const [what, styles] of cases) {
      const browser = await read(await styleSheetPackage(stored, styles, 1));
      Object.assign(globalThis, { CompressionStream: undefined });
      let library: Awaited<ReturnType<typeof read>>;
      try {
        library = await read(await styleSheetPackage(stored, styles, 1));
      } finally {
        Object.assign(globalThis, { CompressionStream: compressor });
      }
      expect(browser, what).toEqual(library);
      expect(browser.recent, what).toBe(true);
      const sheet = browser.parts.find(([n]) => n === "xl/worksheets/sheet1.xml")![1];
      if (styles.has("A1")) expect(sheet, what).toMatch(/<c r="A1" s="1"/);
    }
  });
});

describe("cells written beside the library", () => {
  // The library's own sheet for the same cells: what sheetDataXml writes
  // must read the same to every program, so it is held to the library's
  // bytes. Texts with markup, control characters, spaces at either end and
  // line breaks; numbers of every form; holes and a row without cells.
  it("are the bytes the library writes for them", async () => {
    const { sheetDataXml } = await import("../../page/src/lib/sheet/sheetData");
    const rows: (string | number | boolean | undefined)[][] = [
      ["名称", "a&b", "<x>", `'"`, "", " lead", "trail ", "two\nlines", "tab\tin", "\u0001ctl\u001f", "\r\n", "\u3000全角"],
      [0, -1.5, 1e21, 1 / 3, -0, 123456789012, 5e-324, true, false],
      [],
      [undefined, "B4", undefined, 7],
      [undefined, undefined],
      ["x".repeat(32767)],
    ];
    const ws: XLSX.WorkSheet = {};
    rows.forEach((line, r) =>
      line.forEach((v, c) => {
        if (v === undefined) return;
        ws[XLSX.utils.encode_cell({ r, c })] = typeof v === "string" ? { t: "s", v } : typeof v === "number" ? { t: "n", v } : { t: "b", v };
      }),
    );
    ws["!ref"] = "A1:L6";
    const { storedParts } = await import("../../page/src/lib/sheet/zipPackage");
    const bytes = XLSX.write({ SheetNames: ["s"], Sheets: { s: ws } }, { type: "array", bookType: "xlsx", compression: false }) as ArrayBuffer;
    const library = new TextDecoder().decode(storedParts(new Uint8Array(bytes))!.find((p) => p.name === "xl/worksheets/sheet1.xml")!.data);
    const data = library.slice(library.indexOf("<sheetData>") + "<sheetData>".length, library.indexOf("</sheetData>"));
    expect(sheetDataXml(rows)).toBe(data);
    expect(() => sheetDataXml([["x".repeat(32768)]])).toThrow(/32767/);
    expect(sheetDataXml([[], [undefined]])).toBe("");

    // Styled and frozen, the package of the library's sheet without cells
    // given them is the package of the library's sheet with them, part for
    // part, whichever compressor writes it.
    const { styleSheetPackage } = await import("../../page/src/lib/sheet/cellStyles");
    const { openPackage } = await import("../../page/src/lib/sheet/zipPackage");
    const empty = [] as unknown as XLSX.WorkSheet;
    empty["!ref"] = ws["!ref"];
    const stored = (sheet: XLSX.WorkSheet) =>
      new Uint8Array(XLSX.write({ SheetNames: ["s"], Sheets: { s: sheet } }, { type: "array", bookType: "xlsx", compression: false }) as ArrayBuffer);
    const partsOf = async (bytes: Uint8Array) => {
      const zip = await openPackage(bytes);
      return Promise.all(Object.keys(zip.files).map(async (name) => [name, await zip.files[name].async("string")]));
    };
    const styles = new Map([["B1", { bold: true }], ["D4", { numFmt: "0.00" }], ["A2", { bold: true }]]);
    const compressor = globalThis.CompressionStream;
    for (const browser of [true, false]) {
      if (!browser) Object.assign(globalThis, { CompressionStream: undefined });
      try {
        const beside = await partsOf(await styleSheetPackage(stored(empty), styles, 1, sheetDataXml(rows)));
        expect(beside, browser ? "browser" : "zip library").toEqual(await partsOf(await styleSheetPackage(stored(ws), styles, 1)));
      } finally {
        Object.assign(globalThis, { CompressionStream: compressor });
      }
    }
  });
});
