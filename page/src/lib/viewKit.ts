// The parts every file view repeats: drawing its markup once, picking one
// workbook, one counter per kind of request so that a stale answer is
// dropped, the run button that shows it is busy, and the button that
// reveals the written output.

import { byId, setShown } from "./dom";
import { pickPaths, revealLogged, XLSX_FILTER, type DialogFilter } from "./shell";

const boundViews = new Set<string>();

/**
 * Draws `markup` into #view-{viewId} the first time the section exists;
 * true then, so the caller wires the controls once. False on every later
 * call and while the section is missing.
 */
export function bindViewOnce(viewId: string, markup: string): boolean {
  if (boundViews.has(viewId)) return false;
  const section = document.getElementById(`view-${viewId}`);
  if (!section) return false;
  boundViews.add(viewId);
  section.innerHTML = markup;
  return true;
}

/** Lets the user pick one workbook and hands its path to `load`; nothing happens when none is picked. */
export async function pickWorkbook(load: (path: string) => Promise<unknown>, filters: readonly DialogFilter[] = XLSX_FILTER): Promise<void> {
  const [path] = await pickPaths({ multiple: false, filters });
  if (path !== undefined) await load(path);
}

/**
 * The counter of one kind of request. `start` begins a request and gives
 * the test of whether it is still the latest; `drop` makes every request
 * begun so far stale.
 */
export class Sequence {
  private count = 0;

  start(): () => boolean {
    const mine = ++this.count;
    return () => mine === this.count;
  }

  drop(): void {
    this.count++;
  }
}

/**
 * Runs `work` while `button` is disabled and shows `busyText`, refusing a
 * second run while one goes on. Afterwards the caption comes back, the flag
 * clears and `after` runs (the view's own control refresh), whatever `work`
 * did.
 */
export async function runBusy(
  busy: { running: boolean },
  button: HTMLButtonElement,
  busyText: string,
  work: () => Promise<void>,
  after: () => void,
): Promise<void> {
  if (busy.running) return;
  const caption = button.textContent ?? "";
  busy.running = true;
  button.disabled = true;
  button.textContent = busyText;
  try {
    await work();
  } finally {
    busy.running = false;
    button.textContent = caption;
    after();
  }
}

export type RevealButton = { show: (path: string) => void };

/**
 * Wires the button #{id} that opens the folder of the last output; it shows
 * once an output is known and reveals the latest one.
 */
export function revealButton(id: string): RevealButton {
  let shown: string | null = null;
  const button = byId(id);
  button.addEventListener("click", () => {
    if (shown) void revealLogged(shown);
  });
  return {
    show(path: string) {
      shown = path;
      setShown(button, true);
    },
  };
}
