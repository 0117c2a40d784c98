#include "xlsx/editor.h"

#include <algorithm>
#include <iterator>
#include <pugixml.hpp>
#include <set>

#include "xlsx/cell_range.h"
#include "xlsx/column_records.h"
#include "xlsx/formula_shift.h"
#include "xlsx/limits.h"
#include "xlsx/packager.h"
#include "xlsx/pugi_util.h"
#include "xlsx/relationships.h"
#include "xlsx/sheet_reader.h"
#include "xlsx/workbook_sheets.h"
#include "xlsx/xml_writer.h"

namespace xlsx {

namespace pu = pugi_util;

namespace {

// Stored widths carry the padding of the cell margins on top of the shown
// width, so the widest column Excel shows (255 characters) is stored a little
// above 255.
constexpr double kMaxStoredColumnWidth = kMaxColumnWidth + 1;

constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_declaration;

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string save_xml(const pugi::xml_document& doc) {
  StringWriter w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  // The tree holds a carriage return only where the part encoded one (a
  // literal line break read as a line feed), and the tree writes it as it
  // is, which every reader would take for a line feed: it goes back as the
  // reference it came in as. Nothing else the tree writes holds one.
  if (w.out.find('\r') == std::string::npos) return std::move(w.out);
  std::string out;
  out.reserve(w.out.size() + 64);
  for (char c : w.out) {
    if (c == '\r') out.append("&#13;");
    else out.push_back(c);
  }
  return out;
}

// One worksheet part opened for patching.
class SheetPatch {
 public:
  common::Status load(std::string_view xml, const std::string& part) {
    auto res = doc_.load_buffer(xml.data(), xml.size(), kParseFlags, pugi::encoding_utf8);
    if (!res) return common::fail(part + ": " + res.description());
    root_ = pu::root(doc_);
    if (!root_ || pu::lname(root_) != "worksheet") return common::fail(part + ": 不是工作表");
    const std::string_view name = root_.name();
    const auto colon = name.find(':');
    if (colon != std::string_view::npos) prefix_ = std::string(name.substr(0, colon + 1));
    sheet_data_ = pu::child(root_, "sheetData");
    if (!sheet_data_) sheet_data_ = insert_before_any(std::string("sheetData"), {"sheetCalcPr", "sheetProtection",
        "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate", "customSheetViews",
        "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
        "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
        "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects",
        "controls", "webPublishItems", "tableParts", "extLst"});
    index_rows();
    return {};
  }

  bool formulas_removed() const { return formulas_removed_; }

  void set_texts(const std::map<std::pair<uint32_t, uint32_t>, std::string>& texts) {
    if (texts.empty()) return;
    index_formulas();
    // Only a sheet with shared or array formulas needs to know which other
    // cells are edited too; a sheet without them skips the bookkeeping.
    const bool formulas = !shared_.empty() || !arrays_.empty();
    std::set<std::pair<uint32_t, uint32_t>> edited;
    if (formulas)
      for (const auto& [key, _] : texts) edited.insert(key);
    for (const auto& [key, text] : texts) {
      const CellRef ref{key.second, key.first};
      if (formulas) release_formulas(ref, edited);
      pugi::xml_node c = cell(ref);
      for (const char* a : {"t", "cm", "vm"})
        if (auto at = pu::attr(c, a)) c.remove_attribute(at);
      for (const char* child : {"f", "v", "is"})
        while (auto n = pu::child(c, child)) {
          if (std::string_view(child) == "f") formulas_removed_ = true;
          c.remove_child(n);
        }
      c.append_attribute("t").set_value("inlineStr");
      pugi::xml_node is = c.append_child((prefix_ + "is").c_str());
      pugi::xml_node t = is.append_child((prefix_ + "t").c_str());
      if (needs_space_preserve(text)) t.append_attribute("xml:space").set_value("preserve");
      t.append_child(pugi::node_pcdata).set_value(escape_for_tree(text).c_str());
    }
    // The dimension grows once to hold every edited cell: the first and the
    // last keys bound the rows, a pass over the keys the columns.
    uint32_t c1 = UINT32_MAX, c2 = 0;
    for (const auto& [key, _] : texts) {
      c1 = std::min(c1, key.second);
      c2 = std::max(c2, key.second);
    }
    extend_dimension({c1, texts.begin()->first.first});
    extend_dimension({c2, texts.rbegin()->first.first});
  }

  void set_row_heights(const std::map<uint32_t, double>& heights,
                       const std::optional<SheetChanges::HeldRowsHeight>& held) {
    // The rows the sheet holds first, in row order, as the streamed patch
    // meets them; then the listed rows, created when absent.
    if (held)
      for (const auto& [r, row] : rows_) {
        if (r > held->last_row) break;
        if (heights.contains(r)) continue;
        set_attr(row, "ht", number_text(held->height));
        set_attr(row, "customHeight", "1");
      }
    for (const auto& [r, h] : heights) {
      pugi::xml_node row = row_node(r);
      set_attr(row, "ht", number_text(h));
      set_attr(row, "customHeight", "1");
    }
  }

  void set_column_widths(const std::map<uint32_t, double>& widths) {
    if (widths.empty()) return;
    std::vector<ColumnRecord> spans;
    std::vector<pugi::xml_node> cols_nodes;
    pu::each_child(root_, "cols", [&](pugi::xml_node cols) {
      cols_nodes.push_back(cols);
      pu::each_child(cols, "col", [&](pugi::xml_node col) {
        ColumnRecord s{uint32_t(pu::attr_int(col, "min", 0)), uint32_t(pu::attr_int(col, "max", 0)), {}};
        if (s.min == 0 || s.max < s.min) return;
        for (auto a = col.first_attribute(); a; a = a.next_attribute()) {
          const auto ln = pu::lname(a);
          if (ln != "min" && ln != "max") s.attrs.emplace_back(a.name(), a.value());
        }
        spans.push_back(std::move(s));
      });
    });
    const std::vector<ColumnRecord> merged = apply_column_widths(std::move(spans), widths);
    pugi::xml_node cols = cols_nodes.empty() ? root_.insert_child_before((prefix_ + "cols").c_str(), sheet_data_)
                                             : cols_nodes.front();
    for (size_t i = 1; i < cols_nodes.size(); ++i) root_.remove_child(cols_nodes[i]);
    while (cols.first_child()) cols.remove_child(cols.first_child());
    for (const auto& s : merged) {
      pugi::xml_node col = cols.append_child((prefix_ + "col").c_str());
      col.append_attribute("min").set_value(std::to_string(s.min).c_str());
      col.append_attribute("max").set_value(std::to_string(s.max).c_str());
      for (const auto& [k, v] : s.attrs) col.append_attribute(k.c_str()).set_value(v.c_str());
    }
  }

  void set_defaults(std::optional<double> row_height, std::optional<double> col_width) {
    if (!row_height && !col_width) return;
    pugi::xml_node fmt = pu::child(root_, "sheetFormatPr");
    if (!fmt) {
      pugi::xml_node before = pu::child(root_, "cols");
      if (!before) before = sheet_data_;
      fmt = root_.insert_child_before((prefix_ + "sheetFormatPr").c_str(), before);
      fmt.append_attribute("defaultRowHeight").set_value("15");
    }
    if (row_height) {
      set_attr(fmt, "defaultRowHeight", number_text(*row_height));
      set_attr(fmt, "customHeight", "1");
    }
    if (col_width) set_attr(fmt, "defaultColWidth", number_text(*col_width));
  }

  std::string xml() const { return save_xml(doc_); }

 private:
  struct SharedCell {
    CellRef ref;
    pugi::xml_node f;
  };

  static void set_attr(pugi::xml_node n, std::string_view local, const std::string& value) {
    if (auto a = pu::attr(n, local)) a.set_value(value.c_str());
    else n.append_attribute(std::string(local).c_str()).set_value(value.c_str());
  }

  pugi::xml_node insert_before_any(const std::string& local, std::initializer_list<const char*> followers) {
    for (pugi::xml_node c = root_.first_child(); c; c = c.next_sibling())
      for (const char* f : followers)
        if (c.type() == pugi::node_element && pu::lname(c) == f)
          return root_.insert_child_before((prefix_ + local).c_str(), c);
    return root_.append_child((prefix_ + local).c_str());
  }

  void index_rows() {
    uint32_t implicit = 0;
    for (pugi::xml_node row = sheet_data_.first_child(); row; row = row.next_sibling()) {
      if (row.type() != pugi::node_element || pu::lname(row) != "row") continue;
      int64_t r = pu::attr_int(row, "r", 0);
      if (r <= 0) {
        r = implicit + 1;
        row.append_attribute("r").set_value(std::to_string(r).c_str());
      }
      implicit = uint32_t(r);
      rows_[implicit] = row;
    }
  }

  pugi::xml_node row_node(uint32_t r) {
    if (auto it = rows_.find(r); it != rows_.end()) return it->second;
    auto next = rows_.upper_bound(r);
    pugi::xml_node row = next == rows_.end() ? sheet_data_.append_child((prefix_ + "row").c_str())
                                             : sheet_data_.insert_child_before((prefix_ + "row").c_str(), next->second);
    row.append_attribute("r").set_value(std::to_string(r).c_str());
    rows_[r] = row;
    return row;
  }

  // The <c> of a cell, created in column order when absent.
  pugi::xml_node cell(CellRef ref) {
    pugi::xml_node row = row_node(ref.row);
    uint32_t implicit = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || pu::lname(c) != "c") continue;
      uint32_t col = implicit + 1;
      if (auto at = pu::attr(c, "r")) {
        if (auto parsed = parse_cell_ref(at.value())) col = parsed->col;
      } else {
        c.prepend_attribute("r").set_value(cell_ref_text({col, ref.row}).c_str());
      }
      implicit = col;
      if (col == ref.col) return c;
      if (col > ref.col) {
        pugi::xml_node made = row.insert_child_before((prefix_ + "c").c_str(), c);
        made.append_attribute("r").set_value(cell_ref_text(ref).c_str());
        return made;
      }
    }
    pugi::xml_node made = row.append_child((prefix_ + "c").c_str());
    made.append_attribute("r").set_value(cell_ref_text(ref).c_str());
    return made;
  }

  void index_formulas() {
    for (const auto& [r, row] : rows_) {
      uint32_t implicit = 0;
      for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || pu::lname(c) != "c") continue;
        uint32_t col = implicit + 1;
        if (auto at = pu::attr(c, "r"))
          if (auto parsed = parse_cell_ref(at.value())) col = parsed->col;
        implicit = col;
        pugi::xml_node f = pu::child(c, "f");
        if (!f) continue;
        const std::string t = pu::attr_text(f, "t");
        if (t == "shared") {
          shared_[pu::attr_text(f, "si")].push_back(SharedCell{{col, r}, f});
        } else if (t == "array" || t == "dataTable") {
          if (auto range = parse_cell_range(pu::attr_text(f, "ref"))) arrays_.emplace_back(*range, f);
        }
      }
    }
  }

  // Removes what would keep a formula on `ref`: an array formula covering it
  // gives way to its values; a shared-formula master hands its text to the
  // next cell that shares it.
  void release_formulas(CellRef ref, const std::set<std::pair<uint32_t, uint32_t>>& edited) {
    for (auto& [range, f] : arrays_) {
      if (!f || !range.contains(ref)) continue;
      f.parent().remove_child(f);
      f = pugi::xml_node();
      formulas_removed_ = true;
    }
    pugi::xml_node c = cell(ref);
    pugi::xml_node f = pu::child(c, "f");
    if (!f || pu::attr_text(f, "t") != "shared") return;
    const std::string text = f.text().get();
    if (text.empty() || !pu::has_attr(f, "ref")) return;  // a follower: removing its <f> is enough
    auto& group = shared_[pu::attr_text(f, "si")];
    std::vector<SharedCell*> rest;
    for (auto& sc : group)
      if (sc.f && sc.f != f && !edited.count({sc.ref.row, sc.ref.col})) rest.push_back(&sc);
    for (auto& sc : group)
      if (sc.f == f) sc.f = pugi::xml_node();
    if (rest.empty()) return;
    SharedCell* heir = rest.front();
    CellRange bounds{heir->ref.col, heir->ref.row, heir->ref.col, heir->ref.row};
    for (auto* sc : rest) {
      bounds.c1 = std::min(bounds.c1, sc->ref.col);
      bounds.c2 = std::max(bounds.c2, sc->ref.col);
      bounds.r1 = std::min(bounds.r1, sc->ref.row);
      bounds.r2 = std::max(bounds.r2, sc->ref.row);
    }
    // The master's position is the top-left of the old range; its followers
    // lie at or after it in row order, so the heir is the next one.
    const CellRef master{ref};
    const std::string moved = shift_formula(text, int64_t(heir->ref.col) - int64_t(master.col),
                                            int64_t(heir->ref.row) - int64_t(master.row));
    pugi::xml_node hf = heir->f;
    while (hf.first_child()) hf.remove_child(hf.first_child());
    hf.append_child(pugi::node_pcdata).set_value(moved.c_str());
    set_attr(hf, "ref", cell_range_text(bounds));
  }

  void extend_dimension(CellRef ref) {
    pugi::xml_node dim = pu::child(root_, "dimension");
    if (!dim) return;
    auto range = parse_cell_range(pu::attr_text(dim, "ref"));
    if (!range) return;
    CellRange r = *range;
    r.c1 = std::min(r.c1, ref.col);
    r.c2 = std::max(r.c2, ref.col);
    r.r1 = std::min(r.r1, ref.row);
    r.r2 = std::max(r.r2, ref.row);
    set_attr(dim, "ref", cell_range_text(r));
  }

  pugi::xml_document doc_;
  pugi::xml_node root_, sheet_data_;
  std::string prefix_;
  std::map<uint32_t, pugi::xml_node> rows_;
  std::map<std::string, std::vector<SharedCell>> shared_;
  std::vector<std::pair<CellRange, pugi::xml_node>> arrays_;
  bool formulas_removed_ = false;
};

// Removes from an XML part every element named `local` whose attribute
// `attr_local` satisfies `match`.
template <class Match>
common::Result<std::string> drop_elements(std::string_view xml, const std::string& part, std::string_view local,
                                          std::string_view attr_local, Match match) {
  pugi::xml_document doc;
  auto res = doc.load_buffer(xml.data(), xml.size(), kParseFlags, pugi::encoding_utf8);
  if (!res) return common::fail(part + ": " + res.description());
  pugi::xml_node root = pu::root(doc);
  std::vector<pugi::xml_node> gone;
  pu::each_child(root, local, [&](pugi::xml_node n) {
    if (match(pu::attr_text(n, attr_local))) gone.push_back(n);
  });
  for (auto& n : gone) root.remove_child(n);
  return save_xml(doc);
}

}  // namespace

bool SheetEditor::changed() const { return patched_.has_value() || !changes_.empty(); }

void SheetEditor::set_patched(PatchedSheet patched) { patched_ = std::move(patched); }

common::Status SheetEditor::set_text(CellRef ref, std::string_view text) {
  RESULT_TRY(check_cell_ref(ref));
  RESULT_TRY(check_cell_text(ref, text));
  // Callers that set a sheet's cells in row then column order append at
  // the end; the hint saves them the walk down the tree.
  auto& texts = changes_.texts;
  const std::pair<uint32_t, uint32_t> key{ref.row, ref.col};
  if (texts.empty() || std::prev(texts.end())->first < key) texts.emplace_hint(texts.end(), key, text);
  else texts[key] = std::string(text);
  return {};
}

common::Status SheetEditor::set_row_height(uint32_t row, double height) {
  RESULT_TRY(check_cell_ref({1, row}));
  if (!(height >= 0 && height <= kMaxRowHeight))
    return common::fail("行高 " + number_text(height) + " 超出 Excel 的范围（0–409 磅）");
  changes_.row_heights[row] = height;
  return {};
}

common::Status SheetEditor::set_held_rows_height(uint32_t last_row, double height) {
  RESULT_TRY(check_cell_ref({1, std::max<uint32_t>(last_row, 1)}));
  if (!(height >= 0 && height <= kMaxRowHeight))
    return common::fail("行高 " + number_text(height) + " 超出 Excel 的范围（0–409 磅）");
  changes_.held_rows_height = SheetChanges::HeldRowsHeight{last_row, height};
  return {};
}

common::Status SheetEditor::set_column_width(uint32_t col, double width) {
  RESULT_TRY(check_cell_ref({col, 1}));
  if (!(width >= 0 && width <= kMaxStoredColumnWidth))
    return common::fail("列宽 " + number_text(width) + " 超出 Excel 的范围（0–255 字符）");
  changes_.col_widths[col] = width;
  return {};
}

common::Status SheetEditor::set_default_row_height(double height) {
  if (!(height > 0 && height <= kMaxRowHeight))
    return common::fail("行高 " + number_text(height) + " 超出 Excel 的范围（0–409 磅）");
  changes_.default_row_height = height;
  return {};
}

common::Status SheetEditor::set_default_column_width(double width) {
  if (!(width >= 0 && width <= kMaxStoredColumnWidth))
    return common::fail("列宽 " + number_text(width) + " 超出 Excel 的范围（0–255 字符）");
  changes_.default_col_width = width;
  return {};
}

WorkbookEditor::WorkbookEditor(WorkbookEditor&&) noexcept = default;
WorkbookEditor& WorkbookEditor::operator=(WorkbookEditor&&) noexcept = default;
WorkbookEditor::~WorkbookEditor() = default;

common::Result<WorkbookEditor> WorkbookEditor::open_path(const std::string& path) {
  // Opened in place: only the directory is read now, and entries that stay
  // as they are pass from this file to the output in chunks when it is
  // written. The file stays open until then, so writing the edited copy over
  // it (a new file put at its name) still reads the old bytes.
  RESULT_ASSIGN_OR_RETURN(Package package, Package::open_path(path));
  return from_package(std::move(package));
}

common::Result<WorkbookEditor> WorkbookEditor::open_bytes(std::string bytes) {
  RESULT_ASSIGN_OR_RETURN(Package package, Package::open_bytes(std::move(bytes)));
  return from_package(std::move(package));
}

common::Result<WorkbookEditor> WorkbookEditor::from_package(Package package) {
  WorkbookEditor ed;
  ed.package_ = std::make_unique<Package>(std::move(package));
  // The sheets the reader finds, so a name edited here is the sheet read there;
  // only worksheets have cells to patch.
  RESULT_ASSIGN_OR_RETURN(WorkbookSheets found, read_workbook_sheets(*ed.package_));
  ed.workbook_part_ = std::move(found.part);
  ed.workbook_rels_ = std::move(found.relationships);
  for (SheetInfo& s : found.sheets) {
    if (s.kind != SheetKind::worksheet || s.part.empty()) continue;
    auto se = std::make_unique<SheetEditor>();
    se->name_ = std::move(s.name);
    se->part_ = std::move(s.part);
    ed.sheets_.push_back(std::move(se));
  }
  return ed;
}

std::vector<std::string> WorkbookEditor::sheet_names() const {
  std::vector<std::string> out;
  for (const auto& s : sheets_) out.push_back(s->name_);
  return out;
}

common::Result<SheetEditor*> WorkbookEditor::sheet(std::string_view name) {
  for (auto& s : sheets_)
    if (s->name_ == name) return s.get();
  return common::fail("找不到工作表：" + std::string(name));
}

common::Result<Packager> WorkbookEditor::package() const {
  const Package& pkg = *package_;
  PackageEdits edits;
  bool formulas_removed = false;
  for (const auto& s : sheets_) {
    if (!s->changed()) continue;
    if (s->patched_) {
      const PackageEntry* found = pkg.find(s->part_);
      formulas_removed = formulas_removed || s->patched_->formulas_removed;
      edits.deflated[found ? found->name : s->part_] = s->patched_->entry;
      continue;
    }
    const SheetChanges& ch = s->changes_;
    // A large sheet streams through the patcher; a small one, or a layout
    // the patcher leaves to the tree, is read whole and patched as a
    // document (at that size the tree costs milliseconds, and its output is
    // the one small edits have always had).
    std::optional<PatchedSheet> streamed;
    const PackageEntry* found = pkg.find(s->part_);
    if (found && found->size >= kStreamedPatchBytes) {
      RESULT_ASSIGN_OR_RETURN(streamed, patch_sheet_streamed(pkg, s->part_, ch));
    }
    const std::string& entry = found ? found->name : s->part_;
    if (streamed) {
      formulas_removed = formulas_removed || streamed->formulas_removed;
      edits.deflated[entry] = std::move(streamed->entry);
      continue;
    }
    RESULT_ASSIGN_OR_RETURN(std::string xml, pkg.read(s->part_, kMaxSheetXmlBytes));
    SheetPatch patch;
    RESULT_TRY(patch.load(xml, s->part_));
    xml.clear();
    xml.shrink_to_fit();
    patch.set_texts(ch.texts);
    patch.set_row_heights(ch.row_heights, ch.held_rows_height);
    patch.set_defaults(ch.default_row_height, ch.default_col_width);
    patch.set_column_widths(ch.col_widths);
    formulas_removed = formulas_removed || patch.formulas_removed();
    edits.replaced[entry] = patch.xml();
  }

  if (formulas_removed) {
    // Excel rebuilds the calculation chain; a stale one makes it repair the file.
    const std::string rels_part = relationships_part_of(workbook_part_);
    std::string chain, chain_id;
    for (const auto& r : workbook_rels_)
      if (relationship_is(r, "calcChain")) {
        chain = r.part;
        chain_id = r.id;
      }
    if (!chain_id.empty() && pkg.contains(rels_part)) {
      RESULT_ASSIGN_OR_RETURN(std::string xml, pkg.read(rels_part));
      RESULT_ASSIGN_OR_RETURN(std::string rels, drop_elements(xml, rels_part, "Relationship", "Id",
                                                              [&](const std::string& v) { return v == chain_id; }));
      edits.replaced[pkg.find(rels_part)->name] = std::move(rels);
    }
    if (!chain.empty() && pkg.contains(chain)) {
      edits.dropped.insert(pkg.find(chain)->name);
      if (pkg.contains("[Content_Types].xml")) {
        RESULT_ASSIGN_OR_RETURN(std::string xml, pkg.read("[Content_Types].xml"));
        const std::string target = "/" + chain;
        RESULT_ASSIGN_OR_RETURN(std::string types,
                                drop_elements(xml, "[Content_Types].xml", "Override", "PartName",
                                              [&](const std::string& v) { return same_sheet_name(v, target); }));
        edits.replaced[pkg.find("[Content_Types].xml")->name] = std::move(types);
      }
    }
  }
  return package_edited_copy(pkg, std::move(edits));
}

common::Result<std::string> WorkbookEditor::to_bytes() {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.to_bytes();
}

common::Status WorkbookEditor::write_to(const ByteWriter& write) {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.write_to(write);
}

common::Result<std::vector<uint8_t>> WorkbookEditor::to_byte_vector() {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.to_byte_vector();
}

common::Status WorkbookEditor::save(const std::string& path) {
  RESULT_ASSIGN_OR_RETURN(Packager p, package());
  return p.save(path);
}

}  // namespace xlsx
