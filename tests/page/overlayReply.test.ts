import { describe, expect, it } from "vitest";
import { normaliseOverlayPreview, overlayCountsText } from "../../page/src/views/overlay/overlayReply";

describe("normaliseOverlayPreview", () => {
  it("reads the names the backend writes and fills what is missing", () => {
    const r = normaliseOverlayPreview({
      success: true,
      filledCount: 3,
      conflictCount: "2",
      sheets: [{ name: "名单", rows: [["a", 1, null]], marks: "bad" }, null],
      conflicts: [{ sheet: "名单", cell: "B2", keptValue: "甲", keptSource: "a.xlsx", incomingValue: 0 }],
      warnings: ["w", null],
    });
    expect(r).toEqual({
      success: true,
      message: "",
      sheets: [
        { name: "名单", rows: [["a", "1", ""]], marks: [], truncated: false },
        { name: "", rows: [], marks: [], truncated: false },
      ],
      filledCount: 3,
      conflictCount: 2,
      conflicts: [
        { sheet: "名单", cell: "B2", keptValue: "甲", keptSource: "a.xlsx", incomingValue: "0", incomingSource: "" },
      ],
      warnings: ["w", ""],
    });
  });

  it.each([null, "text", 7, [], { success: "true", sheets: {}, filledCount: "x" }])("reads %j as an empty failure", (reply) => {
    expect(normaliseOverlayPreview(reply)).toEqual({
      success: false,
      message: "",
      sheets: [],
      filledCount: 0,
      conflictCount: 0,
      conflicts: [],
      warnings: [],
    });
  });
});

describe("overlayCountsText", () => {
  it.each([
    [0, 0, "没有从交回表里叠进新内容。"],
    [4, 0, "叠入 4 个格子。"],
    [4, 2, "叠入 4 个格子，2 处冲突（保留先填入的值）。"],
    [0, 1, "叠入 0 个格子，1 处冲突（保留先填入的值）。"],
  ])("%i filled, %i conflicts", (filled, conflicts, text) => {
    expect(overlayCountsText(filled, conflicts)).toBe(text);
  });
});
