// The template-fill view's state, shared by the view and its memory (the
// remembered mappings, the draft and the schemes). One module object.

import { type FillMapping, isValidMapping, normalizeFillMapping, validMappings, wholeAtLeast } from "./templateFillRules";

export type TemplateEntry = {
  id: string;
  templatePath: string;
  templateSheet: string;
  mappings: FillMapping[];
  schemeId: string;
};

export type SheetGridReply = {
  rows: unknown[][];
  rowSpans: unknown;
  truncated: boolean;
  totalRows: number;
};

export const state = {
  dataPath: "",
  dataSheet: "",
  dataSheets: [] as string[],
  templateSheets: [] as string[],
  templates: [] as TemplateEntry[],
  activeTemplateId: "",
  /** The data sheet's column names; null until read. */
  columns: null as string[] | null,
  /** The column listing's failure text, shown instead of waiting for columns. */
  columnsError: "",
  selectedCell: "",
  grid: null as SheetGridReply | null,
  previewBusy: false,
  generateBusy: false,
  listingSeq: 0,
  gridSeq: 0,
  outputLocation: null as string | null,
  activeSchemeId: "",
  /**
   * Per scheme id, the mappings of that scheme that the view set aside only
   * because their columns were not among the data columns: an automatic save
   * keeps them in the scheme; only the user's edit of a cell removes one.
   */
  held: new Map<string, FillMapping[]>(),
  /** Remembering is suspended while a draft or a scheme is applied. */
  suspended: false,
  batch: {
    reply: null as unknown,
    jobs: [] as Array<Record<string, unknown>>,
    expanded: -1,
    loading: -1,
    previews: new Map<string, unknown>(),
  },
};

let running = 0;
export function newTemplateId(): string {
  running += 1;
  return `tfill_${Date.now()}_${running}`;
}

export function activeTemplate(): TemplateEntry | undefined {
  return state.templates.find((t) => t.id === state.activeTemplateId);
}

export function templateValidMappings(t: TemplateEntry | undefined): FillMapping[] {
  return t ? validMappings(t.mappings) : [];
}

/**
 * Keeps only mappings whose column is among the known columns (when they are
 * known). What a template with a scheme loses so is set aside for its scheme,
 * and what was set aside comes back once its column is known again.
 */
export function dropUnknownColumns(t: TemplateEntry | undefined): void {
  if (!t || state.columns === null) return;
  const known = new Set(state.columns);
  const dropped = t.mappings.map(normalizeFillMapping).filter((m) => !known.has(m.sourceColumn));
  t.mappings = t.mappings.filter((m) => known.has(normalizeFillMapping(m).sourceColumn));
  if (t.schemeId === "") return;
  const cells = new Set(t.mappings.map((m) => normalizeFillMapping(m).templateCell));
  const aside = (state.held.get(t.schemeId) ?? []).filter((m) => !cells.has(m.templateCell));
  for (const m of aside) {
    if (known.has(m.sourceColumn)) {
      t.mappings.push({ ...m });
      cells.add(m.templateCell);
    }
  }
  const keep = aside.filter((m) => !known.has(m.sourceColumn));
  for (const m of validMappings(dropped)) if (!keep.some((k) => k.templateCell === m.templateCell)) keep.push(m);
  state.held.set(t.schemeId, keep);
}

/** The user changed the mapping of `cell`: nothing set aside for it stays. */
export function forgetHeld(t: TemplateEntry | undefined, cell: string): void {
  if (!t || t.schemeId === "") return;
  const aside = state.held.get(t.schemeId);
  if (aside) state.held.set(t.schemeId, aside.filter((m) => m.templateCell !== cell));
}

/** The mappings an automatic save of the template's scheme keeps: its own and those set aside. */
export function schemeMappingsOf(t: TemplateEntry): FillMapping[] {
  const own = validMappings(t.mappings);
  const cells = new Set(own.map((m) => m.templateCell));
  const aside = (state.held.get(t.schemeId) ?? []).filter((m) => !cells.has(m.templateCell));
  return [...own, ...aside];
}

export function fieldValue(id: string): string {
  const input = document.getElementById(id) as HTMLInputElement | null;
  return input ? input.value : "";
}

export function headerRow(): number {
  return wholeAtLeast(fieldValue("tfill-header-row"), 1, 1);
}

export function dataRow(): number {
  return wholeAtLeast(fieldValue("tfill-data-row"), 2, 2);
}

export function schemeNameField(): string {
  return fieldValue("tfill-scheme-name");
}

export { isValidMapping };
