import { describe, expect, it } from "vitest";
import { latestReply } from "../../page/src/views/split/splitShared";
import { Sequence } from "../../page/src/lib/viewKit";
import { clearErrorLog, errorLogEntries } from "../../page/src/lib/errorLog";

// A request whose answer the test gives when it likes.
function pending<T>() {
  let settle!: { resolve: (v: T) => void; reject: (e: unknown) => void };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

describe("split views' requests", () => {
  it("only the latest request's reply or failure reaches the view; its failure is logged", async () => {
    clearErrorLog();
    const requests = new Sequence();
    const seen: string[] = [];
    const record = (name: string, send: () => Promise<string>) =>
      latestReply(requests, send, (reply) => seen.push(`${name} used ${reply}`), (text) => seen.push(`${name} failed ${text}`));

    const first = pending<string>();
    const second = pending<string>();
    const firstDone = record("first", () => first.promise);
    const secondDone = record("second", () => second.promise);
    first.resolve("stale");
    second.reject(new Error("读不了"));
    await Promise.all([firstDone, secondDone]);

    const third = pending<string>();
    const thirdDone = record("third", () => third.promise);
    requests.drop();
    third.reject(new Error("dropped"));
    await thirdDone;

    await record("fourth", async () => "fresh");

    expect(seen).toEqual(["second failed Error: 读不了", "fourth used fresh"]);
    expect(errorLogEntries().map((e) => e.message)).toEqual(["Error: 读不了"]);
  });
});
