import { describe, expect, it } from "vitest";
import { readDraft } from "../../page/src/views/template_fill/templateFillMemory";

describe("template-fill session draft", () => {
  it("reads snake_case keys, drops templates without a path and normalises mappings", () => {
    const draft = readDraft({
      data_path: " /d.xlsx ",
      data_sheet: "基础",
      data_header_row: "0",
      data_row: 1,
      templates: [
        { id: "t1", template_path: "/t.xlsx", template_sheet: " 月报 ", mappings: [{ template_cell: " b5 ", source_column: "收入" }, { templateCell: "C1", sourceColumn: " " }], scheme_id: " s1 " },
        { templatePath: "  " },
        { templatePath: "/u.xlsx" },
      ],
      active_template_id: "t1",
      scheme_id: "s1",
      scheme_name: "月报",
    });
    expect(draft).not.toBeNull();
    expect(draft!.dataPath).toBe("/d.xlsx");
    expect(draft!.dataHeaderRow).toBe(1);
    expect(draft!.dataRow).toBe(2);
    expect(draft!.templates.map((t) => t.templatePath)).toEqual(["/t.xlsx", "/u.xlsx"]);
    expect(draft!.templates[0]).toMatchObject({ id: "t1", templateSheet: "月报", schemeId: "s1", mappings: [{ templateCell: "B5", sourceColumn: "收入" }] });
    expect(draft!.templates[1].id).toMatch(/^tfill_\d+_\d+$/);
  });

  it("reads the older single-template form, and nothing without a data path or a template", () => {
    const older = readDraft({ templatePath: "/t.xlsx", templateSheet: "S", mappings: [{ templateCell: "A1", sourceColumn: "x" }], schemeId: "s9" });
    expect(older!.templates).toHaveLength(1);
    expect(older!.templates[0]).toMatchObject({ templatePath: "/t.xlsx", templateSheet: "S", schemeId: "s9" });
    expect(readDraft({ dataSheet: "x", templates: [] })).toBeNull();
    expect(readDraft("not json")).toBeNull();
    expect(readDraft(null)).toBeNull();
  });
});
