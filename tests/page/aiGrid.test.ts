// The AI grid's model: its formula language (this grid's own, not Excel's),
// grid evaluation, number display, styles and borders, references, paste,
// rows and columns at the limits, and edits.
import { describe, expect, it } from "vitest";
import { COMPILED_LIMIT, compiledCount, evaluateFormula } from "../../page/src/lib/aiGrid/formula";
import { evaluateGrid } from "../../page/src/lib/aiGrid/evaluate";
import {
  deleteColumn,
  deleteRow,
  fillRect,
  fitStyleGrid,
  insertColumn,
  insertRow,
  mergeStyleInto,
  newGrid,
  normalizeGrid,
  parseTsv,
  pasteText,
  shapeStyleGrid,
} from "../../page/src/lib/aiGrid/grid";
import { cellRefText, parseCellRef, parseColumnLetters, rangeRef } from "../../page/src/lib/aiGrid/refs";
import { drawableColor, normalizeBorder, normalizeColor, normalizeStyle, type CellStyle, type StyleGrid } from "../../page/src/lib/aiGrid/style";
import { cellText, formatGeneral, formatNumber, shownText, textToNumber, type Grid } from "../../page/src/lib/aiGrid/values";
import { applyStyleEdits, applyValueEdits, editCells, editRefs } from "../../page/src/lib/aiGrid/edits";
import { surelyFits } from "../../page/src/views/ai/aiEditorTable";

/** The shown text of the first cell after the given cells are placed from A1 in a 40 × 8 grid. */
function shows(cells: Record<string, unknown>, at = "A1", rows = 40): string {
  const g = newGrid(rows, 8) as unknown[][];
  for (const [ref, v] of Object.entries(cells)) {
    const p = parseCellRef(ref)!;
    g[p.row][p.col] = v;
  }
  const p = parseCellRef(at)!;
  return evaluateGrid(g as Grid)[p.row][p.col];
}

describe("formulas", () => {
  it.each([
    ["=2^3^2", "512"],
    ["=-2^2", "4"],
    ["=2^-1", "0.5"],
    ["=2*-3", "-6"],
    ["=--1", "1"],
    ["=+-+2", "-2"],
    [" =1+1", "2"],
    ["=", "="],
    ["=1+2*3", "7"],
    ["=(1+2)*3", "9"],
    ["=10/4", "2.5"],
    ["=0.1+0.2", "0.3"],
    ["=1/3", "0.333333333333"],
    ["=.5+1", "1.5"],
    ['="abc"', "abc"],
    ['="a""b"', 'a"b'],
    ['="abc"+1', "#VALUE!"],
    ['=1+"2"', "3"],
    ['=1+" 2 "', "3"],
    ['=1+"2e1"', "21"],
    ['=1+"0x10"', "#VALUE!"],
    ["=1/0", "#DIV/0!"],
    ["=(-8)^(1/3)", "#VALUE!"],
    ["=10^400", "#VALUE!"],
    ["=SUM()", "0"],
    ["=sum(1, 2 ,3)", "6"],
    ["=AVG(1,2)", "1.5"],
    ["=MIN()", "0"],
    ["=MAX(3,-1,2)", "3"],
    ["=STDEV(A2:A3)", "#NAME?"],
    ["=XYZ", "#NAME?"],
    ["=A0", "#NAME?"],
    ["=ABC1", "#NAME?"],
    ["=A1:B2", "#VALUE!"],
    ["=A2:5", "#REF!"],
    ["=SUM(A2:XYZ)", "#REF!"],
    ["=1e3", "#ERROR!"],
    ["=1.", "#ERROR!"],
    ["=10%", "#ERROR!"],
    ["=1&2", "#ERROR!"],
    ["=1\n+1", "#ERROR!"],
    ["=1\u00a0+1", "#ERROR!"],
    ['="abc', "#ERROR!"],
    ["=(1+2", "#ERROR!"],
    ["=1 2", "#ERROR!"],
    ["=SUM(1,,2)", "#ERROR!"],
    ["=SUM(1,)", "#ERROR!"],
    ["=*2", "#ERROR!"],
  ])("%j shows %j", (formula, text) => {
    expect(shows({ A1: formula })).toBe(text);
  });

  it("reads references: empty cells, $ marks, numeric texts, errors that travel", () => {
    expect(shows({ A1: "=A2" })).toBe("");
    expect(shows({ A1: "=A2+1" })).toBe("1");
    expect(shows({ A1: "=1/A2" })).toBe("#DIV/0!");
    expect(shows({ A1: "=$B$2*2", B2: "21" })).toBe("42");
    expect(shows({ A1: "=B2", B2: 7 })).toBe("7");
    expect(shows({ A1: "=B2+1", B2: true })).toBe("#VALUE!");
    expect(shows({ A1: "=B2", B2: "#N/A" })).toBe("#N/A");
    expect(shows({ A1: "=B2*2", B2: "#N/A" })).toBe("#N/A");
    expect(shows({ B2: "#N/A" }, "B2")).toBe("#N/A");
    // Both operands are errors: the left decides, for division the divisor.
    expect(shows({ A1: "=B2+B3", B2: "#X", B3: "#Y" })).toBe("#X");
    expect(shows({ A1: "=B2/B3", B2: "#X", B3: "#Y" })).toBe("#Y");
    expect(shows({ A1: "=B2/B3", B2: "#X", B3: "" })).toBe("#DIV/0!");
  });

  it("functions count numbers and numeric texts of ranges and skip the rest", () => {
    const cells = { B1: 1, B2: "", B3: "2", B4: "x", B5: true, B6: " 0x10 " };
    expect(shows({ ...cells, A1: "=SUM(B1:B6)" })).toBe("19");
    expect(shows({ ...cells, A1: "=COUNT(B1:B6)" })).toBe("3");
    expect(shows({ ...cells, A1: "=AVERAGE(B1:B3)" })).toBe("1.5");
    expect(shows({ A1: "=AVERAGE(B1:B2)" })).toBe("0");
    expect(shows({ ...cells, A1: "=SUM(B1:B3+1)" })).toBe("#VALUE!");
    expect(shows({ ...cells, A1: "=SUM(B1:B3, 10)" })).toBe("13");
    expect(shows({ A1: "=SUM(B1:B2)", B1: 1, B2: "#DIV/0!" })).toBe("#DIV/0!");
    expect(shows({ A1: "=SUM(B1:B2)", B1: 1, B2: "=1/0" })).toBe("#DIV/0!");
  });

  it("finds cycles and references past the grid", () => {
    const g = newGrid(40, 8);
    g[0][0] = "=B1";
    g[0][1] = "=A1";
    g[0][2] = "=A1+1";
    g[1][0] = "=A2";
    const e = evaluateGrid(g);
    expect([e[0][0], e[0][1], e[0][2], e[1][0]]).toEqual(["#CIRC!", "#CIRC!", "#CIRC!", "#CIRC!"]);
    expect(shows({ A1: "=A1000" })).toBe("#REF!");
    expect(shows({ A1: "=A1000" }, "A1", 1000)).toBe("");
    expect(shows({ A1: "=SUM(A2:A41)" })).toBe("#REF!");
    expect(shows({ A1: "=I1" })).toBe("#REF!");
  });

  it("refuses a huge range at once, before enumerating it", () => {
    const started = performance.now();
    expect(shows({ A1: "=SUM(A1:ZZ9999999)" })).toBe("#REF!");
    expect(shows({ A1: "=SUM(B1:H1000)" }, "A1", 1000)).toBe("0");
    expect(performance.now() - started).toBeLessThan(5000);
  });

  it("evaluates a formula once per grid even when many cells use it", () => {
    let calls = 0;
    const res = {
      cell: () => {
        calls++;
        return 2;
      },
      range: () => [1, 2, 3],
    };
    expect(evaluateFormula("=A1*A1+SUM(B1:B3)", res)).toBe(10);
    expect(calls).toBe(2);
    const g = newGrid(1000, 52);
    for (let r = 1; r < 1000; r++) g[r][0] = `=A${r}+1`;
    g[0][0] = "1";
    expect(evaluateGrid(g)[999][0]).toBe("1000");
  });

  it("keeps a parse for every formula of a full grid and is emptied whole past that", () => {
    const res = { cell: () => 0, range: () => [] };
    let most = 0;
    let emptied = 0;
    for (let i = 0; i < 2 * COMPILED_LIMIT + 1; i++) {
      const before = compiledCount();
      evaluateFormula(`=${i}+0`, res);
      most = Math.max(most, compiledCount());
      if (compiledCount() < before) emptied++;
    }
    expect(most).toBe(COMPILED_LIMIT);
    expect(emptied).toBeGreaterThanOrEqual(1);
  });
});

describe("evaluating again after an edit", () => {
  // Evaluating a grid of another shape first makes the next evaluation whole.
  const whole = (g: Grid) => {
    evaluateGrid([[""]]);
    return evaluateGrid(g);
  };
  const POOL = ["", "1", "2.5", "x", "#N/A", 7, true, "=A1+1", "=B2*2", "=SUM(A1:C3)", "=SUM(B1:F1)+A4", "=C3", "=E5/A1", "=MAX(A1:F6)", "=1/0", "=(", "=A7"];

  it("shows what a whole evaluation shows, whatever the edits (cycles, errors, chains, ranges)", () => {
    let seed = 12345;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const g = newGrid(6, 6);
    for (let r = 0; r < 6; r++) for (let c = 0; c < 6; c++) g[r][c] = POOL[next(POOL.length)];
    evaluateGrid(g);
    for (let round = 0; round < 300; round++) {
      for (let k = 1 + next(3); k > 0; k--) g[next(6)][next(6)] = POOL[next(POOL.length)];
      const again = evaluateGrid(g);
      expect(again).toEqual(whole(g));
    }
  });

  it.each([
    ["a value under a chain of formulas", "A1", 5, "D1", "11"],
    ["a chain longer than is followed link by link", "A3", 100, "A200", "297"],
    ["an edit that closes a cycle", "A1", "=D1", "D1", "#CIRC!"],
  ] as const)("%s", (_, at, value, seen, text) => {
    const g = newGrid(200, 6);
    g[0][0] = 1;
    g[0][1] = "=SUM(A1:A3)";
    g[0][2] = "=B1*2";
    g[0][3] = "=C1+1";
    for (let r = 3; r < 200; r++) g[r][0] = `=A${r}+1`;
    evaluateGrid(g);
    const p = parseCellRef(at)!;
    g[p.row][p.col] = value;
    const q = parseCellRef(seen)!;
    expect(evaluateGrid(g)[q.row][q.col]).toBe(text);
    expect(evaluateGrid(g)).toEqual(whole(g));
  });
});

describe("number display", () => {
  it.each([
    [0.30000000000000004, "0.3"],
    [1e21, "1e+21"],
    [1e20, "100000000000000000000"],
    [1e-7, "1e-7"],
    [0.000001, "0.000001"],
    [123456789012345, "123456789012000"],
    [-0, "0"],
    [Infinity, "#VALUE!"],
    [NaN, "#VALUE!"],
  ])("formatGeneral(%s) is %s", (n, text) => expect(formatGeneral(n)).toBe(text));

  it.each([
    [0.1234, "0.00%", "12.34%"],
    [0.5, "0.00%", "50.00%"],
    [0.5, "0%", "50%"],
    [0.5, "#,##0.0%", "50.0%"],
    [1234.5, "#,##0.00", "1,234.50"],
    [-1234567.5, "#,##0", "-1,234,568"],
    [999, "#,##0", "999"],
    [2.5, "0", "3"],
    [-2.5, "0", "-2"],
    [-0.4, "0", "0"],
    [1.005, "0.00", "1.00"],
    [1.25, "0.0", "1.3"],
    [-1.25, "0.0", "-1.3"],
    [45000, "yyyy-mm-dd", "45000"],
    [1 / 3, " ", "0.333333333333"],
    [Infinity, "0.00", "#VALUE!"],
  ])("formatNumber(%s, %j) is %s", (n, code, text) => expect(formatNumber(n, code)).toBe(text));

  it("shows cells under their number format only where they read as numbers", () => {
    const f = { numFmt: "0.00" };
    expect(shownText("1,234", "1,234", f)).toBe("1234.00");
    expect(shownText(0.5, "0.5", { numFmt: "0.00%" })).toBe("50.00%");
    expect(shownText("abc", "abc", f)).toBe("abc");
    expect(shownText("", "", f)).toBe("");
    expect(shownText("=A1", "3", f)).toBe("3.00");
    expect(shownText("=A1", "#REF!", f)).toBe("#REF!");
    expect(shownText("=A1", "1e3", f)).toBe("1e3");
    expect(shownText(3, "3", null)).toBe("3");
  });

  it("gives raw texts and converts texts to numbers", () => {
    const date = { kind: "date" as const, serial: 45293, format: "yyyy-mm-dd", at: { y: 2024, m: 1, d: 2, H: 0, M: 0, S: 0 } };
    expect([cellText(date), cellText(0.1 + 0.2), cellText(true), cellText("=SUM(A1)"), cellText(null)]).toEqual([
      "2024-01-02", "0.30000000000000004", "true", "=SUM(A1)", "",
    ]);
    expect(shows({ A1: date })).toBe("2024-01-02");
    expect(shows({ A1: "=B1+1", B1: date })).toBe("#VALUE!");
    expect([textToNumber(" 0x1F "), textToNumber("0b101"), textToNumber("-1.5e2"), textToNumber(""), textToNumber("1,2")]).toEqual([
      31, 5, -150, 0, NaN,
    ]);
  });
});

describe("styles", () => {
  it.each([
    ["#abc", "#AABBCC"],
    [" #a1B2c3 ", "#A1B2C3"],
    ["Blue", "#2563EB"],
    ["RED", "#FF0000"],
    ["purple", "purple"],
    ["R&D", "R&D"],
  ])("colour %j is stored as %j", (input, stored) => expect(normalizeColor(input)).toBe(stored));

  it("draws and saves only #RRGGBB colours", () => {
    expect([drawableColor("#A1B2C3"), drawableColor("purple"), drawableColor("R&D"), drawableColor(undefined)]).toEqual([
      "#A1B2C3", null, null, null,
    ]);
  });

  const thin = { style: "thin", color: "#000000" };
  const all = (s: object) => ({ top: s, bottom: s, left: s, right: s });
  it.each([
    [true, all(thin)],
    ["dashdot", all({ style: "dashDot", color: "#000000" })],
    ["all", all(thin)],
    ["none", null],
    ["0", null],
    [{ style: "none" }, null],
    [{ style: "MEDIUM", color: "red" }, all({ style: "medium", color: "#FF0000" })],
    [{ borderColor: "#abc" }, all({ style: "thin", color: "#AABBCC" })],
    [{ color: "purple" }, all(thin)],
    [{ top: true, bottom: "none", left: null, right: { style: "double", color: "green" } }, { top: thin, right: { style: "double", color: "#059669" } }],
    [{ top: false, left: "0" }, null],
    [{ top: 5 }, null],
    [{}, null],
    [false, null],
    [7, null],
  ])("border %j", (input, stored) => expect(normalizeBorder(input)).toEqual(stored));

  it("normalises every field of a style", () => {
    expect(
      normalizeStyle({ color: " #f00 ", bg: "", bold: 1, italic: 0, align: " CENTER ", valign: "center", numFmt: "x".repeat(70), extra: 1 }),
    ).toEqual({ color: "#FF0000", bold: true, align: "center", valign: "middle", numFmt: "x".repeat(64) });
    expect(normalizeStyle({ align: "justify", valign: "baseline", border: "none" })).toBeNull();
    expect(normalizeStyle("bold")).toBeNull();
    expect(normalizeStyle(null)).toBeNull();
  });

  it("merges a style into a rectangle, creating rows, and clips the rectangle to the limits", () => {
    const s = mergeStyleInto([[{ italic: true }]], { top: 0, left: 0, bottom: 1, right: 1 }, { bold: true });
    expect(s).toEqual([
      [{ bold: true, italic: true }, { bold: true }],
      [{ bold: true }, { bold: true }],
    ]);
    const huge = mergeStyleInto([], { top: 998, left: 50, bottom: 1e9, right: 1e9 }, { bold: true });
    expect(huge.length).toBe(1000);
    expect(huge[999].length).toBe(52);
    expect(mergeStyleInto([[null]], { top: 0, left: 0, bottom: 0, right: 0 }, { align: "justify" })).toEqual([[null]]);
    expect(fitStyleGrid([[{ bold: 1 }, { bold: true }]], 2, 1)).toEqual([[{ bold: true }], [null]]);
  });
});

describe("references", () => {
  it.each([
    ["A", 0],
    ["z", 25],
    [" aa ", 26],
    ["AZ", 51],
    ["ZZ", 701],
    ["AAA", -1],
    ["A1", -1],
  ])("column %j is %i", (t, c) => expect(parseColumnLetters(t)).toBe(c));

  it("reads and writes cell references and ranges", () => {
    expect(parseCellRef(" $b$3 ")).toEqual({ row: 2, col: 1 });
    expect(parseCellRef("AZ1000")).toEqual({ row: 999, col: 51 });
    for (const bad of ["A0", "ABC1", "A12345678", "1A", "A 1"]) expect(parseCellRef(bad)).toBeNull();
    expect(cellRefText(0, 1)).toBe("B1");
    expect(rangeRef({ row: 6, col: 3 }, { row: 2, col: 1 })).toBe("B3:D7");
    expect(rangeRef({ row: 2, col: 1 }, { row: 2, col: 1 })).toBe("B3");
  });
});

describe("grid shape", () => {
  it("normalises grids within the limits", () => {
    expect(normalizeGrid([[1], [null, 2, undefined]])).toEqual([
      [1, "", ""],
      ["", 2, ""],
    ]);
    expect(normalizeGrid("x", 2.9, -1)).toEqual([[""], [""]]);
    const big = normalizeGrid(Array.from({ length: 1500 }, () => new Array(60).fill("x")), 40, 8);
    expect([big.length, big[0].length]).toEqual([1000, 52]);
    expect([newGrid().length, newGrid()[0].length, newGrid(Infinity, 0).length]).toEqual([40, 8, 1]);
  });

  it("reads tab-separated text", () => {
    expect(parseTsv("a\tb\r\nc\rd\n\n")).toEqual([["a", "b"], ["c"], ["d"]]);
    expect(parseTsv("")).toEqual([]);
  });

  it("pastes a block, padding short lines and growing the grid", () => {
    const r = pasteText(newGrid(40, 8), 0, 6, "1\t2\t3\nx\n4\t5\t6");
    expect([r.rows, r.cols, r.clipped]).toEqual([3, 3, false]);
    expect(r.grid[0].length).toBe(9);
    expect(r.grid[1].slice(6)).toEqual(["x", "", ""]);
    expect(pasteText(newGrid(), 0, 0, "\n\n")).toMatchObject({ rows: 0, cols: 0, clipped: false });
  });

  it("clips a paste at the limits", () => {
    const ten = Array.from({ length: 10 }, (_, i) => `r${i}`).join("\n");
    const r = pasteText(newGrid(40, 8), 995, 0, ten);
    expect([r.rows, r.cols, r.clipped, r.grid.length]).toEqual([5, 1, true, 1000]);
    expect(r.grid[999][0]).toBe("r4");
    const wide = pasteText(newGrid(), 0, 50, "a\tb\tc\td");
    expect([wide.rows, wide.cols, wide.clipped, wide.grid[0].length]).toEqual([1, 2, true, 52]);
    const far = pasteText(newGrid(), 1e9, 1e9, "a");
    expect([far.rows, far.cols, far.clipped, far.grid.length]).toEqual([0, 0, true, 1000]);
  });

  it("inserts and deletes rows and columns at the limits", () => {
    const full = newGrid(1000, 52);
    full[999][0] = "last";
    const ins = insertRow(full, 0);
    expect([ins.length, ins[999][0], ins[0].length]).toEqual([1000, "", 52]);
    expect(insertColumn(full, 0)[0].length).toBe(52);
    expect(insertRow([["a"]], 99)).toEqual([["a"], [""]]);
    expect(insertColumn([["a", "b"]], -5)).toEqual([["", "a", "b"]]);
    expect(deleteRow([["a", "b"]], 0)).toEqual([new Array(8).fill("")]);
    expect(deleteRow([["a"], ["b"]], 2)).toEqual([["a"], ["b"]]);
    expect(deleteColumn([["a"], ["b"]], 0)).toEqual([["a"], ["b"]]);
    expect(deleteColumn([["a", "b", "c"]], 99)).toEqual([["a", "b"]]);
    expect(deleteRow([[{ bold: true }]], 0, null)).toEqual([new Array(8).fill(null)]);
  });
});

describe("edits", () => {
  it("grows the table to take an edit; a later edit of a cell wins", () => {
    const t = applyValueEdits([["a"], ["b"]], [
      { r: 5, c: 2, value: "x" },
      { r: 0, c: 0, value: "1" },
      { r: 0, c: 0, value: null },
      { r: 1, c: 0, style: { bold: true } },
    ]);
    expect(t).toEqual([[""], ["b"], [], [], [], ["", "", "x"]]);
  });

  it("skips edits that are not whole, negative or outside the grid's limits", () => {
    const edits = [
      { r: 1e9, c: 0, value: "x", style: { bold: true } },
      { r: 0, c: 52, value: "x" },
      { r: -1, c: 0, value: "x" },
      { r: 0.5, c: 0, value: "x" },
      { r: 999, c: 51, value: "ok" },
    ];
    const t = applyValueEdits([], edits);
    expect(t.length).toBe(1000);
    expect(t[999][51]).toBe("ok");
    expect(applyStyleEdits([], edits.slice(0, 4))).toEqual([]);
    expect(editRefs(edits)).toEqual(["AZ1000"]);
  });

  it("merges edit styles over a cell's own and lists each cell once", () => {
    const s = applyStyleEdits([[{ bold: true }]], [
      { r: 0, c: 0, style: { color: "red" } },
      { r: 0, c: 2, style: { align: "justify" } },
    ]);
    expect(s).toEqual([[{ color: "#FF0000", bold: true }, null, null]]);
    expect(editRefs([{ r: 0, c: 0 }, { r: 0, c: 1 }, { r: 0, c: 0 }])).toEqual(["A1", "B1"]);
  });
});

// The editor's undo steps and the view's table hold grids without copying
// them: every operation that writes cells must leave the grid it was given as
// it was and may share only the rows it did not write.
describe("grids as values", () => {
  const values = (): Grid => [["a", "b", "c"], ["d", "e", "f"], ["g", "h", "i"]];
  const bold: CellStyle = { bold: true };
  const styles = (): StyleGrid => [[bold, null, null], [null, { italic: true }, null], [null, null, bold]];
  const rect = (top: number, left: number, bottom: number, right: number) => ({ top, left, bottom, right });

  it.each([
    ["fillRect writes the rectangle", (g: Grid) => fillRect(g, rect(1, 0, 1, 1), "x"), [["a", "b", "c"], ["x", "x", "f"], ["g", "h", "i"]], [1]],
    ["fillRect clips the rectangle to the grid", (g: Grid) => fillRect(g, rect(2, 2, 9, 9), "x"), [["a", "b", "c"], ["d", "e", "f"], ["g", "h", "x"]], [2]],
    ["fillRect writing what is there copies no row", (g: Grid) => fillRect(g, rect(0, 0, 0, 0), "a"), values(), []],
    [
      "applyValueEdits writes its cells",
      (g: Grid) => applyValueEdits(g, [{ r: 2, c: 0, value: "z" }, { r: 2, c: 1, value: null }]),
      [["a", "b", "c"], ["d", "e", "f"], ["z", "", "i"]],
      [2],
    ],
  ] as const)("%s, leaves the grid given as it was and shares the other rows", (_name, run, expected, written) => {
    const given = values();
    const keep = JSON.stringify(given);
    const rowsBefore = [...given];
    const out = run(given);
    expect(out).toEqual(expected);
    expect(JSON.stringify(given)).toBe(keep);
    expect(out).not.toBe(given);
    for (let r = 0; r < 3; r++) expect(out[r] === rowsBefore[r]).toBe(!(written as readonly number[]).includes(r));
  });

  it("styles: merging, clearing and edits leave the given grid as it was and share the rows they do not write", () => {
    const given = styles();
    const keep = JSON.stringify(given);
    const merged = mergeStyleInto(given, rect(1, 0, 1, 2), { color: "red" });
    expect(merged).toEqual([[bold, null, null], [{ color: "#FF0000" }, { color: "#FF0000", italic: true }, { color: "#FF0000" }], [null, null, bold]]);
    expect([merged[0] === given[0], merged[1] === given[1], merged[2] === given[2]]).toEqual([true, false, true]);
    const cleared = fillRect(given, rect(0, 0, 0, 2), null);
    expect(cleared[0]).toEqual([null, null, null]);
    expect([cleared[1] === given[1], cleared[2] === given[2]]).toEqual([true, true]);
    const edited = applyStyleEdits(given, [{ r: 0, c: 1, style: { bg: "#fef08a" } }, { r: 0, c: 2, style: { bg: "#fef08a" } }]);
    expect(edited[0]).toEqual([bold, { bg: "#FEF08A" }, { bg: "#FEF08A" }]);
    expect([edited[1] === given[1], edited[2] === given[2]]).toEqual([true, true]);
    expect(JSON.stringify(given)).toBe(keep);
  });

  it("cells given one style by an edit or a merge share one normal style; a later edit of a cell merges over the earlier", () => {
    const style = { bg: "yellow", bold: 1 };
    const edits = [0, 1, 2].map((c) => ({ r: 0, c, style }));
    const s = applyStyleEdits([[null, { italic: true }, null]], [...edits, { r: 0, c: 2, style: { color: "#00f" } }]);
    expect(s[0]).toEqual([{ bg: "#EAB308", bold: true }, { bg: "#EAB308", bold: true, italic: true }, { bg: "#EAB308", bold: true, color: "#0000FF" }]);
    const one = applyStyleEdits([[null, null]], edits.slice(0, 2))[0];
    expect(one[0]).toBe(one[1]);
    const grid = fitStyleGrid([[style, style], [null, 7]], 2, 2);
    expect(grid).toEqual([[{ bg: "#EAB308", bold: true }, { bg: "#EAB308", bold: true }], [null, null]]);
    expect(grid[0][0]).toBe(grid[0][1]);
  });

  it.each([
    ["the grid of the shape itself", [[null, bold], [null, null]], 2, 2, [[null, bold], [null, null]], [true, true]],
    ["rows padded and added", [[bold], [null, null]], 3, 2, [[bold, null], [null, null], [null, null]], [false, true]],
    ["rows and columns cut", [[bold, null, bold], [null, null], [null]], 1, 2, [[bold, null]], [false]],
  ] as const)("shapeStyleGrid: %s", (_name, input, rows, cols, expected, shared) => {
    const given = input.map((r) => [...r]) as StyleGrid;
    const out = shapeStyleGrid(given, rows, cols);
    expect(out).toEqual(expected);
    if (shared.every((x) => x) && rows === given.length) expect(out).toBe(given);
    shared.forEach((same, r) => expect(out[r] === given[r]).toBe(same));
  });

  it("editCells names each cell in the grid once, in the order first met", () => {
    expect(editCells([{ r: 1, c: 2 }, { r: 0, c: 0 }, { r: 1, c: 2 }, { r: 1000, c: 0 }, { r: 0, c: 52 }, { r: 999, c: 51 }])).toEqual([
      { row: 1, col: 2 },
      { row: 0, col: 0 },
      { row: 999, col: 51 },
    ]);
  });
});

describe("cells that clip their text", () => {
  it.each([
    ["", true],
    ["12345678", true],
    ["-1,234,567.5", false],
    ["1234567.8", false],
    ["#REF!", true],
    ["#DIV/0!", false],
    ["WWWWW", true],
    ["WWWWWW", false],
    ["部门名称", true],
    ["研发部门名称", false],
    ["é", false],
    ["a\tb", false],
    ["😀", false],
  ])("%j fits surely: %s", (text, fits) => {
    expect(surelyFits(text)).toBe(fits);
  });
});
