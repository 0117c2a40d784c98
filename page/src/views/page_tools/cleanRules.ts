// The clean tool's rules: what each rule finds in a cell or a row, what it
// writes instead, the scan and the apply. Date cells are carried as their
// serial and shown from their calendar day (as the backend's reader gives
// it), never through a Date object.

import { largest } from "../../lib/largest";
import { isSheetDate, type CellValue, type SheetDate } from "../../lib/sheet/workbook";
import { isoDateTime, isoDay, isValidDay, serialToCalendar, type CalendarTime } from "../../lib/sheet/calendar";

export type RuleId =
  | "trim"
  | "collapse"
  | "fw-space"
  | "invisible"
  | "half"
  | "number"
  | "date"
  | "mobile"
  | "id-card"
  | "empty-rows"
  | "dedupe";

export type Category = "space" | "char" | "type" | "check" | "rows";

export const CATEGORIES: ReadonlyArray<{ id: Category; title: string }> = [
  { id: "space", title: "空格与隐形字符" },
  { id: "char", title: "全角字符" },
  { id: "type", title: "类型与格式" },
  { id: "check", title: "手机号 / 身份证" },
  { id: "rows", title: "行级清理" },
];

export const RULES: ReadonlyArray<{ id: RuleId; category: Category; label: string; hint: string }> = [
  { id: "trim", category: "space", label: "去掉首尾空格", hint: "含全角空格、不间断空格" },
  { id: "collapse", category: "space", label: "合并中间连续空格", hint: "多个空格（含全角）变成一个" },
  { id: "fw-space", category: "space", label: "全角空格转半角", hint: "U+3000 → 普通空格" },
  { id: "invisible", category: "space", label: "清除隐形字符", hint: "零宽字符、控制字符；不间断空格转普通空格" },
  { id: "half", category: "char", label: "全角数字字母转半角", hint: "１２３ＡＢＣ → 123ABC" },
  { id: "number", category: "type", label: "文本数字转真数字", hint: "1,234.50、¥99、8.5元 → 数值" },
  { id: "date", category: "type", label: "统一日期格式", hint: "识别多种写法，转成你选的格式" },
  { id: "mobile", category: "check", label: "手机号整理与校验", hint: "去空格横杠；只处理 11 位手机号" },
  { id: "id-card", category: "check", label: "身份证整理与校验", hint: "去空格、小写 x 转 X；校验位错误的不会自动改" },
  { id: "empty-rows", category: "rows", label: "删除全空行", hint: "整行单元格全为空" },
  { id: "dedupe", category: "rows", label: "删除重复行", hint: "整行内容相同只留一行（比较时忽略首尾空格）" },
];

export const CELL_RULES: readonly RuleId[] = ["trim", "collapse", "fw-space", "invisible", "half", "number", "date", "mobile", "id-card"];
export const ALL_RULES: readonly RuleId[] = RULES.map((r) => r.id);

export type DateFormat = "hyphen" | "slash" | "cn";
export const DATE_FORMATS: ReadonlyArray<{ id: DateFormat; label: string }> = [
  { id: "hyphen", label: "yyyy-mm-dd" },
  { id: "slash", label: "yyyy/mm/dd" },
  { id: "cn", label: "yyyy年m月d日" },
];

export function dateFormatOf(id: unknown): DateFormat {
  return id === "slash" || id === "cn" ? id : "hyphen";
}

// ---- single rules -----------------------------------------------------------

const RUN = /[ \u00a0\u3000\t\f\v]{2,}/g;
const RUN_TEST = /[ \u00a0\u3000\t\f\v]{2,}/;
const REMOVED_INVISIBLE = /[\u200b-\u200d\u2060\ufeff\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g;
const SPACED_INVISIBLE = /[\u00a0\u2000-\u200a\u202f\u205f]/g;
const ANY_INVISIBLE = /[\u200b-\u200d\u2060\ufeff\u00a0\u2000-\u200a\u202f\u205f\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/;
const FULL_WIDTH = /[\uff10-\uff19\uff21-\uff3a\uff41-\uff5a]/g;
const FULL_WIDTH_TEST = /[\uff10-\uff19\uff21-\uff3a\uff41-\uff5a]/;
const NUMBER_NOISE = /[，,￥¥$元块]/g;
const DECIMAL = /^[+-]?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?$/;
const MOBILE_NOISE = /[\s\u00a0\u3000\-()（）]/g;
const MOBILE_NOISE_TEST = /[\s\u00a0\u3000\-()（）]/;
const MOBILE = /^1[3-9]\d{9}$/;
const ID_CARD = /^\d{17}[\dX]$/;
// Cheap first looks: a text made of other characters cannot be what the
// rule looks for, so the rule's own work is skipped (most cells of a sheet).
const NUMBER_CHARS = /^[0-9+\-.eE，,￥¥$元块\s]+$/;
const DATE_START = /^\s*\d/;
const MOBILE_CHARS = /^[\d\s\u00a0\u3000\-()（）]+$/;
const ID_CHARS = /^[\d\s\u00a0\u3000xX]+$/;
const ID_WEIGHTS = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2];

/** The number a text cell stands for under `number`: null when the cleaned form is refused. */
export function textNumber(text: string): { accepted: boolean; value: number | null } {
  if (!NUMBER_CHARS.test(text)) return { accepted: false, value: null };
  const cleaned = text.replace(NUMBER_NOISE, "").replace(/\s/g, "");
  if (cleaned === "" || cleaned.includes("%") || !DECIMAL.test(cleaned)) return { accepted: false, value: null };
  if (cleaned.length > 1 && cleaned[0] === "0" && cleaned[1] !== ".") return { accepted: false, value: null };
  let digits = 0;
  for (let i = 0; i < cleaned.length; i++) {
    const ch = cleaned.charCodeAt(i);
    if (ch >= 48 && ch <= 57) digits++;
  }
  if (digits >= 11 && !cleaned.includes(".")) return { accepted: false, value: null };
  const value = Number(cleaned);
  return { accepted: true, value: Number.isFinite(value) ? value : null };
}

type Day = { y: number; m: number; d: number };

const DATE_PATTERNS: ReadonlyArray<{ re: RegExp; order: "ymd" | "mdy" }> = [
  { re: /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[\sT][\s\S]*)?$/, order: "ymd" },
  { re: /^(\d{4})年(\d{1,2})月(\d{1,2})日?$/, order: "ymd" },
  { re: /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})$/, order: "mdy" },
  { re: /^(\d{4})(\d{2})(\d{2})$/, order: "ymd" },
];

export function parseTextDate(text: string): Day | null {
  if (!DATE_START.test(text)) return null;
  const t = text.trim();
  for (const { re, order } of DATE_PATTERNS) {
    const m = re.exec(t);
    if (!m) continue;
    const [a, b, c] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const day = order === "ymd" ? { y: a, m: b, d: c } : { y: c, m: a, d: b };
    if (day.y >= 1900 && day.y <= 2100 && isValidDay(day.y, day.m, day.d)) return day;
  }
  return null;
}

export function formatDay(day: Day, format: DateFormat): string {
  const p = (n: number) => String(n).padStart(2, "0");
  if (format === "cn") return `${day.y}年${day.m}月${day.d}日`;
  const sep = format === "slash" ? "/" : "-";
  return `${day.y}${sep}${p(day.m)}${sep}${p(day.d)}`;
}

export function idCardTidy(text: string): string | null {
  if (text.length < 18 || !ID_CHARS.test(text)) return null;
  const tidy = text.replace(/[\s\u00a0\u3000]/g, "").toUpperCase();
  return ID_CARD.test(tidy) ? tidy : null;
}

export function idCardCheckOk(id: string): boolean {
  let sum = 0;
  for (let i = 0; i < 17; i++) sum += Number(id[i]) * ID_WEIGHTS[i];
  return "10X98765432"[sum % 11] === id[17];
}

export type Options = { dateFormat: DateFormat; date1904?: boolean };

// A date cell's calendar day and time: as read, or from its serial.
function dateCalendar(v: SheetDate, date1904 = false): CalendarTime {
  return v.at ?? serialToCalendar(v.serial, date1904);
}

// A date cell's text in each format, worked out once per day.
const dayTexts = new Map<string, string>();

function dateCellText(v: SheetDate, o: Options): string {
  const key = v.iso !== undefined ? `${o.dateFormat}|${v.iso}` : `${o.dateFormat}|${o.date1904 ? 1 : 0}|${v.serial}`;
  let text = dayTexts.get(key);
  if (text === undefined) {
    if (dayTexts.size > 100000) dayTexts.clear();
    text = formatDay(dateCalendar(v, o.date1904), o.dateFormat);
    dayTexts.set(key, text);
  }
  return text;
}

/** Whether the rule finds the cell. */
export function ruleFinds(rule: RuleId, v: CellValue, o: Options): boolean {
  if (rule === "date" && isSheetDate(v)) return true;
  if (typeof v !== "string") return false;
  switch (rule) {
    case "trim":
      return v !== v.trim();
    case "collapse":
      return RUN_TEST.test(v);
    case "fw-space":
      return v.includes("\u3000");
    case "invisible":
      return ANY_INVISIBLE.test(v);
    case "half":
      return FULL_WIDTH_TEST.test(v);
    case "number":
      return textNumber(v).accepted;
    case "date": {
      const day = parseTextDate(v);
      return day !== null && formatDay(day, o.dateFormat) !== v;
    }
    case "mobile":
      return MOBILE_CHARS.test(v) && MOBILE_NOISE_TEST.test(v) && MOBILE.test(v.replace(MOBILE_NOISE, ""));
    case "id-card": {
      const tidy = idCardTidy(v);
      return tidy !== null && (tidy !== v.trim() || !idCardCheckOk(tidy));
    }
    default:
      return false;
  }
}

/** What the rule writes into the cell (the cell itself when it has nothing to write). */
export function ruleFix(rule: RuleId, v: CellValue, o: Options): CellValue {
  if (rule === "date" && isSheetDate(v)) return dateCellText(v, o);
  if (typeof v !== "string") return v;
  switch (rule) {
    case "trim":
      return v.trim();
    case "collapse":
      return v.replace(RUN, " ");
    case "fw-space":
      return v.replace(/\u3000/g, " ");
    case "invisible":
      return v.replace(REMOVED_INVISIBLE, "").replace(SPACED_INVISIBLE, " ");
    case "half":
      return v.replace(FULL_WIDTH, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0));
    case "number": {
      const n = textNumber(v);
      return n.accepted && n.value !== null ? n.value : v;
    }
    case "date": {
      const day = parseTextDate(v);
      return day ? formatDay(day, o.dateFormat) : v;
    }
    case "mobile":
      return ruleFinds("mobile", v, o) ? v.replace(MOBILE_NOISE, "") : v;
    case "id-card": {
      const tidy = idCardTidy(v);
      return tidy ?? v;
    }
    default:
      return v;
  }
}

export function isEmptyRow(row: readonly CellValue[]): boolean {
  return row.every((v) => typeof v === "string" && v.trim() === "");
}

// Sheets repeat their dates: each serial's key text is worked out once.
const dateKeys = [new Map<number, string>(), new Map<number, string>()];

export function cellKeyText(v: CellValue, date1904 = false): string {
  if (typeof v === "string") return v.trim();
  if (isSheetDate(v)) {
    if (v.iso !== undefined) return `D:${v.iso}`;
    const cache = dateKeys[date1904 ? 1 : 0];
    let key = cache.get(v.serial);
    if (key === undefined) {
      if (cache.size > 100000) cache.clear();
      key = `D:${isoDateTime(serialToCalendar(v.serial, date1904))}`;
      cache.set(v.serial, key);
    }
    return key;
  }
  return String(v ?? "").trim();
}

// A missing trailing cell is the empty text: rows that differ only by blank
// cells at their end have the same key.
export function rowKey(row: readonly CellValue[], date1904 = false): string {
  const keys = row.map((v) => cellKeyText(v, date1904));
  let end = keys.length;
  while (end > 0 && keys[end - 1] === "") end--;
  keys.length = end;
  return keys.join("\t");
}

/** A cell as the preview shows it: a date as its padded calendar day. */
export function displayText(v: CellValue | undefined, date1904 = false): string {
  if (v === undefined || v === null) return "";
  if (isSheetDate(v)) return isoDay(dateCalendar(v, date1904));
  return String(v);
}

// ---- scan and apply ----------------------------------------------------------

export const SAMPLE_LIMIT = 300;

export type Position = [row: number, col: number];

export type ScanResult = {
  counts: Partial<Record<RuleId, number>>;
  samples: Partial<Record<RuleId, Position[]>>;
  total: number;
};

function scanCells(rows: readonly (readonly CellValue[])[], rules: readonly RuleId[], o: Options, into: ScanResult): void {
  for (let r = 0; r < rows.length; r++) {
    const row = rows[r];
    for (let c = 0; c < row.length; c++) {
      const v = row[c];
      if (v === undefined) continue;
      for (const rule of rules) {
        if (!ruleFinds(rule, v, o)) continue;
        into.counts[rule] = (into.counts[rule] ?? 0) + 1;
        const samples = (into.samples[rule] ??= []);
        if (samples.length < SAMPLE_LIMIT) samples.push([r, c]);
      }
    }
  }
}

export function scanCleanIssues(rows: readonly (readonly CellValue[])[], o: Options): ScanResult {
  const result: ScanResult = { counts: {}, samples: {}, total: 0 };
  scanCells(rows, CELL_RULES, o, result);
  let empty = 0;
  let repeats = 0;
  const seen = new Set<string>();
  for (const row of rows) {
    if (isEmptyRow(row)) empty++;
    const key = rowKey(row, o.date1904);
    if (seen.has(key)) repeats++;
    else seen.add(key);
  }
  if (empty > 0) result.counts["empty-rows"] = empty;
  if (repeats > 0) result.counts.dedupe = repeats;
  result.total = Object.values(result.counts).reduce((s, n) => s + (n ?? 0), 0);
  return result;
}

export type ApplyResult = {
  rows: CellValue[][];
  changed: Position[];
  counts: Partial<Record<RuleId, number>>;
  flags: ScanResult;
};

export function applyCleanRules(rows: readonly (readonly CellValue[])[], selected: ReadonlySet<RuleId>, o: Options): ApplyResult {
  const work = rows.map((r) => r.slice());
  const counts: Partial<Record<RuleId, number>> = {};
  const changed = new Set<number>();
  const width = largest(work.map((r) => r.length), 1);
  for (const rule of CELL_RULES) {
    if (!selected.has(rule)) continue;
    for (let r = 0; r < work.length; r++) {
      const row = work[r];
      for (let c = 0; c < row.length; c++) {
        const v = row[c];
        // What the rule does not find it leaves as it is (the id tidy-up
        // also strips what the trim rule would, so it always runs).
        if (rule !== "id-card" && !ruleFinds(rule, v, o)) continue;
        const next = ruleFix(rule, v, o);
        if (next === v) continue;
        row[c] = next;
        counts[rule] = (counts[rule] ?? 0) + 1;
        changed.add(r * width + c);
      }
    }
  }
  let kept = work.map((row, index) => ({ row, index }));
  if (selected.has("empty-rows")) {
    const before = kept.length;
    kept = kept.filter((k) => !isEmptyRow(k.row));
    if (before > kept.length) counts["empty-rows"] = before - kept.length;
  }
  if (selected.has("dedupe")) {
    const before = kept.length;
    const seen = new Set<string>();
    kept = kept.filter((k) => {
      const key = rowKey(k.row, o.date1904);
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    });
    if (before > kept.length) counts.dedupe = before - kept.length;
  }
  const positions: Position[] = [];
  kept.forEach((k, r) => {
    for (let c = 0; c < k.row.length; c++) if (changed.has(k.index * width + c)) positions.push([r, c]);
  });
  const cleaned = kept.map((k) => k.row);
  const flags: ScanResult = { counts: {}, samples: {}, total: 0 };
  scanCells(cleaned, ["id-card"], o, flags);
  flags.total = flags.counts["id-card"] ?? 0;
  return { rows: cleaned, changed: positions, counts, flags };
}

export function previewMessage(result: ApplyResult): string {
  const fixes = Object.values(result.counts).reduce((s, n) => s + (n ?? 0), 0);
  const flagged = result.flags.total;
  if (fixes === 0 && flagged === 0) return "勾选的规则没有实际改动，可能表格本来就没这些问题。";
  let text = `清洗后 ${result.rows.length} 行，共修复 ${fixes} 处。`;
  if (result.counts["empty-rows"]) text += ` 删除全空行 ${result.counts["empty-rows"]} 行。`;
  if (result.counts.dedupe) text += ` 删除重复行 ${result.counts.dedupe} 行。`;
  if (flagged > 0) text += ` ${flagged} 处身份证校验失败无法自动改，已在预览中红色标出，请手动核对。`;
  return text;
}

export function scanSummary(scan: ScanResult): string {
  if (scan.total === 0) return "没有发现问题，这张表很干净。";
  const kinds = Object.keys(scan.counts).length;
  return `共发现 ${scan.total} 处问题（${kinds} 类），勾选下方要修的问题，再点「预览修复」。黄色为可自动修复。`;
}

/** The hint beside the action buttons; the first that applies. */
export function actionHint(s: {
  hasRows: boolean;
  scan: ScanResult | null;
  selected: number;
  preview: boolean;
}): string {
  if (!s.hasRows) return "请先选择 .xlsx";
  if (!s.scan) return "点「扫描问题」看表里有哪些隐藏问题";
  if (s.scan.total === 0) return "这张表没扫出问题，干净得很";
  if (s.selected === 0) return "勾选至少一条要修的规则";
  if (!s.preview) return "勾好规则后点「预览修复」";
  return "预览没问题就点「应用并保存」";
}

/** "{name}-清洗_{yyyyMMddHHmmss}.xlsx" in UTC. */
export function cleanFileName(sourceBase: string, now: Date): string {
  const stem = sourceBase.replace(/\.xlsx$/i, "") || "sheet";
  const p = (n: number) => String(n).padStart(2, "0");
  const stamp =
    `${now.getUTCFullYear()}${p(now.getUTCMonth() + 1)}${p(now.getUTCDate())}` +
    `${p(now.getUTCHours())}${p(now.getUTCMinutes())}${p(now.getUTCSeconds())}`;
  return `${stem}-清洗_${stamp}.xlsx`;
}
