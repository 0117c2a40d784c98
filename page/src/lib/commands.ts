// Every program command the page calls, in one place: its name, what it
// takes and what it answers. A reply record lists its keys in the one
// spelling the backend writes (a trailing "?" marks a key that is only
// there sometimes), and the views read them with `replyField` in that
// spelling. The lists are checked against the real backend by the page
// tests, so a key renamed on either side fails there instead of showing as
// an empty text.
//
// The shell services ("plugin:…") live in shell.ts and ipc.ts.

import { invoke, invokeBytes } from "./ipc";

type KeyName<K extends string> = K extends `${infer Name}?` ? Name : K;
/** A reply record with the given keys, each read as unknown until checked. */
export type ReplyRecord<K extends readonly string[]> = { [P in KeyName<K[number]>]?: unknown };

/** The keys of each command's reply record. */
export const REPLY_KEYS = {
  list_sheet_columns: ["columns", "outputHeaders", "columnsMeta"],
  list_sources_columns: ["columns", "outputHeaders", "columnsMeta", "sheetsColumns"],
  preview_single_excel: ["rows", "prefix_spans", "meta_row_count"],
  preview_merge_excel: [
    "success", "message", "prefix_rows", "prefix_spans", "headers", "rows", "total_row_count", "failed_paths",
    "errors", "title_row_suspected", "title_row_file_count", "title_row_files", "title_row_warning",
  ],
  merge_excel: ["message", "file_data?", "saved_path?"],
  overlay_preview: ["success", "message", "sheets", "filledCount", "conflictCount", "conflicts", "warnings"],
  overlay_apply: ["message", "fileData?", "filledCount", "conflictCount", "warnings"],
  split_preview: ["message", "headers", "parts", "total_rows"],
  split_excel: ["message", "files", "output_dir"],
  split_rows_preview: ["message", "headers", "total_rows", "result_rows", "split_rows", "samples", "auto_detected_delimiter"],
  split_rows_excel: ["message", "path", "rows"],
  set_sheets_dimensions: ["sheets", "rows", "cols", "message"],
  apply_batch_replace: ["sheets", "cells_changed", "message"],
  apply_batch_replace_batch: ["files", "sheets", "cellsChanged", "message", "outputPaths"],
  lookup_preview: [
    "success", "message", "headers", "rows", "totalRows", "matchedRows", "missRows", "conflictKeys", "conflictCount",
    "newColumns", "leftOut",
  ],
  lookup_apply: ["message", "fileData?", "totalRows", "matchedRows", "conflictCount"],
  keep_list_preview: [
    "success", "message", "headers", "rows", "sourceRows", "listKeys", "matchedRows", "unmatchedRows", "keptRows",
    "listUnused", "mode", "hitRows",
  ],
  keep_list_apply: ["message", "fileData?", "sourceRows", "matchedRows", "keptRows", "listUnused"],
  template_fill_sheet_preview: ["rows", "rowSpans", "totalRows", "truncated"],
  template_fill_preview: [
    "success", "message", "items", "filledCount", "missingCount", "rows", "rowSpans", "totalRows", "truncated",
  ],
  template_fill_apply: ["message", "fileData?", "filledCount", "missingCount"],
  template_fill_batch_preview: ["message", "items", "totalFilled", "totalMissing"],
  template_fill_batch_apply: ["message", "files", "filledCount", "missingCount", "outputPaths", "items"],
  map_mapping_sources: ["success", "message", "headers", "rows", "totalRowCount"],
  preview_mapping_merge: ["success", "message", "headers", "rows", "totalRowCount"],
  finalize_mapping_apply: ["message", "fileData", "savedPath"],
  same_mapping_files: ["sameAs"],
  save_mapping_scheme: [
    "id", "name", "updatedAt", "target", "province", "sourceFiles", "fixedValues", "mappings",
    "groups", "clearedColumns?",
  ],
} as const;

type Keys = typeof REPLY_KEYS;
type Reply<C extends keyof Keys> = ReplyRecord<Keys[C]>;

// The records the views build as a command's argument.
type Req = Record<string, unknown>;
type SheetRef = { path: string; sheetName: string };
type Bytes = Uint8Array | number[] | unknown[];

/** Sheet listing and reading, shared by every view. */
export const listExcelSheets = (args: { path: string }) => invoke<unknown>("list_excel_sheets", args);
export const listSheetColumns = (args: { path: string; sheetName: string; headerRow: number }) =>
  invoke<Reply<"list_sheet_columns">>("list_sheet_columns", args);
export const previewSingleExcel = (args: { path: string; sheetName: string; headerRow: number; maxRows: number } & Req) =>
  invoke<Reply<"preview_single_excel">>("preview_single_excel", args);
export const readSheetGridBody = (args: { path: string; sheetName?: string }) => invokeBytes("read_sheet_grid", args);
export const readWholeFile = (args: { path: string }) => invoke<unknown>("read_file_bytes", args);
/** Writes the bytes a command handed back to the path the user chose (a Uint8Array travels as bytes). */
export const writeMergeFile = (args: { path: string; data: Bytes }) => invoke<null>("write_merge_file", args);

// Merge, overlay, split, dims, replace.
export const previewMergeExcel = (args: Req) => invoke<Reply<"preview_merge_excel">>("preview_merge_excel", args);
export const mergeExcel = (args: Req) => invoke<Reply<"merge_excel">>("merge_excel", args);
export const overlayPreview = (args: Req) => invoke<Reply<"overlay_preview">>("overlay_preview", args);
export const overlayApply = (args: Req) => invoke<Reply<"overlay_apply">>("overlay_apply", args);
export const splitPreview = (args: { req: Req }) => invoke<Reply<"split_preview">>("split_preview", args);
export const splitExcel = (args: { req: Req }) => invoke<Reply<"split_excel">>("split_excel", args);
export const splitRowsPreview = (args: { req: Req }) => invoke<Reply<"split_rows_preview">>("split_rows_preview", args);
export const splitRowsExcel = (args: { req: Req }) => invoke<Reply<"split_rows_excel">>("split_rows_excel", args);
/** The list of the workbook's sheets with their extents and sizes. */
export const inspectSheetsDimensions = (args: { path: string }) => invoke<unknown>("inspect_sheets_dimensions", args);
export const setSheetsDimensions = (args: { path: string; sheetNames: string[] } & Req) =>
  invoke<Reply<"set_sheets_dimensions">>("set_sheets_dimensions", args);
export const applyBatchReplace = (args: { path: string; sheetNames: string[]; outputPath: string } & Req) =>
  invoke<Reply<"apply_batch_replace">>("apply_batch_replace", args);
export const applyBatchReplaceBatch = (args: { jobs: Array<{ path: string; sheetNames: string[]; outputPath: string }> } & Req) =>
  invoke<Reply<"apply_batch_replace_batch">>("apply_batch_replace_batch", args);

// Lookup and keep-list.
export const lookupPreview = (args: Req) => invoke<Reply<"lookup_preview">>("lookup_preview", args);
export const lookupApply = (args: Req) => invoke<Reply<"lookup_apply">>("lookup_apply", args);
export const keepListPreview = (args: Req) => invoke<Reply<"keep_list_preview">>("keep_list_preview", args);
export const keepListApply = (args: Req) => invoke<Reply<"keep_list_apply">>("keep_list_apply", args);

// Template fill.
export const templateFillSheetPreview = (args: { path: string; sheetName: string; maxRows: number } & Req) =>
  invoke<Reply<"template_fill_sheet_preview">>("template_fill_sheet_preview", args);
export const templateFillPreview = (args: { req: Req }) => invoke<Reply<"template_fill_preview">>("template_fill_preview", args);
export const templateFillApply = (args: { req: Req }) => invoke<Reply<"template_fill_apply">>("template_fill_apply", args);
export const templateFillBatchPreview = (args: { req: Req }) =>
  invoke<Reply<"template_fill_batch_preview">>("template_fill_batch_preview", args);
export const templateFillBatchApply = (args: { req: Req }) =>
  invoke<Reply<"template_fill_batch_apply">>("template_fill_batch_apply", args);
export const templateFillCheckSavePath = (args: { path: string } & Req) =>
  invoke<null>("template_fill_check_save_path", args);

// Mapping.
export const listSourcesColumns = (args: { sources: SheetRef[]; headerRow: number }) =>
  invoke<Reply<"list_sources_columns">>("list_sources_columns", args);
export const mapMappingSources = (args: { sources: SheetRef[]; scheme: unknown; sourceHeaderRow: number }) =>
  invoke<Reply<"map_mapping_sources">>("map_mapping_sources", args);
export const previewMappingMerge = (args: { sources: SheetRef[]; scheme: unknown; sourceHeaderRow: number; maxRowsPerSheet: number }) =>
  invoke<Reply<"preview_mapping_merge">>("preview_mapping_merge", args);
export const finalizeMappingApply = (args: { headers: string[]; rows: string[][]; okCount: number; errors: string[] }) =>
  invoke<Reply<"finalize_mapping_apply">>("finalize_mapping_apply", args);
/** For each path, the index of the first path in the list naming the same file. */
export const sameMappingFiles = (args: { paths: string[] }) => invoke<Reply<"same_mapping_files">>("same_mapping_files", args);

// Schemes: the stored records come back as the view saved them.
export const listMappingSchemes = () => invoke<unknown>("list_mapping_schemes", {});
export const loadMappingScheme = (args: { id: string }) => invoke<unknown>("load_mapping_scheme", args);
export const saveMappingScheme = (args: { scheme: unknown }) => invoke<Reply<"save_mapping_scheme">>("save_mapping_scheme", args);
export const deleteMappingScheme = (args: { id: string }) => invoke<null>("delete_mapping_scheme", args);
export const listReplaceSchemes = () => invoke<unknown>("list_replace_schemes");
export const loadReplaceScheme = (args: { id: string }) => invoke<unknown>("load_replace_scheme", args);
export const saveReplaceScheme = (args: { scheme: unknown }) => invoke<unknown>("save_replace_scheme", args);
export const deleteReplaceScheme = (args: { id: string }) => invoke<null>("delete_replace_scheme", args);
export const listTemplateFillSchemes = () => invoke<unknown>("list_template_fill_schemes");
export const loadTemplateFillScheme = (args: { id: string }) => invoke<unknown>("load_template_fill_scheme", args);
export const saveTemplateFillScheme = (args: { scheme: unknown }) => invoke<unknown>("save_template_fill_scheme", args);
export const deleteTemplateFillScheme = (args: { id: string }) => invoke<null>("delete_template_fill_scheme", args);

// Compare.
export const exportDiffPairToExcel = (args: Req) => invoke<null>("export_diff_pair_to_excel_command", args);

// AI: the key, the chat, the sessions, the trace and the debug export.
export const loadAiApiKey = () => invoke<unknown>("load_ai_api_key");
export const saveAiApiKey = (args: { apiKey: string }) => invoke<null>("save_ai_api_key", args);
export const aiChatCompletion = (args: { request: unknown }) => invoke<unknown>("ai_chat_completion", args);
export const aiChatStream = (args: { request: unknown }) => invoke<unknown>("ai_chat_stream", args);
export const saveAiSession = (args: { id: string; content: string }) => invoke<null>("save_ai_session", args);
export const loadAiSession = (args: { id: string }) => invoke<unknown>("load_ai_session", args);
export const listAiSessions = () => invoke<unknown>("list_ai_sessions");
export const deleteAiSession = (args: { id: string }) => invoke<null>("delete_ai_session", args);
export const appendAiLog = (args: { line: string }) => invoke<null>("append_ai_log", args);
export const saveAiDebug = (args: { content: string }) => invoke<unknown>("save_ai_debug", args);
