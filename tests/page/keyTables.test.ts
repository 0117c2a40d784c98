import { describe, expect, it } from "vitest";
import {
  autoPairKeys,
  fileStem,
  headerRowOf,
  keepListOutputName,
  lookupOutputName,
  lookupPreviewMessage,
  newColumnNames,
  normaliseFields,
  normaliseKeyPairs,
  normaliseMode,
  outputTime,
} from "../../page/src/views/keys/keyTables";

describe("key pairs and fields", () => {
  it("drops pairs and fields with an empty side after trimming", () => {
    expect(normaliseKeyPairs([{ a: " 订单号\u3000", b: "订单号" }, { a: "SKU", b: " " }, { a: "", b: "x" }])).toEqual([
      { a: "订单号", b: "订单号" },
    ]);
    expect(normaliseFields([{ targetName: " ", dictCol: "单价" }, { targetName: " 价 ", dictCol: " 单价 " }])).toEqual([
      { targetName: "价", dictCol: "单价" },
    ]);
  });
  it("numbers repeated new names as the backend does", () => {
    expect(
      newColumnNames([
        { targetName: "单价", dictCol: "a" },
        { targetName: " 单价 ", dictCol: "b" },
        { targetName: "", dictCol: "c" },
        { targetName: "单价", dictCol: "d" },
      ]),
    ).toEqual(["单价", "单价.2", "", "单价.3"]);
  });
  it("pairs every shared column once, in the first table's order", () => {
    expect(autoPairKeys(["SKU", "客户", " 订单号", "SKU", ""], ["订单号", "单价", "SKU", ""])).toEqual([
      { a: "SKU", b: "SKU" },
      { a: "订单号", b: "订单号" },
    ]);
  });
});

describe("fields and names", () => {
  it.each([
    ["3", 3], ["2.9", 2], ["0", 1], ["-4", 1], ["abc", 1], ["", 1], [undefined, 1],
  ])("header row %j is %d", (value, expected) => {
    expect(headerRowOf(value)).toBe(expected);
  });
  it.each([
    [" Keep ", "keep"], ["DROP", "drop"], ["Mark", "mark"], ["", "mark"], ["其他", "mark"],
  ])("mode %j is %s", (value, expected) => {
    expect(normaliseMode(value)).toBe(expected);
  });
  it("names outputs after the first table and the time", () => {
    const time = outputTime(new Date(Date.UTC(2026, 0, 2, 3, 4, 5)));
    expect(time).toBe("20260102030405");
    expect(lookupOutputName(fileStem("订单.XLSX"), time)).toBe("订单-补列_20260102030405.xlsx");
    expect(lookupOutputName("", time)).toBe("lookup-补列_20260102030405.xlsx");
    expect(keepListOutputName("", "drop", time)).toBe("表格-对照表去掉_20260102030405.xlsx");
    expect(keepListOutputName("员工", "mark", time)).toBe("员工-对照表标记_20260102030405.xlsx");
  });
  it("builds the lookup preview message from the counts", () => {
    expect(lookupPreviewMessage(250, 20, 0)).toBe("预览：250 行，匹配 20 行，230 行未匹配（标黄）");
    expect(lookupPreviewMessage(3, 3, 2, "另有 1 行在连续 5 个空行之后，未处理。")).toBe(
      "预览：3 行，匹配 3 行，2 处同键多行（已取第一行）。另有 1 行在连续 5 个空行之后，未处理。",
    );
  });
});
