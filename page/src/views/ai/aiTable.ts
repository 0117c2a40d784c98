// The AI table: the sheet the AI view works on, as the grid editor and the
// chat beside it share it. The grid reports every change here; opening,
// switching the sheet and clearing replace it.

import type { CellStyle } from "../../lib/aiGrid/style";
import type { TitleRow } from "../../lib/aiGrid/edits";
import type { GridValue } from "../../lib/aiGrid/values";

export type { TitleRow };

export const aiTable = {
  path: null as string | null,
  /** The opened workbook's sheet names (empty without a workbook). */
  sheets: [] as string[],
  sheet: "",
  rows: [] as GridValue[][],
  styles: [] as (CellStyle | null)[][],
  title: null as TitleRow | null,
  unsaved: false,
};
