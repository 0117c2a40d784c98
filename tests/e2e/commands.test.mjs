// Every command the page calls exists in the backend it runs against. The
// calls are collected from the page's sources (each `invoke` names its
// command as a literal, so the collection is complete), and each name is
// called on tabulane-devserver with an empty argument object: a name the
// backend does not know answers "Command {} not found", a shell operation
// outside the permission table "... not allowed by ACL", and a command not
// built yet its not-built text. Any other answer (a reply, an argument
// refusal) shows that the name is served.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { PAGE_DIR, startBackend } from "./harness.mjs";

const require = createRequire(path.join(PAGE_DIR, "package.json"));
const { transform } = require("esbuild");

async function sourceFiles(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await sourceFiles(full)));
    else if (entry.name.endsWith(".ts") && !entry.name.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

// The command names of the `invoke` calls in one file, and the calls whose
// name is not a literal. The file is turned into plain JavaScript first, so
// type arguments (invoke<T>(…)) and comments are gone.
async function invokeCalls(file) {
  const { code } = await transform(await readFile(file, "utf8"), { loader: "ts", format: "esm" });
  const names = [];
  const unnamed = [];
  for (const match of code.matchAll(/(\bfunction\s+)?\binvoke\s*\(\s*/g)) {
    if (match[1]) continue; // the definition
    const rest = code.slice(match.index + match[0].length);
    // The printed JavaScript writes every plain string literal in double quotes.
    const literal = /^"((?:\\.|[^"\\])*)"/.exec(rest);
    if (literal) names.push(JSON.parse(`"${literal[1]}"`));
    else unnamed.push(`${path.relative(PAGE_DIR, file)}: invoke(${rest.slice(0, 40)}`);
  }
  return { names, unnamed };
}

let backend;
let calls;

before(async () => {
  calls = { names: new Map(), unnamed: [] };
  for (const file of await sourceFiles(path.join(PAGE_DIR, "src"))) {
    const found = await invokeCalls(file);
    for (const name of found.names) calls.names.set(name, path.relative(PAGE_DIR, file));
    calls.unnamed.push(...found.unnamed);
  }
  backend = await startBackend();
});

after(() => backend?.close());

// The dialogs that wait for the test's answer.
const DIALOGS = new Set(["plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message"]);

// Calls `name` as the page would; a dialog gets its answer (nothing chosen) queued first.
async function callOnce(name) {
  if (DIALOGS.has(name)) await backend.server.control("dialog", null);
  return backend.server.call(name, {});
}

function refusal(name, answer) {
  if (answer.ok) return null;
  const text = String(answer.error);
  if (text === `Command ${name} not found`) return "unknown to the backend";
  if (text.endsWith("not allowed by ACL")) return "refused by the permission table";
  return null;
}

describe("the page's commands", () => {
  test("every invoke names its command literally", () => {
    assert.deepEqual(calls.unnamed, []);
    // The views' own commands are among those found, so the scan does see the calls.
    for (const name of ["merge_excel", "plugin:dialog|open", "plugin:event|listen"]) assert.ok(calls.names.has(name), name);
  });

  test("every command the page invokes is served by the backend", async () => {
    const faults = [];
    for (const [name, file] of calls.names) {
      const why = refusal(name, await callOnce(name));
      if (why) faults.push(`${name} (${file}): ${why}`);
    }
    assert.deepEqual(faults, []);
  });

  test("a name the backend lacks would be caught", async () => {
    for (const name of ["merge_excell", "plugin:dialog|confirm"]) {
      assert.notEqual(refusal(name, await callOnce(name)), null, name);
    }
  });
});
