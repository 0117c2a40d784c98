// The chat panel of the AI view ("AI 对话"): the message list with its
// actions, the input, and one chat turn: the user's instruction and an
// excerpt of the AI table go to the configured service (or to demo mode
// without one), the answer streams into the last bubble, its command is read
// (with at most one correction request), and its edits are applied to the
// AI table at once as one step that "撤销" takes back.
//
// Everything the model says is outside input: it reaches the page only as
// escaped text (renderMarkdown, text nodes), a link in it never moves the
// window's page but opens in the user's browser, and the edits it names are
// bounded by the grid.
//
// The streamed text is appended to the last bubble once per animation frame;
// the whole list is drawn only when a turn starts and ends, so a long answer
// in a long conversation does not re-lay out the history per fragment.

import "./aiChat.css";
import { byId as $, setEnabled } from "../../lib/dom";
import { logError } from "../../lib/errorLog";
import { listenShellEvent } from "../../lib/ipc";
import { aiChatCompletion, aiChatStream } from "../../lib/commands";
import { textOf } from "../../lib/reply";
import { openUrl } from "../../lib/shell";
import { buildChatRequest, isAiConfigured, loadChatAiConfig, prepareChatAiConfig, type AiConfig } from "../../lib/ai/aiConfig";
import { copyText, traceAi } from "../../lib/ai/aiTrace";
import { demoReply } from "../../lib/aiChat/demo";
import { interpretCorrection, interpretReply, turnMessages, type ChatTurn, type ReplyReading } from "../../lib/aiChat/interpret";
import { renderMarkdown } from "../../lib/aiChat/markdown";
import { stripCommandJson } from "../../lib/aiChat/strip";
import { applyStyleEdits, applyValueEdits, editCells, type CellEdit, type TitleRow } from "../../lib/aiGrid/edits";
import { cellRefText, rangeRef, type CellPos } from "../../lib/aiGrid/refs";
import type { CellStyle } from "../../lib/aiGrid/style";
import type { GridValue } from "../../lib/aiGrid/values";
import type { SessionMessage } from "../../lib/ai/aiSessions";
import { getSelection, hasTable, loadGrid } from "./aiEditor";
import { aiChatLog, chatChanged, onChatReplaced } from "./aiChatLog";
import { markTableChanged } from "./aiSessions";
import { aiTable } from "./aiTable";

/** The AI view's status line, as the view shows it. */
export type StatusSetter = (text: string, kind?: "" | "error" | "warning") => void;

/** What an AI message's turn did to the table (kept for the badge; sessions keep only role and text). */
export type ChatResult = { edits: number; title: string | null; refs: string[]; ms: number };

/** The last turn, for the diagnostics. */
const LOADING_TEXT = "… 正在处理";
const INPUT_PLACEHOLDER = "输入指令，例如：帮我把表里的空格去掉 — Enter 发送，Shift+Enter 换行";
const NO_REASON_TEXT = "对话请求失败，没有返回原因。";
const BANNER_WORDS = ["已自动应用", "已撤销", "已复制", "已导出诊断日志", "已保存到"];
const NEAR_BOTTOM_PX = 80;
const BADGE_REFS = 6;
const LINK_PROTOCOLS = ["http:", "https:", "mailto:"];

// The table's rows are values (lib/aiGrid/grid): the snapshot holds the
// table as it was, not a copy.
type UndoSnapshot = {
  rows: GridValue[][];
  styles: (CellStyle | null)[][];
  title: string;
  // The table the edit left: any other table means it changed otherwise.
  appliedRows: GridValue[][];
  appliedStyles: (CellStyle | null)[][];
};

const panel = {
  status: ((): void => undefined) as StatusSetter,
  editing: -1,
  undo: null as UndoSnapshot | null,
  results: new WeakMap<SessionMessage, ChatResult>(),
  // The streamed display: text not yet shown, its scheduled frame, the bubble it goes to.
  buffer: "",
  frame: 0,
  bubble: null as HTMLElement | null,
};

// ---- status line --------------------------------------------------------------------

function banner(text: string): void {
  $("ai-status").classList.toggle("is-banner", text !== "" && BANNER_WORDS.some((w) => text.includes(w)));
}

export function setStatus(text: string): void {
  panel.status(text);
  banner(text);
}

export function setErrorStatus(text: string): void {
  panel.status(text, "error");
  $("ai-status").classList.toggle("is-banner", text !== "");
}

// ---- rendering ----------------------------------------------------------------------

function chatArea(): HTMLElement {
  return $("ai-chat");
}

function actionButton(action: string, label: string, index: number): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "ai-msg-action";
  b.dataset.action = action;
  b.dataset.index = String(index);
  b.textContent = label;
  return b;
}

/** "✓ 已自动应用：加标题「…」；改写 n 格（A1、B2…）  12ms" */
export function badgeText(result: ChatResult): string {
  const parts: string[] = [];
  if (result.title) parts.push(`加标题「${result.title}」`);
  if (result.edits > 0) {
    let part = `改写 ${result.edits} 格`;
    if (result.refs.length) part += `（${result.refs.join("、")}${result.refs.length < result.edits ? "…" : ""}）`;
    parts.push(part);
  }
  return `已自动应用：${parts.join("；")}`;
}

function messageNode(m: SessionMessage, index: number, last: boolean): HTMLElement | null {
  const box = document.createElement("div");
  box.className = `ai-msg ${m.role === "ai" ? "is-ai" : "is-user"}`;
  box.dataset.index = String(index);
  const bubble = document.createElement("div");
  bubble.className = "ai-bubble";
  box.appendChild(bubble);
  if (m.role === "user" && panel.editing === index) {
    box.classList.add("is-editing");
    const area = document.createElement("textarea");
    area.className = "ai-edit-input";
    area.rows = 3;
    area.spellcheck = false;
    area.value = m.text;
    bubble.appendChild(area);
    const row = document.createElement("div");
    row.className = "ai-msg-actions";
    row.append(actionButton("edit-send", "发送", index), actionButton("edit-cancel", "取消", index));
    box.appendChild(row);
    return box;
  }
  if (m.role === "ai" && m.text.trim() === "") {
    if (!(aiChatLog.busy && last)) return null;
    box.classList.add("is-loading");
    const label = document.createElement("span");
    label.className = "ai-loading";
    label.textContent = LOADING_TEXT;
    const stream = document.createElement("span");
    stream.className = "ai-stream";
    bubble.append(label, stream);
    return box;
  }
  bubble.innerHTML = renderMarkdown(m.text, { collapseLongCode: m.role === "ai" });
  const result = m.role === "ai" ? panel.results.get(m) : undefined;
  if (result) {
    const badge = document.createElement("div");
    badge.className = "ai-badge";
    const tick = document.createElement("span");
    tick.className = "ai-badge-tick";
    tick.textContent = "✓";
    const ms = document.createElement("span");
    ms.className = "ai-badge-ms";
    ms.textContent = `${result.ms}ms`;
    badge.append(tick, document.createTextNode(` ${badgeText(result)} `), ms);
    box.appendChild(badge);
  }
  const row = document.createElement("div");
  row.className = "ai-msg-actions";
  if (m.role === "user") {
    row.append(actionButton("edit", "编辑", index), actionButton("resend", "重新发送", index), actionButton("delete", "删除", index));
  } else {
    row.append(actionButton("copy", "复制", index), actionButton("delete", "删除", index));
  }
  box.appendChild(row);
  return box;
}

// Each message's node as last drawn and what it was drawn from. A message
// that would be drawn the same again keeps its node, so a turn in a long
// conversation builds and lays out only the messages it changed. A message
// being edited, still loading or still streaming is always built anew (its
// field and its streamed text start over, as they did), and so is one whose
// code block was opened or closed since.
type DrawnMessage = { node: HTMLElement; text: string; index: number; result: ChatResult | undefined };
const drawn = new WeakMap<SessionMessage, DrawnMessage>();

function drawnNode(m: SessionMessage, index: number, last: boolean): HTMLElement | null {
  const result = m.role === "ai" ? panel.results.get(m) : undefined;
  const kept = drawn.get(m);
  const editing = panel.editing === index;
  if (kept && !editing && kept.text === m.text && kept.index === index && kept.result === result) return kept.node;
  drawn.delete(m);
  const node = messageNode(m, index, last);
  // The last message of a running turn may still take streamed text.
  const fixed = node !== null && !editing && !(aiChatLog.busy && last) && !node.classList.contains("is-loading");
  if (fixed) drawn.set(m, { node, text: m.text, index, result });
  return node;
}

/** Draws the message area from the message list and scrolls it to its bottom. */
export function renderChat(): void {
  const area = chatArea();
  const list = aiChatLog.messages;
  const nodes: HTMLElement[] = [];
  list.forEach((m, i) => {
    const node = drawnNode(m, i, i === list.length - 1);
    if (node) nodes.push(node);
  });
  // In place: nodes already there in their order stay, others go in or out.
  let at = area.firstChild;
  for (const node of nodes) {
    if (at === node) {
      at = at.nextSibling;
      continue;
    }
    area.insertBefore(node, at);
  }
  while (at) {
    const next = at.nextSibling;
    at.remove();
    at = next;
  }
  panel.bubble = null;
  area.scrollTop = area.scrollHeight;
}

// ---- streamed display ---------------------------------------------------------------

function showBuffered(): void {
  panel.frame = 0;
  const piece = panel.buffer;
  panel.buffer = "";
  if (piece === "") return;
  const list = aiChatLog.messages;
  const last = list[list.length - 1];
  if (!last || last.role !== "ai") return;
  last.text += piece;
  const area = chatArea();
  if (!panel.bubble || !panel.bubble.isConnected) {
    const boxes = area.querySelectorAll<HTMLElement>(".ai-msg.is-ai");
    const box = boxes[boxes.length - 1];
    panel.bubble = box?.querySelector<HTMLElement>(".ai-stream") ?? box?.querySelector<HTMLElement>(".ai-bubble") ?? null;
  }
  if (panel.bubble) {
    const near = area.scrollHeight - area.scrollTop - area.clientHeight <= NEAR_BOTTOM_PX;
    const parts = piece.split("\n");
    const nodes: Node[] = [];
    parts.forEach((p, i) => {
      if (i > 0) nodes.push(document.createElement("br"));
      if (p !== "") nodes.push(document.createTextNode(p));
    });
    panel.bubble.append(...nodes);
    if (near) area.scrollTop = area.scrollHeight;
  }
  if (piece.length > 20) traceAi(`flush len=${piece.length} total=${last.text.length}`);
}

/** Buffers a streamed piece; the display takes it on the next animation frame. */
export function appendStreamFragment(piece: string): void {
  if (piece === "") return;
  panel.buffer += piece;
  if (!panel.frame) panel.frame = requestAnimationFrame(showBuffered);
}

/** Shows what is buffered at once and forgets the bubble. */
export function flushStream(): void {
  if (panel.frame) cancelAnimationFrame(panel.frame);
  showBuffered();
  panel.bubble = null;
}

function resetStream(): void {
  if (panel.frame) cancelAnimationFrame(panel.frame);
  panel.frame = 0;
  panel.buffer = "";
  panel.bubble = null;
}

// ---- the table: applying, undo ------------------------------------------------------

function showUndo(shown: boolean): void {
  $("ai-reject").hidden = !shown;
}

function dropUndo(): void {
  panel.undo = null;
  showUndo(false);
}

// The grid has one change listener, the view's, which gives the AI table new
// rows; opening, switching and sessions replace them too. A snapshot is
// valid only while the table is still the one the AI edit left.
function checkUndoStillValid(): void {
  const u = panel.undo;
  if (u && (aiTable.rows !== u.appliedRows || aiTable.styles !== u.appliedStyles)) dropUndo();
}

function reloadTable(highlight: readonly CellPos[] | null, turn = false): void {
  loadGrid(aiTable.rows, { highlight, title: aiTable.title?.text ?? "", styleGrid: aiTable.styles, keepFocus: turn, viewFirst: turn });
}

/** Applies a reply's edits and title; `cells` are the edits' cells (editCells). */
function applyTurn(edits: CellEdit[], titleRow: TitleRow | null, cells: readonly CellPos[]): void {
  const before = aiTable.title?.text ?? "";
  const rows = aiTable.rows;
  const styles = aiTable.styles;
  if (edits.length) {
    aiTable.rows = applyValueEdits(aiTable.rows, edits);
    aiTable.styles = applyStyleEdits(aiTable.styles, edits);
  } else {
    aiTable.rows = aiTable.rows.slice();
    aiTable.styles = aiTable.styles.slice();
  }
  if (titleRow) aiTable.title = { text: titleRow.text };
  const t0 = performance.now();
  // The focus stays in the chat's input, where the turn puts it as it ends:
  // moving it to the grid and back would cost the browser a few milliseconds
  // each way. The rows in view are drawn at once, the others in the frames
  // after: a turn may restyle every cell of a full grid.
  reloadTable(cells, true);
  traceAi(`apply renderGrid ${Math.round(performance.now() - t0)}ms refs=${cells.length}`);
  panel.undo = { rows, styles, title: before, appliedRows: aiTable.rows, appliedStyles: aiTable.styles };
  showUndo(true);
  markTableChanged();
  const parts: string[] = [];
  const title = aiTable.title?.text ?? "";
  if (titleRow && title !== "" && title !== before) parts.push(`标题「${title}」`);
  if (cells.length) parts.push(`${cells.length} 个单元格`);
  setStatus(`已自动应用${parts.length ? `：${parts.join("、")}` : ""}，预览已生效，不满意可点「撤销」。`);
}

/** The "撤销" button: the table, styles and title as they were before the last AI edit. */
export function undoAiEdit(): void {
  checkUndoStillValid();
  const u = panel.undo;
  if (!u) return;
  aiTable.rows = u.rows;
  aiTable.styles = u.styles;
  aiTable.title = u.title === "" ? null : { text: u.title };
  dropUndo();
  reloadTable(null);
  markTableChanged();
  setStatus("已撤销 AI 改写。");
}

// ---- one turn -----------------------------------------------------------------------

function selectionText(): string {
  try {
    if (!hasTable()) return "";
    const r = getSelection();
    return rangeRef({ row: r.top, col: r.left }, { row: r.bottom, col: r.right });
  } catch {
    return "";
  }
}

function failureText(err: unknown): string {
  const text = (err instanceof Error ? err.message : textOf(err)).trim();
  return text === "" ? NO_REASON_TEXT : text;
}

// The answer's fragments come as "ai-stream" events. The page subscribes
// once and keeps the subscription, which hands each fragment to the exchange
// that is running, and to nothing between exchanges (a late fragment of one
// that ended is dropped): a turn need not wait for a subscription of its own
// before it sends. A subscription the backend refused is asked for again.
const stream = {
  subscribed: null as Promise<unknown> | null,
  onPiece: null as ((piece: string) => void) | null,
};

function streamSubscription(): Promise<unknown> {
  if (stream.subscribed === null) {
    const asked = listenShellEvent<unknown>("ai-stream", (e) => {
      const piece = textOf(e.payload);
      if (piece !== "") stream.onPiece?.(piece);
    });
    stream.subscribed = asked;
    asked.catch(() => {
      if (stream.subscribed === asked) stream.subscribed = null;
    });
  }
  return stream.subscribed;
}

/** Starts what a turn waits for before it sends (the key, the subscription), while the user types. */
function prepareTurn(): void {
  prepareChatAiConfig();
  streamSubscription().catch(() => undefined);
}

/**
 * One exchange with the service (or demo mode): the reply the turn settles
 * on, with its edits and title. `loaded` is the settings the turn already
 * read, if it did.
 */
export async function chatWithAi(turn: ChatTurn, onPiece: (piece: string) => void, loaded?: AiConfig): Promise<ReplyReading> {
  const config = loaded ?? (await loadChatAiConfig());
  if (!isAiConfigured(config)) {
    const demo = demoReply(turn);
    return { reply: demo.reply, edits: demo.edits, titleRow: null };
  }
  const request = buildChatRequest(config, turnMessages(turn));
  // In place before the call: no fragment of this answer is missed.
  await streamSubscription();
  const outer = stream.onPiece;
  stream.onPiece = onPiece;
  try {
    const reply = textOf(await aiChatStream({ request }));
    const decision = interpretReply(turn, reply);
    if ("apply" in decision) return decision.apply;
    let corrected: string | null = null;
    try {
      corrected = textOf(await aiChatCompletion({ request: buildChatRequest(config, decision.correct) }));
    } catch (err) {
      // The first answer stands; the user is not troubled with this failure.
      traceAi(`correction failed ${failureText(err).slice(0, 500)}`);
    }
    return interpretCorrection(turn, reply, corrected);
  } finally {
    stream.onPiece = outer;
  }
}

function setBusy(on: boolean): void {
  aiChatLog.busy = on;
  setEnabled($<HTMLButtonElement>("ai-send"), !on);
}

/** One chat turn for `text` (the user message is already in the list). */
export async function runChat(text: string): Promise<void> {
  const prompt = text.trim();
  if (prompt === "" || aiChatLog.busy) return;
  const rows = aiTable.rows;
  traceAi(`runChat start promptLen=${prompt.length} sel=${selectionText()} rows=${rows.length}x${rows[0]?.length ?? 0}`);
  setBusy(true);
  panel.editing = -1;
  dropUndo();
  setEnabled($<HTMLButtonElement>("ai-apply"), false);
  resetStream();
  const message: SessionMessage = { role: "ai", text: "" };
  aiChatLog.messages.push(message);
  renderChat();
  let configReady = false;
  try {
    const selection = selectionText();
    const config = await loadChatAiConfig();
    configReady = isAiConfigured(config);
    const started = performance.now();
    const result = await chatWithAi({ text: prompt, rows: aiTable.rows, selection }, appendStreamFragment, config);
    traceAi(
      `runChat stream done ${Math.round(performance.now() - started)}ms replyLen=${result.reply.length} edits=${result.edits.length}`,
    );
    flushStream();
    if (result.reply.trim() !== "") message.text = stripCommandJson(result.reply);
    const { edits, titleRow } = result;
    const cells = editCells(edits);
    if (edits.length || titleRow) {
      panel.results.set(message, {
        edits: edits.length,
        title: titleRow?.text ?? null,
        refs: cells.slice(0, BADGE_REFS).map((p) => cellRefText(p.row, p.col)),
        ms: Math.round(performance.now() - started),
      });
    }
    if (message.text.trim() === "") {
      if (edits.length || titleRow) {
        const parts: string[] = [];
        if (titleRow) parts.push(`加标题「${titleRow.text}」`);
        if (edits.length) parts.push(`改写 ${edits.length} 个单元格`);
        message.text = `好的，已为你准备：${parts.join("；")}。已自动应用，预览已生效，不满意可点「撤销」。`;
        traceAi(`fallback auto msg edits=${edits.length}`);
      } else {
        message.text = "已收到。";
        traceAi("fallback empty -> 已收到");
      }
    }
    const t0 = performance.now();
    renderChat();
    traceAi(`renderChat ${Math.round(performance.now() - t0)}ms len=${message.text.length}`);
    aiChatLog.lastAi = {
      at: new Date().toISOString(),
      configReady,
      reply: result.reply,
      edits,
      titleRow,
      error: null,
    };
    if (edits.length || titleRow) {
      applyTurn(edits, titleRow, cells);
    } else {
      showUndo(false);
      setStatus("");
    }
  } catch (err) {
    const reason = failureText(err);
    traceAi(`runChat error ${reason.slice(0, 500)}`);
    flushStream();
    logError(reason, "ai");
    aiChatLog.lastAi = { at: new Date().toISOString(), configReady, reply: "", edits: null, titleRow: null, error: reason };
    const list = aiChatLog.messages;
    const last = list[list.length - 1];
    if (last && last.role === "ai") last.text = `出错了：${reason}`;
    else list.push({ role: "ai", text: `出错了：${reason}` });
    renderChat();
  } finally {
    flushStream();
    traceAi("runChat finally running->false");
    setBusy(false);
    $("ai-input").focus();
    chatChanged();
  }
}

/** The input's text as a new user message and a turn for it; nothing while a turn runs or for blank input. */
export function sendChatInput(): void {
  const input = $<HTMLTextAreaElement>("ai-input");
  const text = input.value.trim();
  if (aiChatLog.busy || text === "") return;
  input.value = "";
  aiChatLog.messages.push({ role: "user", text });
  chatChanged();
  renderChat();
  void runChat(text);
}

// ---- message actions ----------------------------------------------------------------

function messageAction(action: string, index: number, box: HTMLElement | null): void {
  const list = aiChatLog.messages;
  const m = list[index];
  if (aiChatLog.busy || !m) return;
  switch (action) {
    case "edit":
      if (m.role !== "user") return;
      panel.editing = index;
      renderChat();
      box = chatArea().querySelector<HTMLElement>(`.ai-msg[data-index="${index}"]`);
      box?.querySelector<HTMLTextAreaElement>(".ai-edit-input")?.focus();
      return;
    case "edit-send": {
      const text = (box?.querySelector<HTMLTextAreaElement>(".ai-edit-input")?.value ?? "").trim();
      panel.editing = -1;
      if (text === "") return renderChat();
      list.length = index + 1;
      m.text = text;
      chatChanged();
      renderChat();
      void runChat(text);
      return;
    }
    case "edit-cancel":
      panel.editing = -1;
      renderChat();
      return;
    case "resend":
      if (m.role !== "user") return;
      list.length = index + 1;
      chatChanged();
      renderChat();
      void runChat(m.text);
      return;
    case "copy":
      copyText(m.text).then(
        () => setStatus("已复制该消息内容。"),
        () => setErrorStatus("复制失败。"),
      );
      return;
    case "delete":
      list.length = index;
      if (panel.editing >= index) panel.editing = -1;
      renderChat();
      chatChanged();
      setStatus("");
      return;
  }
}

// A link of a message opens in the user's browser; the window's page stays.
function openChatLink(link: HTMLAnchorElement): void {
  let url: URL;
  try {
    url = new URL(link.getAttribute("href") ?? "");
  } catch {
    return;
  }
  if (!LINK_PROTOCOLS.includes(url.protocol)) return;
  openUrl(url.href).catch((err) => logError(err, "ai"));
}

function toggleCode(button: HTMLElement): void {
  const rest = button.closest(".md-code-wrap")?.querySelector<HTMLElement>(".md-code-rest");
  if (!rest) return;
  const index = Number(button.closest<HTMLElement>(".ai-msg")?.dataset.index);
  const m = aiChatLog.messages[index];
  if (m) drawn.delete(m);
  rest.hidden = !rest.hidden;
  button.textContent = rest.hidden ? "展开" : "收起";
}

function onChatClick(e: MouseEvent): void {
  const target = e.target instanceof Element ? e.target : null;
  if (!target) return;
  const link = target.closest<HTMLAnchorElement>("a");
  if (link) {
    e.preventDefault();
    openChatLink(link);
    return;
  }
  const toggle = target.closest<HTMLElement>(".md-code-toggle");
  if (toggle) return toggleCode(toggle);
  const button = target.closest<HTMLElement>("[data-action]");
  if (button) messageAction(button.dataset.action ?? "", Number(button.dataset.index), button.closest(".ai-msg"));
}

// ---- binding ------------------------------------------------------------------------

const MARKUP =
  `<div class="ai-chat" id="ai-chat" aria-live="polite"></div>` +
  `<form class="ai-form" id="ai-form">` +
  `<textarea class="ai-input" id="ai-input" rows="2" placeholder="${INPUT_PLACEHOLDER}"></textarea>` +
  `<button type="submit" class="btn btn-primary" id="ai-send" title="Enter 发送">发送</button></form>` +
  `<div class="ai-chat-actions">` +
  `<button type="button" class="btn" id="ai-apply" disabled>应用改写</button>` +
  `<button type="button" class="btn" id="ai-reject" hidden>撤销</button>` +
  `<button type="button" class="btn btn-primary" id="ai-save" disabled>保存为 .xlsx</button>` +
  `<p class="ai-status" id="ai-status" hidden></p></div>`;

/** Builds the panel in the AI view's chat slot; `status` is the view's status line. */
export function bindAiChat(status: StatusSetter): void {
  panel.status = status;
  const slot = $("ai-chat-slot");
  const title = document.createElement("h2");
  title.className = "ai-panel-title";
  title.textContent = "AI 对话";
  $("ai-chat-head").prepend(title);
  slot.insertAdjacentHTML("beforeend", MARKUP);
  const input = $<HTMLTextAreaElement>("ai-input");
  input.spellcheck = false;
  input.addEventListener("focus", prepareTurn);
  input.addEventListener("input", prepareTurn);
  $("ai-form").addEventListener("submit", (e) => {
    e.preventDefault();
    sendChatInput();
  });
  input.addEventListener("keydown", (e) => {
    if (e.key !== "Enter" || e.shiftKey || e.isComposing) return;
    e.preventDefault();
    sendChatInput();
  });
  chatArea().addEventListener("click", onChatClick);
  $("ai-reject").addEventListener("click", undoAiEdit);
  onChatReplaced(() => {
    panel.editing = -1;
    resetStream();
    renderChat();
  });
  // Every change of the grid redraws it; by the time the observer runs, the
  // view has given the AI table the changed rows.
  new MutationObserver(checkUndoStillValid).observe($("editor-grid-wrap"), {
    childList: true,
    subtree: true,
    characterData: true,
  });
  renderChat();
}
