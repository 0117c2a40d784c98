import { describe, expect, it } from "vitest";
import { cellTable, cellText, columnHeads, visibleRows } from "../../page/src/lib/cellTable";

describe("cellTable", () => {
  it("pads every row to the widest and reads each cell as text", () => {
    const table = cellTable([["a", 1, null], "not a row", [undefined, true], [], [0, "", "x", "<b>"]]);
    expect(table.height).toBe(5);
    expect(table.width).toBe(4);
    expect(table.rows).toEqual([
      ["a", "1", "", ""],
      ["", "", "", ""],
      ["", "true", "", ""],
      ["", "", "", ""],
      ["0", "", "x", "<b>"],
    ]);
  });

  it.each([[null], [undefined], ["rows"], [{ length: 2 }], [[]]])("is empty for %j", (rows) => {
    expect(cellTable(rows)).toEqual({ height: 0, width: 0, rows: [] });
  });

  it("gives the empty text outside the table", () => {
    const table = cellTable([["a", "b"], ["c"]]);
    expect([cellText(table, 0, 1), cellText(table, 1, 1), cellText(table, 2, 0), cellText(table, 0, 2), cellText(table, -1, 0)]).toEqual([
      "b",
      "",
      "",
      "",
      "",
    ]);
  });
});

describe("columnHeads", () => {
  it.each([
    [0, []],
    [-3, []],
    [Number.NaN, []],
    [3, ["A", "B", "C"]],
    [2.7, ["A", "B"]],
  ])("columnHeads(%s)", (count, heads) => expect(columnHeads(count)).toEqual(heads));

  it("runs on past Z and past ZZ", () => {
    const heads = columnHeads(703);
    expect([heads[25], heads[26], heads[51], heads[52], heads[701], heads[702]]).toEqual(["Z", "AA", "AZ", "BA", "ZZ", "AAA"]);
  });
});

describe("visibleRows", () => {
  // 28-pixel rows, 16 drawn beyond the view on each side.
  it.each([
    ["top of a long table", 0, 300, 100_000, 0, 43],
    ["inside the first row", 27, 300, 100_000, 0, 43],
    ["overscan not yet full above", 28 * 10, 300, 100_000, 0, 43],
    ["scrolled into the middle", 28 * 50_000, 300, 100_000, 49_984, 43],
    ["part way into a row", 28 * 50_000 + 20, 300, 100_000, 49_984, 43],
    ["near the end, cut at the last row", 28 * 99_990, 300, 100_000, 99_974, 26],
    ["a table shorter than the view", 0, 300, 10, 0, 10],
    ["an empty table", 0, 300, 0, 0, 0],
    ["scrolled past a table that shrank", 28 * 1_000, 300, 50, 50, 0],
    ["a negative offset", -500, 300, 1_000, 0, 43],
    ["a view lower than one row counts as one row", 0, 10, 1_000, 0, 33],
    ["a view that reports no height counts as 320 pixels", 0, 0, 1_000, 0, 44],
    ["a height that is not a number likewise", 0, Number.NaN, 1_000, 0, 44],
    ["an exact multiple of the row height", 0, 280, 1_000, 0, 42],
  ])("%s", (_name, scrollTop, viewHeight, height, first, count) => {
    expect(visibleRows(scrollTop, viewHeight, height)).toEqual({ first, count });
  });

  it("takes another row height and overscan", () => {
    expect(visibleRows(200, 100, 1_000, { rowHeight: 20, overscan: 2 })).toEqual({ first: 8, count: 9 });
  });
});
