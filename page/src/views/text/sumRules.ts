// The sum tool's rules: every amount written with 元 in a line, its formula
// and its floating-point total.

const AMOUNT = /(\d+(?:\.\d+)?)\s*元/g;

/** The line's formula and total, or null when it holds no amount. */
export function sumAmounts(line: string): { formula: string; total: number; amounts: number[] } | null {
  const written: string[] = [];
  for (const m of line.matchAll(AMOUNT)) written.push(m[1]);
  if (written.length === 0) return null;
  const amounts = written.map(Number);
  let total = 0;
  for (const a of amounts) total += a;
  return { formula: written.join("+"), total, amounts };
}

export type SumResult = { formulas: string; totals: string; badge: string };

export function sumText(input: string): SumResult {
  const formulas: string[] = [];
  const totals: string[] = [];
  let lines = 0;
  let withAmount = 0;
  let grand = 0;
  for (const raw of input.split("\n")) {
    const line = (raw.endsWith("\r") ? raw.slice(0, -1) : raw).trim();
    if (line === "") continue;
    lines++;
    const got = sumAmounts(line);
    if (!got) {
      formulas.push("");
      totals.push("");
      continue;
    }
    withAmount++;
    for (const a of got.amounts) grand += a;
    formulas.push(got.formula);
    totals.push(String(got.total));
  }
  return {
    formulas: formulas.join("\n"),
    totals: totals.join("\n"),
    badge: `${lines} 行，${withAmount} 行含金额，合计 ${String(grand)} 元`,
  };
}

export const SUM_SAMPLE = "打车83元，吃饭199元，住宿150元\n洗脚280元，打车45元\n打印36元，会议费用500元，吃饭72元";
