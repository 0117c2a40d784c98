#include "xlsx/styles_reader.h"

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "common/utf8.h"
#include "xlsx/memory_size.h"
#include "xlsx/number_format.h"
#include "xlsx/shared_strings.h"
#include "xlsx/xml_scan.h"

namespace xlsx {

size_t CellFormats::memory_bytes() const {
  using memory_size::heap_bytes;
  size_t n = heap_bytes(distinct_) + heap_bytes(index_);
  for (const auto& s : distinct_)
    n += heap_bytes(s.number_format.code) + heap_bytes(s.font.name) + heap_bytes(s.fill.gradient_xml);
  return n;
}

size_t Styles::memory_bytes() const {
  using memory_size::heap_bytes;
  size_t n = cell_styles.memory_bytes() + heap_bytes(custom_formats) + heap_bytes(indexed_palette);
  for (const auto& f : custom_formats) n += heap_bytes(f.code);
  return n;
}

namespace {

// One element of the part: its start tag's attributes and its content (empty
// for an empty-element tag), both views into the part.
struct Element {
  std::string_view attrs;
  std::string_view content;
};

std::string scanned_attr(std::string_view attrs, std::string_view name) {
  std::string_view v;
  if (!xml::find_attr(attrs, name, v)) return {};
  return common::to_valid_utf8(xml::decoded_attribute(v));
}

bool attr_bool(std::string_view attrs, std::string_view name, bool fallback) {
  std::string_view v;
  return xml::find_attr(attrs, name, v) ? xml::parse_bool(v, fallback) : fallback;
}

int64_t attr_int(std::string_view attrs, std::string_view name, int64_t fallback) {
  std::string_view v;
  if (!xml::find_attr(attrs, name, v)) return fallback;
  std::string t(v);
  char* end = nullptr;
  long long n = std::strtoll(t.c_str(), &end, 10);
  return end && end != t.c_str() ? n : fallback;
}

// The first child element of this local name in an element's content.
bool first_child(std::string_view content, std::string_view local, Element& out) {
  size_t p = 0;
  xml::Tag tag;
  while (xml::next_tag(content, p, tag)) {
    if (tag.closing || tag.name.empty() || xml::local_name(tag.name) != local) continue;
    out.attrs = tag.attrs;
    out.content = {};
    if (!tag.empty) {
      size_t content_end = 0;
      size_t end = xml::element_end(content, p, tag.name, content_end);
      if (end != std::string_view::npos) out.content = content.substr(p, content_end - p);
    }
    return true;
  }
  return false;
}

Color child_color(std::string_view content, std::string_view local) {
  Element e;
  return first_child(content, local, e) ? parse_color_attrs(e.attrs) : Color{};
}

Fill read_fill(std::string_view content) {
  Fill f;
  Element e;
  if (first_child(content, "patternFill", e)) {
    f.pattern = scanned_attr(e.attrs, "patternType");
    f.fg = child_color(e.content, "fgColor");
    f.bg = child_color(e.content, "bgColor");
    return f;
  }
  // A gradient is kept as written, for the writer to copy.
  size_t p = 0;
  xml::Tag tag;
  while (xml::next_tag(content, p, tag)) {
    if (tag.closing || xml::local_name(tag.name) != "gradientFill") continue;
    size_t begin = content.rfind('<', p - 1), end = p, content_end = 0;
    if (!tag.empty) end = xml::element_end(content, p, tag.name, content_end);
    if (end != std::string_view::npos) f.gradient_xml = common::to_valid_utf8(content.substr(begin, end - begin));
    break;
  }
  return f;
}

BorderSide read_side(std::string_view content, std::string_view name, std::string_view alternative) {
  BorderSide s;
  Element e;
  if (!first_child(content, name, e) && !first_child(content, alternative, e)) return s;
  s.style = scanned_attr(e.attrs, "style");
  if (s.style == "none") s.style.clear();
  s.color = child_color(e.content, "color");
  return s;
}

Border read_border(const Element& b) {
  Border out;
  out.left = read_side(b.content, "left", "start");
  out.right = read_side(b.content, "right", "end");
  out.top = read_side(b.content, "top", "top");
  out.bottom = read_side(b.content, "bottom", "bottom");
  out.diagonal = read_side(b.content, "diagonal", "diagonal");
  out.diagonal_up = attr_bool(b.attrs, "diagonalUp", false);
  out.diagonal_down = attr_bool(b.attrs, "diagonalDown", false);
  return out;
}

Alignment read_alignment(std::string_view attrs) {
  Alignment a;
  a.horizontal = scanned_attr(attrs, "horizontal");
  if (a.horizontal == "general") a.horizontal.clear();
  a.vertical = scanned_attr(attrs, "vertical");
  if (a.vertical == "bottom") a.vertical.clear();
  a.wrap_text = attr_bool(attrs, "wrapText", false);
  a.shrink_to_fit = attr_bool(attrs, "shrinkToFit", false);
  a.indent = int(attr_int(attrs, "indent", 0));
  a.text_rotation = int(attr_int(attrs, "textRotation", 0));
  a.reading_order = int(attr_int(attrs, "readingOrder", 0));
  return a;
}

std::string too_many(const char* what, size_t cap) {
  return std::string("xl/styles.xml: ") + what + "超过 " + std::to_string(cap) +
         " 个，超出读取上限，文件可能已损坏或被篡改";
}

}  // namespace

// Scans the part once for the records of each table, then resolves the cell
// formats, sharing one record among identical ones.
class StylesScanner {
  // A record of a table: the element's text in the part, resolved on use.
  struct Span {
    uint32_t begin, length;  // offsets of the start tag's "<" and past the element's end
  };

 public:
  explicit StylesScanner(std::string_view xml) : s_(xml) {}

  common::Result<Styles> run() {
    RESULT_TRY(scan());
    RESULT_TRY(resolve());
    if (!st_.cell_styles.empty()) st_.default_style = st_.cell_styles[0];
    else if (!fonts_.empty()) st_.default_style.font = font(0);
    return std::move(st_);
  }

  Styles st_;

 private:
  // Element at `span`: attributes of its start tag and its content.
  Element element(const Span& span) const {
    std::string_view whole = s_.substr(span.begin, span.length);
    size_t gt = whole.find('>');
    xml::Tag tag = xml::split_tag(whole.substr(0, gt + 1));
    Element e;
    e.attrs = tag.attrs;
    if (!tag.empty) {
      size_t close = whole.rfind("</");
      if (close != std::string_view::npos && close > gt) e.content = whole.substr(gt + 1, close - gt - 1);
    }
    return e;
  }

  Font font(size_t i) const { return parse_run_font(element(fonts_[i]).content); }

  common::Status scan() {
    enum class Section { none, num_fmts, fonts, fills, borders, cell_xfs, indexed_colors };
    Section section = Section::none;
    size_t p = 0;
    xml::Tag tag;
    while (xml::next_tag(s_, p, tag)) {
      if (tag.name.empty()) continue;
      std::string_view name = xml::local_name(tag.name);
      if (tag.closing) {
        if (name == "numFmts" || name == "fonts" || name == "fills" || name == "borders" || name == "cellXfs" ||
            name == "indexedColors")
          section = Section::none;
        continue;
      }
      if (!tag.empty) {
        if (name == "numFmts") { section = Section::num_fmts; continue; }
        if (name == "fonts") { section = Section::fonts; continue; }
        if (name == "fills") { section = Section::fills; continue; }
        if (name == "borders") { section = Section::borders; continue; }
        if (name == "cellXfs") { section = Section::cell_xfs; continue; }
        if (name == "indexedColors") { section = Section::indexed_colors; continue; }
      }
      std::vector<Span>* table = nullptr;
      switch (section) {
        case Section::num_fmts:
          if (name == "numFmt") {
            if (st_.custom_formats.size() >= kMaxCustomNumberFormats)
              return common::fail(too_many("自定义数字格式", kMaxCustomNumberFormats));
            st_.custom_formats.push_back(
                NumberFormat{uint32_t(attr_int(tag.attrs, "numFmtId", 0)), scanned_attr(tag.attrs, "formatCode")});
          }
          break;
        case Section::indexed_colors:
          if (name == "rgbColor") {
            Color c = parse_color_attrs(tag.attrs);
            st_.indexed_palette.push_back(c.kind == Color::Kind::rgb ? c.argb : 0xFF000000);
          }
          break;
        case Section::fonts: table = name == "font" ? &fonts_ : nullptr; break;
        case Section::fills: table = name == "fill" ? &fills_ : nullptr; break;
        case Section::borders: table = name == "border" ? &borders_ : nullptr; break;
        case Section::cell_xfs: table = name == "xf" ? &xfs_ : nullptr; break;
        case Section::none: break;
      }
      if (!table) continue;
      size_t begin = s_.rfind('<', p - 1);
      size_t end = p;
      if (!tag.empty) {
        size_t content_end = 0;
        end = xml::element_end(s_, p, tag.name, content_end);
        if (end == std::string_view::npos) return common::fail("xl/styles.xml: 样式表不完整");
      }
      if (table->size() >= kMaxStyleRecords) return common::fail(too_many("样式记录", kMaxStyleRecords));
      table->push_back({uint32_t(begin), uint32_t(end - begin)});
      p = end;
    }
    return {};
  }

  common::Status resolve() {
    for (size_t i = 0; i < st_.custom_formats.size(); ++i) custom_by_id_[st_.custom_formats[i].id] = i;  // last wins
    std::unordered_map<std::string, uint32_t> distinct;
    // Records written alike byte for byte are known at once; a part repeating
    // one record a million times costs a lookup per copy.
    std::unordered_map<std::string_view, uint32_t> seen;
    std::string key;
    st_.cell_styles.index_.reserve(xfs_.size());
    for (const Span& span : xfs_) {
      std::string_view raw = s_.substr(span.begin, span.length);
      if (auto hit = seen.find(raw); hit != seen.end()) {
        st_.cell_styles.index_.push_back(hit->second);
        continue;
      }
      Element xf = element(span);
      // The record's identity: what resolving it reads, and nothing else.
      auto num_fmt = uint32_t(attr_int(xf.attrs, "numFmtId", 0));
      int64_t font_id = attr_int(xf.attrs, "fontId", 0), fill_id = attr_int(xf.attrs, "fillId", 0),
              border_id = attr_int(xf.attrs, "borderId", 0);
      Element alignment, protection;
      bool has_alignment = first_child(xf.content, "alignment", alignment);
      bool has_protection = first_child(xf.content, "protection", protection);
      bool quote = attr_bool(xf.attrs, "quotePrefix", false);
      key.clear();
      for (int64_t n : {int64_t(num_fmt), font_id, fill_id, border_id, int64_t(quote)}) {
        key += std::to_string(n);
        key += ',';
      }
      if (has_alignment) key.append(alignment.attrs);
      key += '\x1f';
      if (has_protection) key.append(protection.attrs);
      auto [it, added] = distinct.try_emplace(key, uint32_t(st_.cell_styles.distinct_.size()));
      if (added) {
        if (st_.cell_styles.distinct_.size() >= kMaxDistinctCellFormats)
          return common::fail(too_many("不同的单元格格式", kMaxDistinctCellFormats));
        CellStyle s;
        s.number_format = number_format(num_fmt);
        if (font_id >= 0 && size_t(font_id) < fonts_.size()) s.font = font(size_t(font_id));
        else if (!fonts_.empty()) s.font = font(0);
        if (fill_id >= 0 && size_t(fill_id) < fills_.size()) {
          Element fill = element(fills_[size_t(fill_id)]);
          s.fill = read_fill(fill.content);
        }
        if (border_id >= 0 && size_t(border_id) < borders_.size()) s.border = read_border(element(borders_[size_t(border_id)]));
        if (has_alignment) s.alignment = read_alignment(alignment.attrs);
        if (has_protection) {
          s.protection.locked = attr_bool(protection.attrs, "locked", true);
          s.protection.hidden = attr_bool(protection.attrs, "hidden", false);
        }
        s.quote_prefix = quote;
        st_.cell_styles.distinct_.push_back(std::move(s));
      }
      st_.cell_styles.index_.push_back(it->second);
      seen.emplace(raw, it->second);
    }
    return {};
  }

  NumberFormat number_format(uint32_t id) const {
    if (auto it = custom_by_id_.find(id); it != custom_by_id_.end()) return st_.custom_formats[it->second];
    std::string code = builtin_number_format(id);
    return NumberFormat{id, code.empty() ? std::string("General") : code};
  }

  std::string_view s_;
  std::vector<Span> fonts_, fills_, borders_, xfs_;
  std::unordered_map<uint32_t, size_t> custom_by_id_;
};

common::Result<Styles> read_styles(std::string_view xml) {
  if (xml.size() > kMaxStylesPartBytes)
    return common::fail("xl/styles.xml: 样式表超过 " + std::to_string(kMaxStylesPartBytes >> 20) +
                        " MiB，超出读取上限");
  StylesScanner scanner(xml);
  scanner.st_.default_style.font.name = "Calibri";
  scanner.st_.default_style.number_format = NumberFormat{0, "General"};
  if (xml.empty()) return std::move(scanner.st_);
  return scanner.run();
}

}  // namespace xlsx
