#include "xlsx/shared_strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/utf8.h"
#include "xlsx/memory_size.h"
#include "xlsx/package.h"
#include "xlsx/xml_scan.h"

namespace xlsx {

void SharedStrings::add(std::string_view text, std::vector<RichRun> runs) {
  add(text);
  if (!runs.empty()) runs_.emplace(uint32_t(offsets_.size() - 2), std::move(runs));
}

size_t SharedStrings::memory_bytes() const {
  using memory_size::heap_bytes;
  size_t n = heap_bytes(pool_) + heap_bytes(offsets_) + heap_bytes(runs_);
  for (const auto& [index, runs] : runs_) {
    n += heap_bytes(runs);
    for (const auto& r : runs) {
      n += heap_bytes(r.text);
      if (r.font) n += heap_bytes(r.font->name);
    }
  }
  return n;
}

namespace {

// Reads the text content of an element up to the next tag, CDATA included.
void append_content(std::string& out, std::string_view raw) { xml::append_decoded(out, raw); }

// Whether an item is exactly "<t>raw</t>" (or the <t> with xml:space="preserve")
// with no markup inside; sets `raw` to the content.
bool single_text_element(std::string_view s, std::string_view& raw) {
  constexpr std::string_view kT = "<t>", kPreserved = "<t xml:space=\"preserve\">", kEnd = "</t>";
  size_t start;
  if (s.substr(0, kT.size()) == kT) start = kT.size();
  else if (s.substr(0, kPreserved.size()) == kPreserved) start = kPreserved.size();
  else return false;
  if (s.size() < start + kEnd.size() || s.substr(s.size() - kEnd.size()) != kEnd) return false;
  raw = s.substr(start, s.size() - start - kEnd.size());
  return raw.find('<') == std::string_view::npos;
}

}  // namespace

Color parse_color_attrs(std::string_view attrs) {
  Color c;
  std::string_view v;
  if (xml::find_attr(attrs, "auto", v) && xml::parse_bool(v, false)) c.kind = Color::Kind::automatic;
  if (xml::find_attr(attrs, "rgb", v)) {
    std::string hex(v);
    if (hex.size() == 6) hex = "FF" + hex;
    char* end = nullptr;
    unsigned long n = std::strtoul(hex.c_str(), &end, 16);
    if (end && *end == 0 && !hex.empty()) {
      c.kind = Color::Kind::rgb;
      c.argb = uint32_t(n);
    }
  } else if (xml::find_attr(attrs, "theme", v)) {
    c.kind = Color::Kind::theme;
    xml::parse_u32(v, c.index);
  } else if (xml::find_attr(attrs, "indexed", v)) {
    c.kind = Color::Kind::indexed;
    xml::parse_u32(v, c.index);
  }
  if (xml::find_attr(attrs, "tint", v)) xml::parse_double(v, c.tint);
  return c;
}

Font parse_run_font(std::string_view rpr) {
  Font f;
  size_t p = 0;
  xml::Tag tag;
  while (xml::next_tag(rpr, p, tag)) {
    if (tag.closing || tag.name.empty()) continue;
    std::string_view name = xml::local_name(tag.name), v;
    bool has_val = xml::find_attr(tag.attrs, "val", v);
    if (name == "rFont" || name == "name") {
      if (has_val) f.name = common::to_valid_utf8(xml::decoded_attribute(v));
    } else if (name == "sz") {
      if (has_val) xml::parse_double(v, f.size);
    } else if (name == "b") {
      f.bold = has_val ? xml::parse_bool(v, true) : true;
    } else if (name == "i") {
      f.italic = has_val ? xml::parse_bool(v, true) : true;
    } else if (name == "strike") {
      f.strike = has_val ? xml::parse_bool(v, true) : true;
    } else if (name == "u") {
      f.underline = has_val ? common::to_valid_utf8(v) : "single";
      if (f.underline == "none") f.underline.clear();
    } else if (name == "vertAlign") {
      f.vert_align = has_val ? common::to_valid_utf8(v) : "";
      if (f.vert_align == "baseline") f.vert_align.clear();
    } else if (name == "color") {
      f.color = parse_color_attrs(tag.attrs);
    } else if (name == "family") {
      uint32_t n = 0;
      if (has_val && xml::parse_u32(v, n)) f.family = int(n);
    } else if (name == "charset") {
      uint32_t n = 0;
      if (has_val && xml::parse_u32(v, n)) f.charset = int(n);
    } else if (name == "scheme") {
      f.scheme = has_val ? common::to_valid_utf8(v) : "";
      if (f.scheme == "none") f.scheme.clear();
    }
  }
  return f;
}

void parse_plain_item_text(std::string_view raw, std::string& text) {
  text.resize(raw.size());
  if (char* end = xml::decode_simple_text(raw, text.data())) {
    text.resize(size_t(end - text.data()));
    return;
  }
  text.clear();
  append_content(text, raw);
  xml::decode_ooxml_escapes(text);
  // Decoding puts only whole characters in place of references and
  // escapes, so text read from valid UTF-8 is valid; checking the raw text
  // is quick where it spells its characters as references.
  if (!common::is_valid_utf8(raw)) common::repair_utf8(text);
}

void parse_string_item(std::string_view s, std::string& text, std::vector<RichRun>& runs) {
  text.clear();
  runs.clear();
  // The form nearly every item takes, one <t> element and nothing else, is
  // read as the loop below reads its one piece, without walking its tags.
  if (std::string_view raw; single_text_element(s, raw)) {
    parse_plain_item_text(raw, text);
    return;
  }
  size_t p = 0;
  int in_phonetic = 0;
  bool in_run = false;
  RichRun run;
  bool run_has_font = false;
  xml::Tag tag;
  while (xml::next_tag(s, p, tag)) {
    std::string_view name = xml::local_name(tag.name);
    if (name.empty()) continue;
    if (name == "rPh") {
      if (!tag.empty) in_phonetic += tag.closing ? -1 : 1;
      continue;
    }
    if (in_phonetic > 0) continue;
    if (name == "r") {
      if (tag.closing) {
        if (in_run) {
          if (!run_has_font) run.font.reset();
          runs.push_back(std::move(run));
          run = RichRun{};
        }
        in_run = false;
      } else if (!tag.empty) {
        in_run = true;
        run = RichRun{};
        run_has_font = false;
      }
      continue;
    }
    if (name == "rPr" && !tag.closing && !tag.empty) {
      size_t content_end = 0;
      size_t end = xml::element_end(s, p, tag.name, content_end);
      if (end == std::string_view::npos) break;
      run.font = parse_run_font(s.substr(p, content_end - p));
      run_has_font = true;
      p = end;
      continue;
    }
    if (name == "t" && !tag.closing) {
      if (tag.empty) continue;
      size_t content_end = 0;
      size_t end = xml::element_end(s, p, tag.name, content_end);
      if (end == std::string_view::npos) break;
      std::string piece;
      std::string_view raw = s.substr(p, content_end - p);
      // CDATA sections are copied without decoding; their line breaks read
      // as the rest of the text's do.
      size_t c = 0;
      while (c < raw.size()) {
        size_t cd = raw.find("<![CDATA[", c);
        if (cd == std::string_view::npos) {
          append_content(piece, raw.substr(c));
          break;
        }
        append_content(piece, raw.substr(c, cd - c));
        size_t ce = raw.find("]]>", cd);
        if (ce == std::string_view::npos) ce = raw.size();
        xml::append_with_line_feeds(piece, raw.substr(cd + 9, ce - cd - 9));
        c = ce == raw.size() ? ce : ce + 3;
      }
      xml::decode_ooxml_escapes(piece);
      // Each piece is repaired on its own, so that the joined text and the
      // runs' texts stay the same characters.
      common::repair_utf8(piece);
      text += piece;
      if (in_run) run.text += piece;
      p = end;
    }
  }
}

namespace {

// After an <si> start tag at `from`: when the entry is one <t> (plain or
// with xml:space="preserve") holding text that reads as itself (no
// reference, no line break to normalise, no "_x" escape, valid UTF-8),
// answers the end of the entry's end tag and sets `text`; 0 otherwise, the
// entry then going to parse_string_item, which gives the same text for it.
size_t plain_item_end(std::string_view s, size_t from, std::string_view& text) {
  constexpr std::string_view kT = "<t>", kPreserved = "<t xml:space=\"preserve\">", kEnd = "</t></si>";
  size_t start;
  if (s.compare(from, kT.size(), kT) == 0) start = from + kT.size();
  else if (s.compare(from, kPreserved.size(), kPreserved) == 0) start = from + kPreserved.size();
  else return 0;
  const void* lt = start < s.size() ? std::memchr(s.data() + start, '<', s.size() - start) : nullptr;
  if (!lt) return 0;
  const size_t stop = size_t(static_cast<const char*>(lt) - s.data());
  if (s.compare(stop, kEnd.size(), kEnd) != 0) return 0;
  std::string_view t = s.substr(start, stop - start);
  for (char c : t)
    if (c == '&' || c == '\r' || c == '_') return 0;
  if (!common::is_valid_utf8(t)) return 0;
  text = t;
  return stop + kEnd.size();
}

}  // namespace

// Takes the <si> entries of the part as they stream by, within the caps.
class SharedStringsBuilder {
 public:
  common::Result<size_t> feed(const char* data, size_t len, bool eof) {
    std::string_view s(data, len);
    size_t p = 0;
    for (;;) {
      size_t lt = s.find('<', p);
      if (lt == std::string_view::npos) return len;
      // The form nearly every entry takes, "<si><t>text</t></si>" with
      // nothing to decode, read without taking its tags apart.
      if (s.compare(lt, 4, "<si>") == 0) {
        std::string_view plain;
        const size_t end = plain_item_end(s, lt + 4, plain);
        if (end != 0) {
          RESULT_TRY(add(plain, {}));
          p = end;
          continue;
        }
      }
      if (s.compare(lt, 4, "<!--") == 0) {
        size_t e = s.find("-->", lt + 4);
        if (e == std::string_view::npos) return eof ? len : lt;
        p = e + 3;
        continue;
      }
      size_t gt = s.find('>', lt);
      if (gt == std::string_view::npos) return eof ? len : lt;
      xml::Tag tag = xml::split_tag(s.substr(lt, gt - lt + 1));
      std::string_view name = xml::local_name(tag.name);
      p = gt + 1;
      if (tag.closing) continue;
      if (name == "sst") {
        // The declared count is the file's word: it only sizes a bounded reservation.
        std::string_view v;
        uint32_t n = 0;
        if (xml::find_attr(tag.attrs, "uniqueCount", v) && xml::parse_u32(v, n))
          out_.offsets_.reserve(std::min<uint32_t>(n, kReservedEntries) + 1);
        continue;
      }
      if (name != "si") continue;
      if (tag.empty) {
        RESULT_TRY(add({}, {}));
        continue;
      }
      size_t content_end = 0;
      size_t end = xml::element_end(s, p, tag.name, content_end);
      if (end == std::string_view::npos) {
        if (eof) return common::fail("共享字符串表不完整");
        return lt;
      }
      parse_string_item(s.substr(p, content_end - p), text_, runs_);
      RESULT_TRY(add(text_, std::move(runs_)));
      runs_ = {};
      p = end;
    }
  }

  SharedStrings take() {
    out_.pool_.shrink_to_fit();
    out_.offsets_.shrink_to_fit();
    return std::move(out_);
  }

 private:
  static constexpr uint32_t kReservedEntries = uint32_t{1} << 20;

  common::Status add(std::string_view text, std::vector<RichRun> runs) {
    if (out_.size() >= kMaxSharedStrings)
      return common::fail("共享字符串超过 " + std::to_string(kMaxSharedStrings) +
                          " 个，超出读取上限，文件可能已损坏或被篡改");
    // Runs count with what they hold, so that a table of empty runs is
    // bounded like one of long texts.
    bytes_ += text.size() + runs.size() * sizeof(RichRun);
    for (const auto& r : runs) bytes_ += r.text.size() + (r.font ? r.font->name.size() : 0);
    if (bytes_ > kMaxSharedStringsTextBytes)
      return common::fail("共享字符串的文本超过 " + std::to_string(kMaxSharedStringsTextBytes >> 20) +
                          " MiB，超出读取上限，文件可能已损坏或被篡改");
    out_.add(text, std::move(runs));
    return {};
  }

  SharedStrings out_;
  uint64_t bytes_ = 0;
  std::string text_;
  std::vector<RichRun> runs_;
};

common::Result<SharedStrings> SharedStrings::parse(std::string_view xml) {
  SharedStringsBuilder b;
  auto used = b.feed(xml.data(), xml.size(), true);
  if (!used.ok()) return common::fail("xl/sharedStrings.xml: " + used.error());
  return b.take();
}

common::Result<SharedStrings> SharedStrings::read(const Package& package, const std::string& part) {
  SharedStringsBuilder b;
  RESULT_TRY(package.consume(part, kMaxSharedStringsXmlBytes, kMaxSharedStringItemBytes,
                             [&](const char* data, size_t len, bool eof) { return b.feed(data, len, eof); }));
  return b.take();
}

}  // namespace xlsx
