// Ordering of the tool bars: by recent use (dynamic) or fixed by hand
// (manual). Pure list logic plus the stored values it works on.

import { isKnownView, type ToolGroupId } from "./views";
import { KEYS, readJson, readText, removeKey, writeJson, writeText } from "../lib/storage";

export type SortMode = "dynamic" | "manual";
export type NavOrder = { files: string[]; text: string[] };

export const MAX_RECENT = 30;
const NOT_RECENT = 999;

/** Recently clicked tools, most recent first; unknown ids are dropped. */
export function readRecentViews(): string[] {
  const stored = readJson(KEYS.recentViews);
  if (!Array.isArray(stored)) return [];
  return stored.filter(isKnownView);
}

/** Puts the id first in the recent-use list, cut to 30; returns the new list. */
export function recordRecentView(id: string): string[] {
  const list = [id, ...readRecentViews().filter((v) => v !== id)].slice(0, MAX_RECENT);
  writeJson(KEYS.recentViews, list);
  return list;
}

export function readSortMode(): SortMode {
  return readText(KEYS.navSortMode) === "manual" ? "manual" : "dynamic";
}

export function storeSortMode(mode: SortMode): void {
  if (mode === "manual") writeText(KEYS.navSortMode, "manual");
  else removeKey(KEYS.navSortMode);
}

export function readNavOrder(): NavOrder {
  const stored = readJson(KEYS.navOrder);
  const record = stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const member = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v) => typeof v === "string") : []);
  return { files: member(record.files), text: member(record.text) };
}

export function storeNavOrder(order: NavOrder): void {
  writeJson(KEYS.navOrder, { files: order.files, text: order.text });
}

/** Ids in recent-use order; ids never used keep their current relative order. */
export function sortByRecent(current: readonly string[], recent: readonly string[]): string[] {
  const rank = (id: string) => {
    const at = recent.indexOf(id);
    return at < 0 ? NOT_RECENT : at;
  };
  return current
    .map((id, position) => ({ id, position, key: rank(id) }))
    .sort((a, b) => a.key - b.key || a.position - b.position)
    .map((e) => e.id);
}

/** The stored fixed order limited to the group's ids, without repeats, completed with the rest in current order. */
export function completeFixedOrder(stored: readonly string[], current: readonly string[]): string[] {
  const members = new Set(current);
  const out: string[] = [];
  for (const id of stored) {
    if (members.has(id) && !out.includes(id)) out.push(id);
  }
  for (const id of current) {
    if (!out.includes(id)) out.push(id);
  }
  return out;
}

/** The order the group's tools take in the given mode. */
export function orderedIds(group: ToolGroupId, current: readonly string[], mode: SortMode = readSortMode()): string[] {
  if (mode === "manual") return completeFixedOrder(readNavOrder()[group], current);
  return sortByRecent(current, readRecentViews());
}

/** Moves `dragged` to the place of `target` (after it when `below`); unknown or equal ids leave the list as it is. */
export function moveInList(list: readonly string[], dragged: string, target: string, below: boolean): string[] {
  const from = list.indexOf(dragged);
  const to = list.indexOf(target);
  if (from < 0 || to < 0 || dragged === target) return [...list];
  const out = list.filter((id) => id !== dragged);
  let index = to + (below ? 1 : 0) - (from < to ? 1 : 0);
  index = Math.max(0, Math.min(out.length, index));
  out.splice(index, 0, dragged);
  return out;
}
