// Cell styles of the AI grid and their one normal form: every style that
// enters a style grid, from the editor, an AI edit or a session, passes
// through normalizeStyle.

export type BorderSide = { style: string; color: string };
export type CellBorder = { top?: BorderSide; bottom?: BorderSide; left?: BorderSide; right?: BorderSide };
export type CellStyle = {
  color?: string;
  bg?: string;
  bold?: true;
  italic?: true;
  align?: "left" | "center" | "right";
  valign?: "top" | "middle" | "bottom";
  border?: CellBorder;
  numFmt?: string;
};
export type StyleGrid = (CellStyle | null)[][];

export const LINE_STYLES = [
  "thin", "medium", "thick", "dotted", "dashed", "double", "hair",
  "slantDashDot", "dashDot", "dashDotDot", "mediumDashed", "mediumDashDot",
] as const;
const LINE_BY_LOWER = new Map<string, string>(LINE_STYLES.map((s) => [s.toLowerCase(), s]));

const COLOR_WORDS: Record<string, string> = { red: "#FF0000", blue: "#2563EB", green: "#059669", yellow: "#EAB308" };
const HEX6 = /^#[0-9a-fA-F]{6}$/;
const HEX3 = /^#[0-9a-fA-F]{3}$/;
const BLACK = "#000000";
const SIDES = ["top", "bottom", "left", "right"] as const;

/** A colour text in its stored form; texts that are no known colour stay as they are, trimmed. */
export function normalizeColor(text: string): string {
  const t = String(text ?? "").trim();
  if (HEX6.test(t)) return t.toUpperCase();
  if (HEX3.test(t)) return `#${t[1]}${t[1]}${t[2]}${t[2]}${t[3]}${t[3]}`.toUpperCase();
  return COLOR_WORDS[t.toLowerCase()] ?? t;
}

/**
 * The colour as "#RRGGBB", or null. Only such colours are drawn and saved:
 * any other text a style may carry (a word, an AI's stray text) never
 * reaches the screen or the file.
 */
export function drawableColor(color: unknown): string | null {
  return typeof color === "string" && HEX6.test(color) ? color.toUpperCase() : null;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null;
}

function own(o: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(o, key);
}

function sideValue(v: unknown): BorderSide | null {
  if (v === true) return { style: "thin", color: BLACK };
  if (typeof v === "string") {
    const t = v.trim().toLowerCase();
    if (t === "" || t === "none" || t === "0" || t === "false") return null;
    return { style: LINE_BY_LOWER.get(t) ?? "thin", color: BLACK };
  }
  if (isObject(v)) {
    const name = typeof v.style === "string" ? v.style.trim().toLowerCase() : "";
    if (name === "none") return null;
    const raw = v.color ?? v.borderColor;
    const color = typeof raw === "string" ? normalizeColor(raw) : BLACK;
    return { style: LINE_BY_LOWER.get(name) ?? "thin", color: HEX6.test(color) ? color : BLACK };
  }
  return null;
}

function allSides(side: BorderSide | null): CellBorder | null {
  if (!side) return null;
  return { top: { ...side }, bottom: { ...side }, left: { ...side }, right: { ...side } };
}

/** The stored border of any border value, or null for no border. */
export function normalizeBorder(v: unknown): CellBorder | null {
  if (v === true || typeof v === "string") return allSides(sideValue(v));
  if (!isObject(v)) return null;
  const hasSide = SIDES.some((s) => own(v, s));
  if (!hasSide && (own(v, "style") || own(v, "color") || own(v, "borderColor"))) return allSides(sideValue(v));
  const out: CellBorder = {};
  for (const s of SIDES) {
    if (!own(v, s)) continue;
    const x = v[s];
    if (x === null || x === false || x === "none" || x === "0") continue;
    const side = sideValue(x);
    if (side) out[s] = side;
  }
  return Object.keys(out).length ? out : null;
}

/** The stored form of any style object; null for a non-object or a style without fields. */
export function normalizeStyle(v: unknown): CellStyle | null {
  if (!isObject(v)) return null;
  const out: CellStyle = {};
  if (typeof v.color === "string" && v.color.trim() !== "") out.color = normalizeColor(v.color);
  if (typeof v.bg === "string" && v.bg.trim() !== "") out.bg = normalizeColor(v.bg);
  if (v.bold) out.bold = true;
  if (v.italic) out.italic = true;
  if (typeof v.align === "string") {
    const a = v.align.trim().toLowerCase();
    if (a === "left" || a === "center" || a === "right") out.align = a;
  }
  if (typeof v.valign === "string") {
    const a = v.valign.trim().toLowerCase();
    if (a === "top" || a === "middle" || a === "bottom") out.valign = a;
    else if (a === "center") out.valign = "middle";
  }
  if (v.border !== null && v.border !== undefined) {
    const b = normalizeBorder(v.border);
    if (b) out.border = b;
  }
  if (typeof v.numFmt === "string" && v.numFmt.trim() !== "") out.numFmt = Array.from(v.numFmt.trim()).slice(0, 64).join("");
  return Object.keys(out).length ? out : null;
}

/** A deep copy of a stored style. */
export function copyStyle(s: CellStyle | null | undefined): CellStyle | null {
  if (!s) return null;
  const out: CellStyle = { ...s };
  if (s.border) {
    const b: CellBorder = {};
    for (const k of SIDES) if (s.border[k]) b[k] = { ...s.border[k]! };
    out.border = b;
  }
  return out;
}
