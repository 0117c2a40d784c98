// The drop router in headless Chromium: views register their drop zones, and
// each drag-and-drop event goes to the zone of the view shown, by what that
// zone accepts. The router's module and the frame's navigation are
// bundled on the fly; the tests register zones for views whose tools are not
// built yet, to pin the routing rules those tools will rely on.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startModulePage } from "./harness.mjs";

let modules;
let page;

before(async () => {
  modules = await startModulePage(
    `import { handleDragDrop as routeDrop } from "./src/lib/dropRouter";
     import { currentViewId } from "./src/frame/navigation";
     export { registerDropZone, dropPointInWindow, DRAG_OVER_CLASS } from "./src/lib/dropRouter";
     export { showView } from "./src/frame/navigation";
     // As the frame does: each event goes to the view shown when it arrives.
     export const handleDragDrop = (event) => routeDrop(event, currentViewId());`,
    ["merge", "replace", "dims", "diff", "mapping", "group-file", "ai", "dedupe"]
      .map((id) => `<section id="view-${id}"></section>`)
      .join("") +
      `<div id="file-list"></div><div id="replace-file-zone"></div><div id="dims-file-zone"></div>` +
      `<div id="gf-source"></div>`,
  );
  ({ page } = modules);
});

after(() => modules?.close());

// Registers one zone per kind, each recording what reaches it in window.got.
beforeEach(async () => {
  await page.evaluate(() => {
    window.got = [];
    const note = (...entry) => window.got.push(entry);
    const { registerDropZone } = window.lib;
    for (const el of document.querySelectorAll("[class]")) el.className = "";
    registerDropZone("merge", { accepts: "paths", highlight: "file-list", onDrop: (p) => note("merge", p) });
    registerDropZone("replace", { accepts: "workbooks", highlight: "replace-file-zone", onDrop: (p) => note("replace", p) });
    registerDropZone("dims", { accepts: "first-workbook", highlight: "dims-file-zone", onDrop: (p) => note("dims", p) });
    registerDropZone("group-file", {
      accepts: "first-workbook",
      highlight: "gf-source",
      highlightClass: "group-file-source--drag-over",
      onDrop: (p) => note("group-file", p),
    });
    registerDropZone("diff", {
      accepts: "event",
      hoverOn: ["over"],
      onHover: (e) => note("diff hover", e.type),
      onDrop: (e) => note("diff", e.type, e.paths),
      clear: () => note("diff clear"),
    });
    registerDropZone("mapping", {
      accepts: "event",
      onHover: (e) => note("mapping hover", e.type),
      onDrop: (e) => note("mapping", e.type),
      clear: () => note("mapping clear"),
    });
    registerDropZone("ai", { accepts: "first-workbook", onDrop: (p) => note("ai", p) });
  });
});

// Shows `view`, sends the events, and gives what reached the zones and which
// elements are highlighted afterwards.
function route(view, events) {
  return page.evaluate(
    ([v, evs]) => {
      window.lib.showView(v);
      window.got = [];
      for (const e of evs) window.lib.handleDragDrop(e);
      const lit = [...document.querySelectorAll(".file-drop-zone--drag-over, .group-file-source--drag-over")];
      return { got: window.got, lit: lit.map((el) => `${el.id}.${el.className}`) };
    },
    [view, events],
  );
}

const PATHS = ["/d/notes.docx", "/d/b.xlsx", "/d/C.XLSX"];
const enter = (paths = PATHS) => ({ type: "enter", paths, position: { x: 1, y: 2 } });
const over = { type: "over", position: { x: 3, y: 4 } };
const drop = (paths = PATHS) => ({ type: "drop", paths, position: { x: 5, y: 6 } });
const CLEARS = [["diff clear"], ["mapping clear"]];

describe("drop routing", () => {
  for (const [name, view, events, expected] of [
    ["all paths to a view that counts them itself", "merge", [drop()], { got: [...CLEARS, ["merge", PATHS]], lit: [] }],
    ["only the workbooks, when there are some", "replace", [drop()], { got: [...CLEARS, ["replace", ["/d/b.xlsx", "/d/C.XLSX"]]], lit: [] }],
    ["nothing to a workbook view when no workbook was dropped", "replace", [drop(["/d/a.docx"])], { got: CLEARS, lit: [] }],
    ["the first workbook", "dims", [drop()], { got: [...CLEARS, ["dims", "/d/b.xlsx"]], lit: [] }],
    ["no first workbook, no call", "dims", [drop(["/d/a.csv", "/d/b.xls"])], { got: CLEARS, lit: [] }],
    ["the first workbook to a view without a highlight", "ai", [enter(), drop()], { got: [...CLEARS, ["ai", "/d/b.xlsx"]], lit: [] }],
    ["the whole event to a view that follows the pointer", "diff", [drop()], { got: [...CLEARS, ["diff", "drop", PATHS]], lit: [] }],
    ["nothing at all to a view without a zone", "dedupe", [enter(), over, drop()], { got: CLEARS, lit: [] }],
  ]) {
    test(name, async () => assert.deepEqual(await route(view, events), expected));
  }

  test("a drag highlights the zone of the view shown, and a workbook view only for workbooks", async () => {
    assert.deepEqual((await route("merge", [enter(["/d/a.docx"])])).lit, ["file-list.file-drop-zone--drag-over"]);
    assert.deepEqual((await route("replace", [{ type: "leave" }, enter(["/d/a.docx"])])).lit, []);
    assert.deepEqual((await route("replace", [enter()])).lit, ["replace-file-zone.file-drop-zone--drag-over"]);
    assert.deepEqual((await route("group-file", [{ type: "leave" }, enter(), over])).lit, ["gf-source.group-file-source--drag-over"]);
    assert.deepEqual((await route("dims", [{ type: "leave" }, enter([])])).lit, []);
  });

  test("views that follow the pointer get the events they ask for", async () => {
    assert.deepEqual((await route("diff", [enter(), over])).got, [["diff hover", "over"]]);
    assert.deepEqual((await route("mapping", [enter(), over])).got, [["mapping hover", "enter"], ["mapping hover", "over"]]);
  });

  test("leaving, and every drop before it is handed on, clears every view's highlight and marks", async () => {
    await route("merge", [enter()]);
    await route("replace", [enter()]);
    await route("group-file", [enter()]);
    const left = await route("dedupe", [{ type: "leave" }]);
    assert.deepEqual(left, { got: CLEARS, lit: [] });

    await route("replace", [enter()]);
    const dropped = await page.evaluate(() => {
      const zone = document.getElementById("replace-file-zone");
      const seen = [];
      window.lib.registerDropZone("replace", {
        accepts: "workbooks",
        highlight: "replace-file-zone",
        onDrop: () => seen.push(zone.className),
      });
      window.lib.handleDragDrop({ type: "drop", paths: ["/d/a.xlsx"] });
      return seen;
    });
    assert.deepEqual(dropped, [""], "the highlight is gone when the view gets the files");
  });

  test("a view's failure neither escapes the router nor keeps other views from clearing", async () => {
    const out = await page.evaluate(() => {
      const { registerDropZone, handleDragDrop } = window.lib;
      const notes = [];
      // A failed load whose rejection the router must take, so that it is
      // not reported as an unhandled one: the router's handler is seen here.
      const failedLoad = Promise.reject("async");
      const then = failedLoad.then;
      failedLoad.then = function (...handlers) {
        notes.push("rejection handled");
        return then.apply(this, handlers);
      };
      registerDropZone("diff", { accepts: "event", onDrop: () => {}, clear: () => { throw new Error("clear"); } });
      registerDropZone("dims", { accepts: "first-workbook", onDrop: () => { throw new Error("sync"); } });
      registerDropZone("replace", { accepts: "workbooks", onDrop: () => failedLoad });
      registerDropZone("mapping", { accepts: "event", onDrop: () => {}, clear: () => notes.push("mapping cleared") });
      const errors = [];
      for (const view of ["dims", "replace"]) {
        window.lib.showView(view);
        try {
          handleDragDrop({ type: "drop", paths: ["/d/a.xlsx"] });
        } catch (err) {
          errors.push(String(err));
        }
      }
      return { notes, errors };
    });
    assert.deepEqual(out, { notes: ["mapping cleared", "mapping cleared", "rejection handled"], errors: [] });
  });

  test("the pointer position in page pixels", async () => {
    const out = await page.evaluate(() => {
      const { dropPointInWindow } = window.lib;
      const results = [dropPointInWindow({ type: "over", position: { x: 30, y: 50 } }), dropPointInWindow({ type: "over" })];
      Object.defineProperty(window, "devicePixelRatio", { value: 2, configurable: true });
      results.push(dropPointInWindow({ type: "over", position: { x: 30, y: 50 } }));
      results.push(dropPointInWindow({ type: "over", position: { x: Number.NaN, y: 1 } }));
      return results;
    });
    assert.deepEqual(out, [{ x: 30, y: 50 }, null, { x: 15, y: 25 }, null]);
  });
});
