// Pure figures of the row-height and column-width view: number and range
// texts, the representative value of sampled sizes, and the pixel sizes of
// the before/after drawing. No DOM here, so the rules can be tested alone.

export const HEIGHT_RANGE = { min: 1, max: 409, step: 0.5 } as const;
export const WIDTH_RANGE = { min: 0, max: 255, step: 0.01 } as const;
export const HEIGHT_PRESETS = [15, 18, 20, 25] as const;
export const WIDTH_PRESETS = [8, 10, 12, 15] as const;

/** The sizes Excel gives a row or a column nobody has sized. */
export const FALLBACK_ROW_HEIGHT = 13.5;
export const FALLBACK_COLUMN_WIDTH = 8.4375;

/** One sheet as the backend's inspection reports it. */
export type SheetDims = {
  name: string;
  rows: number;
  cols: number;
  height_min: number;
  height_max: number;
  width_min: number;
  width_max: number;
  sample_heights: number[];
  sample_widths: number[];
  sample_rows: string[][];
  preview_font_name: string;
  preview_font_size_pt: number;
};

/** "—" for a non-finite value; else rounded to `digits`, whole numbers without decimals. */
export function fmt(value: number, digits = 2): string {
  if (!Number.isFinite(value)) return "—";
  const scale = 10 ** digits;
  const rounded = Math.round(value * scale) / scale;
  return Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(digits);
}

/** "" when either end is not finite or min is not above 0; one value when both agree to 0.005. */
export function rangeText(min: number, max: number): string {
  if (!Number.isFinite(min) || !Number.isFinite(max) || !(min > 0)) return "";
  return Math.abs(max - min) < 0.005 ? fmt(min) : `${fmt(min)}–${fmt(max)}`;
}

/** True when the sheet has no entry or no used area. */
export function isEmptySheet(d: SheetDims | undefined): boolean {
  return !d || !(Number(d.rows) > 0) || !(Number(d.cols) > 0);
}

/** The note beside a sheet's checkbox. */
export function sheetNote(d: SheetDims | undefined): string {
  if (!d || isEmptySheet(d)) return "无内容";
  const parts: string[] = [];
  const h = rangeText(d.height_min, d.height_max);
  const w = rangeText(d.width_min, d.width_max);
  if (h) parts.push(`行 ${h}`);
  if (w) parts.push(`列 ${w}`);
  return parts.length > 0 ? parts.join(" · ") : "无内容";
}

function roundToStep(value: number, step: number): number {
  const per = Math.round(1 / step);
  return Math.round(value * per) / per;
}

/**
 * The value that stands for a list of sizes: the most frequent one (rounded
 * to `step`; the first reached among equals) when it occurs at least twice or
 * is the only one, else the median (element floor(n / 2) of the sorted list).
 */
export function representativeValue(values: readonly number[], step: number): number | null {
  const kept = values.filter((v) => Number.isFinite(v) && v > 0).map((v) => roundToStep(v, step));
  if (kept.length === 0) return null;
  const counts = new Map<number, number>();
  for (const v of kept) counts.set(v, (counts.get(v) ?? 0) + 1);
  let best = kept[0];
  for (const v of kept) if ((counts.get(v) ?? 0) > (counts.get(best) ?? 0)) best = v;
  if ((counts.get(best) ?? 0) >= 2 || kept.length === 1) return best;
  const sorted = [...kept].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** A sheet's sampled heights, or the middle of its range when it has none. */
export function sampledHeights(d: SheetDims): number[] {
  const list = Array.isArray(d.sample_heights) ? d.sample_heights : [];
  return list.length > 0 ? list : [(Number(d.height_min) + Number(d.height_max)) / 2];
}

export function sampledWidths(d: SheetDims): number[] {
  const list = Array.isArray(d.sample_widths) ? d.sample_widths : [];
  return list.length > 0 ? list : [(Number(d.width_min) + Number(d.width_max)) / 2];
}

export function clamp(value: number, min: number, max: number): number {
  if (!Number.isFinite(value)) return min;
  return Math.min(max, Math.max(min, value));
}

/** Pixel width of a column of `width` characters with digits `digitPx` wide. */
export function columnPixels(width: number, digitPx: number): number {
  const w = Number.isFinite(width) && width > 0 ? width : FALLBACK_COLUMN_WIDTH;
  return Math.max(12, Math.floor(w * digitPx + 5));
}

/** Pixel height of a row of `height` points at 96 dpi. */
export function rowPixels(height: number): number {
  const h = Number.isFinite(height) && height > 0 ? height : FALLBACK_ROW_HEIGHT;
  return Math.max(12, Math.round((h * 96) / 72));
}

/** The widest digit, rounded and kept to 4..16 pixels; 7 when nothing was measured. */
export function digitPixels(widths: readonly number[]): number {
  const finite = widths.filter((w) => Number.isFinite(w) && w > 0);
  if (finite.length === 0) return 7;
  return Math.min(16, Math.max(4, Math.round(Math.max(...finite))));
}

/** The preview font's family name: "宋体" when blank, quotes and backslashes removed. */
export function fontFamilyName(name: unknown): string {
  const text = typeof name === "string" && name !== "" ? name : "宋体";
  return text.replace(/["\\]/g, "");
}

export function fontSizePt(size: unknown): number {
  const n = Number(size);
  return Number.isFinite(n) && n > 0 ? n : 11;
}

/** The workbook's base name without ".xlsx" (any case), or "workbook", then "_尺寸.xlsx". */
export function defaultSaveName(baseName: string): string {
  const stem = baseName.replace(/\.xlsx$/i, "");
  return `${stem === "" ? "workbook" : stem}_尺寸.xlsx`;
}
