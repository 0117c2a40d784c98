// Reading backend replies: each key is read in the one spelling the backend
// writes, so a key renamed on one side shows as a failing check, not as a
// silently empty text.

export type CellSpan = { skip?: boolean; colspan?: number; rowspan?: number };
export type SpanRows = Array<Array<CellSpan | null | undefined> | null | undefined>;

/** A reply value as text: null and undefined give the empty text, anything else its string form. */
export function textOf(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

/** The reply's value under `key`; undefined when the reply is no record or holds null or nothing there. */
export function replyField<T = unknown>(reply: unknown, key: string): T | undefined {
  if (!reply || typeof reply !== "object") return undefined;
  const value = (reply as Record<string, unknown>)[key];
  return value === undefined || value === null ? undefined : (value as T);
}

/**
 * A workbook's bytes under `key`: a Uint8Array as the transport hands byte
 * arrays over, or a list of numbers as a JSON reply spells them; undefined
 * when there is neither.
 */
export function replyBytes(reply: unknown, key: string): Uint8Array | number[] | undefined {
  const value = replyField(reply, key);
  if (value instanceof Uint8Array) return value;
  return Array.isArray(value) ? (value as number[]) : undefined;
}

function listOr<T>(value: unknown, fallback: T[]): T[] {
  return Array.isArray(value) ? (value as T[]) : fallback;
}

export type PrefixBlock = { prefixRows: unknown[][]; prefixSpans: SpanRows; metaRowCount: number };

/** The rows above a preview's header row, with their spans and the meta-row count. */
export function readPrefixRows(reply: unknown): PrefixBlock {
  const prefixRows = listOr<unknown[]>(replyField(reply, "prefix_rows"), []);
  const prefixSpans = listOr<Array<CellSpan>>(replyField(reply, "prefix_spans"), []);
  const count = Number(replyField(reply, "meta_row_count"));
  const metaRowCount = Number.isFinite(count) ? count : prefixRows.length;
  return { prefixRows, prefixSpans, metaRowCount };
}
