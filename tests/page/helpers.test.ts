import { describe, expect, it } from "vitest";
import { escapeAttr, escapeHtml } from "../../page/src/lib/escape";
import { fileBaseName, isXlsxPath, pathKey } from "../../page/src/lib/paths";
import { cellRef, columnLetters, parseHeaderRow } from "../../page/src/lib/address";
import { readPrefixRows, replyField } from "../../page/src/lib/reply";

describe("escaping", () => {
  it.each([
    [`<img src=x onerror="alert(1)">`, "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;", "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"],
    ["a & b's", "a &amp; b's", "a &amp; b&#39;s"],
    ["&lt;", "&amp;lt;", "&amp;lt;"],
    [null, "", ""],
    [42, "42", "42"],
  ])("%s", (input, html, attr) => {
    expect(escapeHtml(input)).toBe(html);
    expect(escapeAttr(input)).toBe(attr);
  });
});

describe("path helpers", () => {
  it("keys a path exactly: letter case and backslashes make other files on Linux", () => {
    expect(pathKey("/home/u/a.xlsx")).toBe(pathKey("/home/u/a.xlsx"));
    for (const [a, b] of [
      ["/home/u/A.xlsx", "/home/u/a.xlsx"],
      ["/home/u/a.XLSX", "/home/u/a.xlsx"],
      ["/home/u/a\\b.xlsx", "/home/u/a/b.xlsx"],
      ["/home/u/a.xlsx", "/home/u/b.xlsx"],
    ]) {
      expect(pathKey(a)).not.toBe(pathKey(b));
    }
  });
  it.each([
    ["/x/a.xlsx", true],
    ["/x/A.XLSX", true],
    ["/x/a.xls", false],
    ["/x/a.xlsx.bak", false],
    ["/x/a.xlsx ", false],
    ["/x/a.csv", false],
  ])("isXlsxPath(%s)", (path, ok) => expect(isXlsxPath(path)).toBe(ok));
  it.each([
    ["C:\\Users\\u\\报表.xlsx", "报表.xlsx"],
    ["/home/u/a.xlsx", "a.xlsx"],
    ["plain.xlsx", "plain.xlsx"],
    ["/home/u/", ""],
  ])("fileBaseName(%s)", (path, base) => expect(fileBaseName(path)).toBe(base));
});

describe("addresses", () => {
  it.each([
    [0, "A"],
    [25, "Z"],
    [26, "AA"],
    [51, "AZ"],
    [52, "BA"],
    [701, "ZZ"],
    [702, "AAA"],
    [16383, "XFD"],
    [-1, ""],
  ])("columnLetters(%i) = %s", (index, letters) => expect(columnLetters(index)).toBe(letters));

  it.each([
    [0, 0, "A1"],
    [1, 1, "A1"],
    [28, 3, "AB3"],
    ["3", "7", "C7"],
    [2.9, 4.99, "B4"],
    ["x", -5, "A1"],
  ])("cellRef(%s, %s) = %s", (col, row, ref) => expect(cellRef(col as number, row as number)).toBe(ref));

  it.each([
    ["", 1],
    [undefined, 1],
    ["0", 1],
    ["-3", 1],
    ["2.9", 2],
    ["3行", 3],
    [" 4", 4],
    ["行3", 1],
    [5, 5],
  ])("parseHeaderRow(%s) = %i", (text, n) => expect(parseHeaderRow(text)).toBe(n));
});

describe("reply reading", () => {
  it("reads a key in the one spelling asked for and treats null as missing", () => {
    expect(replyField({ file_data: [1] }, "file_data")).toEqual([1]);
    expect(replyField({ fileData: [2] }, "file_data")).toBeUndefined();
    expect(replyField({ file_data: null }, "file_data")).toBeUndefined();
    expect(replyField(null, "x")).toBeUndefined();
  });
  it("defaults the meta-row count to the number of prefix rows", () => {
    expect(readPrefixRows({ prefix_rows: [["t"], ["u"]] })).toEqual({
      prefixRows: [["t"], ["u"]],
      prefixSpans: [],
      metaRowCount: 2,
    });
    expect(readPrefixRows({ prefix_rows: [["t"]], meta_row_count: 0, prefix_spans: [[{ skip: true }]] })).toEqual({
      prefixRows: [["t"]],
      prefixSpans: [[{ skip: true }]],
      metaRowCount: 0,
    });
    expect(readPrefixRows({ prefix_rows: "bad" })).toEqual({ prefixRows: [], prefixSpans: [], metaRowCount: 0 });
  });
});
