// The AI grid's formula language: numbers, strings, cell references,
// ranges inside calls, + - * / ^ with unary signs, and six functions. It is
// this grid's own language, not Excel's: ^ is right-associative, a unary
// sign binds tighter than ^, and there is no exponent notation, no % and
// no &. Parses are kept in a small cache keyed by the formula's text.

import { parseCellRef, type CellPos, type Rect } from "./refs";
import type { GridValue } from "./values";
import { isDateValue, textToNumber } from "./values";

/** An error value raised inside a formula; the formula's value becomes its text. */
export class FormulaError {
  constructor(readonly code: string) {}
}

/** How a formula reads the grid: one cell, or every cell of a rectangle row by row. */
export interface Resolver {
  cell(pos: CellPos): GridValue;
  range(a: CellPos, b: CellPos): GridValue[];
  /** The same cells as range, handed over one by one instead of gathered into an array. */
  eachInRange?(a: CellPos, b: CellPos, take: (v: GridValue) => void): void;
}

type Node =
  | { k: "num"; v: number }
  | { k: "str"; v: string }
  | { k: "ref"; pos: CellPos }
  | { k: "range"; a: CellPos; b: CellPos }
  | { k: "neg"; x: Node }
  | { k: "bin"; op: string; l: Node; r: Node }
  | { k: "call"; name: string; args: Node[] };

type Token = { t: "op"; v: string } | { t: "num"; v: number } | { t: "str"; v: string } | { t: "name"; v: string } | { t: "colon" };

const ERROR = "#ERROR!";
const fail = (code: string): never => {
  throw new FormulaError(code);
};

const NAME_START = /[\p{L}$_]/u;
const NAME_PART = /[\p{L}\p{N}$_.]/u;
const DIGIT = /[0-9]/;

function tokenize(src: string): Token[] {
  const out: Token[] = [];
  let i = 0;
  while (i < src.length) {
    const ch = src[i];
    if (ch === " " || ch === "\t") {
      i++;
    } else if ("()+-*/%^,".includes(ch)) {
      out.push({ t: "op", v: ch });
      i++;
    } else if (ch === '"') {
      let s = "";
      i++;
      for (;;) {
        if (i >= src.length) fail(ERROR);
        if (src[i] === '"') {
          if (src[i + 1] === '"') {
            s += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        s += src[i++];
      }
      out.push({ t: "str", v: s });
    } else if (DIGIT.test(ch) || (ch === "." && DIGIT.test(src[i + 1] ?? ""))) {
      const m = /^(?:\d+(?:\.\d+)?|\.\d+)/.exec(src.slice(i))!;
      out.push({ t: "num", v: Number(m[0]) });
      i += m[0].length;
    } else if (NAME_START.test(ch)) {
      let j = i + 1;
      while (j < src.length && NAME_PART.test(src[j])) j++;
      out.push({ t: "name", v: src.slice(i, j) });
      i = j;
    } else if (ch === ":") {
      out.push({ t: "colon" });
      i++;
    } else {
      fail(ERROR);
    }
  }
  return out;
}

function parse(src: string): Node {
  const toks = tokenize(src);
  let at = 0;
  const peekOp = (v: string) => {
    const t = toks[at];
    return t !== undefined && t.t === "op" && t.v === v;
  };
  const sum = (): Node => {
    let l = product();
    while (peekOp("+") || peekOp("-")) {
      const op = (toks[at++] as { v: string }).v;
      l = { k: "bin", op, l, r: product() };
    }
    return l;
  };
  const product = (): Node => {
    let l = power();
    while (peekOp("*") || peekOp("/")) {
      const op = (toks[at++] as { v: string }).v;
      l = { k: "bin", op, l, r: power() };
    }
    return l;
  };
  const power = (): Node => {
    const base = unary();
    if (!peekOp("^")) return base;
    at++;
    return { k: "bin", op: "^", l: base, r: power() };
  };
  const unary = (): Node => {
    let negate = false;
    while (peekOp("+") || peekOp("-")) if ((toks[at++] as { v: string }).v === "-") negate = !negate;
    const x = primary();
    return negate ? { k: "neg", x } : x;
  };
  const primary = (): Node => {
    const t = toks[at++];
    if (!t) return fail(ERROR);
    if (t.t === "num") return { k: "num", v: t.v };
    if (t.t === "str") return { k: "str", v: t.v };
    if (t.t === "op" && t.v === "(") {
      const inner = sum();
      if (!peekOp(")")) fail(ERROR);
      at++;
      return inner;
    }
    if (t.t !== "name") return fail(ERROR);
    const next = toks[at];
    if (next?.t === "colon") {
      at++;
      const end = toks[at++];
      const a = parseCellRef(t.v);
      const b = end?.t === "name" ? parseCellRef(end.v) : null;
      if (!a || !b) fail("#REF!");
      return { k: "range", a: a!, b: b! };
    }
    if (next?.t === "op" && next.v === "(") {
      at++;
      const args: Node[] = [];
      if (peekOp(")")) {
        at++;
      } else {
        for (;;) {
          args.push(sum());
          if (peekOp(",")) {
            at++;
            continue;
          }
          if (peekOp(")")) {
            at++;
            break;
          }
          fail(ERROR);
        }
      }
      return { k: "call", name: t.v.toUpperCase(), args };
    }
    const pos = parseCellRef(t.v);
    if (!pos) fail("#NAME?");
    return { k: "ref", pos: pos! };
  };
  const root = sum();
  if (at < toks.length) fail(ERROR);
  return root;
}

// ---- the cache of compiled formulas -------------------------------------------

// Room for one parse per cell of a full grid: with fewer, a grid of many
// distinct formulas (5,000 is an ordinary report) would be parsed anew on
// every draw, and a single edit would cost its whole parse.
const CACHE_LIMIT = 1000 * 52;
const compiled = new Map<string, Node | string>();

/** The parse of a formula's text after "=", or the error text its parse gives; cached. */
function compile(body: string): Node | string {
  const hit = compiled.get(body);
  if (hit !== undefined) return hit;
  let result: Node | string;
  try {
    result = parse(body);
  } catch (err) {
    result = err instanceof FormulaError ? err.code : ERROR;
  }
  if (compiled.size >= CACHE_LIMIT) compiled.clear();
  compiled.set(body, result);
  return result;
}

const inputsOf = new WeakMap<Node, Rect[]>();

function collectInputs(n: Node, out: Rect[]): void {
  switch (n.k) {
    case "ref":
      out.push({ top: n.pos.row, left: n.pos.col, bottom: n.pos.row, right: n.pos.col });
      return;
    case "range":
      out.push({
        top: Math.min(n.a.row, n.b.row),
        left: Math.min(n.a.col, n.b.col),
        bottom: Math.max(n.a.row, n.b.row),
        right: Math.max(n.a.col, n.b.col),
      });
      return;
    case "neg":
      collectInputs(n.x, out);
      return;
    case "bin":
      collectInputs(n.l, out);
      collectInputs(n.r, out);
      return;
    case "call":
      for (const a of n.args) collectInputs(a, out);
      return;
    default:
      return;
  }
}

/**
 * The rectangles of cells a formula text reads (each reference a cell of
 * its own); none for a formula that does not parse. The language has no
 * reference worked out at run time, so these are all its value depends on
 * besides the grid's shape.
 */
export function formulaInputs(formula: string): readonly Rect[] {
  const node = compile(String(formula).trimStart().slice(1));
  if (typeof node === "string") return [];
  let rects = inputsOf.get(node);
  if (!rects) {
    rects = [];
    collectInputs(node, rects);
    inputsOf.set(node, rects);
  }
  return rects;
}

/** How many parses the cache holds, and how many it keeps before it is emptied. */
export function compiledCount(): number {
  return compiled.size;
}
export const COMPILED_LIMIT = CACHE_LIMIT;

// ---- evaluation -----------------------------------------------------------------

const OPERAND = /^[+-]?(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?$/;

function operand(v: GridValue): number {
  if (typeof v === "number") return Number.isFinite(v) ? v : fail("#VALUE!");
  if (typeof v === "string") {
    if (v.startsWith("#")) fail(v);
    const t = v.trim();
    if (t === "") return 0;
    if (OPERAND.test(t)) return Number(t);
  }
  return fail("#VALUE!");
}

const FUNCTIONS = new Set(["SUM", "AVERAGE", "AVG", "COUNT", "MIN", "MAX"]);

function call(name: string, args: Node[], res: Resolver): number {
  if (!FUNCTIONS.has(name)) fail("#NAME?");
  const nums: number[] = [];
  const take = (v: GridValue) => {
    if (typeof v === "string") {
      if (v.startsWith("#")) fail(v);
      if (v.trim() === "") return;
      const n = textToNumber(v);
      if (Number.isFinite(n)) nums.push(n);
    } else if (typeof v === "number") {
      nums.push(v);
    } else if (isDateValue(v) || typeof v === "boolean") {
      // Booleans and dates are not counted.
    }
  };
  for (const a of args) {
    if (a.k !== "range") {
      take(evaluate(a, res));
    } else if (res.eachInRange) {
      // Every cell of the range is worked out before its first error value
      // is raised, as when the range is gathered first: which cell of a
      // cycle is entered first must not depend on how the range is read.
      let bad: string | null = null;
      res.eachInRange(a.a, a.b, (v) => {
        if (bad !== null) return;
        if (typeof v === "string" && v.startsWith("#")) bad = v;
        else take(v);
      });
      if (bad !== null) fail(bad);
    } else {
      for (const v of res.range(a.a, a.b)) take(v);
    }
  }
  const total = () => nums.reduce((s, n) => s + n, 0);
  switch (name) {
    case "SUM":
      return total();
    case "COUNT":
      return nums.length;
    case "MIN":
      return nums.length ? nums.reduce((m, n) => (n < m ? n : m)) : 0;
    case "MAX":
      return nums.length ? nums.reduce((m, n) => (n > m ? n : m)) : 0;
    default:
      return nums.length ? total() / nums.length : 0;
  }
}

function evaluate(n: Node, res: Resolver): GridValue {
  switch (n.k) {
    case "num":
    case "str":
      return n.v;
    case "ref":
      return res.cell(n.pos);
    case "range":
      return fail("#VALUE!");
    case "neg":
      return -operand(evaluate(n.x, res));
    case "call":
      return call(n.name, n.args, res);
    case "bin": {
      const l = evaluate(n.l, res);
      const r = evaluate(n.r, res);
      if (n.op === "/") {
        const d = operand(r);
        if (d === 0) fail("#DIV/0!");
        return operand(l) / d;
      }
      const a = operand(l);
      const b = operand(r);
      if (n.op === "+") return a + b;
      if (n.op === "-") return a - b;
      if (n.op === "*") return a * b;
      return Math.pow(a, b);
    }
  }
}

/** The value of one formula text (leading white space and "=" included); every fault becomes an error text. */
export function evaluateFormula(formula: string, res: Resolver): GridValue {
  const body = String(formula).trimStart().slice(1);
  const node = compile(body);
  if (typeof node === "string") return node;
  try {
    return evaluate(node, res);
  } catch (err) {
    if (err instanceof FormulaError) return err.code;
    return "#VALUE!";
  }
}
