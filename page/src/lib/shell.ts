// The shell services the views call: native dialogs, message boxes, links,
// revealing files, the application's name and version, restart, and the
// shape of the window's file drag-and-drop events. Each service is one call
// of a "plugin:" name through `invoke`; the argument objects below are what
// the shells read.
import { logError } from "./errorLog";
import { invoke } from "./ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: readonly DialogFilter[];
  title?: string;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: readonly DialogFilter[];
  title?: string;
}

function workbookFilter(name: string): readonly DialogFilter[] {
  return [{ name, extensions: ["xlsx"] }];
}

/** The dialogs' one file type, .xlsx workbooks, under the name most tools give it. */
export const XLSX_FILTER = workbookFilter("Excel 工作簿");
/** The same file type under the short name "Excel", as the clean and template-fill tools name it. */
export const XLSX_FILTER_SHORT = workbookFilter("Excel");

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

// Nothing chosen gives null; one pick a path; with `multiple` a list of paths.
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { ...options });
}

/** The open dialog's answer as a list of paths: empty when nothing was chosen; empty entries dropped. */
export function pickedPaths(answer: unknown): string[] {
  if (answer === null || answer === undefined) return [];
  const list = Array.isArray(answer) ? answer : [answer];
  return list.filter((p): p is string => typeof p === "string" && p !== "");
}

/**
 * The open dialog's chosen paths, as `pickedPaths` gives them. A dialog that
 * fails is recorded in the error log under `source` and counts as nothing chosen.
 */
export async function pickPaths(options: OpenDialogOptions, source?: string): Promise<string[]> {
  let answer: unknown;
  try {
    answer = await openDialog(options);
  } catch (err) {
    logError(err, source);
    return [];
  }
  return pickedPaths(answer);
}

// Cancelled gives null, else the chosen path.
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { ...options });
}

// Resolves when the box is closed.
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke("plugin:dialog|message", { message: text, ...options, buttons: "ok" });
}

// A Yes/No question: true for Yes, false for No (or a closed box).
export async function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  const answer = await invoke<unknown>("plugin:dialog|message", { message: text, ...options, buttons: "yesNo" });
  return answer === true;
}

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

// Opens the folder of each path with the file selected.
export function revealItemInDir(path: string | string[]): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(path) ? path : [path] });
}

/** Reveals the path as `revealItemInDir` does; a failure goes to the error log under `source`, never to the caller. */
export async function revealLogged(path: string, source?: string): Promise<void> {
  try {
    await revealItemInDir(path);
  } catch (err) {
    logError(err, source);
  }
}

export function appName(): Promise<string> {
  return invoke("plugin:app|name");
}

export function appVersion(): Promise<string> {
  return invoke("plugin:app|version");
}

export function restart(): Promise<void> {
  return invoke("plugin:process|restart");
}

// The window's file drag-and-drop events: the payload of the backend event
// "drag-drop" (subscribed with `listenShellEvent`; the drop router of
// ./dropRouter is its one listener and hands each event to the visible view).
export interface DragDropEvent {
  type: "enter" | "over" | "leave" | "drop";
  paths?: string[];
  position?: { x: number; y: number };  // physical pixels
}

export const DRAG_DROP_EVENT = "drag-drop";
