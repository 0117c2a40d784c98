// The AI view's session panel "会话": the list of sessions (each a chat with
// the table it was about, one file each in the data folder), a new session,
// switching with the table, chat and title restored, and deleting with a
// second click to confirm. There is no save button: every change of the
// table or the chat saves the current session 800 ms after the last one,
// and leaving a session saves it at once.
//
// The sheet panel owns its elements (file line, sheet choice, buttons), so
// it replaces the table through the host's `replaceTable`; the chat panel
// redraws when told `chatReplaced`. While a chat turn runs every session
// operation is refused, so a reply never lands in another session's chat.
// File operations run one after another, in the order they were asked for.

import "./aiSessions.css";
import { button, byId as $, el, setEnabled } from "../../lib/dom";
import { logError } from "../../lib/errorLog";
import { normalizeStyle, type CellStyle } from "../../lib/aiGrid/style";
import type { GridValue } from "../../lib/aiGrid/values";
import { traceAi } from "../../lib/ai/aiTrace";
import {
  buildSessionSnapshot,
  deleteSessionFile,
  listSessionFiles,
  loadSessionFile,
  newSessionId,
  saveSessionFile,
  sessionTableRows,
  type AiSessionSnapshot,
} from "../../lib/ai/aiSessions";
import { sessionDisplayName, sessionHint, sessionLabelFromText } from "../../lib/ai/aiSessionNames";
import { aiChatLog, chatChanged, chatReplaced, onChatChanged } from "./aiChatLog";
import { aiTable, type TitleRow } from "./aiTable";

export const BUSY_TEXT = "AI 正在回复，请等这轮结束再操作会话。";
export const GONE_TEXT = "该会话已不存在或已损坏，已从列表移除。";
const EMPTY_LIST_TEXT = "还没有会话，点「新建会话」开始。";
const NEW_TEXT = "新会话：打开 Excel 或直接发指令。";
const ARMED_TEXT = "再点一次「确认」删除该会话。";
const DELETED_TEXT = "已删除会话。";
const AUTOSAVE_MS = 800;
const DISARM_MS = 2500;

/** A table a session brings back; the host shows it in the sheet panel. */
export interface RestoredTable {
  path: string | null;
  sheet: string;
  rows: GridValue[][];
  styles: (CellStyle | null)[][];
  title: TitleRow | null;
}

export interface SessionHost {
  setStatus(text: string, kind?: "" | "error"): void;
  /**
   * Replaces the AI table and reloads the grid. A restored table with rows
   * exists only in the session, so it counts as unsaved; one without rows,
   * like null, leaves no table (a restored title stays).
   */
  replaceTable(restored: RestoredTable | null): void;
}

interface Entry {
  id: string;
  label: string;
  hint: string;
  updatedAt: number;
}

const panel = {
  list: [] as Entry[],
  currentId: null as string | null,
  label: "",
  armed: null as string | null,
  armTimer: 0 as ReturnType<typeof setTimeout> | 0,
  autosaveTimer: 0 as ReturnType<typeof setTimeout> | 0,
};
let host: SessionHost | null = null;
let queue: Promise<unknown> = Promise.resolve();

/** Runs `op` after every operation asked for before it; its failure does not stop later ones. */
function inTurn<T>(op: () => Promise<T>): Promise<T> {
  const run = queue.then(op, op);
  queue = run.catch(() => undefined);
  return run;
}

function status(text: string, kind: "" | "error" = ""): void {
  host?.setStatus(text, kind);
}

/** Refuses a session operation while a chat turn runs; answers whether it was refused. */
function refusedWhileBusy(): boolean {
  if (!aiChatLog.busy) return false;
  status(BUSY_TEXT, "error");
  return true;
}

export function currentSessionId(): string | null {
  return panel.currentId;
}

// ---- the list ---------------------------------------------------------------------

export function renderSessionList(): void {
  const area = document.getElementById("ai-session-list");
  if (!area) return;
  if (panel.list.length === 0) {
    area.replaceChildren(el("p", "ai-session-empty", EMPTY_LIST_TEXT));
    return;
  }
  area.replaceChildren(
    ...panel.list.map((entry) => {
      const armed = panel.armed === entry.id;
      const item = el("div", "ai-session-item");
      item.dataset.sessionId = entry.id;
      item.setAttribute("role", "listitem");
      item.tabIndex = 0;
      item.classList.toggle("is-active", entry.id === panel.currentId);
      item.classList.toggle("is-confirming", armed);
      const name = sessionDisplayName(entry);
      const shown = el("span", "ai-session-name", name);
      shown.title = name;
      const del = button("ai-session-delete", armed ? "确认" : "×");
      del.title = armed ? "再点一次确认删除" : "删除会话";
      del.setAttribute("aria-label", "删除会话");
      item.append(shown, del);
      return item;
    }),
  );
}

/** The current session's entry gets its label, hint and the time (a new entry goes on top); the list is redrawn. */
export function touchSessionEntry(): void {
  if (panel.currentId === null) return;
  const hint = sessionHint(aiTable.title?.text, aiTable.path);
  const entry = panel.list.find((e) => e.id === panel.currentId);
  if (entry) {
    entry.label = panel.label;
    entry.hint = hint;
    entry.updatedAt = Date.now();
  } else {
    panel.list.unshift({ id: panel.currentId, label: panel.label, hint, updatedAt: Date.now() });
  }
  renderSessionList();
}

function dropEntry(id: string): void {
  panel.list = panel.list.filter((e) => e.id !== id);
}

// ---- saving -------------------------------------------------------------------------

async function saveCurrent(): Promise<void> {
  const id = panel.currentId;
  if (id === null) return;
  const started = performance.now();
  const { snapshot } = buildSessionSnapshot(
    {
      id,
      currentPath: aiTable.path ?? "",
      sheetName: aiTable.sheet,
      tableRows: aiTable.rows,
      styleGrid: aiTable.styles,
      messages: aiChatLog.messages,
      label: panel.label,
      title: aiTable.title?.text ?? "",
    },
    normalizeStyle,
  );
  const content = JSON.stringify(snapshot);
  const rows = aiTable.rows;
  traceAi(`persist build ${Math.round(performance.now() - started)}ms jsonLen=${content.length} cells=${rows.length}x${rows[0]?.length ?? 0}`);
  await saveSessionFile(snapshot, content);
  // The entry is refreshed only while the saved session is still the current one.
  if (panel.currentId === id) touchSessionEntry();
}

function cancelAutosave(): void {
  if (panel.autosaveTimer !== 0) clearTimeout(panel.autosaveTimer);
  panel.autosaveTimer = 0;
}

/** Saves the current session 800 ms after the last call; a failure goes to the error log only. */
export function scheduleAutosave(): void {
  cancelAutosave();
  panel.autosaveTimer = setTimeout(() => {
    panel.autosaveTimer = 0;
    void inTurn(saveCurrent).catch((err) => logError(`保存会话失败：${String(err)}`, "ai"));
  }, AUTOSAVE_MS);
}

/** The table changed: unsaved, "保存为 .xlsx" enabled, and the session saved after a pause. */
export function markTableChanged(): void {
  aiTable.unsaved = true;
  const save = document.getElementById("ai-save") as HTMLButtonElement | null;
  if (save) setEnabled(save, true);
  scheduleAutosave();
}

// Saving at once (leaving a session) makes a pending pause-save needless.
async function saveNowInTurn(): Promise<void> {
  cancelAutosave();
  try {
    await saveCurrent();
  } catch (err) {
    logError(`保存会话失败：${String(err)}`, "ai");
  }
}

/** Saves the current session at once. */
export function saveSessionNow(): Promise<void> {
  return inTurn(saveNowInTurn);
}

// ---- new, switch, delete -------------------------------------------------------------

function showChat(messages: AiSessionSnapshot["messages"]): void {
  aiChatLog.messages = messages.map((m) => ({ role: m.role === "ai" ? "ai" : "user", text: String(m.text) }));
  chatReplaced();
}

async function newSessionInTurn(): Promise<void> {
  if (refusedWhileBusy()) return;
  if (panel.currentId !== null) await saveNowInTurn();
  panel.currentId = newSessionId();
  panel.label = "";
  host?.replaceTable(null);
  showChat([]);
  touchSessionEntry();
  status(NEW_TEXT);
  // The new session's file exists at once.
  await saveNowInTurn();
}

/** The "新建会话" button: saves the current session and starts an empty one. */
export function newSession(): Promise<void> {
  if (refusedWhileBusy()) return Promise.resolve();
  return inTurn(newSessionInTurn);
}

async function switchInTurn(id: string): Promise<boolean> {
  if (id === "" || id === panel.currentId) return false;
  if (refusedWhileBusy()) return false;
  if (panel.currentId !== null) await saveNowInTurn();
  let snap: AiSessionSnapshot | null = null;
  try {
    snap = await loadSessionFile(id);
  } catch (err) {
    logError(String(err), "ai");
  }
  if (!snap) {
    dropEntry(id);
    renderSessionList();
    status(GONE_TEXT, "error");
    return false;
  }
  panel.currentId = id;
  panel.label = snap.label;
  const title = snap.title.trim();
  const hasTable = snap.tableRows.length > 0;
  host?.replaceTable({
    path: hasTable && snap.currentPath !== "" ? snap.currentPath : null,
    sheet: hasTable ? snap.sheetName : "",
    rows: sessionTableRows(snap.tableRows),
    styles: snap.styleGrid.map((row) => row.map((s) => (s === null ? null : normalizeStyle(s)))),
    title: title === "" ? null : { text: title },
  });
  showChat(snap.messages);
  renderSessionList();
  status(`已切换到「${sessionDisplayName({ label: panel.label, hint: sessionHint(aiTable.title?.text, aiTable.path) })}」。`);
  return true;
}

/** Opens another session; answers whether it did. */
export function switchSession(id: string): Promise<boolean> {
  if (id === "" || id === panel.currentId) return Promise.resolve(false);
  if (refusedWhileBusy()) return Promise.resolve(false);
  return inTurn(() => switchInTurn(id));
}

function disarm(): void {
  if (panel.armTimer !== 0) clearTimeout(panel.armTimer);
  panel.armTimer = 0;
  panel.armed = null;
}

/** A delete button's click: the first arms it for 2500 ms, the second deletes. */
export function requestSessionDelete(id: string): Promise<void> {
  if (refusedWhileBusy()) return Promise.resolve();
  if (panel.armed !== id) {
    disarm();
    panel.armed = id;
    renderSessionList();
    panel.armTimer = setTimeout(() => {
      panel.armTimer = 0;
      if (panel.armed !== id) return;
      panel.armed = null;
      renderSessionList();
    }, DISARM_MS);
    status(ARMED_TEXT);
    return Promise.resolve();
  }
  disarm();
  return deleteSession(id);
}

async function deleteInTurn(id: string): Promise<void> {
  if (refusedWhileBusy()) return;
  const wasCurrent = id === panel.currentId;
  try {
    await deleteSessionFile(id);
  } catch (err) {
    const text = String(err);
    logError(text, "ai");
    renderSessionList();
    status(`删除会话失败：${text}`, "error");
    return;
  }
  dropEntry(id);
  if (wasCurrent) {
    panel.currentId = null;
    const next = panel.list[0];
    if (!next || !(await switchInTurn(next.id))) await newSessionInTurn();
  } else {
    renderSessionList();
  }
  status(DELETED_TEXT);
}

export function deleteSession(id: string): Promise<void> {
  if (refusedWhileBusy()) return Promise.resolve();
  return inTurn(() => deleteInTurn(id));
}

async function startInTurn(): Promise<void> {
  let listed: Entry[] = [];
  try {
    listed = (await listSessionFiles())
      .filter((e) => typeof e?.id === "string")
      .map((e) => ({
        id: e.id,
        label: typeof e.label === "string" ? e.label : "",
        hint: typeof e.hint === "string" ? e.hint : "",
        updatedAt: typeof e.updated_at === "number" ? e.updated_at : 0,
      }));
  } catch (err) {
    logError(String(err), "ai");
  }
  panel.list = listed;
  renderSessionList();
  if (listed.length === 0 || !(await switchInTurn(listed[0].id))) await newSessionInTurn();
}

/** At page start: opens the newest session, or makes a new one. */
export function loadSessionList(): Promise<void> {
  return inTurn(startInTurn);
}

// ---- binding ------------------------------------------------------------------------

const MARKUP =
  `<div class="ai-panel-head"><h2 class="ai-panel-title">会话</h2>` +
  `<button type="button" class="btn" id="ai-btn-new-session">新建会话</button></div>` +
  `<div class="ai-session-list" id="ai-session-list" role="list"></div>`;

// The label is taken once, from the chat's first instruction.
function adoptLabel(): void {
  if (panel.label !== "" || panel.currentId === null) return;
  const first = aiChatLog.messages.find((m) => m.role === "user");
  if (!first) return;
  panel.label = sessionLabelFromText(first.text);
  touchSessionEntry();
}

/** Fills `slot` with the panel, binds it and opens the newest session (or a new one). */
export function bindAiSessions(slot: HTMLElement, sessionHost: SessionHost): Promise<void> {
  host = sessionHost;
  slot.innerHTML = MARKUP;
  $("ai-btn-new-session").addEventListener("click", () => void newSession());
  const list = $("ai-session-list");
  list.addEventListener("click", (event) => {
    const target = event.target as HTMLElement;
    const item = target.closest<HTMLElement>(".ai-session-item");
    const id = item?.dataset.sessionId;
    if (id === undefined) return;
    if (target.closest(".ai-session-delete")) void requestSessionDelete(id);
    else void switchSession(id);
  });
  list.addEventListener("keydown", (event) => {
    const item = (event.target as HTMLElement).closest<HTMLElement>(".ai-session-item");
    if (event.key === "Enter" && item && item === event.target && item.dataset.sessionId !== undefined)
      void switchSession(item.dataset.sessionId);
  });
  onChatChanged(() => {
    adoptLabel();
    scheduleAutosave();
  });
  // The end-to-end tests stand in for a chat turn through the chat's shared
  // record (messages and the running flag); it holds nothing a script in the
  // page could not reach anyway.
  (window as unknown as { __TABULANE_AI_CHAT__?: unknown }).__TABULANE_AI_CHAT__ = Object.freeze({ log: aiChatLog, changed: chatChanged });
  return loadSessionList();
}
