import { describe, expect, it } from "vitest";
import {
  alignRowsByKey,
  countPairCells,
  csvLine,
  diffByKey,
  keyLabel,
  statusOf,
  type Column,
} from "../../page/src/views/compare/diffCompare";

describe("statusOf and countPairCells", () => {
  it("names the four statuses", () => {
    expect([statusOf("a", "a"), statusOf("", "b"), statusOf("a", ""), statusOf("a", "b")]).toEqual([
      "same", "only-b", "only-a", "change",
    ]);
  });

  it("counts 400 rows a chunk, yields between chunks and reports the share done", async () => {
    const a = Array.from({ length: 1000 }, (_, r) => [String(r), "x"]);
    const b = a.map((row, r) => (r === 999 ? [row[0], "y"] : r === 5 ? [row[0]] : row));
    b.push(["extra"]);
    let yields = 0;
    const shares: number[] = [];
    const count = await countPairCells(a, b, 1001, 3, (s) => shares.push(s), async () => void yields++);
    expect(shares).toEqual([40, 80, 100]);
    expect(yields).toBe(2);
    expect(count.total).toBe(3003);
    // Row 5 lost its "x", row 999 changed it, the extra row is only on one side.
    expect(count.diff).toBe(3);
    expect(count.status[5][1]).toBe(2);
    expect(count.status[999][1]).toBe(1);
    expect(count.status[1000][0]).toBe(3);
  });
});

describe("countPairCells' rows of normalised texts", () => {
  it.each([
    ["rows already normalised", [["a", "b"]], [["a", "c"]], [["a", "b"]], [["a", "c"]]],
    ["a text to normalise in either row", [["a ", "b"]], [["a", "\u00a0c"]], [["a", "b"]], [["a", "c"]]],
    ["rows of unequal length", [["a"]], [["a", "b", " c "]], [["a", "", ""]], [["a", "b", "c"]]],
    ["a row missing on one side", [["x"], ["y  z"]], [["x"]], [["x"], ["y z"]], [["x"], [""]]],
    ["a value that is not a text", [[12 as unknown as string]], [["12"]], [["12"]], [["12"]]],
  ])("%s", async (_, a, b, wantA, wantB) => {
    const before = JSON.stringify([a, b]);
    const width = Math.max(...[...a, ...b].map((r) => r.length));
    const count = await countPairCells(a, b, Math.max(a.length, b.length), width, undefined, () => Promise.resolve());
    expect(count.a).toEqual(wantA);
    expect(count.b).toEqual(wantB);
    // The rows given are never changed.
    expect(JSON.stringify([a, b])).toBe(before);
  });
});

const COLUMNS: Column[] = [
  { index: 0, name: "工号" },
  { index: 1, name: "工资" },
];

describe("diffByKey", () => {
  it("pairs rows by key in order, lists the changed ones and counts the same", () => {
    const base = [["工号", "工资"], ["1", "10"], ["2", "20"], ["3", "30"]];
    const cmp = [["工号", "工资"], ["2", "20"], ["1", "11"], ["1", "12"], ["4", "40"]];
    const d = diffByKey(base, cmp, [0], [1], "exact", COLUMNS);
    expect([d.same, d.modified, d.added, d.deleted]).toEqual([1, 1, 2, 1]);
    expect(d.records.map((r) => `${r.key}:${r.type}`)).toEqual(["1:modified", "1:added", "3:deleted", "4:added"]);
    expect(d.records[0].changes).toEqual([{ column: 1, columnName: "工资", base: "10", compare: "11" }]);
  });

  it("normalises the values before every mode, and the modes change keys", () => {
    const base = [["k", "v"], ["A 1", "x\u00a0"], ["b", "Q "]];
    const cmp = [["k", "v"], ["A1", "x"], ["B", "q"]];
    expect(diffByKey(base, cmp, [0], [1], "exact", COLUMNS).records.map((r) => r.type)).toEqual([
      "deleted", "deleted", "added", "added",
    ]);
    const trim = diffByKey(base, cmp, [0], [1], "trim", COLUMNS);
    expect(trim.same).toBe(1);
    const ci = diffByKey(base, cmp, [0], [1], "case-insensitive", COLUMNS);
    expect(ci.same).toBe(1);
    expect(keyLabel(ci.records[0].key, [0], COLUMNS)).toBe("工号: a 1");
  });

  it("skips rows whose keys are all empty, and names columns past the header 列{n}", () => {
    const base = [["k"], ["", "x"], [], ["1", "", "a"]];
    const cmp = [["k"], ["1", "", "b"]];
    const d = diffByKey(base, cmp, [0], [2], "exact", COLUMNS);
    expect(d.records).toEqual([
      { key: "1", type: "modified", base: ["1", "", "a"], compare: ["1", "", "b"], changes: [{ column: 2, columnName: "列3", base: "a", compare: "b" }] },
    ]);
  });
});

describe("alignRowsByKey", () => {
  it("puts keys in sorted order, a digit before a letter, blank rows where a side has none", () => {
    const base = [["k", "v"], ["b", "1"], ["2", "2"]];
    const cmp = [["k", "v"], ["a", "3"], ["b", "1"]];
    const { a, b } = alignRowsByKey(base, cmp, [0], "exact");
    expect(a).toEqual([["k", "v"], ["2", "2"], ["", ""], ["b", "1"]]);
    expect(b).toEqual([["k", "v"], ["", ""], ["a", "3"], ["b", "1"]]);
  });
});

describe("csvLine", () => {
  it("quotes fields holding a comma, a quotation mark or a line feed", () => {
    expect(csvLine(["a", "b,c", 'say "x"', "1\n2", ""])).toBe('a,"b,c","say ""x""","1\n2",\n');
  });
});
