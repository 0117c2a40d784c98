// The cell-table drawing in headless Chromium (bundled on the fly): a table
// of 100,000 rows keeps only the rows in view in the document, follows the
// pane's scrolling, and puts every cell text in as text.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { PAGE_DIR, startModulePage } from "./harness.mjs";

let modules;
let page;

before(async () => {
  modules = await startModulePage(`export * from "./src/lib/cellTable";`, `<div id="pane"></div><div id="other"></div>`);
  ({ page } = modules);
  // The drawing's own stylesheet, so that rows are measured as the page draws them.
  await page.addStyleTag({ content: await readFile(path.join(PAGE_DIR, "src/lib/cellTable.css"), "utf8") });
  // A pane 300 pixels high that scrolls; drawn rows are 28 pixels each, 16 drawn beyond the view on each side.
  await page.evaluate(() => {
    for (const id of ["pane", "other"]) {
      const pane = document.getElementById(id);
      pane.style.height = "300px";
      pane.style.width = "600px";
      pane.style.overflow = "auto";
    }
  });
});

after(() => modules?.close());

const HOSTILE = '<img src=x onerror="window.__ran=1">';

// What the pane shows now: the drawn rows' numbers, the spacers' heights and the scroll range.
function shown(id = "pane") {
  return page.evaluate((paneId) => {
    const pane = document.getElementById(paneId);
    const body = pane.querySelector("tbody");
    const drawn = [...body.rows].filter((r) => !r.classList.contains("cell-grid-spacer"));
    const spacers = [...body.querySelectorAll(".cell-grid-spacer")].map((r) => Math.round(r.getBoundingClientRect().height));
    return {
      numbers: drawn.map((r) => r.cells[0].textContent),
      heights: [...new Set(drawn.map((r) => Math.round(r.getBoundingClientRect().height)))],
      spacers,
      heads: [...pane.querySelectorAll("thead th")].map((th) => th.textContent),
      scrollHeight: pane.scrollHeight,
    };
  }, id);
}

function scrollTo(top, id = "pane") {
  return page.evaluate(([paneId, y]) => {
    document.getElementById(paneId).scrollTop = y;
  }, [id, top]);
}

function firstDrawnIs(number, id = "pane") {
  return page.waitForFunction(
    ([paneId, n]) => {
      const row = [...document.getElementById(paneId).querySelectorAll("tbody tr")].find((r) => !r.classList.contains("cell-grid-spacer"));
      return row?.cells[0].textContent === n;
    },
    [id, number],
  );
}

describe("drawCellTable", () => {
  test("a 100,000-row table draws only the rows in view and keeps the whole scroll range", async () => {
    await page.evaluate(() => {
      const rows = Array.from({ length: 100_000 }, (_, r) => [`r${r + 1}`, r, r % 2 === 0]);
      window.drawing = window.lib.drawCellTable(document.getElementById("pane"), window.lib.cellTable(rows));
    });
    const top = await shown();
    assert.deepEqual(top.heads, ["", "A", "B", "C"]);
    assert.deepEqual(top.numbers, Array.from({ length: 43 }, (_, i) => String(i + 1)));
    assert.deepEqual(top.heights, [28]);
    assert.deepEqual(top.spacers, [0, (100_000 - 43) * 28]);
    assert.ok(top.scrollHeight >= 100_000 * 28, `scroll range ${top.scrollHeight}`);

    await scrollTo(28 * 50_000);
    await firstDrawnIs("49985");
    const middle = await shown();
    assert.deepEqual(middle.numbers, Array.from({ length: 43 }, (_, i) => String(49_985 + i)));
    assert.deepEqual(middle.spacers, [49_984 * 28, (100_000 - 49_984 - 43) * 28]);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll("#pane tbody tr")][1].textContent),
      "49985r4998549984true",
    );

    await scrollTo(28 * 100_000);
    await page.waitForFunction(() => [...document.querySelectorAll("#pane tbody tr")].at(-2)?.cells[0].textContent === "100000");
    const bottom = await shown();
    assert.equal(bottom.numbers.at(-1), "100000");
    assert.ok(bottom.numbers.length <= 43, `${bottom.numbers.length} rows drawn at the bottom`);
    assert.equal(bottom.spacers[1], 0);
  });

  test("a scroll that keeps the same rows due redraws nothing", async () => {
    const mark = () =>
      page.evaluate(() => {
        document.querySelector("#pane tbody tr:nth-child(2)").dataset.mark = "kept";
      });
    const marked = () => page.evaluate(() => document.querySelectorAll("#pane [data-mark]").length);
    // Scroll events are handled before the next frame's callbacks.
    const nextFrames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await scrollTo(28 * 1_000);
    await firstDrawnIs("985");
    await mark();
    await scrollTo(28 * 1_000 + 20);
    await nextFrames();
    assert.equal(await marked(), 1);
    assert.deepEqual(await page.evaluate(() => window.drawing.window()), { first: 984, count: 43 });
    await scrollTo(28 * 1_001);
    await firstDrawnIs("986");
    assert.equal(await marked(), 0);
  });

  test("cell texts stay text, with the text as tooltip; columns cut at the limit; extra classes per cell", async () => {
    const out = await page.evaluate((hostile) => {
      const pane = document.getElementById("other");
      const wide = Array.from({ length: 80 }, (_, c) => (c === 1 ? hostile : `c${c}`));
      window.lib.drawCellTable(pane, window.lib.cellTable([wide, ["x"]]), {
        maxColumns: 64,
        cellClass: (r, c) => (r === 0 && c === 1 ? "diff-pair-td diff-pair-change" : undefined),
      });
      const cell = pane.querySelector("tbody tr:nth-child(2) td:nth-of-type(2)");
      return {
        heads: pane.querySelectorAll("thead th").length,
        lastHead: pane.querySelector("thead th:last-child").textContent,
        cells: pane.querySelector("tbody tr:nth-child(2)").cells.length,
        text: cell.textContent,
        title: cell.title,
        className: cell.className,
        plain: pane.querySelector("tbody tr:nth-child(3) td").className,
        padded: pane.querySelector("tbody tr:nth-child(3) td:last-child").textContent,
        images: pane.querySelectorAll("img").length,
        ran: window.__ran === 1,
        spacers: [...pane.querySelectorAll(".cell-grid-spacer")].map((r) => r.hidden),
      };
    }, HOSTILE);
    assert.deepEqual(out, {
      heads: 65,
      lastHead: "BL",
      cells: 65,
      text: HOSTILE,
      title: HOSTILE,
      className: "diff-pair-td diff-pair-change",
      plain: "",
      padded: "",
      images: 0,
      ran: false,
      spacers: [true, true],
    });
  });

  test("drawing again into a pane replaces the drawing and its scroll listener", async () => {
    const out = await page.evaluate(async () => {
      const pane = document.getElementById("other");
      pane.scrollTop = 0;
      const rows = (n, tag) => Array.from({ length: n }, (_, r) => [`${tag}${r}`]);
      const first = window.lib.drawCellTable(pane, window.lib.cellTable(rows(1_000, "a")));
      const second = window.lib.drawCellTable(pane, window.lib.cellTable(rows(2_000, "b")));
      pane.scrollTop = 28 * 500;
      second.update();
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      return {
        first: first.window(),
        second: second.window(),
        tables: pane.querySelectorAll("table").length,
        text: pane.querySelector("tbody tr:nth-child(2) td").textContent,
      };
    });
    assert.deepEqual(out, { first: { first: 0, count: 43 }, second: { first: 484, count: 43 }, tables: 1, text: "b484" });
  });

  test("an empty table draws the head alone", async () => {
    const out = await page.evaluate(() => {
      const pane = document.getElementById("other");
      const drawing = window.lib.drawCellTable(pane, window.lib.cellTable([]));
      return { heads: pane.querySelectorAll("thead th").length, rows: pane.querySelectorAll("tbody tr:not([hidden])").length, window: drawing.window() };
    });
    assert.deepEqual(out, { heads: 1, rows: 0, window: { first: 0, count: 0 } });
  });
});
