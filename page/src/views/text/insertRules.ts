// The insert tool's rules: one symbol put at a fixed place of every line.

export type Side = "right" | "left";

export function insertPosition(value: unknown): number {
  const n = Math.trunc(Number(value));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

/** The line with the symbol before its N-th character from that side; unchanged when it is shorter than N. */
export function insertSymbol(line: string, side: Side, n: number, symbol: string): string {
  const chars = Array.from(line);
  if (chars.length < n) return line;
  const at = side === "right" ? chars.length - n : n - 1;
  return chars.slice(0, at).join("") + symbol + chars.slice(at).join("");
}

export type InsertResult = { text: string; converted: number; tooShort: number; nonBlank: number };

export function insertIntoLines(text: string, side: Side, n: number, symbol: string): InsertResult {
  let converted = 0;
  let tooShort = 0;
  let nonBlank = 0;
  const out = text.split("\n").map((raw) => {
    if (raw.trim() === "") return raw;
    nonBlank++;
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (Array.from(line).length < n) {
      tooShort++;
      return line;
    }
    const next = insertSymbol(line, side, n, symbol);
    if (next !== line) converted++;
    return next;
  });
  return { text: out.join("\n"), converted, tooShort, nonBlank };
}

export function shownSymbol(symbol: string): string {
  if (symbol === " ") return "空格";
  if (symbol === "") return "（空）";
  return symbol;
}

export const INSERT_SAMPLE = "100729896\n101629378\n001317841";
