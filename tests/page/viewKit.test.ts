import { describe, expect, it } from "vitest";
import { runBusy, Sequence } from "../../page/src/lib/viewKit";

describe("view kit", () => {
  it("a request is current until a later one starts or all are dropped", () => {
    const seq = new Sequence();
    const first = seq.start();
    expect(first()).toBe(true);
    const second = seq.start();
    expect([first(), second()]).toEqual([false, true]);
    seq.drop();
    expect(second()).toBe(false);
  });

  it("a busy run refuses a second one and gives the button back even when it fails", async () => {
    const button = { textContent: "开始", disabled: false } as HTMLButtonElement;
    const busy = { running: false };
    const seen: string[] = [];
    let release!: () => void;
    const first = runBusy(busy, button, "比对中…", () => new Promise<void>((resolve) => (release = resolve)), () => seen.push("after"));
    expect([button.textContent, button.disabled, busy.running]).toEqual(["比对中…", true, true]);
    await runBusy(busy, button, "again", async () => void seen.push("second"), () => seen.push("second after"));
    release();
    await first;
    await expect(
      runBusy(busy, button, "比对中…", () => Promise.reject(new Error("x")), () => seen.push("after failure")),
    ).rejects.toThrow("x");
    expect([button.textContent, busy.running]).toEqual(["开始", false]);
    expect(seen).toEqual(["after", "after failure"]);
  });
});
