import { beforeEach, describe, expect, it } from "vitest";

class MemoryStorage {
  data = new Map<string, string>();
  getItem(k: string) {
    return this.data.has(k) ? this.data.get(k)! : null;
  }
  setItem(k: string, v: string) {
    this.data.set(k, String(v));
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
}
const storage = new MemoryStorage();
(globalThis as unknown as { window: unknown }).window = { localStorage: storage };

const { readSnooze, updateBarText } = await import("../../page/src/frame/updatePrompt");
const { feedbackPayload } = await import("../../page/src/frame/feedback");
const { errorText } = await import("../../page/src/frame/messages");

const KEY = "tabulane.updateDismissed";

describe("the snooze record", () => {
  beforeEach(() => storage.data.clear());

  it("reads as none unless it is an object with a text version", () => {
    for (const text of ["not json", "[]", "null", '"0.2.0"', '{"until": 5}', '{"version": 2}']) {
      storage.setItem(KEY, text);
      expect(readSnooze(1000), text).toBeNull();
    }
  });

  it("is removed once its time has passed, kept before", () => {
    storage.setItem(KEY, JSON.stringify({ version: "0.2.0", until: 2000 }));
    expect(readSnooze(1000)).toEqual({ version: "0.2.0", until: 2000 });
    expect(readSnooze(3000)).toBeNull();
    expect(storage.getItem(KEY)).toBeNull();
    // A record without a numeric time stays and counts.
    storage.setItem(KEY, JSON.stringify({ version: "0.2.0", until: "soon" }));
    expect(readSnooze(3000)?.version).toBe("0.2.0");
  });
});

describe("texts", () => {
  it("the bar shows the version and the note's first 80 characters", () => {
    expect(updateBarText("0.2.0", null)).toBe("发现新版本 v0.2.0");
    expect(updateBarText("0.2.0", "   ")).toBe("发现新版本 v0.2.0");
    const note = "𝒜".repeat(100);
    expect(updateBarText("0.2.0", `  ${note}  `)).toBe(`发现新版本 v0.2.0：${"𝒜".repeat(80)}`);
  });

  it("an error's message, its text or the fallback", () => {
    expect(errorText(new Error("boom"), "x")).toBe("boom");
    expect(errorText("failure text", "x")).toBe("failure text");
    expect(errorText("", "请稍后重试")).toBe("请稍后重试");
    expect(errorText(undefined, "请检查网络后重试")).toBe("请检查网络后重试");
  });

  it("the feedback payload: keys in order, message trimmed and cut, the log only when attached", () => {
    const long = "字".repeat(2100);
    const p = feedbackPayload("0.1.25", `  ${long} `, true, "l".repeat(9000));
    expect(Object.keys(p)).toEqual(["version", "kind", "message", "error_log"]);
    expect(p.kind).toBe("feedback");
    expect(Array.from(p.message).length).toBe(2000);
    expect(p.error_log.length).toBe(8000);
    expect(feedbackPayload("unknown", "hi", false, "log").error_log).toBe("");
    expect(feedbackPayload("unknown", "hi", true, "").error_log).toBe("");
  });
});
