// Long work in slices: a loop that calls the pause of `slicedPauses` between
// its steps keeps running while its slice lasts and lets the browser handle
// input and draw (one task later) once it has run that long. A fixed yield
// per step (an animation frame each) would wait a frame for every step,
// however short the steps.

/** The slice a loop may run before it lets the browser in, in milliseconds. */
export const SLICE_MS = 40;

function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * A pause to await between steps: it resolves at once while the current
 * slice lasts, else after the browser had its turn (and starts a new slice).
 */
export function slicedPauses(sliceMs = SLICE_MS): () => Promise<void> {
  let sliceStart = performance.now();
  return async () => {
    if (performance.now() - sliceStart < sliceMs) return;
    await nextTask();
    sliceStart = performance.now();
  };
}
