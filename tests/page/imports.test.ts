// The page's imports run one way: the frame above the views, the views above
// lib. A view never reaches into the frame, lib never into a view or the
// frame, and no module imports one that imports it back, directly or around.
import { describe, expect, it } from "vitest";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";

const SRC = path.resolve(__dirname, "../../page/src");

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (entry.name.endsWith(".ts") && !entry.name.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

// Comments go first so that an import written in one is not counted; a
// string holding "//" (a URL) may lose its tail, which no import statement
// is affected by since those strings never hold a module name.
function withoutComments(text: string): string {
  return text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
}

/** The relative module names one source imports or re-exports, type-only ones included. */
function importedNames(text: string): string[] {
  const code = withoutComments(text);
  const names: string[] = [];
  const statement = /^\s*(?:import|export)\s(?:[^"';]*?\sfrom\s*)?["']([^"']+)["']/gm;
  const dynamic = /\bimport\(\s*["']([^"']+)["']\s*\)/g;
  for (const match of code.matchAll(statement)) names.push(match[1]);
  for (const match of code.matchAll(dynamic)) names.push(match[1]);
  return names.filter((name) => name.startsWith("."));
}

function resolveModule(from: string, name: string): string | null {
  const base = path.resolve(path.dirname(from), name);
  for (const candidate of [base, `${base}.ts`, path.join(base, "index.ts")]) {
    if (candidate.endsWith(".ts") && existsSync(candidate)) return candidate;
  }
  return null; // a style sheet or other asset
}

type Layer = "top" | "frame" | "views" | "lib";
const RANK: Record<Layer, number> = { top: 3, frame: 2, views: 1, lib: 0 };

function layerOf(file: string): Layer {
  const first = path.relative(SRC, file).split(path.sep)[0];
  return first === "frame" || first === "views" || first === "lib" ? first : "top";
}

function graph(): Map<string, string[]> {
  const edges = new Map<string, string[]>();
  for (const file of sourceFiles(SRC)) {
    const targets = importedNames(readFileSync(file, "utf8"))
      .map((name) => resolveModule(file, name))
      .filter((target): target is string => target !== null);
    edges.set(file, [...new Set(targets)]);
  }
  return edges;
}

// Every cycle found by a depth-first walk, each as the chain of files round it.
function cycles(edges: Map<string, string[]>): string[][] {
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const walk = (file: string): void => {
    state.set(file, "open");
    stack.push(file);
    for (const next of edges.get(file) ?? []) {
      const seen = state.get(next);
      if (seen === "open") found.push([...stack.slice(stack.indexOf(next)), next]);
      else if (seen === undefined) walk(next);
    }
    stack.pop();
    state.set(file, "done");
  };
  for (const file of edges.keys()) if (!state.has(file)) walk(file);
  return found;
}

const rel = (file: string) => path.relative(SRC, file);

describe("page imports", () => {
  const edges = graph();

  it("are read from every statement form", () => {
    const text = [
      `import "./a.css";`,
      `import { x,\n  y } from "../lib/b";`,
      `import type { T } from "./c";`,
      `export { z } from "./d";`,
      `export * from "./e";`,
      `// import { no } from "./commented";`,
      `/* import { no } from "./block"; */`,
      `const m = await import("./f");`,
      `import { thing } from "outside";`,
    ].join("\n");
    expect(importedNames(text)).toEqual(["./a.css", "../lib/b", "./c", "./d", "./e", "./f"]);
    expect(edges.get(path.join(SRC, "main.ts"))).toContain(path.join(SRC, "frame/app.ts"));
  });

  it("only go down the layers", () => {
    const upward: string[] = [];
    for (const [file, targets] of edges) {
      for (const target of targets) {
        const from = layerOf(file);
        const to = layerOf(target);
        if (from !== to && RANK[to] > RANK[from]) upward.push(`${rel(file)} -> ${rel(target)}`);
      }
    }
    expect(upward).toEqual([]);
  });

  it("form no cycle", () => {
    expect(cycles(edges).map((chain) => chain.map(rel).join(" -> "))).toEqual([]);
  });
});
