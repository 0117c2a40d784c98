// The normalised form of a cell text for a visual comparison, the same rule
// as the backend's normalize_cell_text (src/common/cell_normalize.h); both are
// tested on one table of odd white space (tests/fixtures/text/normalize_cases.json).
// The white-space set is written out here rather than taken from
// String.prototype.trim or \s, which differ from it (they leave U+0085 and
// take U+FEFF).

// Removed wherever they stand.
const INVISIBLE = /[\u200B-\u200D\u2060\uFEFF]/g;
// Turned into a plain space.
const SPECIAL_SPACES = /[\u00A0\u1680\u2000-\u200A\u202F\u205F\u3000]/g;
// Unicode White_Space, the set the backend trims.
const WHITE_SPACE = "\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000";
const ENDS = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, "g");
const ANY_WHITE_SPACE = new RegExp(`[${WHITE_SPACE}]`, "g");
const SPACE_RUNS = /[ \t]+/g;
// A text made only of visible ASCII and the common CJK ideographs has
// nothing to remove, replace, trim or join: the comparison of two large
// grids normalises every cell, and most cells are such texts.
const NEEDS_WORK = /[^\x21-\x7E\u4E00-\u9FFF]/;
// Such words with single spaces between them ("备注 12 3") have nothing to
// change either.
const SPACED_WORDS = /^[\x21-\x7E\u4E00-\u9FFF]+(?: [\x21-\x7E\u4E00-\u9FFF]+)*$/;

/** Trims Unicode white space (U+0085, U+00A0 and U+3000 included) at both ends. */
export function trimWhiteSpace(text: string): string {
  return text.replace(ENDS, "");
}

/** Removes every Unicode white-space character, wherever it stands. */
export function removeWhiteSpace(text: string): string {
  return text.replace(ANY_WHITE_SPACE, "");
}

/**
 * Invisible characters removed, special spaces made plain, both ends
 * trimmed, runs of spaces and tabs made one space; line breaks inside stay.
 * A missing value gives the empty text.
 */
export function normalizeCellText(value: unknown): string {
  if (value === null || value === undefined) return "";
  const raw = String(value);
  if (!NEEDS_WORK.test(raw) || SPACED_WORDS.test(raw)) return raw;
  const text = raw.replace(INVISIBLE, "").replace(SPECIAL_SPACES, " ");
  return trimWhiteSpace(text).replace(SPACE_RUNS, " ");
}
