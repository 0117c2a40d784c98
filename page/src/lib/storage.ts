// Local-storage access that never throws: a storage error or an unreadable
// value reads as the caller's default, a failed write is skipped.

export const KEYS = {
  activeView: "tabulane.activeView",
  recentViews: "tabulane.recentViews",
  navSortMode: "tabulane.navSortMode",
  navOrder: "tabulane.navOrder",
  toolDemoSeen: "tabulane.toolDemoSeen",
  updateDismissed: "tabulane.updateDismissed",
} as const;

export function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the setting is simply not kept.
  }
}

export function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Unavailable storage: nothing to remove.
  }
}

export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
}
