// The page's store of AI sessions: the snapshot it writes as a session
// file (`AiSessionSnapshot`), reading one back, and the four backend calls
// (save_ai_session, load_ai_session, delete_ai_session, list_ai_sessions).
// Every backend failure rejects with the backend's text.

import { deleteAiSession, listAiSessions, loadAiSession, saveAiSession } from "../commands";
import { dateInstantText, dateOfInstantText, isSheetDate } from "../sheet/workbook";
import type { GridValue } from "../aiGrid/values";

export const SESSION_MAGIC = "quillvane-ai-session";
export const MAX_SESSION_MESSAGES = 200;
export const MAX_SESSION_CELLS = 200000;

export type SessionCell = string | number | boolean;

export interface SessionMessage {
  role: "ai" | "user";
  text: string;
}

export interface AiSessionSnapshot {
  magic: string;
  id: string;
  currentPath: string;
  sheetName: string;
  tableRows: SessionCell[][];
  styleGrid: (unknown | null)[][];
  messages: SessionMessage[];
  label: string;
  title: string;
  updatedAt: number;
}

export interface AiSessionSummary {
  id: string;
  label: string;
  hint: string;
  updated_at: number;
}

/** A cell's style as kept in a session: its normalised form, or null. */
export type StyleNormalizer = (style: unknown) => unknown | null;

// Without the grid's own normaliser a style is kept as plain JSON data.
function plainStyle(style: unknown): unknown | null {
  if (typeof style !== "object" || style === null || Array.isArray(style)) return null;
  try {
    return JSON.parse(JSON.stringify(style));
  } catch {
    return null;
  }
}

export function newSessionId(): string {
  const tail = Math.random().toString(36).slice(2, 10);
  return `s-${Date.now()}-${tail === "" ? "0" : tail}`;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function normalizeCell(value: unknown): SessionCell {
  if (value === undefined || value === null) return "";
  if (typeof value === "number") return Number.isFinite(value) ? value : String(value);
  if (typeof value === "boolean") return value;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? String(value) : value.toISOString();
  if (isSheetDate(value)) return dateInstantText(value);
  return String(value);
}

/**
 * A session's table as the grid holds it: the instant texts its dates were
 * kept as are dates again (without their number format, which the file
 * does not keep), every other cell as it was kept.
 */
export function sessionTableRows(rows: readonly SessionCell[][]): GridValue[][] {
  return rows.map((row) => row.map((v) => (typeof v === "string" ? (dateOfInstantText(v) ?? v) : v)));
}

function normalizeRows(rows: unknown): SessionCell[][] {
  if (!Array.isArray(rows)) return [];
  return rows.map((row) => (Array.isArray(row) ? row.map(normalizeCell) : []));
}

function normalizeStyles(grid: unknown, normalize: StyleNormalizer): (unknown | null)[][] {
  if (!Array.isArray(grid)) return [];
  return grid.map((row) =>
    Array.isArray(row) ? row.map((s) => (s === null || s === undefined ? null : normalize(s) ?? null)) : [],
  );
}

function normalizeMessages(messages: unknown): SessionMessage[] {
  if (!Array.isArray(messages)) return [];
  return messages.slice(-MAX_SESSION_MESSAGES).map((m) => {
    const r = (typeof m === "object" && m !== null ? m : {}) as Record<string, unknown>;
    return { role: r.role === "ai" || r.role === "assistant" ? "ai" : "user", text: text(r.text) };
  });
}

export interface SessionState {
  id: unknown;
  currentPath: unknown;
  sheetName: unknown;
  tableRows: unknown;
  styleGrid: unknown;
  messages: unknown;
  label: unknown;
  title: unknown;
}

/** The snapshot of the state; `tableDropped` when the table passed 200000 cells and was left out. */
export function buildSessionSnapshot(
  state: SessionState,
  normalize: StyleNormalizer = plainStyle,
): { snapshot: AiSessionSnapshot; tableDropped: boolean } {
  let tableRows = normalizeRows(state.tableRows);
  let styleGrid = normalizeStyles(state.styleGrid, normalize);
  const cells = tableRows.reduce((n, row) => n + row.length, 0);
  const tableDropped = cells > MAX_SESSION_CELLS;
  if (tableDropped) {
    tableRows = [];
    styleGrid = [];
  }
  const snapshot: AiSessionSnapshot = {
    magic: SESSION_MAGIC,
    id: text(state.id),
    currentPath: text(state.currentPath),
    sheetName: text(state.sheetName),
    tableRows,
    styleGrid,
    messages: normalizeMessages(state.messages),
    label: text(state.label),
    title: text(state.title),
    updatedAt: Date.now(),
  };
  return { snapshot, tableDropped };
}

export function parseSessionSnapshot(source: string, normalize: StyleNormalizer = plainStyle): AiSessionSnapshot | null {
  if (!source) return null;
  let value: unknown;
  try {
    value = JSON.parse(source);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (v.magic !== SESSION_MAGIC) return null;
  return {
    magic: SESSION_MAGIC,
    id: text(v.id),
    currentPath: text(v.currentPath),
    sheetName: text(v.sheetName),
    tableRows: normalizeRows(v.tableRows),
    styleGrid: normalizeStyles(v.styleGrid, normalize),
    messages: normalizeMessages(v.messages),
    label: text(v.label),
    title: text(v.title),
    updatedAt: typeof v.updatedAt === "number" && Number.isFinite(v.updatedAt) ? v.updatedAt : 0,
  };
}

/** Writes the snapshot; `content` is its JSON text when the caller has made it already. */
export async function saveSessionFile(snapshot: AiSessionSnapshot, content = JSON.stringify(snapshot)): Promise<void> {
  if (!snapshot.id) return;
  await saveAiSession({ id: snapshot.id, content });
}

export async function loadSessionFile(id: string): Promise<AiSessionSnapshot | null> {
  if (!id) return null;
  const reply = await loadAiSession({ id });
  if (typeof reply !== "string") return null;
  return parseSessionSnapshot(reply);
}

export async function listSessionFiles(): Promise<AiSessionSummary[]> {
  const reply = await listAiSessions();
  return Array.isArray(reply) ? (reply as AiSessionSummary[]) : [];
}

export async function deleteSessionFile(id: string): Promise<void> {
  if (!id) return;
  await deleteAiSession({ id });
}
