// The chat's demo mode: without a configured service the panel answers a few
// instructions itself (trim, upper case, lower case, colour red), so a user
// sees the whole road from instruction to applied, undoable edit before any
// service is set up. Only text cells change: a number, a truth value or a
// date keeps its kind.

import type { CellEdit } from "../aiGrid/edits";
import { parseCellRef } from "../aiGrid/refs";
import { cellText } from "../aiGrid/values";

export type DemoIntent = "trim" | "upper" | "lower" | "red" | null;
export type DemoTurn = { text: string; rows: unknown; selection: string };
export type DemoReply = { reply: string; edits: CellEdit[] };

const INTENTS: [Exclude<DemoIntent, null>, string[]][] = [
  ["trim", ["去空格", "清空格", "去空白", "trim", "清理空格"]],
  ["upper", ["大写", "转大写", "upper", "转成大写"]],
  ["lower", ["小写", "转小写", "lower", "转成小写"]],
  ["red", ["变红", "红色", "标红", "red"]],
];

const CATEGORIES = ["餐饮", "交通", "娱乐"];
const RED = { color: "#FF0000" };
const SELECTION = /^([A-Za-z]+\d+)(?::([A-Za-z]+\d+))?$/;

export const DEMO_INTRO =
  "现在处于演示模式：界面和「改写表格」的链路已就绪，尚未接入真实大模型。你可以先试这些指令看效果 ——「去空格」「转大写」「转小写」「变红」。";

const REPLIES = {
  trim: ["已经帮你去掉了表里的头尾空格和多余空格，共改写 {} 格。", "表里没有需要去掉的头尾空格。"],
  upper: ["已经帮你把文字改成大写，共改写 {} 格。", "表里没有可转大写的文字。"],
  lower: ["已经帮你把文字改成小写，共改写 {} 格。", "表里没有可转小写的文字。"],
} as const;

export function demoIntent(text: unknown): DemoIntent {
  const t = String(text ?? "").toLowerCase();
  for (const [intent, patterns] of INTENTS) if (patterns.some((p) => t.includes(p))) return intent;
  return null;
}

function tableRows(rows: unknown): unknown[][] {
  return Array.isArray(rows) ? rows.map((r) => (Array.isArray(r) ? r : [])) : [];
}

const TRANSFORMS = {
  trim: (s: string) => s.trim().replace(/\s+/g, " "),
  upper: (s: string) => s.toUpperCase(),
  lower: (s: string) => s.toLowerCase(),
};

function redEdits(turn: DemoTurn, rows: unknown[][], first: number): CellEdit[] {
  const filled = (v: unknown) => cellText(v) !== "";
  const edits: CellEdit[] = [];
  const text = String(turn.text ?? "");
  const found = CATEGORIES.map((w) => [w, text.indexOf(w)] as const).filter(([, at]) => at >= 0);
  if (found.length) {
    const word = found.sort((a, b) => a[1] - b[1])[0][0];
    for (let r = first; r < rows.length; r++) {
      if (cellText(rows[r][0]).trim() !== word) continue;
      rows[r].forEach((v, c) => filled(v) && edits.push({ r, c, style: { ...RED } }));
    }
    if (edits.length) return edits;
  }
  const m = SELECTION.exec(turn.selection ?? "");
  const a = m ? parseCellRef(m[1]) : null;
  const b = m ? (m[2] ? parseCellRef(m[2]) : a) : null;
  if (a && b) {
    for (let r = Math.max(1, Math.min(a.row, b.row)); r <= Math.max(a.row, b.row) && r < rows.length; r++) {
      for (let c = Math.min(a.col, b.col); c <= Math.max(a.col, b.col) && c < rows[r].length; c++) {
        edits.push({ r, c, style: { ...RED } });
      }
    }
    if (edits.length) return edits;
  }
  for (let r = first; r < rows.length; r++) rows[r].forEach((v, c) => filled(v) && edits.push({ r, c, style: { ...RED } }));
  return edits;
}

/** The local answer of demo mode: its reply text and the edits it makes. */
export function demoReply(turn: DemoTurn): DemoReply {
  const intent = demoIntent(turn.text);
  if (intent === null) return { reply: DEMO_INTRO, edits: [] };
  const rows = tableRows(turn.rows);
  const first = rows.length > 1 ? 1 : 0;
  if (intent === "red") {
    const edits = redEdits(turn, rows, first);
    if (!edits.length) return { reply: "没有可标红的单元格，请先选中区域。", edits };
    const where = turn.selection ? `选区 ${turn.selection}` : "";
    return { reply: `已把${where}${edits.length} 格标为红色，已自动应用，可撤销。`, edits };
  }
  const transform = TRANSFORMS[intent];
  const edits: CellEdit[] = [];
  for (let r = first; r < rows.length; r++) {
    rows[r].forEach((v, c) => {
      if (typeof v !== "string" || v === "") return;
      const next = transform(v);
      if (next !== v) edits.push({ r, c, value: next });
    });
  }
  const [done, none] = REPLIES[intent];
  return { reply: edits.length ? done.replace("{}", String(edits.length)) : none, edits };
}
