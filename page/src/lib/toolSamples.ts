// First-use samples: the first visit of a text tool whose input is empty
// fills the tool's sample and shows its result. Every view id is recorded
// as seen on its first visit, whether or not anything was filled.

import { KEYS, readJson, writeJson } from "./storage";

type SampleFiller = () => void;

const fillers = new Map<string, SampleFiller>();

/** Registers what a first visit of the view does (fill its sample when its input is empty). */
export function registerToolSample(viewId: string, fill: SampleFiller): void {
  fillers.set(viewId, fill);
}

export function readSeenViews(): string[] {
  const value = readJson(KEYS.toolDemoSeen);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

export function fillToolSample(viewId: string): void {
  const seen = readSeenViews();
  if (seen.includes(viewId)) return;
  try {
    fillers.get(viewId)?.();
  } finally {
    writeJson(KEYS.toolDemoSeen, [...seen, viewId]);
  }
}
