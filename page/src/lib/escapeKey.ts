// Escape closes the innermost open frame layer: the feedback form, then the
// about box, the tool-bar order dialog, the AI settings dialog and last the
// help menu. Each layer registers a closer with its place in that order
// (ESCAPE_ORDER); the first open one is closed and the key's default action
// prevented. The key still reaches every other listener (overflow menus, the
// confirm dialog, the views).

type Closer = { isOpen: () => boolean; close: () => void; order?: number };

/** Where each frame layer stands: lower closes first. */
export const ESCAPE_ORDER = {
  feedback: 10,
  about: 20,
  navOrder: 30,
  aiConfig: 40,
  helpMenu: 50,
} as const;

const closers: Closer[] = [];

/** Registers a layer's closer; without an order it goes after the known layers, in registration order. */
export function registerEscapeCloser(closer: Closer): void {
  closers.push(closer);
  closers.sort((a, b) => (a.order ?? 100) - (b.order ?? 100));
}

let bound = false;

export function bindEscapeKey(): void {
  if (bound) return;
  bound = true;
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape") return;
      const open = closers.find((c) => {
        try {
          return c.isOpen();
        } catch {
          return false;
        }
      });
      if (!open) return;
      open.close();
      event.preventDefault();
    },
    true,
  );
}
