#include "replace/replace_engine.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <limits>

#include "common/os_error.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "platform/file_error.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/path_names.h"
#include "platform/same_file.h"
#include "replace/replace_report.h"
#include "replace/replace_stream.h"
#include "workbook/error_texts.h"
#include "workbook/open_workbook.h"
#include "workbook/sheet_source_reader.h"
#include "xlsx/cell_ref.h"
#include "xlsx/editor.h"
#include "xlsx/limits.h"
#include "xlsx/sheet_patch.h"
#include "xlsx/workbook.h"

namespace tabulane::replace {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

bool only_ascii_letters(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool is_top_left_or_free(const workbook::SheetSource& sheet, bool has_merges, uint32_t col, uint32_t row) {
  if (!has_merges) return true;
  const xlsx::MergedRange* m = sheet.merge_at(col, row);
  return m == nullptr || (*m->first_col == col && *m->first_row == row);
}

// The source's texts where the shared opening's differ: a missing file is
// named, and sizes are whole MiB.
std::string source_missing_text(const std::string& path, int) {
  return format_template(kSourceMissingTemplate, {path});
}
std::string source_too_large_text(uint64_t size, uint64_t limit) {
  return format_template(kSourceTooLargeTemplate, {std::to_string(size / kMiB), std::to_string(limit / kMiB)});
}
const workbook::FileRules kSourceFiles{workbook::kMaxWorkbookBytes, &source_missing_text, &source_too_large_text};

Status ensure_parent_folder(const std::string& output) {
  std::filesystem::path parent = std::filesystem::path(output).parent_path();
  if (parent.empty()) return {};
  if (platform::path_exists(parent.string())) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<uint64_t> write_copy(xlsx::WorkbookEditor& editor, const std::string& output_path, uint64_t changed) {
  RESULT_TRY(ensure_parent_folder(output_path));
  // The output's name may hold a symbolic link someone planted there: the
  // link gives way to the copy, and the file it names is never written.
  Status saved = platform::replace_file_streamed(
      output_path, [&](const platform::ByteWriter& write) { return editor.write_to(write); },
      platform::AtLink::replace_link);
  if (!saved.ok()) return fail(workbook::describe_write_error(saved.error(), output_path));
  return changed;
}

struct StreamedCopy {
  std::unique_ptr<xlsx::WorkbookEditor> editor;
  uint64_t changed = 0;
};

// Every listed sheet found, read and changed in one streamed pass each; no
// result when some sheet needs the way through its cells (a small part, a
// layout the pass cannot take, a name that is missing or a sheet that fails
// to read: that way words the failure).
std::optional<StreamedCopy> replace_streamed(const xlsx::Workbook& book, const std::string& source_path,
                                             const std::vector<std::string>& sheet_names,
                                             const std::vector<ReplaceRule>& rules, bool partial,
                                             const ReplaceScope& scope) {
  // The sheets in the order first listed, each with how often it is listed.
  std::vector<std::pair<size_t, uint32_t>> listed;
  for (const std::string& name : sheet_names) {
    auto index = book.sheet_index(name);
    if (!index) return std::nullopt;
    auto same = std::find_if(listed.begin(), listed.end(), [&](const auto& l) { return l.first == *index; });
    if (same != listed.end()) ++same->second;
    else listed.emplace_back(*index, 1);
  }
  for (const auto& [index, passes] : listed) {
    const xlsx::SheetInfo& info = book.sheets()[index];
    const xlsx::PackageEntry* entry = book.package().find(info.part);
    if (info.kind != xlsx::SheetKind::worksheet || entry == nullptr || entry->size < xlsx::kStreamedPatchBytes)
      return std::nullopt;
  }
  auto editor = xlsx::WorkbookEditor::open_path(source_path);
  if (!editor.ok()) return std::nullopt;
  StreamedCopy copy;
  copy.editor = std::make_unique<xlsx::WorkbookEditor>(std::move(*editor));
  for (const auto& [index, passes] : listed) {
    const xlsx::SheetInfo& info = book.sheets()[index];
    auto sheet = copy.editor->sheet(info.name);
    if (!sheet.ok() || (*sheet)->part() != info.part) return std::nullopt;
    StreamedReplace pass(book.shared_parts(), rules, partial, scope, passes);
    auto decided = xlsx::patch_sheet_deciding(copy.editor->source(), info.part, pass);
    if (!decided.ok() || !*decided || !pass.held()) return std::nullopt;
    copy.changed += pass.changed();
    if ((*decided)->cells_set > 0) (*sheet)->set_patched(std::move((*decided)->patched));
  }
  return copy;
}

}  // namespace

std::vector<uint32_t> replace_columns(const workbook::SheetSource& sheet, const ReplaceScope& scope) {
  const uint32_t last = sheet.max_col();
  const uint32_t header = scope.header_row == 0 ? 1 : scope.header_row;
  std::vector<uint32_t> all;
  auto every_column = [&] {
    all.reserve(last);
    for (uint32_t j = 1; j <= last; ++j) all.push_back(j);
    return all;
  };
  if (trim_view(scope.column_scope) != "selected" || scope.columns.empty()) return every_column();
  std::vector<bool> chosen(size_t(last) + 1, false);
  bool any = false;
  std::vector<std::string> header_texts;  // read once, for the first header-text entry
  for (const std::string& raw : scope.columns) {
    std::string_view entry = trim_view(raw);
    if (entry.empty()) continue;
    if (only_ascii_letters(entry)) {
      uint32_t col = 0;
      if (xlsx::parse_column_letters(entry, col) && col >= 1 && col <= last) chosen[col] = any = true;
      continue;
    }
    if (header_texts.empty()) {
      header_texts.resize(size_t(last) + 1);
      for (auto& [j, text] : sheet.shown_texts(header, last)) header_texts[j] = std::move(text);
    }
    for (uint32_t j = 1; j <= last; ++j)
      if (header_texts[j] == entry) chosen[j] = any = true;
  }
  if (!any) return every_column();
  for (uint32_t j = 1; j <= last; ++j)
    if (chosen[j]) all.push_back(j);
  return all;
}

std::vector<CellChange> sheet_replacements(const workbook::SheetSource& sheet, const std::vector<ReplaceRule>& rules,
                                           bool partial, const ReplaceScope& scope, const ChangedTexts* earlier) {
  std::vector<CellChange> changes;
  const uint32_t header = scope.header_row == 0 ? 1 : scope.header_row;
  const uint32_t first = header == std::numeric_limits<uint32_t>::max() ? header : header + 1;
  const uint32_t last_col = sheet.max_col();
  const uint32_t last_row = sheet.max_row();
  if (last_col == 0 || last_row == 0 || last_row < first) return changes;
  const std::vector<uint32_t> columns = replace_columns(sheet, scope);
  std::vector<bool> in_scope(size_t(last_col) + 1, false);
  for (uint32_t c : columns) in_scope[c] = true;
  const bool has_merges = !sheet.merged_ranges().empty();

  // Only stored cells are visited: a position without a cell reads as the
  // empty text and is never filled, and a covered cell of a merged range is
  // skipped, so the walk costs what the sheet holds, not its extent. A cell
  // that shows nothing is never changed, and an earlier pass only changed
  // cells that showed something.
  for (uint32_t row = sheet.next_row(first, last_row); row != 0;
       row = row < last_row ? sheet.next_row(row + 1, last_row) : 0) {
    for (auto& [col, shown] : sheet.stored_shown_texts(row, in_scope)) {
      if (!is_top_left_or_free(sheet, has_merges, col, row)) continue;
      const xlsx::CellRef ref{col, row};
      std::string before = std::move(shown);
      if (earlier != nullptr)
        if (auto it = earlier->find(changed_key(ref)); it != earlier->end()) before = it->second;
      if (before.empty() || !rules_may_change(before, rules, partial)) continue;
      std::string after = apply_replace_rules(before, rules, partial);
      if (after != before) changes.push_back({ref, std::move(after)});
    }
  }
  return changes;
}

Result<uint64_t> replace_in_workbook(const std::string& source_path, const std::vector<std::string>& sheet_names,
                                     const std::vector<ReplaceRule>& rules, bool partial, const ReplaceScope& scope,
                                     const std::string& output_path, ReplaceRoute route) {
  RESULT_TRY(workbook::check_file_size(source_path, kSourceFiles));
  // Refused before any folder is made for it (the system would stop at a NUL).
  if (!platform::check_path_text(output_path).ok())
    return fail(workbook::describe_write_error(platform::kControlCharacterPathText, output_path));
  if (platform::is_same_file(source_path, output_path)) return fail(kOutputIsSourceText);

  auto book = workbook::open_workbook_lazy(source_path, kSourceFiles);
  if (!book.ok()) return std::move(book).take_error();
  if (route == ReplaceRoute::streamed_where_it_holds)
    if (auto streamed = replace_streamed(*book, source_path, sheet_names, rules, partial, scope))
      return write_copy(*streamed->editor, output_path, streamed->changed);

  // Every change is worked out before anything is written.
  struct SheetChanges {
    size_t index;
    ChangedTexts texts;
  };
  std::vector<SheetChanges> edits;
  uint64_t changed = 0;
  for (const std::string& name : sheet_names) {
    auto index = book->sheet_index(name);
    if (!index) return fail(format_template(kSheetMissingTemplate, {source_path, name}));
    auto sheet = book->sheet(*index);
    if (!sheet.ok()) return fail(format_template(kSheetMissingTemplate, {source_path, name}));
    SheetChanges* edit = nullptr;
    for (auto& e : edits)
      if (e.index == *index) edit = &e;
    if (edit == nullptr) edit = &edits.emplace_back(SheetChanges{*index, {}});
    std::vector<CellChange> found = sheet_replacements(workbook::WorksheetSource(**sheet), rules, partial, scope,
                                                       edit->texts.empty() ? nullptr : &edit->texts);
    for (CellChange& c : found) {
      if (c.text.size() > xlsx::kMaxCellTextChars && xlsx::utf16_length(c.text) > xlsx::kMaxCellTextChars)
        return fail(format_template(kTextTooLongTemplate, {source_path, name, xlsx::cell_ref_text(c.ref)}));
      edit->texts[changed_key(c.ref)] = std::move(c.text);
    }
    changed += found.size();
  }
  std::vector<std::string> names;
  for (const auto& e : edits) names.push_back(book->sheets()[e.index].name);
  book = fail("");  // the parsed sheets are not needed any more

  auto editor = xlsx::WorkbookEditor::open_path(source_path);
  if (!editor.ok()) return fail(format_template(kOpenFailedTemplate, {source_path, editor.error()}));
  for (size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].texts.empty()) continue;
    auto sheet = editor->sheet(names[i]);
    if (!sheet.ok()) return fail(format_template(kSheetMissingTemplate, {source_path, names[i]}));
    for (const auto& [key, text] : edits[i].texts) {
      const xlsx::CellRef ref{uint32_t(key & 0xffffffffu), uint32_t(key >> 32)};
      RESULT_TRY((*sheet)->set_text(ref, text));
    }
  }

  return write_copy(*editor, output_path, changed);
}

}  // namespace tabulane::replace
