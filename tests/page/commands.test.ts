// The reply keys the page declares for each command, against what the real
// backend (tabulane-call) answers on the fixtures: every key the backend
// writes is declared, and every declared key not marked "?" is written. A key
// renamed on either side fails here.
import { afterAll, describe, expect, it } from "vitest";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { REPLY_KEYS } from "../../page/src/lib/commands";

const CALL = process.env.TABULANE_CALL ?? path.resolve(__dirname, "../../build/tabulane-call");
const FIXTURES = path.resolve(__dirname, "../fixtures");
const fx = (family: string, name: string) => path.join(FIXTURES, family, name);

// A home of its own, so schemes and outputs land where the test removes them.
const home = mkdtempSync(path.join(os.tmpdir(), "tabulane-commands-"));
const out = (name: string) => path.join(home, "out", name);
mkdirSync(path.join(home, "out"), { recursive: true });
const replaceSource = path.join(home, "source.xlsx");
copyFileSync(fx("replace", "source.xlsx"), replaceSource);
const dimsSource = path.join(home, "two_sheets.xlsx");
copyFileSync(fx("dims", "two_sheets.xlsx"), dimsSource);
afterAll(() => rmSync(home, { recursive: true, force: true }));

const run = promisify(execFile);

// Asynchronous, so that the test worker stays free to answer its runner meanwhile.
async function call(command: string, args: unknown): Promise<Record<string, unknown>> {
  const { stdout } = await run(CALL, [command, JSON.stringify(args)], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local/share") },
    maxBuffer: 1 << 30,
  });
  return JSON.parse(stdout) as Record<string, unknown>;
}

const mappingSources = [{ path: fx("mapping", "广东.xlsx"), sheetName: "Sheet1" }];
const mappingScheme = {
  id: "",
  name: "月报",
  updatedAt: "",
  target: { columns: ["姓名", "手机"], outputHeaders: ["姓名", "手机"] },
  mappings: [{ targetColumn: "姓名", sourceColumn: "姓名" }, { targetColumn: "手机", sourceColumn: "手机" }],
};
const lookup = {
  mainPath: fx("lookup", "main.xlsx"), mainSheet: "订单", mainHeaderRow: 2,
  dictPath: fx("lookup", "dict.xlsx"), dictSheet: "价格", dictHeaderRow: 0,
  keys: [{ mainCol: "订单号", dictCol: "订单号" }],
  fields: [{ targetName: "单价", dictCol: "单价" }],
};
const keepList = {
  sourcePath: fx("keep_list", "big.xlsx"), sourceSheet: "员工[名单]:2024", sourceHeaderRow: 1,
  listPath: fx("keep_list", "list.xlsx"), listSheet: "名单", listHeaderRow: 1,
  keys: [{ sourceCol: "工号", listCol: "工号" }], mode: "mark",
};
const fill = {
  templatePath: fx("template_fill", "template.xlsx"), templateSheet: "月报",
  dataPath: fx("template_fill", "data.xlsx"), dataSheet: "基础", dataHeaderRow: 1, dataRow: 2,
  mappings: [{ templateCell: "B3", sourceColumn: "金额" }],
};
const fillBatch = (outputPath: string) => ({
  dataPath: fill.dataPath, dataSheet: fill.dataSheet, dataHeaderRow: 1, dataRow: 2,
  jobs: [{ templatePath: fill.templatePath, templateSheet: "月报", mappings: fill.mappings, outputPath }],
});
const split = (mode: string, outputDir: string) => ({
  req: { path: fx("split", "rooms.xlsx"), sheetName: "名单", mode, rowsPerFile: 2, splitColumn: "院系", keepHeader: true, outputDir },
});
const splitRows = (outputPath: string) => ({
  req: { path: fx("split", "rooms.xlsx"), sheetName: "名单", splitColumn: "房间", delimiter: ",", trim: true, dropEmpty: true, outputPath },
});
const merge = {
  paths: [fx("merge", "sales_a.xlsx")],
  selectedFiles: [{ path: fx("merge", "sales_a.xlsx"), sheetNames: ["一月"] }],
  includeSource: true,
  headerRow: 1,
};

// One call per command whose reply is a record, on a fixture it succeeds on.
const CASES: Array<[keyof typeof REPLY_KEYS, unknown]> = [
  ["list_sheet_columns", { path: fx("merge", "sales_a.xlsx"), sheetName: "一月", headerRow: 1 }],
  ["list_sources_columns", { sources: mappingSources, headerRow: 1 }],
  ["preview_single_excel", { path: fx("merge", "sales_a.xlsx"), sheetName: "一月", headerRow: 1, maxRows: 5 }],
  ["preview_merge_excel", merge],
  ["merge_excel", merge],
  ["overlay_preview", { req: { basePath: fx("overlay", "base.xlsx"), overlayPaths: [fx("overlay", "copy_a.xlsx")] } }],
  ["overlay_apply", { req: { basePath: fx("overlay", "base.xlsx"), overlayPaths: [fx("overlay", "copy_a.xlsx")] } }],
  ["split_preview", split("column", "")],
  ["split_excel", split("rows", out("split"))],
  ["split_rows_preview", splitRows("")],
  ["split_rows_excel", splitRows(out("rows.xlsx"))],
  ["set_sheets_dimensions", { path: dimsSource, sheetNames: ["数据"], height: 20, width: null, outputPath: out("dims.xlsx") }],
  ["apply_batch_replace", { path: replaceSource, sheetNames: ["数据"], rules: [{ find: "A", replace: "甲" }], mode: "partial", scope: {}, outputPath: out("r1.xlsx") }],
  ["apply_batch_replace_batch", { jobs: [{ path: replaceSource, sheetNames: ["数据"], outputPath: out("r2.xlsx") }], rules: [{ find: "A", replace: "甲" }], mode: "partial", scope: {} }],
  ["lookup_preview", { req: lookup }],
  ["lookup_apply", { req: lookup }],
  ["keep_list_preview", { req: keepList }],
  ["keep_list_apply", { req: keepList }],
  ["template_fill_sheet_preview", { path: fill.templatePath, sheetName: "月报", maxRows: 20 }],
  ["template_fill_preview", { req: fill }],
  ["template_fill_apply", { req: fill }],
  ["template_fill_batch_preview", { req: fillBatch("") }],
  ["template_fill_batch_apply", { req: fillBatch(out("fill.xlsx")) }],
  ["map_mapping_sources", { sources: mappingSources, scheme: mappingScheme, sourceHeaderRow: 1 }],
  ["preview_mapping_merge", { sources: mappingSources, scheme: mappingScheme, sourceHeaderRow: 1, maxRowsPerSheet: 3 }],
  ["finalize_mapping_apply", { headers: ["姓名"], rows: [["张三"]], okCount: 1, errors: [] }],
  ["same_mapping_files", { paths: [fx("mapping", "广东.xlsx")] }],
  ["save_mapping_scheme", { scheme: mappingScheme }],
];

describe("declared reply keys", () => {
  it("cover every command with a reply record", () => {
    expect(CASES.map(([name]) => name).sort()).toEqual(Object.keys(REPLY_KEYS).sort());
  });

  it.each(CASES)("%s", async (command, args) => {
    const declared: readonly string[] = REPLY_KEYS[command];
    const reply = await call(command, args);
    const written = Object.keys(reply);
    expect(written.filter((k) => !declared.includes(k) && !declared.includes(`${k}?`))).toEqual([]);
    expect(declared.filter((k) => !k.endsWith("?") && !written.includes(k))).toEqual([]);
  });
});
