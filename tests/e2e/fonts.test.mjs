// Chinese text in the page shows as Chinese, not as boxes: Chromium reports,
// per element, which of the system's fonts drew its glyphs, and every glyph
// of the page's Chinese texts must come from the CJK font that the
// stylesheet names first (the setup installs it). Every other glyph the
// page uses is held by an installed font, so none draws as a crossed box.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { PAGE_DIR, startSession } from "./harness.mjs";

const CJK_FAMILY = "Noto Sans CJK SC";

let session;
let page;
let cdp;

before(async () => {
  session = await startSession();
  ({ page } = session);
  cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
});

after(() => session?.close());

// The fonts that drew the text of the first element matching `selector`
// (inside a form control's own shadow tree too), with their glyph counts.
async function fontsOf(selector) {
  const { root } = await cdp.send("DOM.getDocument", { depth: -1, pierce: true });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  assert.ok(nodeId, `no element ${selector}`);
  const textNodes = [];
  const walk = (node) => {
    if (node.nodeType === 3 && node.nodeValue.trim() !== "") textNodes.push(node);
    for (const child of [...(node.children ?? []), ...(node.shadowRoots ?? [])]) walk(child);
  };
  const { node } = await cdp.send("DOM.describeNode", { nodeId, depth: -1, pierce: true });
  walk(node);
  const fonts = new Map();
  // The fonts of an element are those of its own text children; ask each
  // element that holds text.
  const holders = new Set([nodeId]);
  for (const { parentId } of textNodes) if (parentId) holders.add(parentId);
  for (const id of holders) {
    let reply;
    try {
      reply = await cdp.send("CSS.getPlatformFontsForNode", { nodeId: id });
    } catch {
      continue; // a node the inspector has not pushed to the front end
    }
    for (const f of reply.fonts) fonts.set(f.familyName, (fonts.get(f.familyName) ?? 0) + f.glyphCount);
  }
  return fonts;
}

describe("fonts", () => {
  test(`Chinese texts of the page are drawn with ${CJK_FAMILY}`, async () => {
    const stack = await page.evaluate(() => getComputedStyle(document.documentElement).fontFamily);
    assert.match(stack, new RegExp(`^"?${CJK_FAMILY}"?,`), stack);

    for (const [selector, text] of [
      ["#view-merge .view-title", "合并表格"],
      ["#view-merge .view-lead", "把好几个 Excel 合成一张表。"],
      ["#merge-pick", "选择 Excel 文件"],
      ["#nav-cat-files", "表格文件"],
    ]) {
      assert.equal((await page.locator(selector).innerText()).trim(), text);
      const fonts = await fontsOf(selector);
      // One glyph per character, every one from the CJK font.
      assert.deepEqual([...fonts], [[CJK_FAMILY, [...text].length]], selector);
    }
  });

  test("form controls draw Chinese with the page's font as well", async () => {
    await page.evaluate(() => {
      const select = document.createElement("select");
      select.id = "font-probe";
      select.append(new Option("一月销售", "一月销售"));
      const input = document.createElement("input");
      input.id = "font-probe-input";
      input.value = "汇总";
      document.getElementById("view-merge").append(select, input);
    });
    try {
      for (const [selector, text] of [["#font-probe", "一月销售"], ["#font-probe-input", "汇总"]]) {
        const family = await page.evaluate((s) => getComputedStyle(document.querySelector(s)).fontFamily, selector);
        assert.match(family, new RegExp(`^"?${CJK_FAMILY}"?,`), `${selector}: ${family}`);
        assert.deepEqual([...(await fontsOf(selector))], [[CJK_FAMILY, [...text].length]], selector);
      }
    } finally {
      await page.evaluate(() => {
        document.getElementById("font-probe")?.remove();
        document.getElementById("font-probe-input")?.remove();
      });
    }
  });
});

// Every non-ASCII character of the page's sources and its index.html, with
// a file that holds it. Format and control characters draw no glyph.
function pageCharacters() {
  const files = [path.join(PAGE_DIR, "index.html")];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else files.push(p);
    }
  };
  walk(path.join(PAGE_DIR, "src"));
  const chars = new Map();
  for (const file of files) {
    for (const ch of readFileSync(file, "utf8")) {
      if (ch.codePointAt(0) > 0x7f && !/[\p{Cc}\p{Cf}]/u.test(ch) && !chars.has(ch)) chars.set(ch, path.relative(PAGE_DIR, file));
    }
  }
  return chars;
}

// Whether some installed font holds the code point: the charsets fontconfig
// reports for every font, as ranges of hexadecimal code points.
function installedCoverage() {
  const ranges = [];
  for (const line of execFileSync("fc-list", ["--format", "%{charset}\\n"], { encoding: "utf8" }).split("\n")) {
    for (const r of line.split(" ")) {
      if (r === "") continue;
      const [a, b = a] = r.split("-");
      ranges.push([parseInt(a, 16), parseInt(b, 16)]);
    }
  }
  return (cp) => ranges.some(([a, b]) => cp >= a && cp <= b);
}

describe("glyphs", () => {
  test("every character the page shows is held by an installed font", () => {
    const held = installedCoverage();
    const missing = [...pageCharacters()]
      .filter(([ch]) => !held(ch.codePointAt(0)))
      .map(([ch, file]) => `${ch} U+${ch.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")} (${file})`);
    assert.deepEqual(missing, []);
  });
});
