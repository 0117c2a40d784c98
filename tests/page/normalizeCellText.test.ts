import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { normalizeCellText, removeWhiteSpace, trimWhiteSpace } from "../../page/src/lib/normalizeCellText";

// The table the backend's normalize_cell_text is tested on too.
const table = JSON.parse(
  readFileSync(path.resolve(__dirname, "../fixtures/text/normalize_cases.json"), "utf8"),
) as { cases: [string, string][] };

describe("normalizeCellText", () => {
  it.each(table.cases)("%j", (input, expected) => {
    expect(normalizeCellText(input)).toBe(expected);
  });
  it.each([
    ["备注 12 3", "备注 12 3"],
    ["a b", "a b"],
    ["a  b", "a b"],
    [" a b", "a b"],
    ["a b ", "a b"],
    ["a \u200Bb", "a b"],
    ["一 鿿", "一 鿿"],
    ["a\u00A0b c", "a b c"],
  ])("words between single spaces stay as they are, anything more is still normalised: %j", (input, expected) => {
    expect(normalizeCellText(input)).toBe(expected);
  });
  it("reads a missing value as empty and other values as text", () => {
    expect(normalizeCellText(null)).toBe("");
    expect(normalizeCellText(undefined)).toBe("");
    expect(normalizeCellText(12)).toBe("12");
  });
  it("trims the backend's white-space set, not JavaScript's", () => {
    expect(trimWhiteSpace("\u0085a\u3000")).toBe("a");
    expect(trimWhiteSpace("\uFEFFa")).toBe("\uFEFFa");
  });
  it("removes the same set wherever it stands, and nothing else", () => {
    expect(removeWhiteSpace(" a\tb\u00A0c\u3000\u0085d\u2028e")).toBe("abcde");
    expect(removeWhiteSpace("a\u200Bb\uFEFF")).toBe("a\u200Bb\uFEFF");
  });
});
