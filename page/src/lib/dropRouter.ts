// Routes files dropped on the window to the visible view. Each view that
// takes files registers its drop zone from its bind function: what it takes
// from a drop, the element the frame highlights while files are dragged
// over the window, or, for a view that follows the pointer over several
// zones itself, its hover function. The router hands a drop only to the
// zone of the view shown at that moment; views without a zone (the text
// tools) get nothing. Which view is shown is the frame's to say: it hands
// the router the id of the shown view, so the router knows no view.

import { listenShellEvent } from "./ipc";
import { isXlsxPath } from "./paths";
import { DRAG_DROP_EVENT, type DragDropEvent } from "./shell";

export const DRAG_OVER_CLASS = "file-drop-zone--drag-over";

type HoverType = "enter" | "over";

type ZoneCommon = {
  /** Id of the element highlighted on "enter" (left out by views that follow the pointer). */
  highlight?: string;
  /** The highlight's class, when the view's stylesheet names its own. */
  highlightClass?: string;
  /** Called with the event on "enter" and "over" (or the types in `hoverOn`) instead of a highlight. */
  onHover?: (event: DragDropEvent) => void;
  hoverOn?: readonly HoverType[];
  /** Clears the view's own drop marks: on every "leave" and before every drop, whatever view is shown. */
  clear?: () => void;
};

/**
 * What a view takes from a drop, handed to its `onDrop`:
 * - "paths": every dropped path (the view filters and counts them itself);
 * - "workbooks": the .xlsx paths, only when there is at least one;
 * - "first-workbook": the first .xlsx path, only when there is one;
 * - "event": the whole event (the view decides by the pointer position).
 * A view that takes workbooks is highlighted only while a workbook is dragged.
 */
export type DropZone = ZoneCommon &
  (
    | { accepts: "paths" | "workbooks"; onDrop: (paths: string[]) => unknown }
    | { accepts: "first-workbook"; onDrop: (path: string) => unknown }
    | { accepts: "event"; onDrop: (event: DragDropEvent) => unknown }
  );

const zones = new Map<string, DropZone>();

/** Registers (or replaces) the drop zone of a view. */
export function registerDropZone(viewId: string, zone: DropZone): void {
  zones.set(viewId, zone);
}

/** The pointer position of the event in page pixels, or null. */
export function dropPointInWindow(event: DragDropEvent): { x: number; y: number } | null {
  const p = event.position;
  if (!p || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
  const ratio = Number(window.devicePixelRatio) > 0 ? Number(window.devicePixelRatio) : 1;
  return { x: p.x / ratio, y: p.y / ratio };
}

function pathsOf(event: DragDropEvent): string[] {
  return Array.isArray(event.paths) ? event.paths.filter((p): p is string => typeof p === "string") : [];
}

function highlightClassOf(zone: DropZone): string {
  return zone.highlightClass ?? DRAG_OVER_CLASS;
}

// Removes every highlight, those of views not shown included, and runs every
// view's own clearing; one view's failure never keeps the others from theirs.
function clearAll(): void {
  const classes = new Set([DRAG_OVER_CLASS, ...[...zones.values()].map(highlightClassOf)]);
  for (const cls of classes) {
    for (const marked of Array.from(document.getElementsByClassName(cls))) marked.classList.remove(cls);
  }
  for (const zone of zones.values()) {
    try {
      zone.clear?.();
    } catch {
      // see above
    }
  }
}

function highlight(zone: DropZone, event: DragDropEvent): void {
  if (!zone.highlight) return;
  if (zone.accepts !== "paths" && zone.accepts !== "event" && !pathsOf(event).some(isXlsxPath)) return;
  document.getElementById(zone.highlight)?.classList.add(highlightClassOf(zone));
}

// Hands the drop to the zone; a view's failure is its own to report.
function deliver(zone: DropZone, event: DragDropEvent): void {
  let pending: unknown;
  try {
    switch (zone.accepts) {
      case "paths":
        pending = zone.onDrop(pathsOf(event));
        break;
      case "workbooks": {
        const workbooks = pathsOf(event).filter(isXlsxPath);
        if (workbooks.length > 0) pending = zone.onDrop(workbooks);
        break;
      }
      case "first-workbook": {
        const first = pathsOf(event).find(isXlsxPath);
        if (first !== undefined) pending = zone.onDrop(first);
        break;
      }
      case "event":
        pending = zone.onDrop(event);
        break;
    }
  } catch {
    return;
  }
  if (pending && typeof (pending as PromiseLike<unknown>).then === "function") {
    Promise.resolve(pending).catch(() => undefined);
  }
}

/** Routes one event to the zone of `shownViewId`, the view shown at that moment. */
export function handleDragDrop(event: DragDropEvent, shownViewId: string): void {
  if (!event || typeof event !== "object") return;
  const zone = zones.get(shownViewId);
  switch (event.type) {
    case "enter":
    case "over":
      if (!zone) return;
      if (zone.onHover) {
        if ((zone.hoverOn ?? ["enter", "over"]).includes(event.type)) zone.onHover(event);
      } else if (event.type === "enter") {
        highlight(zone, event);
      }
      return;
    case "leave":
      clearAll();
      return;
    case "drop":
      clearAll();
      if (zone) deliver(zone, event);
      return;
  }
}

let subscribed = false;

/**
 * Subscribes once to the window's drag-and-drop events, each routed to the
 * view `shownView` names when it arrives; a failure leaves drops without effect.
 */
export function routeFileDrop(shownView: () => string): void {
  if (subscribed) return;
  subscribed = true;
  try {
    listenShellEvent<DragDropEvent>(DRAG_DROP_EVENT, ({ payload }) => handleDragDrop(payload, shownView())).catch(
      () => undefined,
    );
  } catch {
    // No event channel: dropping files does nothing.
  }
}
